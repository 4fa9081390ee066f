#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/ar/ar_session.h"
#include "engine/ar/xr_input.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"
#include "engine/runtime/game_object.h"
#include "engine/world/camera.h"
#include "engine/world/physics.h"
#include "engine/world/world_renderer.h"
#include "game/ar/ar_scene_controller.h"
#include "game/ar/item_spawner.h"
#include "game/ar/spirit_effects.h"
#include "game/ar/zone_detector.h"
#include "game/core/geo_utils.h"
#include "game/core/http_client.h"
#include "game/core/location_manager.h"
#include "game/core/notification_manager.h"
#include "game/items/item_pickup_ui.h"
#include "game/spirits/spirit_interaction_ui.h"
#include "game/spirits/spirit_manager.h"
#include "scenes/scenes.h"
#include "tests/game/ar/camera_guest_fixture.h"
#include "tests/support/backend.h"

namespace {

using namespace engine;
using Vyr::AR::ARSceneController;
using Vyr::AR::ZoneDetector;
using Vyr::Core::LocationManager;
namespace fs = std::filesystem;

// The seeded zone of София (spirit 9): 60 m north and 40 m west of the city centre, 60 m wide,
// placed in front of the player.
constexpr double kZoneNorth = 60, kZoneEast = -40;

struct Walk : vyr::testsupport::CameraGuestTest {
    ARSceneController* Controller() { return ARSceneController::Instance.get(); }
    GameObject* Model() {
        auto it = Controller()->spiritInstances.find(9);
        return it == Controller()->spiritInstances.end() ? nullptr : it->second.get();
    }
    std::string SpawnLog() const {
        std::ifstream in(h->dataPath() / "spawn_debug.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(Walk, IntoASeededZoneAndOutAgain) {
    Vyr::Scenes::BuildARScene();
    StandAt(kZoneNorth + 200, kZoneEast);  // 200 m north of the zone
    h->Step(1);
    StandAt(kZoneNorth + 200, kZoneEast);
    // The origin locks on the first fix (5 m); zones come once the GPS grace is over.
    ASSERT_TRUE(h->Pump([&] { return Controller() && Controller()->originInitialized; }, 100));
    auto* detector = FindFirstObjectByType<ZoneDetector>();
    ASSERT_TRUE(h->Pump([&] { return !detector->GetZones().empty(); }, 1500));
    EXPECT_TRUE(h->log().Contains("[ZoneDetector] Fetched"));
    EXPECT_FALSE(Model());

    // Into the zone: a 200 m step is a jump that the next reading confirms.
    StandAt(kZoneNorth + 10, kZoneEast);
    ASSERT_TRUE(h->Pump([&] { return Model() != nullptr; }, 600))
        << ::testing::PrintToString(h->log().Lines());
    EXPECT_TRUE(h->log().Contains("[ZoneDetector] Entered zone for spirit: 9"));
    EXPECT_TRUE(h->log().Contains("[AR] Entered spirit zone: 9 mode=PLAYER"));
    GameObject* model = Model();
    EXPECT_EQ(model->name(), "SpiritWorld_9");
    EXPECT_EQ(model->transform()->parent(), Controller()->trackablesParent.get());
    h->StepSeconds(1.5);  // grown in and dissolved in

    // София is 1.8 m tall (breathing moves that by at most 5 %), 0.92 opaque, glowing #8FD3FF.
    Bounds b = Vyr::AR::ComputeMeshBounds(model);
    EXPECT_NEAR(b.size().y, 1.8f, 0.1f);
    EXPECT_NEAR(b.min().y, 0, 0.12f);
    auto* robe = model->Find("Model/Robe")->GetComponent<MeshRenderer>();
    EXPECT_NEAR(robe->material()->GetColor("_BaseColor").a, 0.92f, 1e-3f);
    auto* glow = model->GetComponent<Vyr::AR::GhostGlow>();
    ASSERT_TRUE(glow);
    EXPECT_NEAR(glow->glowColor.r, 0x8F / 255.0f, 1e-3f);
    EXPECT_NEAR(glow->glowColor.b, 1.0f, 1e-3f);
    EXPECT_FLOAT_EQ(glow->intensity, 1.2f);
    EXPECT_NEAR(robe->material()->GetFloat("_Dissolve"), 0, 1e-3f);
    // In front of the camera, on the ground a few metres ahead.
    Camera* cam = Camera::main();
    Vector3 to = model->transform()->position() - cam->transform()->position();
    const float flat = std::sqrt(to.x * to.x + to.z * to.z);
    EXPECT_GT(Vector3::Dot(to, cam->transform()->forward()), 0);
    EXPECT_GE(flat, 1.2f);
    EXPECT_LE(flat, 4.6f);
    // The name above it.
    ASSERT_TRUE(model->Find("SpiritNameLabel/Text"));
    EXPECT_EQ(model->Find("SpiritNameLabel/Text")->GetComponent<TextMesh>()->text, "София");

    // The spawn log and the cache file, named after the address and the model's hash.
    const std::string log = SpawnLog();
    EXPECT_NE(log.find("SpawnWorldPrefab: SpiritWorld_9 worldPos="), std::string::npos) << log;
    EXPECT_NE(log.find("ScaleSpiritToHeight: SpiritWorld_9"), std::string::npos);
    EXPECT_NE(log.find("AlignModelBottom: SpiritWorld_9"), std::string::npos);
    EXPECT_NE(log.find("SpawnSpiritWorld PLAYER: spirit=9"), std::string::npos);
    auto spirits = Vyr::Core::SpiritManager::Instance->FindById(9);
    ASSERT_TRUE(spirits.ModelHash);
    int cached = 0;
    for (const auto& e : fs::directory_iterator(h->dataPath() / "models" / "spirits")) {
        ++cached;
        EXPECT_NE(e.path().filename().string().find(*spirits.ModelHash), std::string::npos)
            << e.path();
        EXPECT_EQ(e.path().extension(), ".bundle");
    }
    EXPECT_EQ(cached, 1);

    // Look at it: a spirit standing in the street, its name clear of the street's red banner
    // (the name hidden or shown, the banner keeps every one of its pixels).
    GameObject* name = model->Find("SpiritNameLabel");
    auto bannerPixels = [&](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> png{std::istreambuf_iterator<char>(in), {}};
        int w = 0, hgt = 0;
        std::vector<std::uint8_t> rgba;
        if (!render::DecodePng(png, w, hgt, rgba)) return -1;
        int n = 0;
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
            n += rgba[i] > 110 && rgba[i] < 170 && rgba[i + 1] < 50 && rgba[i + 2] < 55;
        }
        return n;
    };
    for (auto [w, hgt] : {std::pair{540, 960}, std::pair{1080, 1920}, std::pair{1080, 2400}}) {
        h->SetScreenSize(w, hgt);
        const std::string at = std::to_string(w) + "x" + std::to_string(hgt);
        const std::string shown = std::string(VYR_BINARY_DIR) + "/ar_walk_" + at + ".png";
        const std::string hidden = std::string(VYR_BINARY_DIR) + "/ar_walk_noname_" + at + ".png";
        ASSERT_TRUE(h->RenderToPng(shown));
        name->SetActive(false);
        ASSERT_TRUE(h->RenderToPng(hidden));
        name->SetActive(true);
        const int banner = bannerPixels(hidden);
        EXPECT_GT(banner, 100) << at;
        EXPECT_EQ(bannerPixels(shown), banner)
            << at << " at " << flat << " m, name at " << name->transform()->position().y << " m";
    }
    h->SetScreenSize(1080, 1920);

    // A tap on the spirit opens its card.
    const Vector3 at =
        cam->WorldToScreenPoint(model->transform()->position() + Vector3{0, 0.5f, 0});
    h->TapAt({at.x, at.y});
    auto* card = Vyr::UI::SpiritInteractionUI::Instance.get();
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->IsPanelOpen());

