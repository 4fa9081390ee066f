#pragma once

namespace engine {
class GameObject;
}

// Scene content of the core services: the splash, the managers of the main menu and the
// settings screen.
namespace Vyr::Scenes {

// The splash layer: its backdrop, the spirit figure and the title, faded by the splash
// controller into the main menu.
void BuildSplashContent();

// The main menu's managers: the audio manager (persistent, on its own object), the content,
// localisation and settings managers, and the settings screen (hidden).
void CreateCoreManagers();

// The settings screen on its own layer "SettingsCanvas", inactive until something opens it.
// Returns the layer's object.
engine::GameObject* BuildSettingsScreen();

}  // namespace Vyr::Scenes
