/*
 * Takes a picture of the scene with the canvases switched off and stores it as a PNG. TakePhoto
 * starts CaptureRoutine, which hides the canvases, waits for a frame drawn without them, captures
 * it and puts them back before the slower encoding and saving. inProgress stays set until the
 * routine's guard is destroyed, so it covers the saving too.
 */
#include "game/ar/ar_screenshot_controller.h"

#include <utility>
#include <vector>

#include "engine/device/media_store.h"
#include "engine/render/renderer.h"
#include "engine/runtime/application.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/ui/canvas.h"
#include "game/core/audio_manager.h"
#include "game/core/single_instance.h"

namespace Vyr::AR {

using engine::Log;

engine::Ref<ARScreenshotController> ARScreenshotController::Instance;

void ARScreenshotController::Awake() {
    Core::RegisteredComponent<ARScreenshotController>::Awake();
}

// The flag is set before the routine starts and cleared by CaptureGuard's destructor, so an early
// return in the routine also frees the next capture.
void ARScreenshotController::TakePhoto() {
    if (inProgress) return;
    inProgress = true;
    StartRoutine(CaptureRoutine());
}

ARScreenshotController::LayerStates ARScreenshotController::ToggleAllCanvases(bool enabled) {
    LayerStates states;
    for (engine::ui::Canvas* c : engine::FindObjectsByType<engine::ui::Canvas>(true)) {
        // The state must be read before SetEnabled, or a canvas that was already off would be
        // recorded wrongly and come back on.
        states.layers.emplace_back(engine::Ref<engine::ui::Canvas>(c), c->enabled());
        c->SetEnabled(enabled);
    }
    return states;
}

void ARScreenshotController::RestoreCanvases(const LayerStates& states) {
    for (const auto& [canvas, wasEnabled] : states.layers)
        if (auto* c = canvas.get()) c->SetEnabled(wasEnabled);
}

namespace {

// Whatever ends the capture (its end, or the routine cut short with its owner), the layers come
// back as they were and the next capture may start.
struct CaptureGuard {
    engine::Ref<ARScreenshotController> owner;
    ARScreenshotController::LayerStates layers;
    // Restore runs once: the destructor's later call must not undo a canvas change made while the
    // picture was being saved.
    bool restored = false;
    void Restore() {
        if (restored) return;
        restored = true;
        ARScreenshotController::RestoreCanvases(layers);
    }
    ~CaptureGuard() {
        Restore();
        // The owner may be gone by the time the routine is destroyed, hence the Ref and the check.
        if (auto* c = owner.get()) c->inProgress = false;
    }
};

}  // namespace

engine::Routine ARScreenshotController::CaptureRoutine() {
    // The guard takes over the recorded states at once, so the canvases come back from any exit
    // below.
    CaptureGuard guard{engine::Ref<ARScreenshotController>(this), ToggleAllCanvases(false)};
    // Part of the current frame may already be drawn with the canvases on; waiting for the next
    // one and then for its end gives a full frame without them.
    co_await engine::NextFrame{};
    co_await engine::EndOfFrame{};
    std::shared_ptr<engine::render::Texture2D> picture;
    if (auto* renderer = engine::render::Renderer::Current())
        picture = renderer->CaptureScreenshot();
    guard.Restore();
    if (!picture) {
        Log::Warning("[ARScreenshot] capture failed (texture null)");
        co_return;
    }
    if (auto* audio = Core::AudioManager::Instance.get())
        audio->PlayShutter();
    else
        Log::Warning("[ARScreenshot] AudioManager.Instance is null (no shutter sound)");
    // Read once and passed on, so a gallery name and the local fallback carry the same moment.
    const engine::DateTime when = localClock ? localClock() : engine::DateTime::Now();
    if (saveToGallery)
        SaveToGallery(*picture, when);
    else
        SaveToLocal(*picture, when);
}

std::optional<std::string> ARScreenshotController::SaveToLocal(
    const engine::render::Texture2D& picture, const engine::DateTime& when) {
    const std::vector<std::uint8_t> png = picture.EncodePng();
    const std::filesystem::path folder =
        std::filesystem::path(engine::Application::persistentDataPath()) / kLocalFolder;
    const std::string name =
        engine::Format(engine::Culture::Invariant(), "vyr_{0:yyyyMMdd_HHmmss}.png", when);
    // A second picture within the same second gets a name of its own; none is replaced.
    std::optional<std::filesystem::path> written;
    // An empty encoding writes nothing and takes the error path below. Use the returned path, not
    // folder / name, for the file that was really written.
    if (!png.empty()) written = engine::WriteNewFile(folder, name, png);
    if (!written) {
        Log::Error("[ARScreenshot] local save failed: cannot write " + (folder / name).string());
        return std::nullopt;
    }
    Log::Info("[ARScreenshot] saved local: " + written->string());
    return written->string();
}

std::optional<std::string> ARScreenshotController::SaveToGallery(
    const engine::render::Texture2D& picture, const engine::DateTime& when) {
    const std::vector<std::uint8_t> png = picture.EncodePng();
    const std::string name = engine::Format(engine::Culture::Invariant(),
                                            "vyr_screenshot_{0:yyyyMMdd_HHmmss}.png", when);
    engine::MediaStore::Saved saved;
    // An empty encoding never reaches the media store.
    if (png.empty())
        saved.error = "PNG encoding failed";
    else
        saved = engine::MediaStore::Current().SaveImage(name, "image/png", kGalleryPath, png);
    if (saved.ok) {
        Log::Info("[ARScreenshot] saved to gallery: " + saved.displayName);
        return saved.displayName;
    }
    Log::Warning("[ARScreenshot] gallery save failed (" + saved.error + "), saving local");
    // The fallback encodes the picture again, and its result is returned, so callers may get a
    // file path here instead of a gallery name.
    return SaveToLocal(picture, when);
}

}  // namespace Vyr::AR
