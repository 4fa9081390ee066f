#include "game/map/map_scene_content.h"
#include "game/spirits/spirit_manager.h"
#include "scenes/scenes.h"

namespace Vyr::Scenes {

void BuildMapScene() {
    CreateGameServices();
    CreateHttpClient();
    CreateLocationManager();
    // The catalogue fills the spirit card.
    Core::SpiritManager::EnsureInstance();
    Map::AddMapScreen(true);
}

}  // namespace Vyr::Scenes
