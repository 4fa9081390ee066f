/*
 * Keeps the zoom factor between 1 and maxZoom and applies it to the main camera. ZoomBy and
 * SetZoomFactor only store and log the factor; the picture changes when OnARCameraFrame next runs
 * and uses it for both the camera background and the projection. At factor 1 that handler touches
 * neither.
 */
#include "game/ar/ar_scene_controller.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

#include "engine/audio/audio_source.h"
#include "engine/input/input.h"
#include "engine/runtime/application.h"
#include "engine/runtime/format.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/runtime/time.h"
#include "engine/ui/event_system.h"
#include "engine/world/camera.h"
#include "engine/world/physics.h"
#include "engine/world/renderers.h"
#include "game/account/player_manager.h"
#include "game/ar/ar_camera_pose_driver.h"
#include "game/ar/ar_scene_format.h"
#include "game/ar/item_spawner.h"
#include "game/ar/outcome_effects.h"
#include "game/ar/spirit_effects.h"
#include "game/core/audio_manager.h"
#include "game/core/content_manager.h"
#include "game/core/debug_log.h"
#include "game/core/geo_utils.h"
#include "game/core/location_manager.h"
#include "game/core/single_instance.h"
#include "game/core/system_ui_helper.h"
#include "game/items/camera_scene_link.h"
#include "game/items/item_pickup_ui.h"
#include "game/spirits/spirit_chat_ui.h"
#include "game/spirits/spirit_interaction_ui.h"
#include "game/spirits/spirit_manager.h"

namespace Vyr::AR {

using namespace engine;
using Core::LocationManager;
using Core::SpiritInfo;
using Core::ZoneInfo;
using namespace SceneFormat;

// --- Zoom ---

void ARSceneController::ZoomBy(float ratio) {
    // The ratio multiplies the current factor: 2.0 with a ratio of 1.5 gives 3.0, if maxZoom
    // allows it. std::clamp needs maxZoom to be at least 1.
    const float next = std::clamp(zoomFactor * ratio, 1.0f, maxZoom);
    // Pushing on at either limit gives the same factor again, so it ends here without a log line.
    if (std::fabs(next - zoomFactor) < 0.001f) return;
    zoomFactor = next;
    Log::Info(F("[AR] Zoom factor={0:F2} fov={1:F1}", zoomFactor, 60 / zoomFactor));
}

void ARSceneController::SetZoomFactor(float factor) {
    zoomFactor = std::clamp(factor, 1.0f, maxZoom);
    Log::Info(F("[AR] Zoom set factor={0:F2}", zoomFactor));
}

namespace {
// A projection the framework has not written yet: every column zero.
bool IsZeroMatrix(const Matrix4x4& m) {
    // Tests the squared length of a column, so 1e-10 stands for a length of 0.00001.
    for (int c = 0; c < 4; ++c) {
        float sq = 0;
        for (int r = 0; r < 4; ++r) sq += m.m[c][r] * m.m[c][r];
        if (sq > 1e-10f) return false;
    }
    return true;
}
}  // namespace

void ARSceneController::OnARCameraFrame(const ARCameraFrameEventArgs&) {
    Camera* cam = Camera::main();
    if (!cam) return;
    const float z = zoomFactor;
    if (z == 1) return;
    if (auto* bg = cam->GetComponent<ARCameraBackground>();
        bg && bg->material() && bg->material()->HasProperty("_DisplayTransform")) {
        auto mat = bg->material();
        Matrix4x4 m = mat->GetMatrix("_DisplayTransform");
        // Scales about the middle of the texture, after m has been applied. At z = 2, coordinate 0
        // becomes 0.25 and 1 becomes 0.75, so the middle half fills the view.
        m = Matrix4x4::Translate({0.5f, 0.5f, 0}) * Matrix4x4::Scale({1 / z, 1 / z, 1}) *
            Matrix4x4::Translate({-0.5f, -0.5f, 0}) * m;
        mat->SetMatrix("_DisplayTransform", m);
    }
    if (IsZeroMatrix(cam->projectionMatrix())) return;
    cam->SetProjectionMatrix(Matrix4x4::Perspective(cam->fieldOfView / z, cam->aspect(),
                                                    cam->nearClipPlane, cam->farClipPlane));
}

}  // namespace Vyr::AR
