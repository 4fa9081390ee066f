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
#include "engine/runtime/text.h"
#include "engine/runtime/time.h"
#include "engine/ui/event_system.h"
#include "engine/world/camera.h"
#include "engine/world/physics.h"
#include "engine/world/renderers.h"
#include "game/account/error_text.h"
#include "game/account/player_manager.h"
#include "game/ar/ar_camera_pose_driver.h"
#include "game/ar/hud.h"
#include "game/ar/item_spawner.h"
#include "game/ar/outcome_effects.h"
#include "game/ar/spirit_effects.h"
#include "game/ar/spirit_radar.h"
#include "game/core/audio_manager.h"
#include "game/core/content_manager.h"
#include "game/core/debug_log.h"
#include "game/core/geo_utils.h"
#include "game/core/location_manager.h"
#include "game/core/notification_manager.h"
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

namespace {
template <class... A>
std::string F(std::string_view f, const A&... a) {
    return Format(Culture::Invariant(), f, a...);
}
std::string P(Vector3 p) {
    return F("({0:F2}, {1:F2}, {2:F2})", p.x, p.y, p.z);
}
bool Tracking() {
    return ARSession::state() == ARSessionState::SessionTracking;
}
std::string Mode(const ZoneInfo& z) {
    return z.PlacementMode;
}
const char* kSpawnLog = "spawn_debug.log";
}  // namespace

engine::Ref<ARSceneController> ARSceneController::Instance;

Configuration PreferCameraConfigurationChooser::ChooseConfiguration(
    const std::vector<ConfigurationDescriptor>& d, Feature requested) {
    if (d.empty())
        throw std::invalid_argument("descriptors: No configuration descriptors to choose from.");
    if (Count(requested & kTrackingModes) > 1)
        throw std::invalid_argument(
            "requestedFeatures: Zero or one tracking mode must be requested. Requested tracking "
            "modes => " +
            Names(requested & kTrackingModes));
    if (Count(requested & kCameraFacings) > 1)
        throw std::invalid_argument(
            "requestedFeatures: Zero or one camera mode must be requested. Requested camera modes "
            "=> " +
            Names(requested & kCameraFacings));
    const Feature facing = requested & kCameraFacings;
    int bestScore = -1;
    int bestRank = std::numeric_limits<int>::min();
    const ConfigurationDescriptor* best = nullptr;
    for (const auto& c : d) {
        int score = Count(c.capabilities & requested);
        if (Any(facing) && Any(c.capabilities & facing)) score += 100;
        if (score > bestScore || (score == bestScore && c.rank > bestRank)) {
            bestScore = score;
            bestRank = c.rank;
            best = &c;
        }
    }
    return {*best, best->capabilities & requested};
}

// --- Bring-up ---

void ARSceneController::Awake() {
    if (!Core::SingleInstance<ARSceneController>::Claim(this)) return;
    RegisterSpiritComponents();
    // What the item screens read of this scene; each hook looks the service up when called.
    Core::CameraSceneLink::zoneDetectorStablePosition =
        []() -> std::optional<Core::CameraSceneLink::StablePosition> {
        auto* d = FindFirstObjectByType<ZoneDetector>();
        if (!d) return std::nullopt;
        Core::CameraSceneLink::StablePosition p;
        p.ready = d->TryGetStablePosition(p.latitude, p.longitude);
        return p;
    };
    Core::CameraSceneLink::sceneOrigin = []() -> std::optional<std::pair<double, double>> {
        auto* c = Instance.get();
        if (!c) return std::nullopt;
        return std::make_pair(c->originLat, c->originLng);
    };
}

void ARSceneController::OnDestroy() {
    if (arCameraManager && frameHook_) arCameraManager->RemoveFrameReceived(frameHook_);
    if (zoneDetector) {
        zoneDetector->RemoveHandler(enteredHook_);
        zoneDetector->RemoveHandler(exitedHook_);
    }
    Core::SingleInstance<ARSceneController>::Release(this);
}

void ARSceneController::Start() {
    startedAt_ = Time::time();
    UI::SystemUiHelper::ShowSystemBars();
    UI::SystemUiHelper::ShowSystemBarsDelayed(1.0f);
    SetupOrigin();
    SetupSession();
    SetupCamera();
    SetupTrackables();
    StartRoutine(WaitForOriginGps());
    SetupSpiritZones();
    UI::SpiritRadar::EnsureInstance();
    SetupItemSpawner();
    UI::HUD::ShowForCameraScene();
    if (arCameraManager) {
        Ref<ARSceneController> self(this);
        frameHook_ = arCameraManager->AddFrameReceived([self](const ARCameraFrameEventArgs& e) {
            if (auto* c = self.get()) c->OnARCameraFrame(e);
        });
    }
}

