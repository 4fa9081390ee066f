#pragma once

#include <cstdint>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "game/core/registered_component.h"

namespace Vyr::Core {

// Applies the display and sound settings to the engine: quality preset, fullscreen, vertical
// sync and the master volume. Nothing is stored; each launch starts from the scene's values.
class SettingsManager : public RegisteredComponent<SettingsManager> {
public:
    static engine::Ref<SettingsManager> Instance;

    std::int32_t currentQualityLevel = 0;
    bool fullscreen = false;
    bool vSync = false;
    float masterVolume = 1;
    // Carried for the scene; nothing reads them.
    float musicVolume = 0.7f;
    float sfxVolume = 1;
    float particleQuality = 1;
    bool hapticFeedback = true;

    void ApplySettings();
    // Kept within the quality presets that exist.
    void SetGraphicsQuality(std::int32_t level);
    void SetFullscreen(bool value);
    // Clamped to 0..1.
    void SetMasterVolume(float value);

protected:
    void Start() override;

private:
};

}  // namespace Vyr::Core
