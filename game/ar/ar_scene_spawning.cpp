/*
 * Brings spirits and treasure chests into the AR scene and takes spirits out again. A zone entry
 * either waits in pendingZones or goes to SpawnSpiritWorld, which asks a loader for the model and
 * finishes in a callback. The zone route, the preview and the tap route all create spirits through
 * InstantiateSpirit, which refuses a second live instance of an id, and then register the model in
 * spiritInstances. Leaving a zone raises the spirit's number in spawnGeneration_, so a zone load
 * started earlier drops its result. Id 10 is special throughout: it has its own loader and a
 * companion object held in maryaInstance.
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
#include "game/ar/marya_wave_animator.h"
#include "game/ar/nearest_on_ground.h"
#include "game/ar/outcome_effects.h"
#include "game/ar/spirit_effects.h"
#include "game/core/audio_manager.h"
#include "game/core/content_manager.h"
#include "game/core/debug_log.h"
#include "game/core/geo_utils.h"
#include "game/core/location_manager.h"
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

// --- Spawning ---

bool ARSceneController::IsPlayerPlacementMode(const ZoneInfo& zone) {
    return zone.PlacesAtPlayer();
}

// Spawns at once when the origin is known, otherwise only stores the zone, because a latitude and
// longitude cannot be placed in the world without it.
void ARSceneController::OnSpiritZoneEntered(const ZoneInfo& zone) {
    Log::Info(F("[AR] Entered spirit zone: {0} mode={1}", zone.SpiritId, Mode(zone)));
    if (originInitialized) {
        SpawnSpiritWorld(zone);
        return;
    }
    // A zone reported again while it waits is stored once, so the queue never holds two equal
    // entries from here.
    if (std::find(pendingZones.begin(), pendingZones.end(), zone) != pendingZones.end()) return;
    pendingZones.push_back(zone);
    Log::Info(F("[AR] Spirit zone {0} queued until origin GPS ready", zone.SpiritId));
}

void ARSceneController::OnSpiritZoneExited(std::int64_t spiritId) {
    Log::Info(F("[AR] Exited spirit zone: {0}", spiritId));
    // A queued or loading spawn of this spirit is void from here on.
    ++spawnGeneration_[spiritId];
    // Only the spirit id is known here, so every queued zone of that spirit goes, not just one of
    // them.
    std::erase_if(pendingZones, [spiritId](const ZoneInfo& z) { return z.SpiritId == spiritId; });
    DespawnSpirit(spiritId);
}

// Without an assigned parent the controller's own transform is adopted and kept, so later spawns
// share the same parent.
Transform* ARSceneController::Parent() {
    if (!trackablesParent) trackablesParent = transform();
    return trackablesParent.get();
}

// Works in two stages: the checks up to LoadSpiritPrefab run now, the rest runs when the model
// arrives. Whatever the second stage needs is captured by value, since the zone reference may no
// longer be valid by then.
void ARSceneController::SpawnSpiritWorld(const ZoneInfo& zone) {
    Log::Info(F("[AR] SpawnSpiritWorld: zone={0} spirit={1} mode={2} ", zone.Id, zone.SpiritId,
                Mode(zone)) +
              F("state={0} tracking={1} ", std::string(ToString(ARSession::state())), Tracking()) +
              F("camSane={0} origin={1:F6},{2:F6}", IsCameraPoseSane(), originLat, originLng));
    Vector3 geo = LatLngToWorldPosition(zone.Latitude, zone.Longitude);
    // The coordinates decide only x and z; the height comes from the zone's own offset.
    geo.y = static_cast<float>(zone.HeightOffset);
    const bool playerMode = IsPlayerPlacementMode(zone);
    // Recorded before the model checks, so an entry here does not prove that a model is standing.
    // DespawnSpirit removes it again.
    spiritZonePoints[zone.SpiritId] = zone;
    Log::Info(F("[AR] SpawnSpiritWorld: zone={0} spirit={1} ", zone.Id, zone.SpiritId) +
              F("lat={0:F6} lng={1:F6} height={2:F2} worldPos={3} player={4}", zone.Latitude,
                zone.Longitude, zone.HeightOffset, P(geo), playerMode));
    // A negative answer from ShouldUseModel is not final while the spirit list is absent, because
    // the list may still name a model for this id.
    if (SpiritModelLoader::Instance && !ShouldUseModel(zone.SpiritId)) {
        // The list that names the spirit's model is loading or failed: the zone waits for it.
        auto* sm = Core::SpiritManager::Instance.get();
        // With the list loaded and no error reported, the negative answer stands and the code
        // falls through to the skip below.
        if (sm && (catalogueLoading_ || !sm->loadError.empty())) {
            if (std::find(pendingZones.begin(), pendingZones.end(), zone) == pendingZones.end())
                pendingZones.push_back(zone);
            Log::Info(F("[AR] Spirit zone {0} waits for the spirit list", zone.SpiritId));
            // After a failed load the waiting zone itself triggers another attempt; a load already
            // running is left alone.
            if (!catalogueLoading_) StartRoutine(LoadSpiritCatalogue());
            return;
        }
    }
    if (!SpiritModelLoader::Instance || !ShouldUseModel(zone.SpiritId)) {
        Log::Warning(F("[AR] SpawnSpiritWorld: no model for spirit {0}, skip", zone.SpiritId));
        return;
    }
    const std::int64_t id = zone.SpiritId;
    // The number is remembered at request time and compared on arrival. If it is 3 now and the
    // spirit's zone is left during the load, it becomes 4 and this callback stops. A new entry
    // then makes its own request with 4, so only that one may show the spirit.
    const std::uint64_t generation = spawnGeneration_[id];
    Ref<ARSceneController> self(this);
    LoadSpiritPrefab(id, [self, id, generation, playerMode, geo](ModelTemplatePtr prefab) {
        // The controller can be gone before the load ends, so the callback goes through the Ref
        // and touches no member until it has been tested.
        ARSceneController* c = self.get();
        if (!c) return;
        if (c->spawnGeneration_[id] != generation) {
            Log::Info(
                F("[AR] SpawnSpiritWorld: spirit {0} left its zone while loading, not shown", id));
            return;
        }
        if (!prefab) {
            Log::Warning(F("[AR] SpawnSpiritWorld: model {0} not loaded, skip", id));
            return;
        }
        // Must come before the spawn below, which would otherwise put a second Marya next to a
        // companion that is already present.
        if (id == 10 && c->ReuseMaryaForZone(playerMode, geo)) return;
        Vector3 position = geo;
        // In player mode the zone's coordinates are dropped. The place is computed now, after the
        // load, so it reflects the moment the model is ready and not the moment the zone was
        // entered. It is a local position and has to go through the parent, because
        // SpawnWorldPrefab expects world space.
        if (playerMode) {
            const Vector3 local =
                id == 10 ? c->ComputeMaryaLocalPos() : c->ComputeSpiritGroundLocalPos();
            position = c->Parent()->TransformPoint(local);
            Log::Info("[AR] SpawnSpiritWorld: PLAYER mode spirit at " + P(position));
            LogSpawn(F("SpawnSpiritWorld PLAYER: spirit={0} spawnPos={1} | spawnY={2:F3}", id,
                       P(position), position.y));
        }
        c->SpawnWorldPrefab(*prefab, position, id);
    });
}

// Returns true when the zone is served by the existing companion and nothing more may be spawned.
// She is not entered in spiritInstances here, which is why DespawnSpirit does not find her when
// the zone is left.
bool ARSceneController::ReuseMaryaForZone(bool playerMode, Vector3 geo) {
    GameObject* marya = maryaInstance.get();
    if (!marya) return false;
    // If she is already registered as spirit 10, she came from an earlier spawn and is not moved.
    // The caller then carries on, and InstantiateSpirit refuses the duplicate.
    if (auto it = spiritInstances.find(10);
        it != spiritInstances.end() && it->second.get() == marya)
        return false;
    // The companion already stands by: her zone moves her to its point (in world mode) instead
    // of making a second one. She stays when the zone is left, as a companion does.
    if (!playerMode) marya->transform()->SetPosition(geo);
    Log::Info("[AR] Marya already in the scene, her zone reuses her at " +
              P(marya->transform()->position()));
    return true;
}

// The spirit list has the last word whenever it contains the id; the built-in ids count only for
// spirits it does not contain. Id 3 listed without a model URL gives false, while id 3 missing
// from the list gives true. Id 10 never depends on the list.
bool ARSceneController::ShouldUseModel(std::int64_t spiritId) const {
    if (spiritId == 10) return true;
    if (auto* sm = Core::SpiritManager::Instance.get())
        for (const auto& s : sm->allSpirits)
            if (s.Id == spiritId) return s.ModelBundleUrl && !s.ModelBundleUrl->empty();
    for (std::int64_t id : {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 14, 17})
        if (id == spiritId) return true;
    return false;
}

// Hands the request to the loader that fits the id. When that loader is missing, onReady is called
// with null before this method returns, so callers handle this failure in the same place as a
// failed load.
void ARSceneController::LoadSpiritPrefab(std::int64_t spiritId, TemplateCallback onReady) {
    SpiritInfo s = FindSpiritById(spiritId);
    std::optional<std::string> url, hash, prefab;
    // For an unlisted spirit the three values stay unset, and the loader gets just the id to work
    // with.
    if (s.Id != 0) {
        url = s.ModelBundleUrl;
        hash = s.ModelHash;
        prefab = s.ModelPrefabName;
    }
    if (spiritId == 10) {
        if (auto* m = MaryaModelLoader::Instance.get()) return m->GetOrLoad(std::move(onReady));
        Log::Warning(F("[AR] MaryaModelLoader missing for spirit {0}", spiritId));
        if (onReady) onReady(nullptr);
        return;
    }
    if (auto* l = SpiritModelLoader::Instance.get())
        return l->GetSpiritPrefab(spiritId, url, prefab, hash, std::move(onReady));
    Log::Warning(F("[AR] SpiritModelLoader missing for spirit {0}", spiritId));
    if (onReady) onReady(nullptr);
}

// Common gate of the spawn routes. The position is in and out: FreeSpawnPosition may change it,
// and callers must go on with the changed value. Null means that a live instance exists and the
// caller has to stop.
GameObject* ARSceneController::InstantiateSpirit(const ModelTemplate& prefab, Vector3& position,
                                                 std::int64_t spiritId) {
    // This test runs after loading, so when two loads of one id overlap, the second to finish is
    // turned away here. An entry whose object is gone does not block a new spawn.
    if (auto it = spiritInstances.find(spiritId); it != spiritInstances.end() && it->second) {
        Log::Info(F("[AR] Spirit {0} already spawned, skipping respawn", spiritId));
        return nullptr;
    }
    position = FreeSpawnPosition(spiritId, position);
    return Instantiate(prefab, position, Quaternion::identity(), Parent());
}

// Builds the full form of a spirit: size, anchor, tap marker, look and, except for id 10, ambient
// behaviour and a name label. Returns null when InstantiateSpirit refuses.
GameObject* ARSceneController::SpawnWorldPrefab(const ModelTemplate& prefab, Vector3 position,
                                                std::int64_t spiritId) {
    GameObject* model = InstantiateSpirit(prefab, position, spiritId);
    if (!model) return nullptr;
    model->SetName(spiritId == 10 ? "SpiritWorld_10" : F("SpiritWorld_{0}", spiritId));
    // Tests for a prefix: rfind limited to position 0 can match only at the start of the name.
    const bool full = prefab.name.rfind("SpiritModel_", 0) == 0;
    // Models without the prefix are shown at a fixed 0.7 scale. The height fitting below overrides
    // that for id 10 but is skipped for the other unprefixed ones.
    model->transform()->SetLocalScale(full ? Vector3::one() : Vector3{0.7f, 0.7f, 0.7f});
    if (spiritId == 10 || full) {
        // The height is fitted before the bottom is aligned, since a later change of scale would
        // move the bottom again.
        ScaleSpiritToHeight(model, GetSpiritTargetHeight(spiritId));
        AlignModelBottom(model);
    }
    LogSpawn(F("SpawnWorldPrefab: {0} worldPos={1} | spawnY={2:F3} ", model->name(), P(position),
               position.y) +
             F("| isModelPrefab={0} | afterAlignWorldY={1:F3}", full,
               FindModelRoot(model)->transform()->position().y));
    if (spiritId == 10 || spiritId == 11) FaceCamera(model);
    if (!model->GetComponent<ARAnchor>()) model->AddComponent<ARAnchor>();
    // From here on InstantiateSpirit treats the id as taken and DespawnSpirit can find the model.
    spiritInstances[spiritId] = model;
    if (spiritId == 10) {
        if (!model->GetComponent<MaryaSpiritCompanion>())
            model->AddComponent<MaryaSpiritCompanion>();
        // A companion that already holds the role keeps it; the wave animation and greeting below
        // then do not run for this model.
        if (!maryaInstance) maryaInstance = model;
        if (auto* b = model->GetComponent<Core::GhostBobbing>()) Destroy(b);
        int skinned = 0, plain = 0;
        for (Renderer* r : model->GetComponentsInChildren<Renderer>(true)) {
            (dynamic_cast<SkinnedMeshRenderer*>(r) ? skinned : plain)++;
            MatResolution::Resolve(r);
        }
        Log::Info(F("[AR] Marya world-spawn renderers skinned={0} mesh={1}", skinned, plain));
        if (model == maryaInstance.get()) {
            if (!model->GetComponent<MaryaWaveAnimator>())
                model->AddComponent<MaryaWaveAnimator>()->Init();
            StartMaryaGreeting();
        }
    }
    // Components are looked up before being added, since the template may already carry them.
    auto* marker = model->GetComponent<SpiritARRenderer>();
    if (!marker) marker = model->AddComponent<SpiritARRenderer>();
    marker->SetSpiritId(spiritId);
    marker->ShowSpirit();
    // Taps are found by raycasts against colliders, so a model without one would never react. The
    // sphere is added only when no collider exists anywhere below the model, inactive children
    // included.
    if (model->GetComponentsInChildren<Collider>(true).empty())
        model->AddComponent<SphereCollider>()->radius = 0.8f;
    ApplySpiritAlpha(model, GetSpiritOpacity(spiritId));
    if (auto* glow = model->GetComponent<GhostGlow>())
        glow->SetGlow(GetSpiritColor(spiritId), GetSpiritGlowIntensity(spiritId));
    if (spiritId != 10) {
        SetupSpiritAmbient(model, spiritId);
        SpiritInfo s = FindSpiritById(spiritId);
        // The fallback name covers both an unlisted spirit and a listed one whose name is unset or
        // empty.
        std::string name = s.Id != 0 && s.Name && !s.Name->empty() ? *s.Name : "Дух";
        SpiritNameLabel::Attach(model, name);
    }
    Log::Info(F("[AR] SpawnWorld prefab={0} worldPos={1}", prefab.name, P(position)));
    // AdjustSpiritHeight moves the spirit remembered here.
    lastActiveSpiritId = spiritId;
    return model;
}

// Forgets the spirit at once even if its disappearing effect is still playing, so the id is free
// for a new spawn while the old model fades. Calling it for a spirit that is not present is
// harmless to the maps.
void ARSceneController::DespawnSpirit(std::int64_t spiritId) {
    if (auto it = spiritInstances.find(spiritId); it != spiritInstances.end() && it->second) {
        GameObject* model = it->second.get();
        if (auto* m = model->GetComponent<GhostMaterialize>())
            m->PlayDespawn(nullptr);
        else
            Destroy(model);
    }
    spiritInstances.erase(spiritId);
    spiritZonePoints.erase(spiritId);
    if (auto* card = UI::SpiritInteractionUI::Instance.get()) card->Hide();
}

// Returns a copy, or a default record when the id is unknown or the manager is missing. Callers
// tell the two apart by testing Id against 0.
SpiritInfo ARSceneController::FindSpiritById(std::int64_t spiritId) const {
    if (auto* sm = Core::SpiritManager::Instance.get())
        for (const auto& s : sm->allSpirits)
            if (s.Id == spiritId) return s;
    return {};
}

bool ARSceneController::TryGetNearestSpiritWorldPosition(Vector3 from, Vector3& position,
                                                         std::int64_t& spiritId) const {
    return NearestOnGround(spiritInstances, from, position, spiritId);
}

// Prefers a direct child named "Model", then the first direct child with a renderer beneath it,
// then the object itself. Two passes are needed so that the named child wins even when a rendered
// one precedes it. A non-null model therefore never gives null, and callers use the result
// untested.
GameObject* ARSceneController::FindModelRoot(GameObject* model) {
    if (!model) return nullptr;
    for (GameObject* c : model->children())
        if (c->name() == "Model") return c;
    for (GameObject* c : model->children())
        if (c->GetComponentInChildren<Renderer>(true)) return c;
    return model;
}

// The log object is created on the first call and shared by every controller from then on.
void ARSceneController::LogSpawn(const std::string& text) {
    static Core::DebugLog log(kSpawnLog);
    log.Append(text);
}

// Shows a spirit without a zone. No generation is compared in the callback, so leaving a zone
// during the load does not cancel a preview.
void ARSceneController::PreviewSpiritAt(std::int64_t spiritId, double lat, double lng,
                                        double height) {
    Vector3 pos = LatLngToWorldPosition(lat, lng);
    pos.y = static_cast<float>(height);
    if (Camera* cam = Camera::main()) {
        const Vector3 f = cam->transform()->forward();
        const Vector3 c = cam->transform()->position();
        // With a main camera the given coordinates give way to a point ahead of it. A camera at
        // (1, 1.6, 2) looking level along z gives x 1 and z 4.5, with y 0 when tracking is good
        // and 1.2 otherwise. Looking down shortens the horizontal distance, because only the x and
        // z parts of the direction are used.
        pos = {c.x + f.x * 2.5f, Tracking() && IsCameraPoseSane() ? 0.0f : 1.2f, c.z + f.z * 2.5f};
    }
    Log::Info(F("[AR] PreviewSpiritAt: spirit={0} lat={1:F6} lng={2:F6} h={3:F2} worldPos={4}",
                spiritId, lat, lng, height, P(pos)));
    if (!SpiritModelLoader::Instance || !ShouldUseModel(spiritId)) {
        Log::Warning(F("[AR] PreviewSpiritAt: no model for spirit {0}, skip", spiritId));
        return;
    }
    Ref<ARSceneController> self(this);
    LoadSpiritPrefab(spiritId, [self, spiritId, pos](ModelTemplatePtr prefab) {
        ARSceneController* c = self.get();
        if (!c) return;
        if (!prefab) {
            Log::Warning(F("[AR] PreviewSpiritAt: model {0} not loaded, skip", spiritId));
            return;
        }
        c->SpawnWorldPrefab(*prefab, pos, spiritId);
    });
}

// Moves the last spawned spirit, or Marya when that one is gone. The shift goes to the part chosen
// by FindModelRoot, so where that is a child, the root keeps its place.
void ARSceneController::AdjustSpiritHeight(float delta) {
    if (!Core::PlayerManager::IsAdmin()) {
        Log::Info("[AR] AdjustSpiritHeight: admin only");
        return;
    }
    GameObject* model = nullptr;
    if (auto it = spiritInstances.find(lastActiveSpiritId);
        it != spiritInstances.end() && it->second)
        model = it->second.get();
    if (!model) model = maryaInstance.get();
    if (!model) {
        Log::Info("[AR] AdjustSpiritHeight: no active spirit to move (spawn first)");
        return;
    }
    GameObject* part = FindModelRoot(model);
    Vector3 local = part->transform()->localPosition();
    const float old = local.y;
    // The limits apply to the resulting local height, not to the step.
    local.y = std::clamp(old + delta, SpiritMinHeight, SpiritMaxHeight);
    part->transform()->SetLocalPosition(local);
    // Bobbing gets the change that was really made after clamping. With an upper limit of 2, an
    // old height of 1.9 and a step of 0.3, it is told 0.1; passing the full step would set it
    // apart from the model.
    if (auto* bob = model->GetComponent<Core::GhostBobbing>())
        bob->ApplyBaseOffset({0, local.y - old, 0});
    Log::Info(F("[AR] Spirit {0} height -> {1:F2} m", model->name(), local.y));
}

bool ARSceneController::SpawnAt(Vector3 position) {
    return SpawnAt(position, pendingSpiritId);
}

// For a spirit, true means that a load was requested, not that a model has appeared. False tells
// HandleTap to keep the placement armed.
bool ARSceneController::SpawnAt(Vector3 position, std::int64_t spiritId) {
    Transform* parent = Parent();
    if (spiritId <= 0) {
        if (!treasurePrefab) {
            Log::Warning("[AR] SpawnAt: no treasure template, placement stays armed");
            return false;
        }
        // Chests are not registered in spiritInstances, so an existing chest does not prevent
        // another.
        GameObject* chest = Instantiate(*treasurePrefab, position, Quaternion::identity(), parent);
        Log::Info(F("[AR] Spawned {0} at {1}", chest->name(), P(position)));
        return true;
    }
    if (!SpiritModelLoader::Instance || !ShouldUseModel(spiritId)) {
        Log::Warning(F("[AR] SpawnAt: no model for spirit {0}, skip", spiritId));
        return false;
    }
    Ref<ARSceneController> self(this);
    LoadSpiritPrefab(spiritId, [self, spiritId, position](ModelTemplatePtr prefab) {
        ARSceneController* c = self.get();
        if (!c) return;
        if (!prefab) {
            Log::Warning(F("[AR] SpawnAt: model {0} not loaded, skip", spiritId));
            return;
        }
        c->SpawnFromPrefab(*prefab, position, spiritId);
    });
    return true;
}

// Tap counterpart of SpawnWorldPrefab. It fits the height whatever the template is called, and
// adds no anchor, name label or Marya greeting.
GameObject* ARSceneController::SpawnFromPrefab(const ModelTemplate& prefab, Vector3 position,
                                               std::int64_t spiritId) {
    GameObject* model = InstantiateSpirit(prefab, position, spiritId);
    if (!model) return nullptr;
    model->SetName(F("SpiritModel_{0}", spiritId));
    Log::Info(F("[AR] SpawnFromPrefab {0} at {1}", model->name(), P(position)));
    ScaleSpiritToHeight(model, GetSpiritTargetHeight(spiritId));
    AlignModelBottom(model);
    LogSpawn(F("SpawnFromPrefab: {0} | spawnY={1:F3} | spawnPos={2} | prefab={3} | spirit={4}",
               model->name(), position.y, P(position), prefab.name, spiritId));
    lastActiveSpiritId = spiritId;
    if (spiritId == 10 || spiritId == 11) FaceCamera(model);
    spiritInstances[spiritId] = model;
    if (spiritId == 10) {
        if (!model->GetComponent<MaryaSpiritCompanion>())
            model->AddComponent<MaryaSpiritCompanion>();
        if (!maryaInstance) maryaInstance = model;
        Log::Info("[AR] Marya spawned in front of camera (MaryaSpiritCompanion attached)");
    }
    // The placed spirit carries its id, so that a tap on it opens its card.
    auto* marker = model->GetComponent<SpiritARRenderer>();
    if (!marker) marker = model->AddComponent<SpiritARRenderer>();
    marker->SetSpiritId(spiritId);
    marker->ShowSpirit();
    if (model->GetComponentsInChildren<Collider>(true).empty())
        model->AddComponent<SphereCollider>()->radius = 0.8f;
    ApplySpiritAlpha(model, GetSpiritOpacity(spiritId));
    if (spiritId != 10) SetupSpiritAmbient(model, spiritId);
    return model;
}

}  // namespace Vyr::AR
