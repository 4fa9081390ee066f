#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/ar/ar_camera.h"
#include "engine/ar/ar_session.h"
#include "engine/ar/ar_trackables.h"
#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "game/ar/model_loaders.h"
#include "game/ar/zone_detector.h"
#include "game/core/default_city.h"
#include "game/core/registered_component.h"
#include "game/spirits/spirit_records.h"

namespace Vyr::AR {

// The camera session's configuration choice: the requested facing first, then most requested
// features, then rank.
class PreferCameraConfigurationChooser : public engine::ConfigurationChooser {
public:
    engine::Configuration ChooseConfiguration(
        const std::vector<engine::ConfigurationDescriptor>& descriptors,
        engine::Feature requestedFeatures) override;
};

// Render settings of the camera scene: no vertical sync wait, the scene's frame rate.
class ARRenderPipelineSettings : public engine::Component {
public:
    float farClipPlane = 100;
    float nearClipPlane = 0.1f;
    float shadowDistance = 50;
    std::int32_t targetFPS = 30;

protected:
    void Start() override;
};

// The camera scene: brings up the AR stack, locks one GPS origin and turns zone entries into
// spirit models standing in the camera view. Its definitions live by job:
//   ar_scene_controller.cpp  bring-up (components, session, camera, zones, item spawner, guide)
//   ar_scene_origin.cpp      the geographic origin and local coordinates
//   ar_scene_spawning.cpp    spawning, loading and tap placement spawns
//   ar_scene_styling.cpp     height, opacity, glow and ambient of a spirit (html_color.h parses
//                            the server's colours)
//   ar_scene_placement.cpp   floor raycasts, free spots, scaling and facing
//   ar_scene_taps.cpp        touches, taps, tap placement and the spirit card
//   ar_scene_guide.cpp       the guide spirit: companion spawn, greeting, chat
//   ar_scene_outcomes.cpp    catch and befriend effects
//   ar_scene_zoom.cpp        pinch zoom applied to the camera image and projection
class ARSceneController : public Core::RegisteredComponent<ARSceneController> {
public:
    static engine::Ref<ARSceneController> Instance;

    engine::Ref<engine::XROrigin> xrOrigin;
    engine::Ref<engine::ARSession> arSession;
    engine::Ref<engine::ARCameraManager> arCameraManager;
    engine::Ref<engine::ARRaycastManager> arRaycastManager;
    engine::Ref<engine::ARAnchorManager> arAnchorManager;
    engine::Ref<engine::ARPlaneManager> arPlaneManager;
    float maryaDistance = 3;
    float maryaCameraHeight = 1.45f;
    float maryaMaxSpawnDistance = 4.5f;
    float maxZoom = 3;
    float zoomFactor = 1;
    double originLat = Core::DefaultCity::Latitude;
    double originLng = Core::DefaultCity::Longitude;
    float originGpsTargetAccuracy = 15;
    float originGpsTimeout = 20;
    bool originInitialized = false;
    double bestOriginLat = 0, bestOriginLng = 0;
    float bestOriginAccuracy = std::numeric_limits<float>::max();
    std::vector<Core::ZoneInfo> pendingZones;
    std::vector<engine::ARRaycastHit> raycastHits;
    engine::Ref<engine::Transform> trackablesParent;
    engine::Ref<ZoneDetector> zoneDetector;
    std::map<std::int64_t, engine::Ref<engine::GameObject>> spiritInstances;
    std::map<std::int64_t, Core::ZoneInfo> spiritZonePoints;
    engine::Ref<engine::GameObject> maryaInstance;
    std::int64_t lastActiveSpiritId = 0;
    engine::Ref<class ItemSpawner> itemSpawner;
    // Tap placement: armed by the two requests, disarmed by a placement.
    bool spawnPending = false;
    std::int64_t pendingSpiritId = 0;
    // The treasure chest that a tap places (ids of 0 and below).
    ModelTemplatePtr treasurePrefab;

    static constexpr float SpiritHeightStep = 0.1f, SpiritMinHeight = -3, SpiritMaxHeight = 3;

    // Origin and coordinates.
    engine::Vector3 LatLngToWorldPosition(double lat, double lng) const;
    double WorldToLat(double x, double z) const;
    double WorldToLng(double x, double z) const;
    bool IsOriginGpsValid() const;
    bool TryGetCameraLatLng(double& lat, double& lng) const;
    bool IsCameraPoseSane() const;
    engine::Routine WaitForOriginGps();
    void TryInitOrigin();
    void LockOrigin();
    void RespawnSpiritsAtZonePoints();

    // Spawning.
    void OnSpiritZoneEntered(const Core::ZoneInfo& zone);
    void OnSpiritZoneExited(std::int64_t spiritId);
    void SpawnSpiritWorld(const Core::ZoneInfo& zone);
    static bool IsPlayerPlacementMode(const Core::ZoneInfo& zone);
    // The zone spawn of the guide when her companion model already stands in the scene: true
    // when it was reused (never two of her).
    bool ReuseMaryaForZone(bool playerMode, engine::Vector3 geoPosition);
    bool ShouldUseModel(std::int64_t spiritId) const;
    void LoadSpiritPrefab(std::int64_t spiritId, TemplateCallback onReady);
    engine::GameObject* SpawnWorldPrefab(const engine::ModelTemplate& prefab,
                                         engine::Vector3 position, std::int64_t spiritId);
    void DespawnSpirit(std::int64_t spiritId);
    Core::SpiritInfo FindSpiritById(std::int64_t spiritId) const;
    bool TryGetNearestSpiritWorldPosition(engine::Vector3 from, engine::Vector3& position,
                                          std::int64_t& spiritId) const;
    static engine::GameObject* FindModelRoot(engine::GameObject* model);
    static void LogSpawn(const std::string& text);
    // Tap placement spawn: the chest for ids of 0 and below, else the spirit's model. False
    // when nothing can be placed (no template or no model for the spirit).
    bool SpawnAt(engine::Vector3 position);
    bool SpawnAt(engine::Vector3 position, std::int64_t spiritId);
    engine::GameObject* SpawnFromPrefab(const engine::ModelTemplate& prefab,
                                        engine::Vector3 position, std::int64_t spiritId);
    void ToggleCamera();
    void PreviewSpiritAt(std::int64_t spiritId, double lat, double lng, double height);
    void AdjustSpiritHeight(float delta);

