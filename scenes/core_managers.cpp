#include "engine/runtime/game_object.h"
#include "game/core/audio_manager.h"
#include "game/core/content_manager.h"
#include "game/core/localization_manager.h"
#include "game/core/settings_manager.h"
#include "scenes/core_content.h"

namespace Vyr::Scenes {

void CreateCoreManagers() {
    // The audio manager persists, so it keeps an object of its own: whatever shares its object
    // would persist with it.
    if (!Core::AudioManager::Instance) Core::AudioManager::EnsureInstance();

    auto* content = engine::GameObject::Create("ContentServices");
    content->AddComponent<Core::ContentManager>();
    content->AddComponent<Core::LocalizationManager>();
    content->AddComponent<Core::SettingsManager>();

    BuildSettingsScreen();
}

}  // namespace Vyr::Scenes
