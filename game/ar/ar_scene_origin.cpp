/*
 * Chooses one GPS fix as the origin of the scene and converts between coordinates and metres
 * around it. WaitForOriginGps polls once a second and keeps the fix with the smallest accuracy
 * figure in the bestOrigin fields; TryInitOrigin is a second way to the lock. Both end in
 * LockOrigin, which makes the best fix the origin, then moves the spirits already shown and spawns
 * the queued zones.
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

// --- Origin ---

Vector3 ARSceneController::LatLngToWorldPosition(double lat, double lng) const {
    // The offsets from the origin in metres go to x and z; y stays 0, and
    // RespawnSpiritsAtZonePoints sets the height itself.
    double x = 0, z = 0;
    Core::GeoUtils::OffsetMeters(lat, lng, originLat, originLng, x, z);
    return {static_cast<float>(x), 0, static_cast<float>(z)};
}

double ARSceneController::WorldToLat(double x, double z) const {
    double lat = 0, lng = 0;
    Core::GeoUtils::FromOffsetMeters(x, z, originLat, originLng, lat, lng);
    return lat;
}

double ARSceneController::WorldToLng(double x, double z) const {
    double lat = 0, lng = 0;
    Core::GeoUtils::FromOffsetMeters(x, z, originLat, originLng, lat, lng);
    return lng;
}

bool ARSceneController::IsOriginGpsValid() const {
    // Both values must lie more than one degree from zero, so an unset 0, 0 fails and 55.7, 37.6
    // passes.
    return std::fabs(originLat) > 1 && std::fabs(originLng) > 1;
}

bool ARSceneController::TryGetCameraLatLng(double& lat, double& lng) const {
    lat = lng = 0;
    // Before the lock the answer would be relative to the city centre, not to where the
    // player stands: no answer until the origin is locked.
    if (!Tracking() || !IsOriginGpsValid() || !originInitialized) return false;
    Camera* cam = Camera::main();
    if (!cam) return false;
    const Vector3 p = cam->transform()->position();
    const double a = WorldToLat(p.x, p.z), b = WorldToLng(p.x, p.z);
    // Both under one degree means a position beside 0, 0, which counts as no answer; the out
    // values then stay at the zeros set above.
    if (std::fabs(a) < 1 && std::fabs(b) < 1) return false;
    lat = a;
    lng = b;
    return true;
}

// Accepts a world height between 0.15 and 3.2, the same limits ComputeMaryaLocalPos applies to the
// camera's local height.
bool ARSceneController::IsCameraPoseSane() const {
    Camera* cam = Camera::main();
    if (!cam) return false;
    const float y = cam->transform()->position().y;
    return y > 0.15f && y < 3.2f;
}

engine::Routine ARSceneController::WaitForOriginGps() {
    if (!LocationManager::Instance) co_return;
    float waited = 0;
    while (true) {
        // Checked first in the loop, so at the time limit the best fix locks the origin even when
        // it misses the target accuracy. With no fix at all the routine ends, and TryInitOrigin
        // can still lock later.
        if (waited >= originGpsTimeout) {
            if (!originInitialized && bestOriginLat != 0) {
                Log::Warning(
                    F("[AR] Origin GPS timeout: using best fix ±{0:F0}m", bestOriginAccuracy));
                LockOrigin();
            }
            co_return;
        }
        // TryInitOrigin can lock the origin while this routine sleeps.
        if (originInitialized) co_return;
        LocationManager* loc = LocationManager::Instance.get();
        if (loc && !(loc->Latitude == 0 && loc->Longitude == 0)) {
            if (bestOriginLat == 0 && bestOriginLng == 0) {
                bestOriginLat = loc->Latitude;
                bestOriginLng = loc->Longitude;
                // A first fix reporting 0 is counted as 1 m, and later ones must be above 0 to
                // replace it: fixes of 30, 12 and 18 m leave 12 m as the best.
                bestOriginAccuracy = std::max(loc->Accuracy, 1.0f);
                Log::Info(F("[AR] Origin GPS first fix: {0:F6},{1:F6} ±{2:F0}m", bestOriginLat,
                            bestOriginLng, bestOriginAccuracy));
            } else if (loc->Accuracy > 0 && loc->Accuracy < bestOriginAccuracy) {
                bestOriginLat = loc->Latitude;
                bestOriginLng = loc->Longitude;
                bestOriginAccuracy = loc->Accuracy;
                Log::Info(F("[AR] Origin GPS improved: {0:F6},{1:F6} ±{2:F0}m", bestOriginLat,
                            bestOriginLng, bestOriginAccuracy));
            }
        }
        if (bestOriginAccuracy <= originGpsTargetAccuracy) {
            LockOrigin();
            co_return;
        }
        co_await Seconds{1};
        waited += 1;
    }
}

void ARSceneController::TryInitOrigin() {
    LocationManager* loc = LocationManager::Instance.get();
    if (originInitialized || !loc) return;
    const bool hasFix = !(loc->Latitude == 0 && loc->Longitude == 0);
    if (hasFix && bestOriginLat == 0 && bestOriginLng == 0) {
        bestOriginLat = loc->Latitude;
        bestOriginLng = loc->Longitude;
        bestOriginAccuracy = std::max(loc->Accuracy, 1.0f);
        // Seen after the wait gave up: the first fix locks the origin whatever its accuracy,
        // so that the scene never stays without one.
        if (waitTimedOut()) {
            LockOrigin();
            return;
        }
    }
    // Covers a best fix stored earlier, here or by WaitForOriginGps, that meets the target
    // accuracy.
    if (bestOriginLat != 0 && bestOriginAccuracy <= originGpsTargetAccuracy) LockOrigin();
}

bool ARSceneController::waitTimedOut() const {
    // Counts from startedAt_, not from the routine's own waited value, so it still answers after
    // the routine has ended.
    return Time::time() - startedAt_ >= originGpsTimeout;
}

void ARSceneController::LockOrigin() {
    originInitialized = true;
    // The origin is set before any spirit moves, because LatLngToWorldPosition reads it.
    originLat = bestOriginLat;
    originLng = bestOriginLng;
    // Puts the rig at the world zero, the point that LatLngToWorldPosition gives for the origin.
    if (xrOrigin) {
        xrOrigin->transform()->SetPosition(Vector3::zero());
        xrOrigin->transform()->SetRotation(Quaternion::identity());
    }
    Log::Info(
        F("[AR] Origin LOCKED: {0:F6},{1:F6} ±{2:F0}m", originLat, originLng, bestOriginAccuracy));
    RespawnSpiritsAtZonePoints();
    if (!pendingZones.empty()) {
        // Works on a copy and clears the queue first, so a zone queued again during the spawn
        // would neither disturb the loop nor be wiped.
        auto queued = pendingZones;
        pendingZones.clear();
        for (const auto& z : queued) SpawnSpiritWorld(z);
    }
}

void ARSceneController::RespawnSpiritsAtZonePoints() {
    for (auto& [id, model] : spiritInstances) {
        if (!model || !model->activeSelf()) continue;
        auto it = spiritZonePoints.find(id);
        // Spirits without a stored zone point, or with a player placement mode, keep the place
        // they have.
        if (it == spiritZonePoints.end() || IsPlayerPlacementMode(it->second)) continue;
        Vector3 p = LatLngToWorldPosition(it->second.Latitude, it->second.Longitude);
        p.y = static_cast<float>(it->second.HeightOffset);
        model->transform()->SetPosition(p);
        Log::Info(F("[AR] Spirit {0} repositioned to zone point: {1}", id, P(p)));
    }
}

}  // namespace Vyr::AR
