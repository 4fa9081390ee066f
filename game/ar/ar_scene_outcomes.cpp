/*
 * Ends an encounter with a spirit, caught or befriended, in the same order: effect, sound, removal
 * of the spirit, then a note to the zone detector. The two outcomes differ in the effect and the
 * sound; both go through ResetZoneState, so a befriended spirit is marked in the detector just
 * like a caught one.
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

// --- Outcomes ---

void ARSceneController::OnSpiritCaught(std::int64_t spiritId) {
    Log::Info(F("[AR] Spirit caught: {0}", spiritId));
    PlayCaptureVFX();
    Core::AudioManager::EnsureInstance()->PlayCatchSound();
    DespawnSpirit(spiritId);
    ResetZoneState(spiritId);
}

void ARSceneController::OnSpiritBefriended(std::int64_t spiritId) {
    Log::Info(F("[AR] Spirit befriended: {0}", spiritId));
    PlayBondVFX();
    Core::AudioManager::EnsureInstance()->PlayFriendSound();
    DespawnSpirit(spiritId);
    ResetZoneState(spiritId);
}

void ARSceneController::PlayCaptureVFX() {
    // The search includes inactive objects, so the effect can wait switched off in the scene. It
    // is switched on before PlayBurst; without such an object the outcome goes on with no effect.
    if (auto* vfx = FindFirstObjectByType<Animations::GhostCaptureVFX>(true)) {
        vfx->gameObject()->SetActive(true);
        vfx->PlayBurst();
    }
}

void ARSceneController::PlayBondVFX() {
    if (auto* vfx = FindFirstObjectByType<Animations::GhostBondVFX>(true)) {
        // Activated first, as in PlayCaptureVFX, because the found object may be inactive.
        vfx->gameObject()->SetActive(true);
        vfx->PlayBond();
    }
}

void ARSceneController::ResetZoneState(std::int64_t spiritId) {
    // Without a detector the spirit is still removed, but no zone is marked.
    if (zoneDetector) zoneDetector->MarkCaught(spiritId);
}

}  // namespace Vyr::AR
