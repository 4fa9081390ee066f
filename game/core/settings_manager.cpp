/*
 * Pushes the quality, fullscreen, vertical sync and volume values held by the component to the
 * engine. Each setter stores its value and then runs ApplySettings, which sends the whole set
 * again.
 */
#include "game/core/settings_manager.h"

#include <algorithm>
#include <string>

#include "engine/audio/audio_source.h"
#include "engine/device/system_bars_display.h"
#include "engine/runtime/format.h"
#include "engine/runtime/log.h"
#include "game/core/system_ui_helper.h"

namespace Vyr::Core {

engine::Ref<SettingsManager> SettingsManager::Instance;

void SettingsManager::Start() {
    if (registered_) ApplySettings();
}

void SettingsManager::ApplySettings() {
    engine::DisplaySettings::SetQualityLevel(currentQualityLevel);
    engine::DisplaySettings::SetFullScreen(fullscreen);
    // ShowSystemBars switches fullscreen off itself, so it must not run while fullscreen is
    // wanted.
    if (!fullscreen) UI::SystemUiHelper::ShowSystemBars();
    engine::DisplaySettings::SetVSyncCount(vSync ? 1 : 0);
    engine::AudioListener::SetVolume(masterVolume);
    engine::Log::Info(
        engine::Format("[Settings] Applied: Quality={0}, Fullscreen={1}, MasterVol={2}",
                       currentQualityLevel, fullscreen, masterVolume));
}

void SettingsManager::SetGraphicsQuality(std::int32_t level) {
    const auto presets = static_cast<std::int32_t>(engine::DisplaySettings::qualityNames().size());
    // std::clamp needs its upper bound not below its lower one, so an empty preset list gives 0
    // instead of -1. With 3 presets, level 7 becomes 2.
    currentQualityLevel = std::clamp(level, 0, std::max(presets - 1, 0));
    ApplySettings();
}

void SettingsManager::SetFullscreen(bool value) {
    fullscreen = value;
    ApplySettings();
}

void SettingsManager::SetMasterVolume(float value) {
    masterVolume = std::clamp(value, 0.0f, 1.0f);
    ApplySettings();
}

}  // namespace Vyr::Core
