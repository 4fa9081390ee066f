#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/ar/xr_input.h"
#include "engine/input/input.h"
#include "engine/runtime/game_object.h"
#include "engine/world/camera.h"
#include "engine/world/light.h"
#include "engine/world/physics.h"
#include "game/ar/ar_scene_controller.h"
#include "game/ar/item_spawner.h"
#include "game/ar/spirit_effects.h"
#include "game/core/geo_utils.h"
#include "game/core/http_client.h"
#include "game/core/location_manager.h"
#include "game/items/item_pickup_ui.h"
#include "scenes/scenes.h"
#include "tests/game/ar/camera_guest_fixture.h"
#include "tests/game/ar/camera_world_fixture.h"
#include "tests/support/backend.h"

namespace {

using namespace engine;
using nlohmann::json;
using Vyr::AR::ItemSpawner;
using Vyr::Core::LocationManager;

struct Spawner : vyr::testsupport::CameraGuestTest {
    void SetUp() override {
        CameraGuestTest::SetUp();
        h->SetScreenSize(540, 960);
    }
    void Enter(double north, double east) {
        Vyr::Scenes::BuildARScene();
        InputDevices::Simulated()->pitch = 25;
        StandAt(north, east);
        h->Step(1);
        StandAt(north, east);
    }
    ItemSpawner* S() { return ItemSpawner::Instance.get(); }
    std::string AdminToken() {
        json body = {{"email", vyr::testsupport::DevServer::kAdminEmail},
                     {"password", vyr::testsupport::DevServer::kAdminPassword}};
        auto r = server.Request("POST", "/auth/login", {}, body.dump());
        EXPECT_EQ(r.status, 200) << r.body;
        return json::parse(r.body).value("token", "");
    }
};

TEST_F(Spawner, AnItemAnAdministratorPlacesIsSeenPickedAndGone) {
    // A key (one piece, 20 m reach) placed 30 m north of the city centre.
    const std::string admin = AdminToken();
    auto catalog = server.Request("GET", "/items", admin);
    ASSERT_EQ(catalog.status, 200) << catalog.body;
    std::int64_t keyId = 0;
    for (const auto& it : json::parse(catalog.body))
        if (it.value("code", "") == "key") keyId = it.value("id", 0LL);
    ASSERT_GT(keyId, 0);
    double lat = 0, lng = 0;
    LatLng(30, 0, lat, lng);
    json place = {{"itemId", keyId}, {"latitude", lat}, {"longitude", lng},
                  {"quantity", 1},   {"radius", 20},    {"description", "у фонтана"}};
    auto placed = server.Request("POST", "/items/admin/place", admin, place.dump());
    ASSERT_EQ(placed.status, 200) << placed.body;
    const json spawn = json::parse(placed.body);
    const std::int64_t spawnId = spawn.value("spawnId", spawn.value("id", 0LL));
    ASSERT_GT(spawnId, 0) << placed.body;

    const int vibrationsBefore = Input::Current()->vibrationCount();
    Enter(28, 0);
    ASSERT_TRUE(h->Pump([&] { return S() && S()->spawned.count(spawnId); }, 900))
        << ::testing::PrintToString(h->log().Lines());
    EXPECT_TRUE(h->log().Contains("[ItemSpawner] Detected item in range: Рядом предмет: Ключ"));
    EXPECT_EQ(Input::Current()->vibrationCount(), vibrationsBefore + 1);
    GameObject* marker = S()->spawned[spawnId].get();
    EXPECT_EQ(marker->name(), "Item_key_" + std::to_string(spawnId));
    EXPECT_NEAR(Vyr::AR::ComputeMeshBounds(marker).min().y, 0, 0.01f);  // on the ground

    // A tap on it opens its pickup; taking it picks it on the server and the marker goes.
    h->Step(10);
    auto* collider = marker->GetComponentsInChildren<Collider>(false).front();
    const Vector3 at = Camera::main()->WorldToScreenPoint(collider->bounds().center);
    ASSERT_GT(at.z, 0);
    h->TapAt({at.x, at.y});
    auto* pickup = Vyr::UI::ItemPickupUI::Instance.get();
    ASSERT_TRUE(pickup && pickup->IsOpen());
    EXPECT_EQ(pickup->current().SpawnId, spawnId);
    pickup->OnTakeClicked();
    ASSERT_TRUE(h->Pump([&] { return !S()->spawned.count(spawnId); }, 300));
    EXPECT_TRUE(h->log().Contains("[ItemSpawner] Detected item in range"));
    // The next checks no longer list it: it stays gone.
    h->StepSeconds(5);
    EXPECT_FALSE(S()->spawned.count(spawnId));
    EXPECT_EQ(h->log().Count("Рядом предмет: Ключ"), 1);
}

TEST_F(Spawner, APickHidesASpawnOnlyFromChecksThatStartedBeforeIt) {
    // The seeded feather: five pieces, so the server keeps listing it after one is taken.
    Enter(120, -80);
    ASSERT_TRUE(h->Pump([&] { return S() && !S()->spawned.empty(); }, 900));
    const std::int64_t id = S()->spawned.begin()->first;
    // A check in flight when the pick lands still lists it: its answer places nothing.
    ASSERT_TRUE(h->Pump([&] { return S()->checkRunning(); }, 300));
    S()->OnPicked(id);
    ASSERT_TRUE(h->Pump([&] { return !S()->checkRunning(); }, 300));
    EXPECT_FALSE(S()->spawned.count(id));
    EXPECT_TRUE(S()->pendingSpawns.empty());
    // The next check, started after the pick, shows it again.
    EXPECT_TRUE(h->Pump([&] { return S()->spawned.count(id) > 0; }, 300));
}

TEST_F(Spawner, TheFallbackIsAnEmptyRootWhoseVisualTheModelReplaces) {
    Enter(0, 0);
    ASSERT_TRUE(h->Pump([&] { return S() != nullptr; }, 60));
    auto fallback = ItemSpawner::DefaultTemplate();
    EXPECT_FALSE(fallback->root.mesh);
    ASSERT_EQ(fallback->root.children.size(), 1u);
    EXPECT_EQ(fallback->root.children[0].name, "ItemVisual");
    EXPECT_TRUE(fallback->root.children[0].mesh);
    // No resources and no template of the scene for an unknown code: the built-in one.
    EXPECT_EQ(S()->FallbackTemplate("no_such_item"), fallback);

    GameObject* parent = GameObject::Create("Parent");
    GameObject* marker =
        Instantiate(*fallback, {3, 0.9f, 4}, Quaternion::identity(), parent->transform());
    auto* light = marker->GetComponentInChildren<Light>(true);
    ASSERT_TRUE(light);
    EXPECT_EQ(light->type, LightType::Point);
    EXPECT_FLOAT_EQ(light->range, 4);

    ModelTemplate box;
    box.name = "Box";
    box.root.name = "Box";
    box.root.mesh = Mesh::Box({0.2f, 1, 0.2f});
    S()->ReplaceFallbackWithModel(marker, box, "crystal_skull");
    int visuals = 0;
    for (GameObject* c : marker->children())
        if (c->name() == "ItemVisual") ++visuals;
    EXPECT_EQ(visuals, 1);
    EXPECT_FALSE(marker->GetComponentInChildren<Light>(true));  // the sphere and its light went
    const Bounds b = Vyr::AR::ComputeMeshBounds(marker);
    EXPECT_NEAR(b.size().y, 3, 0.01f);
    EXPECT_NEAR(b.min().y, 0, 0.01f);
    EXPECT_TRUE(h->log().Contains("[ItemSpawner] Upgraded fallback to model for crystal_skull"));
}

TEST_F(Spawner, TheNearestMarkerIsChosenByHorizontalDistance) {
    Enter(0, 0);
    ASSERT_TRUE(h->Pump([&] { return S() != nullptr; }, 60));
    Vector3 p;
    std::int64_t id = -1;
    EXPECT_FALSE(S()->TryGetNearestItemWorldPosition({1, 2, 3}, p, id));
    EXPECT_EQ(p, (Vector3{1, 2, 3}));
    EXPECT_EQ(id, 0);
    S()->spawned[7] = GameObject::Create("A");
    S()->spawned[7]->transform()->SetPosition({5, 0, 0});
    S()->spawned[8] = GameObject::Create("B");
    S()->spawned[8]->transform()->SetPosition({0, 40, 3});  // high above, but nearer
    EXPECT_TRUE(S()->TryGetNearestItemWorldPosition({0, 0, 0}, p, id));
    EXPECT_EQ(id, 8);
    EXPECT_EQ(p, (Vector3{0, 40, 3}));
}

// The spawner on the fake transport, where a request can be held open.
struct SpawnerOnTheFake : vyr::testsupport::CameraWorldFixture {};

TEST_F(SpawnerOnTheFake, ChecksOneAtATimeAndSpacesMarkersApart) {
    net.Hold();
    auto* spawner = GameObject::Create("ItemSpawner")->AddComponent<ItemSpawner>();
    At(0, 0);
    h.Step(1);
    spawner->RefreshNearby();
    spawner->RefreshNearby();
    h.StepSeconds(3);  // the timer's checks come too, while the first waits
    int nearby = 0;
    for (const auto& r : net.Requests())
        nearby += r.request.url.find("/items/nearby?") != std::string::npos;
    EXPECT_EQ(nearby, 1);
    EXPECT_TRUE(spawner->checkRunning());
    // A marker 0.3 m east of the new point: the point moves on to 1.2 m east of the marker.
    auto* marker = GameObject::Create("Item_x_1");
    spawner->spawned[1] = marker;
    Vector3 p = spawner->FreeItemPosition({0.3f, 0.9f, 0});
    EXPECT_NEAR(p.x, 1.2f, 1e-4f);
    EXPECT_NEAR(p.z, 0, 1e-4f);
    EXPECT_EQ(spawner->FreeItemPosition({0.9f, 0.9f, 0}), Vector3(0.9f, 0.9f, 0));  // already clear
}

}  // namespace
