#include "engine/runtime/game_object.h"
#include "game/account/achievements_ui.h"
#include "scenes/scenes.h"

namespace Vyr::Scenes {

void BuildAchievementsScene() {
    CreateGameServices();
    CreateHttpClient();
    // The screen is the scene's whole content; it builds its own layer.
    engine::GameObject::Create("AchievementsUI")->AddComponent<UI::AchievementsUI>();
}

}  // namespace Vyr::Scenes
