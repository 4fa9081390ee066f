/*
 * Brings up the camera scene: it finds or creates the AR components, starts the routines for the
 * GPS origin, the spirit list and the guide, and subscribes to zone and camera frame events. Start
 * runs the steps in order of need, since the camera and trackables hang on the origin, and the
 * frame hook on the camera manager. Spirit zones wait in pendingZones until both the origin and
 * the spirit list are available. Callbacks and routines hold a Ref to the controller and check it
 * before use, because they may outlive it.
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
#include "engine/runtime/text.h"
#include "engine/runtime/time.h"
#include "engine/ui/event_system.h"
#include "engine/world/camera.h"
#include "engine/world/physics.h"
#include "engine/world/renderers.h"
#include "game/account/error_text.h"
#include "game/account/player_manager.h"
#include "game/ar/ar_camera_pose_driver.h"
#include "game/ar/ar_scene_format.h"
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

engine::Ref<ARSceneController> ARSceneController::Instance;

// Scores each descriptor by how many requested features it supports and returns the best one. An
// empty list, or a request for more than one tracking mode or camera facing, throws
// std::invalid_argument.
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
    // Starting below zero lets the first descriptor win even with a score of 0, so best is set by
    // the time it is dereferenced.
    int bestScore = -1;
    int bestRank = std::numeric_limits<int>::min();
    const ConfigurationDescriptor* best = nullptr;
    for (const auto& c : d) {
        int score = Count(c.capabilities & requested);
        // The bonus puts facing above feature count: a descriptor with only the right facing
        // scores 1 + 100 = 101, while one that supports three other requested features but not the
        // facing scores 3.
        if (Any(facing) && Any(c.capabilities & facing)) score += 100;
        // On equal scores the higher rank wins; with equal rank too, the earlier descriptor stays.
        if (score > bestScore || (score == bestScore && c.rank > bestRank)) {
            bestScore = score;
            bestRank = c.rank;
            best = &c;
        }
    }
    // Only features that are both requested and supported are switched on, so the result may hold
    // fewer than were asked for.
    return {*best, best->capabilities & requested};
}

// --- Bring-up ---

void ARSceneController::Awake() {
    RegisteredComponent::Awake();
    // Without registered_, this instance leaves the shared static hooks below untouched.
    if (!registered_) return;
    RegisterSpiritComponents();
    // What the item screens read of this scene; each hook looks the service up when called.
    Core::CameraSceneLink::zoneDetectorStablePosition =
        []() -> std::optional<Core::CameraSceneLink::StablePosition> {
        auto* d = FindFirstObjectByType<ZoneDetector>();
        if (!d) return std::nullopt;
        Core::CameraSceneLink::StablePosition p;
        // Two different answers for the caller: an empty optional means there is no detector in
        // the scene, while ready == false means there is one but it has no stable position yet.
        p.ready = d->TryGetStablePosition(p.latitude, p.longitude);
        return p;
    };
    // Answers even before originInitialized is set; the coordinates start out as those of the
    // default city.
    Core::CameraSceneLink::sceneOrigin = []() -> std::optional<std::pair<double, double>> {
        auto* c = Instance.get();
        if (!c) return std::nullopt;
        return std::make_pair(c->originLat, c->originLng);
    };
}

void ARSceneController::OnDestroy() {
    // A frameHook_ of 0 means that Start never subscribed.
    if (arCameraManager && frameHook_) arCameraManager->RemoveFrameReceived(frameHook_);
    if (zoneDetector) {
        zoneDetector->RemoveHandler(enteredHook_);
        zoneDetector->RemoveHandler(exitedHook_);
    }
}

void ARSceneController::Start() {
    startedAt_ = Time::time();
    UI::SystemUiHelper::ShowSystemBars();
    UI::SystemUiHelper::ShowSystemBarsDelayed(1.0f);
    SetupOrigin();
    SetupSession();
    SetupCamera();
    SetupTrackables();
    // Runs beside the rest of the bring-up, so the scene does not stand still while a GPS position
    // is awaited.
    StartRoutine(WaitForOriginGps());
    SetupSpiritZones();
    UI::SpiritRadar::EnsureInstance();
    SetupItemSpawner();
    UI::HUD::ShowForCameraScene();
    // The guide stands by once tracking holds; her first appearance starts the greeting.
    StartRoutine(SpawnMaryaWhenReady());
    if (arCameraManager) {
        // The subscription comes after SetupCamera because that is where the manager is found or
        // added. With no manager there are no frame callbacks.
        Ref<ARSceneController> self(this);
        frameHook_ = arCameraManager->AddFrameReceived([self](const ARCameraFrameEventArgs& e) {
            if (auto* c = self.get()) c->OnARCameraFrame(e);
        });
    }
}

void ARSceneController::SetupOrigin() {
    // An origin assigned in the scene comes first, then one found by search, and only then a new
    // one, so the scene does not end up with two. The session, the trackable managers and the item
    // spawner follow the same order.
    if (!xrOrigin) xrOrigin = FindFirstObjectByType<XROrigin>();
    if (!xrOrigin) xrOrigin = GameObject::Create("XR Origin")->AddComponent<XROrigin>();
}

void ARSceneController::SetupSession() {
    if (!arSession) arSession = FindFirstObjectByType<ARSession>();
    if (!arSession) arSession = GameObject::Create("AR Session")->AddComponent<ARSession>();
    // The chooser is installed only if the session already has a subsystem at this point.
    if (XRSessionSubsystem* sub = arSession->subsystem())
        sub->SetConfigurationChooser(std::make_shared<PreferCameraConfigurationChooser>());
}

void ARSceneController::SetupCamera() {
    Camera* cam = Camera::main();
    if (!cam) cam = Camera::main();
    // Leaving here skips the background, the pose driver and the listener as well, and
    // arCameraManager keeps whatever the scene gave it, possibly nothing.
    if (!cam || !xrOrigin) return;
    // Ties the origin to the camera that receives the pose driver below.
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
            // Hands the new object back to the origin, so that the origin and this controller
            // share one parent for placed models.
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
    Core::SpiritManager::EnsureInstance();
    SpiritModelLoader::EnsureInstance();
    MaryaModelLoader::EnsureInstance();
    // The list is requested even when no zone detector turns up below.
    if (Core::SpiritManager::Instance) StartRoutine(LoadSpiritCatalogue());
    if (!zoneDetector) zoneDetector = FindFirstObjectByType<ZoneDetector>();
    if (!zoneDetector) return;
    Ref<ARSceneController> self(this);
    // Both handlers are in place before RefreshZones starts, so zone events raised by that first
    // refresh reach them.
    enteredHook_ = zoneDetector->AddZoneEntered([self](const ZoneInfo& z) {
        if (auto* c = self.get()) c->OnSpiritZoneEntered(z);
    });
    exitedHook_ = zoneDetector->AddZoneExited([self](std::int64_t id) {
        if (auto* c = self.get()) c->OnSpiritZoneExited(id);
    });
    StartRoutine(zoneDetector->RefreshZones());
}

// Fetches the list until it succeeds or there is no reason to go on, then spawns the zones that
// were waiting. catalogueLoading_ is true throughout and is cleared on every way out where the
// controller still exists.
engine::Routine ARSceneController::LoadSpiritCatalogue() {
    Ref<ARSceneController> self(this);
    catalogueLoading_ = true;
    bool told = false;
    while (true) {
        // Held as a Ref because the manager may be destroyed while the fetch is awaited; it is
        // tested again afterwards.
        Ref<Core::SpiritManager> manager(Core::SpiritManager::Instance.get());
        if (!manager) break;
        engine::Routine fetch = manager->FetchAllSpirits();
        co_await fetch;
        // After a wait the controller itself may be gone, and touching a member such as
        // catalogueLoading_ would then be invalid, so this test comes first.
        if (!self) co_return;
        if (!manager) break;
        // An empty loadError is the sign of success.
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
        // Retrying is worthwhile only when a zone could be spawned at once. Clearing the flag here
        // shows that no load is running any more.
        if (pendingZones.empty() || !originInitialized) {
            catalogueLoading_ = false;
            co_return;
        }
        Log::Info("[AR] Spirit list not loaded — asking again");
        // Waits 10 seconds between attempts. The player has been told once; told keeps later
        // failures in this run silent.
        co_await engine::Seconds{kCatalogueRetryDelay};
        if (!self) co_return;
    }
    catalogueLoading_ = false;
    // Without a fixed origin a zone has no reliable place in the scene, so the queue is left as it
    // is.
    if (!originInitialized || pendingZones.empty()) co_return;
    // Works on a copy and empties the queue first. A zone that is queued again during the loop
    // then neither invalidates the iteration nor gets wiped by a later clear.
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

void ARSceneController::Update() {
    // The origin comes before the touches, so a tap is handled with an origin that was set in the
    // same frame.
    TryInitOrigin();
    HandleTouches();
}

void ARSceneController::ToggleCamera() {
    if (!arCameraManager) {
        Log::Warning("[AR] ToggleCamera: camera manager missing");
        return;
    }
    // Decided from the current facing, not from the last request: a second call before the camera
    // has switched asks for the same side again. A facing other than User leads to User.
    const CameraFacingDirection requested =
        arCameraManager->currentFacingDirection() == CameraFacingDirection::User
            ? CameraFacingDirection::World
            : CameraFacingDirection::User;
    arCameraManager->SetRequestedFacingDirection(requested);
    // Logs both values because the request may not have taken effect yet.
    Log::Info(F("[AR] Camera facing requested={0} current={1}", std::string(ToString(requested)),
                std::string(ToString(arCameraManager->currentFacingDirection()))));
}

// The frame rate, 30 by default, is applied once; changing targetFPS later has no effect by
// itself.
void ARRenderPipelineSettings::Start() {
    // The world pass has no shadows; the distance is kept for the log and the tools.
    Application::SetTargetFrameRate(targetFPS);
    Log::Info(F("[ARRenderPipeline] FPS: {0}, Shadows: {1}m", targetFPS, shadowDistance));
}

}  // namespace Vyr::AR