    // Styling.
    float GetSpiritTargetHeight(std::int64_t spiritId) const;
    float GetSpiritOpacity(std::int64_t spiritId) const;
    engine::Color GetSpiritColor(std::int64_t spiritId) const;
    float GetSpiritGlowIntensity(std::int64_t spiritId) const;
    void ApplySpiritAlpha(engine::GameObject* model, float alpha);
    void SetupSpiritAmbient(engine::GameObject* model, std::int64_t spiritId);

    // Placement.
    engine::Vector3 ComputeSpiritGroundLocalPos();
    engine::Vector3 ComputeMaryaLocalPos();
    bool TryRaycastForwardFloor(engine::Vector3& floorHit, float& flatDist);
    bool TryRaycastGroundY(float& floorY);
    engine::Vector3 FreeSpawnPosition(std::int64_t spiritId, engine::Vector3 desired) const;
    // A model of the spirit under the trackables at a free spot near `position` (which it
    // updates), or null when the spirit already stands in the scene.
    engine::GameObject* InstantiateSpirit(const engine::ModelTemplate& prefab,
                                          engine::Vector3& position, std::int64_t spiritId);
    bool IsPositionFree(engine::Vector3 position, std::int64_t spiritId) const;
    void ScaleSpiritToHeight(engine::GameObject* model, float targetHeight);
    void AlignModelBottom(engine::GameObject* model);
    void FaceCamera(engine::GameObject* model);

    // Taps and zoom of the camera view.
    bool TryHandleModelTap(float x, float y);
    bool TryHandleItemTap(engine::Vector2 screenPoint);
    void OpenSpiritCard(std::int64_t spiritId);
    // The guide spirit at the player's side: once tracking has held for a second (at most
    // 25 s), her model in front of the camera, facing it, waving while in view; her first
    // appearance (this or her zone's) starts the greeting, or the onboarding on a first run.
    engine::Routine SpawnMaryaWhenReady();
    void SpawnMaryaCompanion();
    engine::GameObject* SpawnMaryaNow(const engine::ModelTemplate& prefab,
                                      engine::Vector3 localPosition);
    void ScaleMaryaToHeight(engine::GameObject* model, float targetHeight);
    void StartMaryaGreeting();
    engine::Routine SpeakMaryaGreeting();
    void OpenMaryaChat();
    // The guide spirit's chat: her record by name, else by id (once more after a reload of
    // the list), else id 10 as a good spirit.
    engine::Routine OpenMaryaChatWithLoad();
    void OpenChat(std::int64_t spiritId, const std::string& name, const std::string& spiritType);
    Core::SpiritInfo FindSpiritByName(const std::string& name) const;
    // Where a placement tap puts its model: a detected plane inside its polygon, else an
    // estimated plane, else the ray through the screen point meeting the ground at height 0.
    enum class PlacementSource { None, PlaneWithinPolygon, PlaneEstimated, GroundRay };
    PlacementSource TryGetPlacementTarget(engine::Vector2 screenPoint, engine::Vector3& target);
    void HandleTap(float x, float y);
    void RequestGhostPlacement(std::int64_t spiritId);
    void RequestTreasurePlacement();
    void ZoomBy(float ratio);
    void SetZoomFactor(float factor);
    // Outcomes of a catch and a befriending: the effect, the sound, the model away, the zone
    // closed for the spirit.
    void OnSpiritCaught(std::int64_t spiritId);
    void OnSpiritBefriended(std::int64_t spiritId);
    void PlayCaptureVFX();
    void PlayBondVFX();
    void ResetZoneState(std::int64_t spiritId);
    void OnARCameraFrame(const engine::ARCameraFrameEventArgs& frame);

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    void SetupOrigin();
    void SetupSession();
    void SetupCamera();
    void SetupTrackables();
    void SetupSpiritZones();
    void SetupItemSpawner();
    // The spirit list for the zones' models; a failure is told to the player and asked again.
    engine::Routine LoadSpiritCatalogue();
    bool catalogueLoading_ = false;
    static constexpr float kCatalogueRetryDelay = 10;
    bool PlaneRaycast(engine::Vector2 screenPoint);
    void HandleTouches();
    engine::Transform* Parent();
    bool waitTimedOut() const;
    double startedAt_ = 0;
    bool greetingStarted_ = false;
    // Leaving a zone starts a new generation for the spirit: answers for an older one are
    // dropped, so a model that finishes loading after the exit never appears.
    std::map<std::int64_t, std::uint64_t> spawnGeneration_;
    int frameHook_ = 0;
    int enteredHook_ = 0, exitedHook_ = 0;
};

}  // namespace Vyr::AR