void ARSceneController::SetupOrigin() {
    if (!xrOrigin) xrOrigin = FindFirstObjectByType<XROrigin>();
    if (!xrOrigin) xrOrigin = GameObject::Create("XR Origin")->AddComponent<XROrigin>();
}

void ARSceneController::SetupSession() {
    if (!arSession) arSession = FindFirstObjectByType<ARSession>();
    if (!arSession) arSession = GameObject::Create("AR Session")->AddComponent<ARSession>();
    if (XRSessionSubsystem* sub = arSession->subsystem())
        sub->SetConfigurationChooser(std::make_shared<PreferCameraConfigurationChooser>());
}

void ARSceneController::SetupCamera() {
    Camera* cam = Camera::main();
    if (!cam) cam = Camera::main();
    if (!cam || !xrOrigin) return;
    xrOrigin->camera = cam;
    cam->clearFlags = CameraClearFlags::SolidColor;
    cam->backgroundColor = {0.1f, 0.1f, 0.12f, 1};
    GameObject* go = cam->gameObject();
    if (!go->GetComponent<ARCameraBackground>()) go->AddComponent<ARCameraBackground>();
    arCameraManager = go->GetComponent<ARCameraManager>();
    if (!arCameraManager) arCameraManager = go->AddComponent<ARCameraManager>();
    // One listener in the scene: the camera gets one only when the scene has none anywhere.
    if (!FindFirstObjectByType<AudioListener>(true)) go->AddComponent<AudioListener>();
    if (!go->GetComponent<ARCameraPoseDriver>()) go->AddComponent<ARCameraPoseDriver>();
}

void ARSceneController::SetupTrackables() {
    if (xrOrigin) {
        trackablesParent = xrOrigin->trackablesParent();
        if (!trackablesParent) {
            GameObject* t = GameObject::Create("Trackables", xrOrigin->gameObject());
            trackablesParent = t->transform();
            xrOrigin->SetTrackablesParent(t->transform());
        }
    }
    if (!arRaycastManager) arRaycastManager = FindFirstObjectByType<ARRaycastManager>();
    if (!arRaycastManager) arRaycastManager = gameObject()->AddComponent<ARRaycastManager>();
    if (!arAnchorManager) arAnchorManager = FindFirstObjectByType<ARAnchorManager>();
    if (!arAnchorManager) arAnchorManager = gameObject()->AddComponent<ARAnchorManager>();
    if (!arPlaneManager) arPlaneManager = FindFirstObjectByType<ARPlaneManager>();
    if (!arPlaneManager) arPlaneManager = gameObject()->AddComponent<ARPlaneManager>();
}

void ARSceneController::SetupSpiritZones() {
    if (!Core::SpiritManager::Instance)
        GameObject::Create("SpiritManager")->AddComponent<Core::SpiritManager>();
    if (!SpiritModelLoader::Instance)
        GameObject::Create("SpiritModelLoader")->AddComponent<SpiritModelLoader>();
    if (!MaryaModelLoader::Instance)
        GameObject::Create("MaryaModelLoader")->AddComponent<MaryaModelLoader>();
    if (Core::SpiritManager::Instance) StartRoutine(LoadSpiritCatalogue());
    if (!zoneDetector) zoneDetector = FindFirstObjectByType<ZoneDetector>();
    if (!zoneDetector) return;
    Ref<ARSceneController> self(this);
    enteredHook_ = zoneDetector->AddZoneEntered([self](const ZoneInfo& z) {
        if (auto* c = self.get()) c->OnSpiritZoneEntered(z);
    });
    exitedHook_ = zoneDetector->AddZoneExited([self](std::int64_t id) {
        if (auto* c = self.get()) c->OnSpiritZoneExited(id);
    });
    StartRoutine(zoneDetector->RefreshZones());
}

