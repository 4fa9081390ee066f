/*
 * Ties each scene name to the function that builds it and creates the service objects that the
 * builders share.
 */
#include "scenes/scenes.h"

#include <string>

#include "engine/runtime/game_object.h"
#include "engine/runtime/scene_manager.h"
#include "game/core/game_manager.h"
#include "game/core/http_client.h"
#include "game/core/location_manager.h"
#include "game/core/scene_manager.h"

namespace Vyr::Scenes {

// The names are string views, so each is turned into a string for the loader. Nothing is built
// until a scene is loaded.
void RegisterAll() {
    engine::SceneLoader::RegisterScene(std::string(kSplash), BuildSplash);
    engine::SceneLoader::RegisterScene(std::string(kMainMenu), BuildMainMenu);
    engine::SceneLoader::RegisterScene(std::string(kARScene), BuildARScene);
    engine::SceneLoader::RegisterScene(std::string(kMapScene), BuildMapScene);
    engine::SceneLoader::RegisterScene(std::string(kTouristScene), BuildTouristScene);
    engine::SceneLoader::RegisterScene(std::string(kAchievementsScene), BuildAchievementsScene);
}

engine::GameObject* CreateGameServices() {
    // Both singletons must exist to skip creation; with either missing, a new object gets both
    // components.
    if (Core::SceneManager::Instance && Core::GameManager::Instance) return nullptr;
    auto* go = engine::GameObject::Create("GameServices");
    go->AddComponent<Core::SceneManager>();
    go->AddComponent<Core::GameManager>();
    return go;
}

// There is no check for an existing client, so each call adds another object. A builder should
// call it once.
engine::GameObject* CreateHttpClient() {
    auto* go = engine::GameObject::Create("HttpClient");
    go->AddComponent<Core::HttpClient>();
    return go;
}

engine::GameObject* CreateLocationManager() {
    auto* go = engine::GameObject::Create("LocationManager");
    go->AddComponent<Core::LocationManager>();
    return go;
}

}  // namespace Vyr::Scenes