    // Out again: the model shrinks away and is gone.
    StandAt(kZoneNorth + 400, kZoneEast);
    ASSERT_TRUE(h->Pump([&] { return Model() == nullptr; }, 300));
    EXPECT_TRUE(h->log().Contains("[AR] Exited spirit zone: 9"));
    Ref<GameObject> leaving(model);
    h->StepSeconds(0.5);
    EXPECT_FALSE(leaving);
    EXPECT_FALSE(card->IsPanelOpen());  // leaving the zone closes the card
}

TEST_F(Walk, LeavingWhileTheModelLoadsShowsNothing) {
    Vyr::Scenes::BuildARScene();
    StandAt(0, 0);
    h->Step(2);
    StandAt(0, 0);
    ASSERT_TRUE(h->Pump([&] { return Controller() && Controller()->originInitialized; }, 100));
    ASSERT_TRUE(
        h->Pump([&] { return !Vyr::Core::SpiritManager::Instance->allSpirits.empty(); }, 600));
    Vyr::Core::ZoneInfo zone;
    zone.Id = 1;
    zone.SpiritId = 9;
    zone.PlacementMode = "PLAYER";
    Controller()->OnSpiritZoneEntered(zone);  // the download starts
    Controller()->OnSpiritZoneExited(9);      // and the player is gone before it lands
    h->Pump([] { return false; }, 120);
    EXPECT_FALSE(Model());
    EXPECT_TRUE(h->log().Contains(
        "[AR] SpawnSpiritWorld: spirit 9 left its zone while loading, not shown"));
    // Entering again spawns it.
    Controller()->OnSpiritZoneEntered(zone);
    EXPECT_TRUE(h->Pump([&] { return Model() != nullptr; }, 300));
}

// The backend is down when the scene opens: the catalogue fails, the player is told, and once the
// backend is back the zone entry asks for the catalogue again, so София appears.
TEST_F(Walk, AFailedCatalogueIsAskedAgainWhenTheBackendReturns) {
    h->client()->baseUrl = "http://127.0.0.1:1/api";  // nothing listens there
    Vyr::Scenes::BuildARScene();
    StandAt(kZoneNorth + 10, kZoneEast);
    h->Step(1);
    StandAt(kZoneNorth + 10, kZoneEast);
    ASSERT_TRUE(h->Pump([&] { return h->log().Contains("[SpiritManager] Failed"); }, 900));
    auto* toast = Vyr::UI::NotificationManager::Instance.get();
    ASSERT_TRUE(toast && toast->isShowing);
    EXPECT_EQ(toast->notificationText->text(),
              "Не удалось загрузить духов. Нет соединения с сервером");

    h->client()->baseUrl = server.BaseUrl();
    ASSERT_TRUE(h->Pump([&] { return Model() != nullptr; }, 2400))
        << ::testing::PrintToString(h->log().Lines());
    EXPECT_TRUE(h->log().Contains("[AR] Entered spirit zone: 9"));
    EXPECT_TRUE(h->log().Contains("[SpiritManager] Fetched"));
    EXPECT_FALSE(h->log().Contains("no model for spirit 9, skip"));
}

TEST_F(Walk, AnItemInReachStandsOnTheGroundAndOpensItsPickup) {
    Vyr::Scenes::BuildARScene();
    engine::InputDevices::Simulated()->pitch = 25;  // looking down at the pavement
    StandAt(120, -80);                              // the seeded feather, 60 m wide
    h->Step(1);
    StandAt(120, -80);
    auto spawner = [] { return Vyr::AR::ItemSpawner::Instance.get(); };
    ASSERT_TRUE(h->Pump([&] { return spawner() && !spawner()->spawned.empty(); }, 600))
        << ::testing::PrintToString(h->log().Lines());
    EXPECT_TRUE(h->log().Contains("[AR] ItemSpawner ready"));
    EXPECT_TRUE(h->log().Contains("[ItemSpawner] Detected item in range: Рядом предмет: Перо"));
    GameObject* item = spawner()->spawned.begin()->second.get();
    EXPECT_EQ(item->name().rfind("Item_feather_", 0), 0u) << item->name();
    Bounds b = Vyr::AR::ComputeMeshBounds(item);
    EXPECT_NEAR(b.size().y, 0.5f, 0.01f);
    EXPECT_NEAR(b.min().y, 0, 0.01f);
    EXPECT_TRUE(item->GetComponent<Vyr::AR::ItemWorldMarker>());
    EXPECT_TRUE(
        std::filesystem::exists(h->dataPath() / "models" / "items" / "item_feather.bundle"));
    // The item stands in view (2 m ahead when the point is right under the player); a tap
    // on it opens the pickup popup.
    Camera* cam = Camera::main();
    // The collider that the spawner added sits at the model's root, on the ground.
    const Vector3 at =
        cam->WorldToScreenPoint(item->transform()->position() + Vector3{0, 0.05f, 0});
    ASSERT_GT(at.z, 0);
    auto hit = Physics::Raycast(cam->ScreenPointToRay(at), 30);
    ASSERT_TRUE(hit) << at.x << " " << at.y;
    EXPECT_TRUE(hit->collider->GetComponentInParent<Vyr::AR::ItemWorldMarker>(true))
        << hit->collider->name();
    h->TapAt({at.x, at.y});
    ASSERT_TRUE(Vyr::UI::ItemPickupUI::Instance);
    EXPECT_TRUE(Vyr::UI::ItemPickupUI::Instance->IsOpen());
}

TEST_F(Walk, AnItemPickedWhileItsModelLoadsNeverAppears) {
    Vyr::Scenes::BuildARScene();
    StandAt(120, -80);
    h->Step(1);
    StandAt(120, -80);
    auto spawner = [] { return Vyr::AR::ItemSpawner::Instance.get(); };
    ASSERT_TRUE(h->Pump([&] { return spawner() && !spawner()->pendingSpawns.empty(); }, 600));
    const std::int64_t id = *spawner()->pendingSpawns.begin();
    spawner()->OnPicked(id);
    // Until the model's answer lands: a check that starts after the pick and still lists the
    // spawn shows it again, which is the next test's case.
    h->Pump([&] { return spawner()->pendingSpawns.empty(); }, 150);
    EXPECT_FALSE(spawner()->spawned.count(id));
    EXPECT_TRUE(spawner()->pendingSpawns.empty());
}

}  // namespace