engine::Routine ARSceneController::LoadSpiritCatalogue() {
    Ref<ARSceneController> self(this);
    catalogueLoading_ = true;
    bool told = false;
    while (true) {
        Ref<Core::SpiritManager> manager(Core::SpiritManager::Instance.get());
        if (!manager) break;
        engine::Routine fetch = manager->FetchAllSpirits();
        co_await fetch;
        if (!self) co_return;
        if (!manager) break;
        if (manager->loadError.empty()) break;
        // Without the list no zone's spirit has a model: say so once, and while a zone waits
        // for it, ask again after a while; a failure with no zone waiting is asked again at the
        // next zone entry.
        if (!told) {
            told = true;
            if (auto* n = UI::NotificationManager::EnsureInstance())
                n->ShowError("Не удалось загрузить духов. " +
                             Core::ErrorForPlayer(manager->loadError));
        }
        if (pendingZones.empty() || !originInitialized) {
            catalogueLoading_ = false;
            co_return;
        }
        Log::Info("[AR] Spirit list not loaded — asking again");
        co_await engine::Seconds{kCatalogueRetryDelay};
        if (!self) co_return;
    }
    catalogueLoading_ = false;
    if (!originInitialized || pendingZones.empty()) co_return;
    auto queued = pendingZones;
    pendingZones.clear();
    for (const auto& z : queued) SpawnSpiritWorld(z);
}

void ARSceneController::SetupItemSpawner() {
    if (itemSpawner) return;
    itemSpawner = FindFirstObjectByType<ItemSpawner>();
    if (!itemSpawner) itemSpawner = GameObject::Create("ItemSpawner")->AddComponent<ItemSpawner>();
    UI::ItemPickupUI::EnsureInstance();
    Log::Info("[AR] ItemSpawner ready");
}

bool ARSceneController::TryHandleItemTap(Vector2 point) {
    Camera* cam = Camera::main();
    if (!cam || !itemSpawner) return false;
    auto hit = Physics::Raycast(cam->ScreenPointToRay({point.x, point.y, 0}), 30);
    if (!hit) return false;
    auto* marker = hit->collider->GetComponentInParent<ItemWorldMarker>(true);
    if (!marker) return false;
    return itemSpawner->TryOpenPickup(marker->gameObject());
}

void ARSceneController::Update() {
    TryInitOrigin();
    HandleTouches();
}

void ARSceneController::HandleTouches() {
    const int count = Input::touchCount();
    if (count == 1) {
        const Touch t = Input::GetTouch(0);
        if (t.phase != TouchPhase::Began) return;
        if (auto* es = ui::EventSystem::current(); es && es->IsPointerOverGameObject(t.fingerId))
            return;
        if (TryHandleItemTap(t.position)) return;
        TryHandleModelTap(t.position.x, t.position.y);
    } else if (count == 2) {
        const Touch a = Input::GetTouch(0), b = Input::GetTouch(1);
        const bool changed = a.phase == TouchPhase::Began || a.phase == TouchPhase::Moved ||
                             b.phase == TouchPhase::Began || b.phase == TouchPhase::Moved;
        if (!changed) return;
        const float prev =
            Vector2::Distance(a.position - a.deltaPosition, b.position - b.deltaPosition);
        if (prev > 1) ZoomBy(Vector2::Distance(a.position, b.position) / prev);
    }
}

bool ARSceneController::TryHandleModelTap(float x, float y) {
    if (auto* es = ui::EventSystem::current(); es && es->IsPointerOverGameObject()) return false;
    Camera* cam = Camera::main();
    if (!cam) return false;
    auto hit = Physics::Raycast(cam->ScreenPointToRay({x, y, 0}), 30);
    if (!hit) return false;
    if (auto* marya = hit->collider->GetComponentInParent<MaryaSpiritCompanion>(true);
        marya && marya->gameObject() == maryaInstance.get()) {
        Log::Info("[AR] Tap on Marya model — opening chat");
        StartRoutine(OpenMaryaChatWithLoad());
        return true;
    }
    auto* marker = hit->collider->GetComponentInParent<SpiritARRenderer>(true);
    if (!marker || marker->SpiritId() < 1) return false;
    OpenSpiritCard(marker->SpiritId());
    return true;
}

SpiritInfo ARSceneController::FindSpiritByName(const std::string& name) const {
    auto* sm = Core::SpiritManager::Instance.get();
    if (!sm) return {};
    // Trimmed, letter case folded for Cyrillic too ("МАРЬЯ", "марья").
    for (const auto& s : sm->allSpirits)
        if (s.Name && engine::text::EqualsIgnoreCase(engine::text::Trim(*s.Name), name)) return s;
    return {};
}

engine::Routine ARSceneController::OpenMaryaChatWithLoad() {
    SpiritInfo s = FindSpiritByName("Марья");
    if (s.Id == 0) s = FindSpiritById(10);
    if (s.Id == 0) {
        if (auto* sm = Core::SpiritManager::Instance.get()) {
            Log::Info("[AR] Marya not found — re-fetching spirits before chat");
            engine::Routine fetch = sm->FetchAllSpirits();
            co_await fetch;
            s = FindSpiritByName("Марья");
            if (s.Id == 0) s = FindSpiritById(10);
        }
    }
    if (s.Id == 0) {
        Log::Warning("[AR] Marya not found in spirit list — using fallback id=10");
        OpenChat(10, "Марья", "GOOD");
        co_return;
    }
    OpenChat(s.Id, "Марья", s.Type.value_or(""));
}

