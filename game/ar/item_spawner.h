#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "game/ar/model_loaders.h"
#include "game/core/default_city.h"
#include "game/core/registered_component.h"

namespace Vyr::AR {

// The data of an item lying in the world, read by the tap handling.
class ItemWorldMarker : public engine::Component {
public:
    std::int64_t SpawnId = 0;
    std::int64_t ItemId = 0;
    std::optional<std::string> ItemName;
    std::optional<std::string> ItemDescription;
    std::optional<std::string> ItemIcon;
};

// Puts the items lying near the player into the camera view as models standing at their geo
// points, and takes them away when they leave the player's reach or are picked up.
class ItemSpawner : public Core::RegisteredComponent<ItemSpawner> {
public:
    static engine::Ref<ItemSpawner> Instance;

    float checkInterval = 2;
    float nearbyRadius = 800;
    ModelTemplatePtr itemPrefab;
    float itemHeight = 0.9f;
    double originLat = Core::DefaultCity::Latitude;
    double originLng = Core::DefaultCity::Longitude;
    std::map<std::int64_t, engine::Ref<engine::GameObject>> spawned;
    std::set<std::int64_t> pendingSpawns;

    void RefreshNearby();
    bool TryOpenPickup(engine::GameObject* marker);
    void OnPicked(std::int64_t spawnId);
    static float TargetHeightFor(const std::string& itemCode);
    bool checkRunning() const { return checkRunning_; }
    // Away from a marker closer than 0.8 m: 1.2 m from it on the point's side.
    engine::Vector3 FreeItemPosition(engine::Vector3 p) const;
    // The nearest live marker by horizontal distance; false, the point and 0 without any.
    bool TryGetNearestItemWorldPosition(engine::Vector3 from, engine::Vector3& position,
                                        std::int64_t& spawnId) const;
    static double DistanceMeters(double lat1, double lng1, double lat2, double lng2);
    // The template a marker shows until its model arrives: the item's own fallback models from
    // the resources, then `itemPrefab`, then the built-in glowing sphere.
    ModelTemplatePtr FallbackTemplate(const std::string& itemCode) const;
    // An empty root holding the glowing sphere as its "ItemVisual" child, so that a model
    // arriving later replaces the sphere instead of standing inside it.
    static ModelTemplatePtr DefaultTemplate();
    // Swaps the marker's "ItemVisual" child for the model and sets the marker on the ground.
    void ReplaceFallbackWithModel(engine::GameObject* marker, const engine::ModelTemplate& model,
                                  const std::string& itemCode);
    static constexpr int kUpgradeAttempts = 3;
    static constexpr float kUpgradeWait = 1.5f;

protected:
    void Start() override;
    void Update() override;

private:
    struct Spawn;
    engine::Routine RefreshAndSync();
    bool TryGetPlayerPosition(double& lat, double& lng) const;
    void SpawnItemAsync(const Spawn& spawn);
    engine::GameObject* SpawnItem(const Spawn& spawn, const engine::ModelTemplate& prefab);
    void GroundItemToFloor(engine::GameObject* go, float targetHeight);
    void UpgradeToModelWhenReady(engine::GameObject* marker, const std::string& itemCode);
    engine::Routine UpgradeRoutine(engine::Ref<engine::GameObject> marker, std::string itemCode);

    double timer_ = 0;
    bool firstDone_ = false;
    bool checkRunning_ = false;
    // Checks are numbered as their requests start. A picked (or removed) spawn stays hidden
    // against answers of checks that started before the pick, which still list it; a later
    // answer that lists it again (a spawn of several pieces stays active) shows it again.
    std::uint64_t checkSeq_ = 0;
    std::map<std::int64_t, std::uint64_t> pickedAt_;
    bool HiddenByPick(std::int64_t spawnId, std::uint64_t checkSeq) const;
};

}  // namespace Vyr::AR
