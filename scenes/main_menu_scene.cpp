#include "engine/runtime/game_object.h"
#include "game/account/player_manager.h"
#include "game/core/analytics_manager.h"
#include "game/core/geo_validator.h"
#include "game/core/push_notification_manager.h"
#include "game/core/save_manager.h"
#include "scenes/core_content.h"
#include "scenes/scenes.h"

namespace Vyr::Scenes {

void BuildMainMenu() {
    // Also when the menu is the first scene loaded (tests, a start without the splash).
    CreateGameServices();
    CreateHttpClient();
    auto* managers = engine::GameObject::Create("Managers");
    managers->AddComponent<Core::SaveManager>();
    managers->AddComponent<Core::GeoValidator>();
    managers->AddComponent<Core::AnalyticsManager>();
    managers->AddComponent<Core::PushNotificationManager>();
    CreateCoreManagers();
    // On the persistent services object, so that a sign-in's profile load outlives the switch
    // to the camera scene and every later scene reads the same session.
    Core::AddPlayerManager();
}

}  // namespace Vyr::Scenes
