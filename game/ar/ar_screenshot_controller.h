#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/render/texture.h"
#include "engine/runtime/component.h"
#include "engine/runtime/format.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "game/core/registered_component.h"

namespace engine::ui {
class Canvas;
}

namespace Vyr::AR {

// Photos of the camera view without the overlays: every overlay layer is switched off for the
// frame that is captured and put back as it was, the shutter plays, and the picture goes to the
// device gallery ("Pictures/Vyr"), or to "Screenshots" in the persistent folder when the gallery
// refuses it. One capture at a time.
class ARScreenshotController : public Core::RegisteredComponent<ARScreenshotController> {
public:
    static engine::Ref<ARScreenshotController> Instance;

    static constexpr const char* kGalleryPath = "Pictures/Vyr";
    static constexpr const char* kLocalFolder = "Screenshots";

    bool saveToGallery = true;
    bool inProgress = false;
    // The local time that names the files; the clock's local time when empty.
    std::function<engine::DateTime()> localClock;

    // Ignored while a capture runs.
    void TakePhoto();

    // Each overlay layer of the scene (inactive objects too) and whether it was enabled.
    struct LayerStates {
        std::vector<std::pair<engine::Ref<engine::ui::Canvas>, bool>> layers;
    };
    static LayerStates ToggleAllCanvases(bool enabled);
    // Puts every layer back as it was; layers gone meanwhile are skipped.
    static void RestoreCanvases(const LayerStates& states);

    // Where the picture went: the path or gallery name, or none after a failed write (logged as
    // an error).
    static std::optional<std::string> SaveToLocal(const engine::render::Texture2D& picture,
                                                  const engine::DateTime& when);
    static std::optional<std::string> SaveToGallery(const engine::render::Texture2D& picture,
                                                    const engine::DateTime& when);

protected:
    void Awake() override;

private:
    engine::Routine CaptureRoutine();
};

}  // namespace Vyr::AR