void ARSceneController::OpenChat(std::int64_t spiritId, const std::string& name,
                                 const std::string& type) {
    SpiritInfo s = FindSpiritById(spiritId);
    std::string photo = s.Id != 0 && s.PhotoUrl ? *s.PhotoUrl : std::string();
    if (auto* chat = UI::SpiritChatUI::Instance.get())
        chat->ShowChat(spiritId, name, type, photo, std::nullopt);
    else
        Log::Error("[AR] SpiritChatUI.Instance is null");
}

void ARSceneController::OpenSpiritCard(std::int64_t spiritId) {
    SpiritInfo s = FindSpiritById(spiritId);
    std::optional<std::string> name, description, story, type, photo;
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
        description = story = type = photo = std::string();
    }
    if (auto* card = UI::SpiritInteractionUI::Instance.get())
        card->ShowSpiritInteraction(spiritId, name, description, story, type, photo);
    else
        Log::Error("[AR] SpiritInteractionUI.Instance is null");
}

// --- Origin ---

Vector3 ARSceneController::LatLngToWorldPosition(double lat, double lng) const {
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
    if (std::fabs(a) < 1 && std::fabs(b) < 1) return false;
    lat = a;
    lng = b;
    return true;
}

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
        if (waited >= originGpsTimeout) {
            if (!originInitialized && bestOriginLat != 0) {
                Log::Warning(
                    F("[AR] Origin GPS timeout: using best fix ±{0:F0}m", bestOriginAccuracy));
                LockOrigin();
            }
            co_return;
        }
        if (originInitialized) co_return;
        LocationManager* loc = LocationManager::Instance.get();
        if (loc && !(loc->Latitude == 0 && loc->Longitude == 0)) {
            if (bestOriginLat == 0 && bestOriginLng == 0) {
                bestOriginLat = loc->Latitude;
                bestOriginLng = loc->Longitude;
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
    if (bestOriginLat != 0 && bestOriginAccuracy <= originGpsTargetAccuracy) LockOrigin();
}

bool ARSceneController::waitTimedOut() const {
    return Time::time() - startedAt_ >= originGpsTimeout;
}

void ARSceneController::LockOrigin() {
    originInitialized = true;
    originLat = bestOriginLat;
    originLng = bestOriginLng;
    if (xrOrigin) {
        xrOrigin->transform()->SetPosition(Vector3::zero());
        xrOrigin->transform()->SetRotation(Quaternion::identity());
    }
    Log::Info(
        F("[AR] Origin LOCKED: {0:F6},{1:F6} ±{2:F0}m", originLat, originLng, bestOriginAccuracy));
    RespawnSpiritsAtZonePoints();
    if (!pendingZones.empty()) {
        auto queued = pendingZones;
        pendingZones.clear();
        for (const auto& z : queued) SpawnSpiritWorld(z);
    }
}

void ARSceneController::RespawnSpiritsAtZonePoints() {
    for (auto& [id, model] : spiritInstances) {
        if (!model || !model->activeSelf()) continue;
        auto it = spiritZonePoints.find(id);
        if (it == spiritZonePoints.end() || IsPlayerPlacementMode(it->second)) continue;
        Vector3 p = LatLngToWorldPosition(it->second.Latitude, it->second.Longitude);
        p.y = static_cast<float>(it->second.HeightOffset);
        model->transform()->SetPosition(p);
        Log::Info(F("[AR] Spirit {0} repositioned to zone point: {1}", id, P(p)));
    }
}

// --- Spawning ---

bool ARSceneController::IsPlayerPlacementMode(const ZoneInfo& zone) {
    return zone.PlacesAtPlayer();
}

void ARSceneController::OnSpiritZoneEntered(const ZoneInfo& zone) {
    Log::Info(F("[AR] Entered spirit zone: {0} mode={1}", zone.SpiritId, Mode(zone)));
    if (originInitialized) {
        SpawnSpiritWorld(zone);
        return;
    }
    if (std::find(pendingZones.begin(), pendingZones.end(), zone) != pendingZones.end()) return;
    pendingZones.push_back(zone);
    Log::Info(F("[AR] Spirit zone {0} queued until origin GPS ready", zone.SpiritId));
}

void ARSceneController::OnSpiritZoneExited(std::int64_t spiritId) {
    Log::Info(F("[AR] Exited spirit zone: {0}", spiritId));
    // A queued or loading spawn of this spirit is void from here on.
    ++spawnGeneration_[spiritId];
    std::erase_if(pendingZones, [spiritId](const ZoneInfo& z) { return z.SpiritId == spiritId; });
    DespawnSpirit(spiritId);
}

Transform* ARSceneController::Parent() {
    if (!trackablesParent) trackablesParent = transform();
    return trackablesParent.get();
}

void ARSceneController::SpawnSpiritWorld(const ZoneInfo& zone) {
    Log::Info(F("[AR] SpawnSpiritWorld: zone={0} spirit={1} mode={2} ", zone.Id, zone.SpiritId,
                Mode(zone)) +
              F("state={0} tracking={1} ", std::string(ToString(ARSession::state())), Tracking()) +
              F("camSane={0} origin={1:F6},{2:F6}", IsCameraPoseSane(), originLat, originLng));
    Vector3 geo = LatLngToWorldPosition(zone.Latitude, zone.Longitude);
    geo.y = static_cast<float>(zone.HeightOffset);
    const bool playerMode = IsPlayerPlacementMode(zone);
    spiritZonePoints[zone.SpiritId] = zone;
    Log::Info(F("[AR] SpawnSpiritWorld: zone={0} spirit={1} ", zone.Id, zone.SpiritId) +
              F("lat={0:F6} lng={1:F6} height={2:F2} worldPos={3} player={4}", zone.Latitude,
                zone.Longitude, zone.HeightOffset, P(geo), playerMode));
    if (SpiritModelLoader::Instance && !ShouldUseModel(zone.SpiritId)) {
        // The list that names the spirit's model is loading or failed: the zone waits for it.
        auto* sm = Core::SpiritManager::Instance.get();
        if (sm && (catalogueLoading_ || !sm->loadError.empty())) {
            if (std::find(pendingZones.begin(), pendingZones.end(), zone) == pendingZones.end())
                pendingZones.push_back(zone);
            Log::Info(F("[AR] Spirit zone {0} waits for the spirit list", zone.SpiritId));
            if (!catalogueLoading_) StartRoutine(LoadSpiritCatalogue());
            return;
        }
    }
    if (!SpiritModelLoader::Instance || !ShouldUseModel(zone.SpiritId)) {
        Log::Warning(F("[AR] SpawnSpiritWorld: no model for spirit {0}, skip", zone.SpiritId));
        return;
    }
    const std::int64_t id = zone.SpiritId;
    const std::uint64_t generation = spawnGeneration_[id];
    Ref<ARSceneController> self(this);
    LoadSpiritPrefab(id, [self, id, generation, playerMode, geo](ModelTemplatePtr prefab) {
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
        Vector3 position = geo;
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

bool ARSceneController::ShouldUseModel(std::int64_t spiritId) const {
    if (spiritId == 10) return true;
    if (auto* sm = Core::SpiritManager::Instance.get())
        for (const auto& s : sm->allSpirits)
            if (s.Id == spiritId) return s.ModelBundleUrl && !s.ModelBundleUrl->empty();
    for (std::int64_t id : {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 14, 17})
        if (id == spiritId) return true;
    return false;
}

void ARSceneController::LoadSpiritPrefab(std::int64_t spiritId, TemplateCallback onReady) {
    SpiritInfo s = FindSpiritById(spiritId);
    std::optional<std::string> url, hash, prefab;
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

GameObject* ARSceneController::SpawnWorldPrefab(const ModelTemplate& prefab, Vector3 position,
                                                std::int64_t spiritId) {
    Transform* parent = Parent();
    if (auto it = spiritInstances.find(spiritId); it != spiritInstances.end() && it->second) {
        Log::Info(F("[AR] Spirit {0} already spawned, skipping respawn", spiritId));
        return nullptr;
    }
    position = FreeSpawnPosition(spiritId, position);
    GameObject* model = Instantiate(prefab, position, Quaternion::identity(), parent);
    model->SetName(spiritId == 10 ? "SpiritWorld_10" : F("SpiritWorld_{0}", spiritId));
    const bool full = prefab.name.rfind("SpiritModel_", 0) == 0;
    model->transform()->SetLocalScale(full ? Vector3::one() : Vector3{0.7f, 0.7f, 0.7f});
    if (spiritId == 10 || full) {
        ScaleSpiritToHeight(model, GetSpiritTargetHeight(spiritId));
        AlignModelBottom(model);
    }
    LogSpawn(F("SpawnWorldPrefab: {0} worldPos={1} | spawnY={2:F3} ", model->name(), P(position),
               position.y) +
             F("| isModelPrefab={0} | afterAlignWorldY={1:F3}", full,
               FindModelRoot(model)->transform()->position().y));
    if (spiritId == 10 || spiritId == 11) FaceCamera(model);
    if (!model->GetComponent<ARAnchor>()) model->AddComponent<ARAnchor>();
    spiritInstances[spiritId] = model;
    if (spiritId == 10) {
        if (!model->GetComponent<MaryaSpiritCompanion>())
            model->AddComponent<MaryaSpiritCompanion>();
        if (!maryaInstance) maryaInstance = model;
        if (auto* b = model->GetComponent<Core::GhostBobbing>()) Destroy(b);
        int skinned = 0, plain = 0;
        for (Renderer* r : model->GetComponentsInChildren<Renderer>(true)) {
            (dynamic_cast<SkinnedMeshRenderer*>(r) ? skinned : plain)++;
            MatResolution::Resolve(r);
        }
        Log::Info(F("[AR] Marya world-spawn renderers skinned={0} mesh={1}", skinned, plain));
    }
    auto* marker = model->GetComponent<SpiritARRenderer>();
    if (!marker) marker = model->AddComponent<SpiritARRenderer>();
    marker->SetSpiritId(spiritId);
    marker->ShowSpirit();
    if (model->GetComponentsInChildren<Collider>(true).empty())
        model->AddComponent<SphereCollider>()->radius = 0.8f;
    ApplySpiritAlpha(model, GetSpiritOpacity(spiritId));
    if (auto* glow = model->GetComponent<GhostGlow>())
        glow->SetGlow(GetSpiritColor(spiritId), GetSpiritGlowIntensity(spiritId));
    if (spiritId != 10) {
        SetupSpiritAmbient(model, spiritId);
        SpiritInfo s = FindSpiritById(spiritId);
        std::string name = s.Id != 0 && s.Name && !s.Name->empty() ? *s.Name : "Дух";
        SpiritNameLabel::Attach(model, name);
    }
    Log::Info(F("[AR] SpawnWorld prefab={0} worldPos={1}", prefab.name, P(position)));
    lastActiveSpiritId = spiritId;
    return model;
}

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

SpiritInfo ARSceneController::FindSpiritById(std::int64_t spiritId) const {
    if (auto* sm = Core::SpiritManager::Instance.get())
        for (const auto& s : sm->allSpirits)
            if (s.Id == spiritId) return s;
    return {};
}

bool ARSceneController::TryGetNearestSpiritWorldPosition(Vector3 from, Vector3& position,
                                                         std::int64_t& spiritId) const {
    position = from;
    spiritId = 0;
    float best = std::numeric_limits<float>::max();
    bool any = false;
    for (const auto& [id, model] : spiritInstances) {
        if (!model) continue;
        const Vector3 p = model->transform()->position();
        const float d = (p.x - from.x) * (p.x - from.x) + (p.z - from.z) * (p.z - from.z);
        if (d < best) {
            best = d;
            position = p;
            spiritId = id;
            any = true;
        }
    }
    return any;
}

GameObject* ARSceneController::FindModelRoot(GameObject* model) {
    if (!model) return nullptr;
    for (GameObject* c : model->children())
        if (c->name() == "Model") return c;
    for (GameObject* c : model->children())
        if (c->GetComponentInChildren<Renderer>(true)) return c;
    return model;
}

void ARSceneController::LogSpawn(const std::string& text) {
    static Core::DebugLog log(kSpawnLog);
    log.Append(text);
}

void ARSceneController::ToggleCamera() {
    if (!arCameraManager) {
        Log::Warning("[AR] ToggleCamera: camera manager missing");
        return;
    }
    const CameraFacingDirection requested =
        arCameraManager->currentFacingDirection() == CameraFacingDirection::User
            ? CameraFacingDirection::World
            : CameraFacingDirection::User;
    arCameraManager->SetRequestedFacingDirection(requested);
    Log::Info(F("[AR] Camera facing requested={0} current={1}", std::string(ToString(requested)),
                std::string(ToString(arCameraManager->currentFacingDirection()))));
}

// --- Styling ---

float ARSceneController::GetSpiritTargetHeight(std::int64_t id) const {
    if (auto* sm = Core::SpiritManager::Instance.get())
        for (const auto& s : sm->allSpirits)
            if (s.Id == id && s.HeightMeters > 0.01f) return s.HeightMeters;
    return id == 6 ? 1.2f : id == 11 ? 1.5f : id == 10 ? 1.6f : 1.75f;
}

float ARSceneController::GetSpiritOpacity(std::int64_t id) const {
    SpiritInfo s = FindSpiritById(id);
    if (s.Id != 0 && s.Opacity > 0 && std::isfinite(s.Opacity)) return std::min(s.Opacity, 1.0f);
    return 1;
}

namespace {
std::optional<Color> ParseHtmlColor(std::string text) {
    static const std::pair<const char*, Color> kNames[] = {
        {"red", {1, 0, 0, 1}},           {"green", {0, 1, 0, 1}},
        {"blue", {0, 0, 1, 1}},          {"white", {1, 1, 1, 1}},
        {"black", {0, 0, 0, 1}},         {"yellow", {1, 0.92f, 0.016f, 1}},
        {"cyan", {0, 1, 1, 1}},          {"magenta", {1, 0, 1, 1}},
        {"gray", {0.5f, 0.5f, 0.5f, 1}}, {"grey", {0.5f, 0.5f, 0.5f, 1}},
        {"orange", {1, 0.647f, 0, 1}},   {"purple", {0.5f, 0, 0.5f, 1}}};
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    for (auto& [n, c] : kNames)
        if (text == n) return c;
    if (text.empty() || text[0] != '#') return std::nullopt;
    std::string hex = text.substr(1);
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    auto nib = [&](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'a' + 10;
    };
    auto byte = [&](size_t i) { return (nib(hex[i]) * 16 + nib(hex[i + 1])) / 255.0f; };
    auto single = [&](size_t i) { return nib(hex[i]) * 17 / 255.0f; };
    switch (hex.size()) {
        case 3:
            return Color(single(0), single(1), single(2), 1);
        case 4:
            return Color(single(0), single(1), single(2), single(3));
        case 6:
            return Color(byte(0), byte(2), byte(4), 1);
        case 8:
            return Color(byte(0), byte(2), byte(4), byte(6));
        default:
            return std::nullopt;
    }
}
}  // namespace

Color ARSceneController::GetSpiritColor(std::int64_t id) const {
    SpiritInfo s = FindSpiritById(id);
    if (s.Id != 0 && s.GlowColor && !s.GlowColor->empty())
        if (auto c = ParseHtmlColor(*s.GlowColor)) return *c;
    if (auto* cm = Core::ContentManager::Instance.get(); cm && cm->Database)
        if (const auto* e = cm->Database->Get(id)) return e->color;
    return {0.6f, 0.85f, 1.0f, 1.0f};
}

float ARSceneController::GetSpiritGlowIntensity(std::int64_t id) const {
    SpiritInfo s = FindSpiritById(id);
    return s.Id != 0 ? s.GlowIntensity : 1.2f;
}

void ARSceneController::ApplySpiritAlpha(GameObject* model, float alpha) {
    for (Renderer* r : model->GetComponentsInChildren<Renderer>(true))
        for (const auto& m : r->materials()) {
            if (!m) continue;
            for (const char* p : {"_BaseColor", "_Color"})
                if (m->HasProperty(p)) m->SetColor(p, m->GetColor(p).WithAlpha(alpha));
        }
    Log::Info(F("[AR] Spirit alpha applied: {0:F2} on {1}", alpha, model->name()));
}

void ARSceneController::SetupSpiritAmbient(GameObject* model, std::int64_t id) {
    if (id == 11) {
        if (auto* b = model->GetComponent<Core::GhostBobbing>()) Destroy(b);
    } else {
        auto* b = model->GetComponent<Core::GhostBobbing>();
        if (!b) b = model->AddComponent<Core::GhostBobbing>();
        b->Configure(0, false);
    }
    auto* d = model->GetComponent<SpiritAmbientDirector>();
    if (!d) d = model->AddComponent<SpiritAmbientDirector>();
    d->Init(id, false, 45);
}

// --- Placement ---

bool ARSceneController::PlaneRaycast(Vector2 screenPoint) {
    if (!arRaycastManager) return false;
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
    for (float fy : {0.38f, 0.30f, 0.22f}) {
        if (!PlaneRaycast({0.5f * W, fy * H})) continue;
        const ARRaycastHit& hit = raycastHits[0];
        if (Vector3::Dot(hit.rotation * Vector3::up(), Vector3::up()) < 0.6f) continue;
        const Vector3 local = trackablesParent->InverseTransformPoint(hit.position);
        const float below = c.y - local.y;
        if (below < 0.4f || below > 2.6f) continue;
        const float flat =
            std::sqrt((local.x - c.x) * (local.x - c.x) + (local.z - c.z) * (local.z - c.z));
        if (flat < 1.2f || flat > maryaMaxSpawnDistance) continue;
        floorHit = local;
        flatDist = flat;
        return true;
    }
    return false;
}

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
        if (dx * dx + dz * dz < 1.44f) return false;
    }
    return true;
}

Vector3 ARSceneController::FreeSpawnPosition(std::int64_t spiritId, Vector3 desired) const {
    if (spiritInstances.empty() || IsPositionFree(desired, spiritId)) return desired;
    // Candidates around the desired spot, away from the spirit that stands there.
    static const Vector3 kOffsets[] = {{1.4f, 0, 0},  {-1.4f, 0, 0},   {0, 0, 1.4f},
                                       {0, 0, -1.4f}, {1.4f, 0, 1.4f}, {-1.4f, 0, -1.4f}};
    for (const Vector3& o : kOffsets)
        if (IsPositionFree(desired + o, spiritId)) return desired + o;
    return desired;
}

void ARSceneController::ScaleSpiritToHeight(GameObject* model, float target) {
    const Bounds b = ComputeMeshBounds(model);
    const float size = b.size().y;
    const Vector3 s = model->transform()->localScale();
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
    if (d.x * d.x + d.z * d.z < 0.01f) return;
    model->transform()->SetRotation(Quaternion::LookRotation({d.x, 0, d.z}, Vector3::up()));
    Log::Info(F("[AR] FaceCamera: {0} -> rotation {1}", model->name(),
                P(model->transform()->eulerAngles())));
}

void ARRenderPipelineSettings::Start() {
    // The world pass has no shadows; the distance is kept for the log and the tools.
    Application::SetTargetFrameRate(targetFPS);
    Log::Info(F("[ARRenderPipeline] FPS: {0}, Shadows: {1}m", targetFPS, shadowDistance));
}

void ARSceneController::PreviewSpiritAt(std::int64_t spiritId, double lat, double lng,
                                        double height) {
    Vector3 pos = LatLngToWorldPosition(lat, lng);
    pos.y = static_cast<float>(height);
    if (Camera* cam = Camera::main()) {
        const Vector3 f = cam->transform()->forward();
        const Vector3 c = cam->transform()->position();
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
    local.y = std::clamp(old + delta, SpiritMinHeight, SpiritMaxHeight);
    part->transform()->SetLocalPosition(local);
    if (auto* bob = model->GetComponent<Core::GhostBobbing>())
        bob->ApplyBaseOffset({0, local.y - old, 0});
    Log::Info(F("[AR] Spirit {0} height -> {1:F2} m", model->name(), local.y));
}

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
    if (auto* vfx = FindFirstObjectByType<Animations::GhostCaptureVFX>(true)) {
        vfx->gameObject()->SetActive(true);
        vfx->PlayBurst();
    }
}

void ARSceneController::PlayBondVFX() {
    if (auto* vfx = FindFirstObjectByType<Animations::GhostBondVFX>(true)) {
        vfx->gameObject()->SetActive(true);
        vfx->PlayBond();
    }
}

void ARSceneController::ResetZoneState(std::int64_t spiritId) {
    if (zoneDetector) zoneDetector->MarkCaught(spiritId);
}

// --- Zoom ---

void ARSceneController::ZoomBy(float ratio) {
    const float next = std::clamp(zoomFactor * ratio, 1.0f, maxZoom);
    if (std::fabs(next - zoomFactor) < 0.001f) return;
    zoomFactor = next;
    Log::Info(F("[AR] Zoom factor={0:F2} fov={1:F1}", zoomFactor, 60 / zoomFactor));
}

void ARSceneController::OnARCameraFrame(const ARCameraFrameEventArgs&) {
    Camera* cam = Camera::main();
    if (!cam) return;
    const float z = zoomFactor;
    if (z == 1) return;
    if (auto* bg = cam->GetComponent<ARCameraBackground>();
        bg && bg->material() && bg->material()->HasProperty("_DisplayTransform")) {
        auto mat = bg->material();
        Matrix4x4 m = mat->GetMatrix("_DisplayTransform");
        m = Matrix4x4::Translate({0.5f, 0.5f, 0}) * Matrix4x4::Scale({1 / z, 1 / z, 1}) *
            Matrix4x4::Translate({-0.5f, -0.5f, 0}) * m;
        mat->SetMatrix("_DisplayTransform", m);
    }
    cam->SetProjectionMatrix(Matrix4x4::Perspective(cam->fieldOfView / z, cam->aspect(),
                                                    cam->nearClipPlane, cam->farClipPlane));
}

}  // namespace Vyr::AR
