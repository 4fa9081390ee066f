#pragma once

#include <string_view>

namespace engine {
class GameObject;
}

// The content of each scene, built in code and registered by name.
namespace Vyr::Scenes {

// The first scene the application loads.
inline constexpr std::string_view kSplash = "Splash";
inline constexpr std::string_view kMainMenu = "MainMenu";
inline constexpr std::string_view kARScene = "ARScene";
inline constexpr std::string_view kMapScene = "MapScene";
inline constexpr std::string_view kTouristScene = "TouristScene";
inline constexpr std::string_view kAchievementsScene = "AchievementsScene";

// Registers every scene with the current engine.
void RegisterAll();

// One builder per scene, each in its own file.
void BuildSplash();
void BuildMainMenu();
void BuildARScene();
void BuildMapScene();
void BuildTouristScene();
void BuildAchievementsScene();

// Pieces several scenes share.
// The persistent "GameServices" object with SceneManager and GameManager; when they exist
// already (a later visit, or a scene loaded after the splash) nothing is created and null is
// returned.
engine::GameObject* CreateGameServices();
// A scene object "HttpClient" carrying the scene's REST client.
engine::GameObject* CreateHttpClient();
// A scene object "LocationManager" carrying the scene's location component.
engine::GameObject* CreateLocationManager();
// The camera scene's overlay layer "HUDCanvas" with the display and the screenshot controller.
void AddCameraSceneOverlay();

}  // namespace Vyr::Scenes
