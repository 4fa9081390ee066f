/*
 * Keeps the item markers in the AR scene in step with the spawns the server lists near the player.
 * A timer starts a check, the check compares the answer with the markers standing or still
 * loading, and then adds the new ones and removes those out of reach. A marker gets its model from
 * the loader, or a fallback that is swapped for the model later. Checks are numbered, and a pickup
 * remembers the latest number, so answers and model loads begun before the pickup cannot bring the
 * item back.
 */
#include "game/ar/item_spawner.h"

#include <cmath>

#include "engine/ar/ar_trackables.h"
#include "engine/input/input.h"
#include "engine/resources/resources.h"
#include "engine/runtime/format.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/runtime/time.h"
#include "engine/world/camera.h"
#include "engine/world/light.h"
#include "engine/world/physics.h"
#include "engine/world/renderers.h"
#include "game/ar/ar_scene_controller.h"
#include "game/ar/nearest_on_ground.h"
#include "game/ar/spirit_effects.h"
#include "game/core/audio_manager.h"
#include "game/core/geo_utils.h"
#include "game/core/location_manager.h"
#include "game/core/notification_manager.h"
#include "game/items/item_manager.h"
#include "game/items/item_pickup_ui.h"

namespace Vyr::AR {

using namespace engine;

// Own copy of one server entry, since the model may arrive long after the list it came from was
// replaced. checkSeq is the number of the check that found it, which HiddenByPick compares with
// the pickup.
struct ItemSpawner::Spawn {
    std::int64_t spawnId = 0, itemId = 0;
    std::string code;
    std::optional<std::string> name, description, icon;
    double lat = 0, lng = 0;
    std::uint64_t checkSeq = 0;
};

namespace {
template <class... A>
std::string F(std::string_view f, const A&... a) {
    // The invariant culture keeps the decimal point in the log the same on every device.
    return Format(Culture::Invariant(), f, a...);
}
std::string P(Vector3 p) {
    return F("({0:F2}, {1:F2}, {2:F2})", p.x, p.y, p.z);
}
}  // namespace

engine::Ref<ItemSpawner> ItemSpawner::Instance;

void ItemSpawner::Start() {
    if (Instance.get() != this) return;
    // Latitude and longitude both 0 count as no position yet. The scene controller is asked
    // second, so its origin wins over the device's own position.
    if (auto* loc = Core::LocationManager::Instance.get();
        loc && !(loc->Latitude == 0 && loc->Longitude == 0)) {
        originLat = loc->Latitude;
        originLng = loc->Longitude;
    }
    if (auto* c = ARSceneController::Instance.get()) {
        originLat = c->originLat;
        originLng = c->originLng;
    }
    Core::ItemManager::EnsureInstance();
    ItemModelLoader::EnsureInstance();
}

void ItemSpawner::Update() {
    timer_ += Time::deltaTime();
    // The first check comes after one second, later ones after checkInterval.
    if (timer_ < (firstDone_ ? checkInterval : 1.0)) return;
    timer_ = 0;
    firstDone_ = true;
    RefreshNearby();
}

void ItemSpawner::RefreshNearby() {
    Core::ItemManager::EnsureInstance();
    // One check at a time: a slow answer is not overtaken by the next timer tick.
    if (checkRunning_) return;
    StartRoutine(RefreshAndSync());
}

float ItemSpawner::TargetHeightFor(const std::string& code) {
    return code == "crystal_skull" ? 3.0f : 0.5f;
}

// Tries the zone detector's stable position, then the raw location, then the scene origin. False
// means that even the origin is still 0, 0, and the caller skips the check.
bool ItemSpawner::TryGetPlayerPosition(double& lat, double& lng) const {
    if (auto* d = FindFirstObjectByType<ZoneDetector>(); d && d->TryGetStablePosition(lat, lng))
        return true;
    if (auto* loc = Core::LocationManager::Instance.get();
        loc && !(loc->Latitude == 0 && loc->Longitude == 0)) {
        lat = loc->Latitude;
        lng = loc->Longitude;
        return true;
    }
    lat = originLat;
    lng = originLng;
    return !(lat == 0 && lng == 0);
}

engine::Routine ItemSpawner::RefreshAndSync() {
    // Until the origin is set, offsets from it would put markers in the wrong place, so no check
    // runs.
    if (auto* c = ARSceneController::Instance.get(); c && !c->originInitialized) co_return;
    double lat = 0, lng = 0;
    if (!TryGetPlayerPosition(lat, lng)) co_return;
    Core::ItemManager* items = Core::ItemManager::Instance.get();
    if (!items) co_return;
    checkRunning_ = true;
    const std::uint64_t seq = ++checkSeq_;
    // Clears the running flag on every way out of the routine, including its early destruction.
    // Without it one interrupted check would block all later ones.
    struct Done {
        bool* flag;
        ~Done() { *flag = false; }
    } done{&checkRunning_};
    engine::Routine fetch = items->FetchNearbyItems(lat, lng, nearbyRadius);
    co_await fetch;
    std::set<std::int64_t> inReach;
    for (const auto& s : items->NearbySpawns) {
        const double d = DistanceMeters(lat, lng, s.Latitude, s.Longitude);
        // A spawn without a positive radius of its own counts as reachable within 50 metres.
        if (d > (s.Radius > 0 ? s.Radius : 50)) continue;
        // Entered before the tests below, because the clean-up at the end removes every marker not
        // in this set, also those that were already standing.
        inReach.insert(s.SpawnId);
        if (spawned.count(s.SpawnId) || pendingSpawns.count(s.SpawnId)) continue;
        // A pickup made while check 7 runs is stamped 7, so the answer to 7 cannot show the item
        // again. If check 8 still lists the spawn, it is a new appearance: the stamp is erased and
        // the player is told.
        if (HiddenByPick(s.SpawnId, seq)) continue;
        pickedAt_.erase(s.SpawnId);
        const std::string text =
            "Рядом предмет: " +
            (s.ItemName && !s.ItemName->empty() ? *s.ItemName : std::string("Предмет"));
        Log::Info("[ItemSpawner] Detected item in range: " + text);
        UI::NotificationManager::EnsureInstance()->Show(
            text, UI::NotificationManager::NotificationType::Success);
        Core::AudioManager::EnsureInstance()->PlayTreasureSound();
        if (Input::supportsVibration()) Input::Vibrate();
        Spawn sp{s.SpawnId,  s.ItemId,      s.ItemCode.value_or(""),
                 s.ItemName, s.Description, s.Icon,
                 s.Latitude, s.Longitude,   seq};
        SpawnItemAsync(sp);
    }
    // Erasing while walking the map needs the iterator that erase returns. An entry whose object
    // is already gone is simply dropped.
    for (auto it = spawned.begin(); it != spawned.end();) {
        if (inReach.count(it->first)) {
            ++it;
            continue;
        }
        if (it->second) Destroy(it->second.get());
        it = spawned.erase(it);
    }
}

bool ItemSpawner::HiddenByPick(std::int64_t spawnId, std::uint64_t checkSeq) const {
    auto it = pickedAt_.find(spawnId);
    return it != pickedAt_.end() && checkSeq <= it->second;
}

double ItemSpawner::DistanceMeters(double lat1, double lng1, double lat2, double lng2) {
    return Core::GeoUtils::HaversineMeters(lat1, lng1, lat2, lng2);
}

ModelTemplatePtr ItemSpawner::DefaultTemplate() {
    // Built once and shared by all callers: a small glowing sphere with a point light.
    static ModelTemplatePtr made = [] {
        auto t = std::make_shared<ModelTemplate>();
        t->name = "ItemFallback";
        t->root.name = "ItemFallback";
        TemplateNode visual;
        // ReplaceFallbackWithModel finds the part to remove by this name, so the two must stay the
        // same.
        visual.name = "ItemVisual";
        visual.mesh = Mesh::Sphere(0.25f);
        auto m = std::make_shared<Material>(Shader::Find(Shader::kUnlitColor), "ItemVisual");
        m->SetColor("_Color", {0.95f, 0.75f, 0.30f, 0.85f});
        visual.materials = {m};
        visual.components.push_back({"Light", {}, [](GameObject& go) {
                                         auto* light = go.AddComponent<Light>();
                                         light->type = LightType::Point;
                                         light->range = 4;
                                         light->intensity = 1.2f;
                                         light->color = {1, 0.85f, 0.5f, 1};
                                     }});
        t->root.children.push_back(std::move(visual));
        return t;
    }();
    return made;
}

// Goes from the specific to the general: a resource named after the code, the prefab set on the
// spawner, the built sphere. It must not return null, because SpawnItemAsync dereferences the
// result.
ModelTemplatePtr ItemSpawner::FallbackTemplate(const std::string& code) const {
    if (!code.empty()) {
        if (auto t = Resources::Load<ModelTemplate>("Items/" + code + "_model")) return t;
        if (auto t = Resources::Load<ModelTemplate>("Prefabs/Items/" + code)) return t;
    }
    if (itemPrefab) return itemPrefab;
    return DefaultTemplate();
}

void ItemSpawner::SpawnItemAsync(const Spawn& spawn) {
    // Marked before the loader is asked, since the callback can run at once, as it does below
    // without a loader. The mark stops the next check from announcing and loading the same spawn
    // again.
    pendingSpawns.insert(spawn.spawnId);
    Ref<ItemSpawner> self(this);
    auto placed = [self, spawn](ModelTemplatePtr t) {
        ItemSpawner* s = self.get();
        if (!s) return;
        s->pendingSpawns.erase(spawn.spawnId);
        // Picked up while its model was loading: nothing appears.
        if (s->HiddenByPick(spawn.spawnId, spawn.checkSeq)) return;
        if (t) {
            s->SpawnItem(spawn, *t);
            return;
        }
        GameObject* go = s->SpawnItem(spawn, *s->FallbackTemplate(spawn.code));
        s->UpgradeToModelWhenReady(go, spawn.code);
    };
    if (auto* loader = ItemModelLoader::Instance.get())
        loader->GetItemPrefab(spawn.code, placed);
    else
        placed(nullptr);
}

void ItemSpawner::UpgradeToModelWhenReady(GameObject* marker, const std::string& code) {
    if (!marker) return;
    StartRoutine(UpgradeRoutine(Ref<GameObject>(marker), code));
}

// Asks the loader again after each wait until it delivers a model, the marker is gone or the
// attempts run out; then the fallback stays. The code is taken by value because the routine
// outlives its caller.
engine::Routine ItemSpawner::UpgradeRoutine(Ref<GameObject> marker, std::string code) {
    for (int attempt = 0; attempt < kUpgradeAttempts; ++attempt) {
        co_await Seconds{kUpgradeWait};
        if (!marker) co_return;
        auto* loader = ItemModelLoader::Instance.get();
        if (!loader) co_return;
        // Two levels of empty: no value means the loader has not answered, a null pointer inside
        // means it answered without a model. It is shared so that a late answer still has
        // somewhere to write after this routine has ended.
        auto answer = std::make_shared<std::optional<ModelTemplatePtr>>();
        loader->GetItemPrefab(code, [answer](ModelTemplatePtr t) { *answer = std::move(t); });
        while (!answer->has_value()) co_await NextFrame{};
        if (ModelTemplatePtr t = **answer) {
            ReplaceFallbackWithModel(marker.get(), *t, code);
            co_return;
        }
    }
}

void ItemSpawner::ReplaceFallbackWithModel(GameObject* marker, const ModelTemplate& model,
                                           const std::string& code) {
    // The marker may have been picked up while the routine waited for the loader's answer.
    if (!marker) return;
    for (GameObject* c : marker->children())
        if (c->name() == "ItemVisual") {
            // Out of the hierarchy at once, so that the measure below sees the model only.
            c->transform()->SetParent(nullptr, false);
            Destroy(c);
            // The detaching above has changed the marker's children, so the walk must not go on.
            break;
        }
    GameObject* visual = Instantiate(model, marker->transform());
    visual->SetName("ItemVisual");
    visual->transform()->SetLocalScale({0.8f, 0.8f, 0.8f});
    visual->transform()->SetLocalPosition(Vector3::zero());
    visual->transform()->SetLocalRotation(Quaternion::identity());
    if (marker->transform()->parent()) {
        Bounds b = ComputeMeshBounds(marker);
        // A flat or empty mesh would make the division blow up. With a height of 0.4 and a target
        // of 0.5 the marker's scale grows by 1.25; the bounds are then measured again, because
        // scaling moves the bottom that is set to 0.
        if (b.size().y > 0.0001f) {
            marker->transform()->SetLocalScale(marker->transform()->localScale() *
                                               (TargetHeightFor(code) / b.size().y));
            b = ComputeMeshBounds(marker);
            marker->transform()->SetPosition(marker->transform()->position() -
                                             Vector3{0, b.min().y, 0});
        }
    }
    Log::Info("[ItemSpawner] Upgraded fallback to model for " + code);
}

// Markers closer than 0.8 on the ground plane are too close (0.64 is 0.8 squared), and the new one
// is set 1.2 away in the same direction. With a marker at 0, 0 and a wish for 0.3, 0.4 the
// distance is 0.5 and the result is 0.72, 0.96. Almost equal positions give no usable direction,
// so the step goes along x.
Vector3 ItemSpawner::FreeItemPosition(Vector3 p) const {
    for (const auto& [id, marker] : spawned) {
        if (!marker) continue;
        const Vector3 q = marker->transform()->position();
        const float dx = p.x - q.x, dz = p.z - q.z, d2 = dx * dx + dz * dz;
        if (d2 >= 0.64f) continue;
        // Away from the marker that stands there (not through it).
        if (d2 > 0.001f) {
            const float d = std::sqrt(d2);
            return {q.x + dx / d * 1.2f, p.y, q.z + dz / d * 1.2f};
        }
        return {p.x + 1.2f, p.y, p.z};
    }
    return p;
}

GameObject* ItemSpawner::SpawnItem(const Spawn& s, const ModelTemplate& prefab) {
    double ox = originLat, oy = originLng;
    if (auto* c = ARSceneController::Instance.get()) {
        ox = c->originLat;
        oy = c->originLng;
    }
    double x = 0, z = 0;
    Core::GeoUtils::OffsetMeters(s.lat, s.lng, ox, oy, x, z);
    Vector3 p{static_cast<float>(x), itemHeight, static_cast<float>(z)};
    if (Camera* cam = Camera::main()) {
        const Vector3 c = cam->transform()->position();
        // An item within 2 metres of the camera is placed 2 metres ahead of it instead. Several
        // items can land on that one spot, which is why FreeItemPosition runs after this.
        if (std::hypot(p.x - c.x, p.z - c.z) < 2) p = c + cam->transform()->forward() * 2.0f;
    }
    p = FreeItemPosition(p);
    Transform* parent = nullptr;
    if (auto* c = ARSceneController::Instance.get())
        parent = c->trackablesParent ? c->trackablesParent.get() : c->transform();
    GameObject* go = Instantiate(prefab, p, Quaternion::identity(), parent);
    go->SetName("Item_" + s.code + "_" + std::to_string(s.spawnId));
    go->transform()->SetLocalScale({0.8f, 0.8f, 0.8f});
    // Sets the final size and puts the bottom at height 0, so itemHeight and the scale of 0.8 last
    // only for an object without measurable bounds. The anchor is added afterwards, at the final
    // position.
    GroundItemToFloor(go, TargetHeightFor(s.code));
    if (!go->GetComponent<ARAnchor>()) go->AddComponent<ARAnchor>();
    auto* marker = go->GetComponent<ItemWorldMarker>();
    if (!marker) marker = go->AddComponent<ItemWorldMarker>();
    marker->SpawnId = s.spawnId;
    marker->ItemId = s.itemId;
    marker->ItemName = s.name;
    marker->ItemDescription = s.description;
    marker->ItemIcon = s.icon;
    // Inactive children are searched too. The sphere is added only when the model brings no
    // collider, so that a physics ray has something to hit.
    if (go->GetComponentsInChildren<Collider>(true).empty())
        go->AddComponent<SphereCollider>()->radius = 0.5f;
    spawned[s.spawnId] = go;
    Log::Info(F("[ItemSpawner] Spawned item {0} at {1} (parent={2})", s.code, P(p),
                parent ? parent->gameObject()->name() : std::string("null")));
    return go;
}

// Scales the object to the target height and stands it on height 0. An object 2 high with a target
// of 0.5 gets the factor 0.25. The bounds are taken again after scaling, since the old bottom no
// longer applies.
void ItemSpawner::GroundItemToFloor(GameObject* go, float target) {
    Bounds b = ComputeMeshBounds(go);
    if (b.size().y <= 0.0001f) {
        Log::Warning("[ItemSpawner] GroundItem: empty bounds for " + go->name() + ", skip");
        return;
    }
    const float k = target / b.size().y;
    if (std::fabs(k - 1) > 0.0001f)
        go->transform()->SetLocalScale(go->transform()->localScale() * k);
    b = ComputeMeshBounds(go);
    const float bottom = b.min().y;
    go->transform()->SetPosition(go->transform()->position() - Vector3{0, bottom, 0});
    Log::Info(F("[ItemSpawner] GroundItem: {0} bottom {1:F3} -> 0, height={2:F3} (target={3:F2})",
                go->name(), bottom, b.size().y, target));
}

// False means the object is not an item marker and nothing was opened. The pickup callback holds a
// Ref, so an answer after the spawner's destruction is ignored.
bool ItemSpawner::TryOpenPickup(GameObject* marker) {
    auto* m = marker ? marker->GetComponent<ItemWorldMarker>() : nullptr;
    if (!m) return false;
    Ref<ItemSpawner> self(this);
    UI::ItemPickupUI::EnsureInstance()->Show(m->SpawnId, m->ItemId, m->ItemName, m->ItemDescription,
                                             m->ItemIcon, [self](std::int64_t id) {
                                                 if (auto* s = self.get()) s->OnPicked(id);
                                             });
    return true;
}

bool ItemSpawner::TryGetNearestItemWorldPosition(Vector3 from, Vector3& position,
                                                 std::int64_t& spawnId) const {
    return NearestOnGround(spawned, from, position, spawnId);
}

void ItemSpawner::OnPicked(std::int64_t spawnId) {
    // Stamps the pickup with the latest check started, finished or not. This covers a list still
    // on its way as well as a model still loading for this spawn; only a later check can show it
    // again.
    pickedAt_[spawnId] = checkSeq_;
    if (auto it = spawned.find(spawnId); it != spawned.end()) {
        if (it->second) Destroy(it->second.get());
        spawned.erase(it);
    }
    if (auto* items = Core::ItemManager::Instance.get()) StartRoutine(items->FetchInventory());
}

}  // namespace Vyr::AR
