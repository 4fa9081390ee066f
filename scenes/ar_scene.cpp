#include "game/spirits/spirit_interaction_ui.h"
#include "scenes/scenes.h"

namespace Vyr::Scenes {

void BuildARScene() {
    CreateGameServices();
    CreateHttpClient();
    CreateLocationManager();
    // The spirit card and the chat (with its voice) that taps, the chat button and reach-outs
    // open.
    UI::AddSpiritScreens();
}

}  // namespace Vyr::Scenes
