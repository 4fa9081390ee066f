/*
 * Turns touches into actions: one finger opens an item, places an object or opens a spirit's card
 * or chat, and two fingers zoom. Placement takes two steps that share pendingSpiritId and
 * spawnPending: a request arms it, and a later tap looks for a target and calls SpawnAt. The
 * placement stays armed until SpawnAt accepts it.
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

// --- Taps ---

bool ARSceneController::TryHandleItemTap(Vector2 point) {
    // False means that no pickup was opened, and HandleTouches then offers the same tap to
    // placement or to the spirits.
    Camera* cam = Camera::main();
    if (!cam || !itemSpawner) return false;
    auto hit = Physics::Raycast(cam->ScreenPointToRay({point.x, point.y, 0}), 30);
    if (!hit) return false;
    // The collider may sit on a child of the item, so the marker is searched for upwards from it.
    auto* marker = hit->collider->GetComponentInParent<ItemWorldMarker>(true);
    if (!marker) return false;
    return itemSpawner->TryOpenPickup(marker->gameObject());
}

// Other finger counts are ignored.
void ARSceneController::HandleTouches() {
    const int count = Input::touchCount();
    if (count == 1) {
        const Touch t = Input::GetTouch(0);
        // Acting only in the first phase makes one touch count once, however long the finger stays
        // down.
        if (t.phase != TouchPhase::Began) return;
        if (auto* es = ui::EventSystem::current(); es && es->IsPointerOverGameObject(t.fingerId))
            return;
        // Items come first, so a pickup can be opened even while a placement is armed.
        if (TryHandleItemTap(t.position)) return;
        if (spawnPending)
            HandleTap(t.position.x, t.position.y);
        else
            TryHandleModelTap(t.position.x, t.position.y);
    } else if (count == 2) {
        const Touch a = Input::GetTouch(0), b = Input::GetTouch(1);
        const bool changed = a.phase == TouchPhase::Began || a.phase == TouchPhase::Moved ||
                             b.phase == TouchPhase::Began || b.phase == TouchPhase::Moved;
        // With both fingers still, the distance has not changed and there is nothing to zoom.
        if (!changed) return;
        // The earlier distance is rebuilt from the movement of each finger. Fingers now at x 100
        // and 300 that moved by -10 and +10 were at 110 and 290, so 200 / 180 zooms by about 1.11.
        const float prev =
            Vector2::Distance(a.position - a.deltaPosition, b.position - b.deltaPosition);
        // Keeps the division away from zero when the fingers started at almost the same point.
        if (prev > 1) ZoomBy(Vector2::Distance(a.position, b.position) / prev);
    }
}

// Returns true only if the tap opened a chat or a card. Just the first collider hit counts, so
// something in front of a spirit hides it from the tap.
bool ARSceneController::TryHandleModelTap(float x, float y) {
    if (auto* es = ui::EventSystem::current(); es && es->IsPointerOverGameObject()) return false;
    Camera* cam = Camera::main();
    if (!cam) return false;
    auto hit = Physics::Raycast(cam->ScreenPointToRay({x, y, 0}), 30);
    if (!hit) return false;
    // Has to precede the marker test, because a spawned Marya also carries a spirit marker and
    // would open a card instead of the chat. A companion other than maryaInstance does go on to
    // that test.
    if (auto* marya = hit->collider->GetComponentInParent<MaryaSpiritCompanion>(true);
        marya && marya->gameObject() == maryaInstance.get()) {
        Log::Info("[AR] Tap on Marya model — opening chat");
        OpenMaryaChat();
        return true;
    }
    auto* marker = hit->collider->GetComponentInParent<SpiritARRenderer>(true);
    if (!marker || marker->SpiritId() < 1) return false;
    OpenSpiritCard(marker->SpiritId());
    return true;
}

// There is one slot and no queue: a new request replaces an armed one, whether spirit or chest.
void ARSceneController::RequestGhostPlacement(std::int64_t spiritId) {
    pendingSpiritId = spiritId;
    spawnPending = true;
    Log::Info(F("[AR] Placement armed for spirit {0}", spiritId));
}

void ARSceneController::RequestTreasurePlacement() {
    // Any id of 0 or less makes SpawnAt place the chest.
    pendingSpiritId = -1;
    spawnPending = true;
    Log::Info("[AR] Placement armed for the treasure chest");
}

// Tries the sources from the most to the least reliable: a detected plane within its outline, an
// estimated plane, then the level y = 0 under the camera ray. On None the target is left
// unchanged. Without a raycast manager even the ground ray is not tried.
ARSceneController::PlacementSource ARSceneController::TryGetPlacementTarget(Vector2 point,
                                                                            Vector3& target) {
    if (!arRaycastManager) return PlacementSource::None;
    if (arRaycastManager->Raycast(point, raycastHits, TrackableType::PlaneWithinPolygon) &&
        !raycastHits.empty()) {
        target = raycastHits[0].position;
        return PlacementSource::PlaneWithinPolygon;
    }
    if (arRaycastManager->Raycast(point, raycastHits, TrackableType::PlaneEstimated) &&
        !raycastHits.empty()) {
        target = raycastHits[0].position;
        return PlacementSource::PlaneEstimated;
    }
    Camera* cam = Camera::main();
    if (!cam) return PlacementSource::None;
    const Ray ray = cam->ScreenPointToRay({point.x, point.y, 0});
    // Parallel to the ground, or meeting it at or behind the camera: no target.
    if (std::fabs(ray.direction.y) < 1e-6f) return PlacementSource::None;
    // Solves for the ray reaching y = 0. From a height of 1.5 with a direction y of -0.5, t is 3;
    // with +0.5 it is -3, which lies behind the camera and is refused below.
    const float t = -ray.origin.y / ray.direction.y;
    if (t <= 0) return PlacementSource::None;
    target = ray.GetPoint(t);
    return PlacementSource::GroundRay;
}

// Runs only while a placement is armed. A tap that finds no target changes nothing, so the user
// can simply tap again.
void ARSceneController::HandleTap(float x, float y) {
    // A spirit under the finger still opens its card; placement stays armed.
    if (TryHandleModelTap(x, y)) return;
    Vector3 target;
    if (TryGetPlacementTarget({x, y}, target) == PlacementSource::None) return;
    // A request that cannot place anything stays armed for the next tap.
    if (SpawnAt(target, pendingSpiritId)) spawnPending = false;
}

// Fills the card from the spirit list, or from local content when the id is not listed, so a
// tapped spirit gets a card even without the list.
void ARSceneController::OpenSpiritCard(std::int64_t spiritId) {
    SpiritInfo s = FindSpiritById(spiritId);
    std::optional<std::string> name, description, story, type, photo;
    // Fields that a listed spirit lacks are passed on unset, not replaced here.
    if (s.Id != 0) {
        name = s.Name;
        description = s.Description;
        story = s.Story;
        type = s.Type;
        photo = s.PhotoUrl;
    } else {
        const Core::SpiritEntry* entry = nullptr;
        if (auto* cm = Core::ContentManager::Instance.get(); cm && cm->Database)
            entry = cm->Database->Get(spiritId);
        if (entry && !entry->name.empty()) {
            name = entry->name;
            Log::Info(F("[AR] Spirit {0} missing in /spirits — using local name '{1}'", spiritId,
                        entry->name));
        } else {
            name = "Неизвестный дух";
        }
        // For an unlisted spirit only the name is known; the other fields become empty strings,
        // which differ from the unset values a listed spirit may pass.
        description = story = type = photo = std::string();
    }
    if (auto* card = UI::SpiritInteractionUI::Instance.get())
        card->ShowSpiritInteraction(spiritId, name, description, story, type, photo);
    else
        Log::Error("[AR] SpiritInteractionUI.Instance is null");
}

}  // namespace Vyr::AR
