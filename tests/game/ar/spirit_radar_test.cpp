/*
 * Checks the compass ribbon that leads the player to a spirit or item: which target it picks,
 * where its marker or edge arrow stands, and the distance and signal texts. A test sets the zones,
 * items or models and the compass heading, steps the harness so that the radar reads them, and
 * then looks at the UI objects by path. Targets are given as metre offsets from one fixed
 * position, so the expected bearings and distances are round numbers. Bearing, label and angle
 * helpers are checked on their own, without a scene.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/input/input.h"
#include "engine/runtime/format.h"
#include "engine/runtime/game_object.h"
#include "engine/ui/factory.h"
#include "engine/ui/text.h"
#include "engine/world/camera.h"
#include "game/ar/ar_scene_controller.h"
#include "game/ar/spirit_radar.h"
#include "game/ar/zone_detector.h"
#include "game/core/geo_utils.h"
#include "game/core/location_manager.h"
#include "game/core/ui_builders.h"
#include "game/items/item_manager.h"
#include "tests/support/backend.h"

namespace {

using namespace engine;
using Vyr::Core::LocationManager;
using Vyr::UI::SpiritRadar;

constexpr double kLat = 56.0100, kLng = 92.8700;
constexpr const char* kRoot = "RadarLayer/SpiritCompassRoot";

// A camera, an overlay layer and the radar, over a real backend harness; the player stands at
// the city centre and looks where the compass says.
struct Radar : ::testing::Test {
    // Declared before the harness, which is built from its address, so the server is also
    // destroyed after it.
    vyr::testsupport::DevServer server;
    std::unique_ptr<vyr::testsupport::BackendHarness> h;
    Vyr::AR::ZoneDetector* detector = nullptr;
    SpiritRadar* radar = nullptr;

    void SetUp() override {
        h = std::make_unique<vyr::testsupport::BackendHarness>(server.BaseUrl());
        // A static switch, set before the LocationManager exists and put back in TearDown so that
        // it does not leak into other tests.
        LocationManager::ForceSimulate = true;
        GameObject::Create("Main Camera")->AddComponent<Camera>()->isMainCamera = true;
        auto* loc = GameObject::Create("LocationManager")->AddComponent<LocationManager>();
        // The simulated and the current position are both set, so they agree from the first frame.
        loc->deviceSimLat = loc->Latitude = kLat;
        loc->deviceSimLng = loc->Longitude = kLng;
        Vyr::UI::CreateOverlayLayer("RadarLayer", 100);
        detector = GameObject::Create("ZoneDetector")->AddComponent<Vyr::AR::ZoneDetector>();
        radar = SpiritRadar::EnsureInstance();
        h->Step(2);
        ASSERT_TRUE(radar->created);
    }
    void TearDown() override {
        h.reset();
        LocationManager::ForceSimulate = false;
    }
    // Takes north before east, while FromOffsetMeters takes east first; the swap in the call is
    // intended. Spirit id 9 is the key under which a placed model is looked up.
    static Vyr::Core::ZoneInfo Zone(double north, double east, std::string name) {
        Vyr::Core::ZoneInfo z;
        z.Id = 1;
        z.SpiritId = 9;
        z.SpiritName = std::move(name);
        Vyr::Core::GeoUtils::FromOffsetMeters(east, north, kLat, kLng, z.Latitude, z.Longitude);
        return z;
    }
    // A negative headingSmooth means that no heading has been taken yet, so the next frame adopts
    // the compass value instead of easing towards it.
    void Look(float heading) {
        Input::Current()->SetCompassHeading(heading);
        radar->headingSmooth = -1;  // taken at once
        h->Step(2);
    }
    // A missing object counts as hidden, and so does an active one under an inactive parent.
    bool Shown(const std::string& child) const {
        GameObject* go = h->Find(std::string(kRoot) + "/" + child);
        return go && go->activeInHierarchy();
    }
    // The placeholder makes a wrong path fail with a readable text instead of a null access.
    std::string Text(const std::string& child) const {
        auto* t = h->Find<ui::Text>(std::string(kRoot) + "/" + child);
        return t ? t->text() : "<missing>";
    }
    // Measured from the ribbon's centre: positive is to the right of the view, 0 straight ahead.
    float MarkerX() const {
        return ui::RectOf(h->Find(std::string(kRoot) + "/Ribbon/SpiritMarker"))
            ->anchoredPosition()
            .x;
    }
};

TEST_F(Radar, MarkerEdgeArrowsAndSignalOverHeadingsAndDistances) {
    struct Row {
        float heading;
        double distance;  // the target straight north
        bool marker;
        float markerX;
        std::string left, right, dist, signal;
        Color colour;
    };
    const Color green{0.35f, 0.95f, 0.5f, 0.95f}, yellow{0.95f, 0.85f, 0.3f, 0.95f},
        red{1, 0.5f, 0.4f, 0.95f};
    // The marker stands at 7 units per degree between view and target: at heading 330, north is 30
    // degrees right, so 210. At 306 it is 54 degrees, 378, and still shown; at 300 the 60 degrees
    // no longer fit and an arrow takes over. The signal falls evenly to zero at 300 m: 100 m gives
    // 1 - 100/300 = 67 %, 250 m gives 17 %, and 400 m stays at 0 instead of going negative.
    const std::vector<Row> rows = {
        {330, 100, true, 210, "", "", "~100 м", "Сигнал: 67 %", green},
        {306, 100, true, 378, "", "", "~100 м", "Сигнал: 67 %", green},
        {300, 150, false, 0, "", "~150 м ►", "~150 м", "Сигнал: 50 %", yellow},
        {180, 150, false, 0, "", "~150 м ►", "~150 м", "Сигнал: 50 %", yellow},
        {30, 250, true, -210, "", "", "~250 м", "Сигнал: 17 %", red},
        {90, 400, false, 0, "◄ ~400 м", "", "~400 м", "Сигнал: 0 %", red},
        {0, 20, true, 0, "", "", "~20 м", "Сигнал: 93 %", green},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(Format("heading {0}, {1} m", r.heading, r.distance));
        detector->SetZones({Zone(r.distance, 0, "София")});
        Look(r.heading);
        // The ribbon turns with the view: north sits 7 units per degree left of the heading.
        EXPECT_FLOAT_EQ(
            ui::RectOf(h->Find(std::string(kRoot) + "/Ribbon/RibbonContent"))->anchoredPosition().x,
            -7 * r.heading);
        EXPECT_EQ(Shown("Ribbon/SpiritMarker"), r.marker);
        // A hidden marker's position means nothing, so it is compared only when shown.
        if (r.marker) {
            EXPECT_NEAR(MarkerX(), r.markerX, 0.01f);
        }
        EXPECT_EQ(Shown("EdgeLeft"), !r.left.empty());
        EXPECT_EQ(Shown("EdgeRight"), !r.right.empty());
        if (!r.left.empty()) {
            EXPECT_EQ(Text("EdgeLeft"), r.left);
        }
        if (!r.right.empty()) {
            EXPECT_EQ(Text("EdgeRight"), r.right);
        }
        EXPECT_EQ(Text("Distance"), r.dist);
        EXPECT_EQ(Text("Name"), "София");
        EXPECT_EQ(Text("Signal"), r.signal);
        EXPECT_EQ(h->Find<ui::Text>(std::string(kRoot) + "/Signal")->color(), r.colour);
    }
    // Halves round to the even metre.
    radar->UpdateRadarUI(true, 12.5, "x", 0);
    EXPECT_EQ(Text("Distance"), "~12 м");
    radar->UpdateRadarUI(true, 13.5, "x", 0);
    EXPECT_EQ(Text("Distance"), "~14 м");
}

TEST_F(Radar, TheTargetIsTheNearerOfZoneAndItemAndNothingWithoutAFix) {
    auto* items = Vyr::Core::ItemManager::EnsureInstance();
    Vyr::Core::ItemManager::SpawnInfo item;
    Vyr::Core::GeoUtils::FromOffsetMeters(0, 40, kLat, kLng, item.Latitude, item.Longitude);
    items->NearbySpawns = {item};
    // An item and a zone 40 m away: the zone (the item must be strictly nearer).
    detector->SetZones({Zone(40, 0, "")});
    Look(0);
    // The zone was given an empty name, so the general word for a spirit stands in.
    EXPECT_EQ(Text("Name"), "Дух");
    EXPECT_EQ(Text("Distance"), "~40 м");
    // With the zone moved out to 60 m, the item at 40 m is strictly nearer and wins.
    detector->SetZones({Zone(60, 0, "")});
    h->Step();
    EXPECT_EQ(Text("Name"), "Предмет");
    // Within a degree of the zero meridian counts as no position: only the ribbon turns.
    LocationManager::Instance->Longitude = 0.5;
    h->Step();
    EXPECT_FALSE(Shown("Name"));
    EXPECT_FALSE(Shown("Ribbon/SpiritMarker"));
    EXPECT_FALSE(Shown("Distance"));
    // The chip behind the distance stays although its text is hidden.
    EXPECT_TRUE(Shown("DistanceChip"));
}

TEST_F(Radar, ASpiritPlacedAtThePlayerIsFoundAtHerOwnModel) {
    auto* controller = GameObject::Create("Controller")->AddComponent<Vyr::AR::ARSceneController>();
    // Must come before the first step, or the controller would start its own scene.
    controller->SetEnabled(false);  // no bring-up: only its placed models
    GameObject* hers = GameObject::Create("SpiritWorld_9");
    // 30 m east and 40 m north of the camera: 50 m away, at atan(30/40) = 36.87 degrees.
    hers->transform()->SetPosition({30, 0, 40});
    GameObject* other = GameObject::Create("SpiritWorld_4");
    other->transform()->SetPosition({0, 0, 5});  // nearer to the camera, another spirit's
    controller->spiritInstances[9] = hers;
    controller->spiritInstances[4] = other;
    Vyr::Core::ZoneInfo zone = Zone(-200, 0, "София");  // her zone lies south
    // This mode makes the radar look for the model instead of the zone; the zone lies the opposite
    // way, so a mix-up would show in both distance and marker.
    zone.PlacementMode = "PLAYER";
    detector->SetZones({zone});
    Look(0);
    EXPECT_EQ(Text("Distance"), "~50 м");
    EXPECT_TRUE(Shown("Ribbon/SpiritMarker"));
    EXPECT_NEAR(MarkerX(), 7 * 36.87f, 0.05f);
    // Without her model, the zone's own bearing and distance.
    controller->spiritInstances.erase(9);
    h->Step();
    EXPECT_EQ(Text("Distance"), "~200 м");
    // South is exactly 180 degrees from the view, and a half turn counts as positive, so the arrow
    // is on the right.
    EXPECT_TRUE(Shown("EdgeRight"));
}

TEST(RadarMath, LabelsBearingsAndSmoothing) {
    EXPECT_EQ(SpiritRadar::CompassLabel(-180), "S");
    EXPECT_EQ(SpiritRadar::CompassLabel(315), "NW");
    // The same direction as 315: angles are brought into one turn before the label is chosen.
    EXPECT_EQ(SpiritRadar::CompassLabel(-45), "NW");
    // Between the eight named directions there is no label.
    EXPECT_EQ(SpiritRadar::CompassLabel(30), "");
    EXPECT_NEAR(SpiritRadar::BearingTo(56, 92, 56.001, 92), 0, 1e-3);
    EXPECT_NEAR(SpiritRadar::BearingTo(56, 92, 56, 92.001), 90, 0.01);
    EXPECT_NEAR(SpiritRadar::BearingTo(56, 92, 55.999, 92), 180, 1e-3);
    // The shorter way round, from the first angle to the second: 350 to 10 crosses north and gives
    // +20, not -340.
    EXPECT_FLOAT_EQ(SpiritRadar::SignedDelta(350, 10), 20);
    EXPECT_FLOAT_EQ(SpiritRadar::SignedDelta(10, 350), -20);
    EXPECT_FLOAT_EQ(SpiritRadar::SignedDelta(0, 180), 180);
}

TEST_F(Radar, TheRibbonAndItsCompassLettersStandInsideTheScreen) {
    Look(0);
    // Reference pixels, origin top-left: nothing of the ribbon above the screen's top edge.
    const engine::Rect ribbon = h->ReferenceRect(std::string(kRoot) + "/Ribbon");
    EXPECT_GE(ribbon.y, 0);
    const engine::Rect north =
        h->ReferenceRect(std::string(kRoot) + "/Ribbon/RibbonContent/Label0_0");
    // y grows downwards, so the letter must start at or below the ribbon's top and end at or above
    // its bottom.
    EXPECT_GE(north.y, ribbon.y);
    EXPECT_LE(north.y + north.height, ribbon.y + ribbon.height);
}

TEST_F(Radar, HeadingFollowsSmoothlyAfterTheFirst) {
    detector->SetZones({Zone(100, 0, "София")});
    Look(0);
    EXPECT_FLOAT_EQ(radar->headingSmooth, 0);
    // Set directly and not through Look, which would reset headingSmooth and skip the easing under
    // test.
    Input::Current()->SetCompassHeading(90);
    h->Step(1, 1.0 / 30);
    // 9 x frame time of the gap closes each frame.
    EXPECT_NEAR(radar->headingSmooth, 90 * 0.3f, 0.01f);
    h->Step(1, 0.2);  // a frame of 1/9 s or more closes it at once
    // 9 x 0.2 = 1.8 is capped at 1; without the cap the heading would overshoot to 27 + 1.8 x 63 =
    // 140.4.
    EXPECT_NEAR(radar->headingSmooth, 90, 0.01f);
}

}  // namespace
