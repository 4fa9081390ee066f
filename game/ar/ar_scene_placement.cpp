/*
 * Finds floor positions in front of the camera for the guide and the spirits, looks for spots
 * clear of other spirits, and sets a model's height, footing and heading. The ray tests share
 * raycastHits, which PlaneRaycast overwrites, so a caller reads its first entry straight after a
 * hit. The Compute methods return positions local to trackablesParent, while IsPositionFree,
 * AlignModelBottom and FaceCamera work in world space. Scaling belongs before AlignModelBottom, as
 * the bottom is measured at the current size.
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

// --- Placement ---

bool ARSceneController::PlaneRaycast(Vector2 screenPoint) {
    if (!arRaycastManager) return false;
    // Detected plane polygons are tried first; estimated planes serve when there is no such hit.
    if (arRaycastManager->Raycast(screenPoint, raycastHits, TrackableType::PlaneWithinPolygon) &&
        !raycastHits.empty())
        return true;
    return arRaycastManager->Raycast(screenPoint, raycastHits, TrackableType::PlaneEstimated) &&
           !raycastHits.empty();
}

bool ARSceneController::TryRaycastForwardFloor(Vector3& floorHit, float& flatDist) {
    floorHit = Vector3::zero();
    flatDist = 0;
    Camera* cam = Camera::main();
    if (!arRaycastManager || !trackablesParent || !cam) return false;
    const Vector3 c = cam->transform()->localPosition();
    const float W = static_cast<float>(cam->pixelWidth()),
                H = static_cast<float>(cam->pixelHeight());
    // Three points on the vertical middle line of the screen are tried in turn, and the first that
    // passes the tests below wins.
    for (float fy : {0.38f, 0.30f, 0.22f}) {
        if (!PlaneRaycast({0.5f * W, fy * H})) continue;
        const ARRaycastHit& hit = raycastHits[0];
        // A dot product under 0.6 means a tilt of more than about 53 degrees, so walls and steep
        // surfaces are rejected.
        if (Vector3::Dot(hit.rotation * Vector3::up(), Vector3::up()) < 0.6f) continue;
        const Vector3 local = trackablesParent->InverseTransformPoint(hit.position);
        const float below = c.y - local.y;
        // The floor must lie 0.4 to 2.6 below the camera: from 1.5, a hit at 0.1 gives 1.4 and
        // passes, while a table top at 1.2 gives 0.3 and fails.
        if (below < 0.4f || below > 2.6f) continue;
        const float flat =
            std::sqrt((local.x - c.x) * (local.x - c.x) + (local.z - c.z) * (local.z - c.z));
        // Measured without height, this keeps the spot at least 1.2 away and within
        // maryaMaxSpawnDistance.
        if (flat < 1.2f || flat > maryaMaxSpawnDistance) continue;
        floorHit = local;
        flatDist = flat;
        return true;
    }
    return false;
}

// Takes just the height of the first plane hit, with no test of tilt or distance, so it can
// succeed where TryRaycastForwardFloor refused; the caller then chooses x and z.
bool ARSceneController::TryRaycastGroundY(float& floorY) {
    floorY = 0;
    Camera* cam = Camera::main();
    if (!arRaycastManager || !trackablesParent || !cam) return false;
    const float W = static_cast<float>(cam->pixelWidth()),
                H = static_cast<float>(cam->pixelHeight());
    for (float fy : {0.6f, 0.5f, 0.42f})
        if (PlaneRaycast({0.5f * W, fy * H})) {
            floorY = trackablesParent->InverseTransformPoint(raycastHits[0].position).y;
            return true;
        }
    return false;
}

Vector3 ARSceneController::ComputeSpiritGroundLocalPos() {
    Camera* cam = Camera::main();
    Vector3 p{0, 0, 0}, f{0, 0, 1};
    if (cam) {
        p = cam->transform()->localPosition();
        f = cam->transform()->localRotation() * Vector3::forward();
    }
    const float d = maryaDistance;
    Vector3 hit;
    float flat = 0, floorY = 0;
    if (TryRaycastForwardFloor(hit, flat)) {
        LogSpawn(F("Spirit ground floor hit: flat={0:F2} pos={1} | y={2:F3}", flat, P(hit), hit.y));
        return hit;
    }
    // Here x and z come from the camera's view direction and the height from the plane; the last
    // resort below puts y at 0.
    if (TryRaycastGroundY(floorY)) {
        LogSpawn(F("Spirit ground estimated floorY={0:F3}", floorY));
        return {p.x + f.x * d, floorY, p.z + f.z * d};
    }
    Vector3 fallback{p.x + f.x * d, 0, p.z + f.z * d};
    LogSpawn("Spirit no floor: fallback y=0, pos=" + P(fallback));
    return fallback;
}

Vector3 ARSceneController::ComputeMaryaLocalPos() {
    Camera* cam = Camera::main();
    Vector3 p{0, 0, 0}, f{0, 0, 1};
    if (cam) {
        p = cam->transform()->localPosition();
        f = cam->transform()->localRotation() * Vector3::forward();
    }
    // The floor is estimated from the camera height: 1.5 with a maryaCameraHeight of 1.4 gives
    // 0.1. Outside the limits, or with no camera, the height is 0.
    const float h = (p.y > 0.15f && p.y < 3.2f) ? p.y - maryaCameraHeight : 0;
    Vector3 fallback{p.x + f.x * maryaDistance, h, p.z + f.z * maryaDistance};
    if (!cam) return fallback;
    Vector3 hit;
    float flat = 0;
    if (TryRaycastForwardFloor(hit, flat)) {
        Log::Info(F("[AR] Marya floor hit flat={0:F2}m pos={1}", flat, P(hit)));
        LogSpawn(F("Marya floor hit: flat={0:F2} pos={1} | y={2:F3}", flat, P(hit), hit.y));
        return hit;
    }
    Log::Info(F("[AR] Marya no floor hit, fallback pos={0} camY={1:F3}", P(fallback), p.y));
    LogSpawn(F("Marya no floor hit: fallback={0} | y={1:F3} | camY={2:F3}", P(fallback), fallback.y,
               p.y));
    return fallback;
}

bool ARSceneController::IsPositionFree(Vector3 position, std::int64_t spiritId) const {
    for (const auto& [id, model] : spiritInstances) {
        if (!model || id == spiritId) continue;
        const Vector3 q = model->transform()->position();
        const float dx = q.x - position.x, dz = q.z - position.z;
        // 1.44 is the square of 1.2, and height is ignored: offsets of 1 and 0.5 give 1.25, so the
        // spot counts as taken.
        if (dx * dx + dz * dz < 1.44f) return false;
    }
    return true;
}

Vector3 ARSceneController::FreeSpawnPosition(std::int64_t spiritId, Vector3 desired) const {
    if (spiritInstances.empty() || IsPositionFree(desired, spiritId)) return desired;
    // Candidates around the desired spot, away from the spirit that stands there.
    static const Vector3 kOffsets[] = {{1.4f, 0, 0},  {-1.4f, 0, 0},   {0, 0, 1.4f},
                                       {0, 0, -1.4f}, {1.4f, 0, 1.4f}, {-1.4f, 0, -1.4f}};
    // The first free candidate wins. The offsets are at least 1.4 long, which clears a spirit
    // standing exactly on the desired spot; when all six are taken, the desired spot is returned
    // as it is.
    for (const Vector3& o : kOffsets)
        if (IsPositionFree(desired + o, spiritId)) return desired + o;
    return desired;
}

void ARSceneController::ScaleSpiritToHeight(GameObject* model, float target) {
    const Bounds b = ComputeMeshBounds(model);
    const float size = b.size().y;
    const Vector3 s = model->transform()->localScale();
    // Bounds without height would lead to a division by zero, so the scale stays. Otherwise a
    // model 2.5 m high with a target of 1.5 m gets a ratio of 0.6 on its current scale.
    if (size <= 0.0001f) {
        Log::Warning("[AR] Spirit scale: empty bounds, keep scale " + P(s));
        return;
    }
    const float ratio = target / size;
    model->transform()->SetLocalScale(s * ratio);
    Log::Info(F("[AR] Spirit {0} height: bounds={1:F3} m -> target {2:F2} m (ratio {3:F3})",
                model->name(), size, target, ratio));
    LogSpawn(F("ScaleSpiritToHeight: {0} | bounds.size.y={1:F3} | ", model->name(), size) +
             F("target={0:F2} | ratio={1:F3} | localScale={2:F3}", target, ratio,
               model->transform()->localScale().x));
}

void ARSceneController::AlignModelBottom(GameObject* model) {
    const Bounds b = ComputeMeshBounds(model);
    if (b.size().y <= 0.0001f) return;
    const float minY = b.min().y;
    GameObject* part = FindModelRoot(model);
    if (!part || part == model) return;
    // Moves the inner part and not the model itself, so the model's own position stays as placed.
    // The lowest point ends at world y 0: a minimum of -0.35 lifts the part by 0.35.
    part->transform()->SetPosition(part->transform()->position() - Vector3{0, minY, 0});
    Log::Info(F("[AR] AlignModelBottom: {0} min.y={1:F3} -> 0, moved {2}", model->name(), minY,
                part->name()));
    LogSpawn(F("AlignModelBottom: {0} | bounds.min.y={1:F3} | ", model->name(), minY) +
             F("deltaY={0:F3} | moved={1} | model.localY={2:F3} ", -minY, part->name(),
               part->transform()->localPosition().y) +
             F("| worldY={0:F3} | scale={1:F3}", model->transform()->position().y,
               part->transform()->localScale().y));
}

void ARSceneController::FaceCamera(GameObject* model) {
    Camera* cam = Camera::main();
    if (!model || !cam) return;
    const Vector3 d = cam->transform()->position() - model->transform()->position();
    // Closer than 0.1 horizontally there is no usable heading, so the rotation stays. Above that,
    // dropping y keeps the model upright.
    if (d.x * d.x + d.z * d.z < 0.01f) return;
    model->transform()->SetRotation(Quaternion::LookRotation({d.x, 0, d.z}, Vector3::up()));
    Log::Info(F("[AR] FaceCamera: {0} -> rotation {1}", model->name(),
                P(model->transform()->eulerAngles())));
}

}  // namespace Vyr::AR
