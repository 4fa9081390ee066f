/*
 * Runs the AR scene's parts on simulated time, location and network and checks what they leave
 * behind. Tests write a fix or a device pose straight into the simulated source, advance the
 * Harness by frames or seconds, then read component state, the harness log and the recorded
 * requests. PartsFixture supplies the location and the fake backend, and ControllerFixture adds a
 * main camera and the scene controller on top. Several switches are statics that outlive a test,
 * such as ForceSimulate, AuthToken and ModelDownloads::Override, so whoever sets one has to reset
 * it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/ar/ar_session.h"
#include "engine/ar/xr_input.h"
#include "engine/audio/audio_source.h"
#include "engine/net/fake_transport.h"
#include "engine/runtime/application.h"
#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"
#include "engine/testing/net_harness.h"
#include "engine/world/camera.h"
#include "engine/world/particles.h"
#include "game/ar/ar_camera_pose_driver.h"
#include "game/ar/ar_scene_controller.h"
#include "game/ar/item_spawner.h"
#include "game/ar/model_loaders.h"
#include "game/ar/outcome_effects.h"
#include "game/ar/spirit_effects.h"
#include "game/ar/zone_detector.h"
#include "game/core/geo_utils.h"
#include "game/core/http_client.h"
#include "game/core/json_utils.h"
#include "game/core/location_manager.h"
#include "game/items/camera_scene_link.h"
#include "game/spirits/spirit_manager.h"

namespace {

using namespace engine;
using namespace Vyr::AR;
using Vyr::Core::LocationManager;
using Vyr::Core::ZoneInfo;

// Zero point for every offset in metres: At and ZoneJson both measure from here, so At(300, 0)
// stands exactly on the centre of ZoneJson(4, 300, 0, 50).
constexpr double kLat = 56.01, kLng = 92.87;

struct PartsFixture : ::testing::Test {
    engine::testing::Harness h;
    // Built from h, so it has to stay declared below it: members are initialised in declaration
    // order.
    net::FakeTransport& net = engine::testing::UseFakeTransport(h);
    LocationManager* loc = nullptr;
    Vyr::Core::HttpClient* client = nullptr;

    // ForceSimulate goes on before the LocationManager is created, so the component never exists
    // here without it. A derived fixture that overrides this has to call it first, because loc and
    // client are null until it has run.
    void SetUp() override {
        LocationManager::ForceSimulate = true;
        loc = GameObject::Create("LocationManager")->AddComponent<LocationManager>();
        client = GameObject::Create("Backend")->AddComponent<Vyr::Core::HttpClient>();
        client->baseUrl = "http://backend.test/api";
        Vyr::Core::HttpClient::AuthToken = "token";
    }
    // Both values are statics and would otherwise carry over into the next test in the same
    // process.
    void TearDown() override {
        LocationManager::ForceSimulate = false;
        Vyr::Core::HttpClient::AuthToken.clear();
    }
    // Takes north first, while FromOffsetMeters takes east first, so the two are swapped in the
    // call. It only writes the fields: a test has to step the harness before a component can react
    // to the new fix.
    void At(double north, double east, float accuracy = 5) {
        double lat = 0, lng = 0;
        Vyr::Core::GeoUtils::FromOffsetMeters(east, north, kLat, kLng, lat, lng);
        loc->Latitude = lat;
        loc->Longitude = lng;
        loc->Accuracy = accuracy;
    }
    // Builds one map record whose id and spiritId are the same number, so an exit event, which
    // carries only an id, can be compared with an entry event. std::to_string writes six decimals
    // of a degree, which is about 0.1 m of latitude and negligible beside radii of 40 to 50 m. The
    // state is inserted without escaping, so it must be plain text.
    static std::string ZoneJson(int spirit, double north, double east, int radius,
                                const char* state = "FREE") {
        double lat = 0, lng = 0;
        Vyr::Core::GeoUtils::FromOffsetMeters(east, north, kLat, kLng, lat, lng);
        return "{\"id\":" + std::to_string(spirit) + ",\"spiritId\":" + std::to_string(spirit) +
               ",\"latitude\":" + std::to_string(lat) + ",\"longitude\":" + std::to_string(lng) +
               ",\"radius\":" + std::to_string(radius) + ",\"spiritState\":\"" + state +
               "\",\"placementMode\":\"PLAYER\"}";
    }
};

// Entries and exits go into one list, so the order between the two kinds can be checked as well as
// their number.
TEST_F(PartsFixture, ZoneDetectorFiltersJumpsAndRaisesEntriesAndExits) {
    auto* d = GameObject::Create("ZoneDetector")->AddComponent<ZoneDetector>();
    d->gpsGraceSeconds = 2;
    std::vector<std::string> events;
    d->AddZoneEntered(
        [&](const ZoneInfo& z) { events.push_back("in " + std::to_string(z.SpiritId)); });
    d->AddZoneExited([&](std::int64_t id) { events.push_back("out " + std::to_string(id)); });
    // The centres are 300 m apart and each radius is 50 m, which leaves a gap of 200 m: no
    // position lies in both zones.
    d->SetZones({ZoneInfo::FromJson(*Vyr::Core::JsonUtils::ParseObject(ZoneJson(3, 0, 0, 50))),
                 ZoneInfo::FromJson(*Vyr::Core::JsonUtils::ParseObject(ZoneJson(4, 300, 0, 50)))});
    At(0, 0);
    h.StepSeconds(1.1);
    double lat, lng;
    EXPECT_FALSE(d->TryGetStablePosition(lat, lng));  // in the grace
    h.StepSeconds(3);
    EXPECT_TRUE(d->TryGetStablePosition(lat, lng));
    // About four seconds inside zone 3 give a single entry: it is raised on crossing the border
    // and not on each reading.
    EXPECT_EQ(events, std::vector<std::string>{"in 3"});
    // A 300 m step waits for a second reading; then spirit 3 leaves and 4 enters, entries first.
    At(300, 0);
    // Each step of 1.05 s brings one new reading. The first far one counts as 1 of 2 and changes
    // nothing, so the list still has one event; the second confirms the move.
    h.StepSeconds(1.05);
    EXPECT_TRUE(h.log().Contains("awaiting confirmation (1/2)"));
    EXPECT_EQ(events.size(), 1u);
    h.StepSeconds(1.05);
    EXPECT_EQ(events, (std::vector<std::string>{"in 3", "in 4", "out 3"}));
    // A caught spirit exits and never comes back.
    d->MarkCaught(4);
    // The position has not moved from the centre of zone 4, so this exit comes from the catch and
    // not from leaving the circle.
    h.StepSeconds(1.05);
    EXPECT_EQ(events.back(), "out 4");
    h.StepSeconds(3);
    // The one entry counted is the one from before the catch; three more seconds inside the circle
    // add none.
    EXPECT_EQ(std::count(events.begin(), events.end(), "in 4"), 1);
}

TEST_F(PartsFixture, ZoneFetchSkipsUnreadableRecordsAndAFailureKeepsTheList) {
    auto* d = GameObject::Create("ZoneDetector")->AddComponent<ZoneDetector>();
    d->gpsGraceSeconds = 0;
    At(0, 0);
    // Four elements come back: a record at index 0, the bare number 7 at index 1, then spirits 5
    // and 6. Indexes count from zero, which is why the warning below names zone 1. The rule
    // matches by prefix because the query string changes with the position.
    net.OnPrefix("GET", "http://backend.test/api/map?",
                 net::FakeTransport::Reply(200, "[" + ZoneJson(3, 0, 0, 50) + ",7," +
                                                    ZoneJson(5, 10, 0, 40, "CAUGHT") + "," +
                                                    ZoneJson(6, 10, 0, 40, "caught") + "]"));
    h.StepSeconds(1.1);
    // RefreshZones is a routine that needs frames to advance, so it is started on the detector and
    // stepped until its handle stops. The limit keeps a fetch that never ends from hanging the
    // test.
    RoutineHandle r = d->StartRoutine(d->RefreshZones());
    h.StepUntil([&] { return !r.IsRunning(); }, 200);
    // This has to be an ASSERT: the next line reads index 1, which would be out of bounds on a
    // shorter list.
    ASSERT_EQ(d->GetZones().size(), 2u);  // the number skipped, CAUGHT left out, "caught" kept
    EXPECT_EQ(d->GetZones()[1].SpiritId, 6);
    EXPECT_TRUE(
        h.log().Contains(LogLevel::Warning, "[ZoneDetector] Map zone 1 is not a record, skipped"));
    // The radius goes out as a plain invariant number.
    ASSERT_TRUE(net.LastRequest());
    EXPECT_NE(net.LastRequest()->url.find("&radius=500"), std::string::npos)
        << net.LastRequest()->url;
    // A failed fetch keeps the zones the detector had.
    net.ClearRules();
    // The default answers only requests that no rule matches, so the map rule has to be cleared
    // first or the old list would simply be served again.
    net.SetDefault(net::FakeTransport::ConnectionFailure());
    RoutineHandle again = d->StartRoutine(d->RefreshZones());
    h.StepUntil([&] { return !again.IsRunning(); }, 200);
    EXPECT_EQ(d->GetZones().size(), 2u);
    EXPECT_TRUE(h.log().Contains(LogLevel::Error, "[ZoneDetector] Map fetch failed: "));
}

// The second argument of SafeName lists the punctuation that may stay: the dot in the bundle name
// survives with "-_." but is replaced when only "-_" is given.
TEST(ModelDownloadsTest, CacheNamesAndAddresses) {
    // An empty code still has to give a usable file name.
    EXPECT_EQ(ModelDownloads::SafeName("", "-_."), "0");
    EXPECT_EQ(ModelDownloads::SafeName("spirits_v12.bundle", "-_."), "spirits_v12.bundle");
    // Two codes that sanitise alike no longer share a file.
    EXPECT_NE(ModelDownloads::SafeName("a.b", "-_"), ModelDownloads::SafeName("a b", "-_"));
    // The six characters of "../../" each become an underscore and "etc" stays, so no path
    // separator is left. The check includes one more underscore after the name and leaves open
    // what follows it.
    EXPECT_NE(ModelDownloads::SafeName("../../etc", "-_").find("______etc_"), std::string::npos);
    const std::string longName(300, 'x');
    EXPECT_LE(ModelDownloads::SafeName(longName, "-_").size(), 96u);
    ModelDownloads::Override = "http://host.test:9000/downloads/";
    // The override already ends in /downloads/ and the path starts with it; the joined address
    // holds that part once.
    EXPECT_EQ(ModelDownloads::Resolve("/downloads/a.bundle"),
              "http://host.test:9000/downloads/a.bundle");
    // A complete https address passes through untouched, whatever the override says. The refusals
    // below return no value: other schemes, a host with a space in it, and "//evil.test/x", which
    // starts with a slash like a server path but names a host of its own.
    EXPECT_EQ(ModelDownloads::Resolve("https://cdn.test/x.bundle"), "https://cdn.test/x.bundle");
    EXPECT_FALSE(ModelDownloads::Resolve("file:///etc/passwd"));
    EXPECT_FALSE(ModelDownloads::Resolve("ftp://x/y"));
    EXPECT_FALSE(ModelDownloads::Resolve("//evil.test/x"));
    EXPECT_FALSE(ModelDownloads::Resolve("http://a b/"));
    ModelDownloads::Override.clear();
}

TEST_F(PartsFixture, LoadersEncodeCodesRefuseForeignSchemesAndCapDownloads) {
    ModelDownloads::Override = "http://backend.test/downloads/";
    auto* items = GameObject::Create("ItemModelLoader")->AddComponent<ItemModelLoader>();
    auto* spirits = GameObject::Create("SpiritModelLoader")->AddComponent<SpiritModelLoader>();
    // Every download fails with 404, so both callers get their answer without a real bundle and
    // only the requested addresses matter.
    net.SetDefault(net::FakeTransport::Reply(404));
    int answered = 0;
    // The slash and the space in the code have to reach the server as %2F and %20; a raw slash
    // would split the code into two path segments.
    items->GetItemPrefab("a/b c", [&](ModelTemplatePtr t) {
        EXPECT_FALSE(t);
        ++answered;
    });
    // The refused address does not end the request: the loader goes on to the default bundle,
    // which is the spirits_v12.bundle request checked below.
    spirits->GetSpiritPrefab(3, std::string("file:///etc/passwd"), std::nullopt, std::string("abc"),
                             [&](ModelTemplatePtr) { ++answered; });
    h.StepUntil([&] { return answered == 2; }, 100);
    EXPECT_TRUE(net.FindRequest("GET", "http://backend.test/downloads/item_a%2Fb%20c.bundle"));
    EXPECT_TRUE(net.FindRequest("GET", "http://backend.test/downloads/spirits_v12.bundle"));
    EXPECT_TRUE(h.log().Contains(
        "[SpiritLoader] Bundle address refused, using the default: file:///etc/passwd"));
    // Bundles are public: no token goes with them.
    for (const auto& r : net.Requests())
        for (const auto& [k, v] : r.request.headers) EXPECT_NE(k, "Authorization");
    // An oversized answer is not written to the cache.
    net.SetDefault(
        net::FakeTransport::Reply(200, std::string(ModelDownloads::kMaxBundleBytes + 1, 'x')));
    // The body is one byte over the limit, the smallest size that has to be refused. Without this
    // reset the counter would go from 2 to 3 and the wait for 1 would run to its limit.
    answered = 0;
    items->GetItemPrefab("coin", [&](ModelTemplatePtr) { ++answered; });
    h.StepUntil([&] { return answered == 1; }, 100);
    EXPECT_FALSE(std::filesystem::exists(items->cacheFolder() / "item_coin.bundle"));
    EXPECT_TRUE(h.log().Contains("[ItemLoader] Download failed: bundle larger than"));
    // A bundle that does not read is never kept (it would be read again at every start): it is
    // read first, downloaded once more, and dropped.
    const size_t before = net.Requests().size();
    // The text starts with the four-byte magic of binary glTF, so looking at the magic alone would
    // accept it; it fails only when the rest is read.
    net.SetDefault(net::FakeTransport::Reply(200, "glTF but nothing more"));
    answered = 0;
    items->GetItemPrefab("bell", [&](ModelTemplatePtr t) {
        EXPECT_FALSE(t);
        ++answered;
    });
    h.StepUntil([&] { return answered == 1; }, 100);
    // Exactly two requests: the first download and a single retry. More would mean that a broken
    // bundle on the server is fetched over and over.
    EXPECT_EQ(net.Requests().size(), before + 2);
    EXPECT_TRUE(h.log().Contains("[ItemLoader] Bundle invalid after re-download"));
    EXPECT_FALSE(h.log().Contains("[ItemLoader] Saved to cache"));
    EXPECT_FALSE(std::filesystem::exists(items->cacheFolder() / "item_bell.bundle"));
    ModelDownloads::Override.clear();
}

TEST_F(PartsFixture, GuideLoaderServesWaitingCallersInOrderFromOneDownload) {
    ModelDownloads::Override = "http://backend.test/downloads/";
    // The test serves a real bundle from the source tree, because the template has to load. A file
    // that cannot be opened gives an empty string here without an error, and the test then fails
    // further down.
    std::ifstream in(std::string(VYR_SOURCE_DIR) + "/server/downloads/marya_v7.bundle",
                     std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    net.On("GET", "http://backend.test/downloads/marya_v7.bundle",
           net::FakeTransport::Reply(200, bytes));
    // A stale old version is swept when the loader starts; version 6 stays.
    std::filesystem::create_directories(h.dataPath() / "models" / "marya");
    // The old files have to exist before the component is added: the sweep happens inside
    // AddComponent, and its result is checked below without a single step.
    std::ofstream(h.dataPath() / "models" / "marya" / "marya_v3.bundle") << "old";
    std::ofstream(h.dataPath() / "models" / "marya" / "marya_v6.bundle") << "old";
    auto* m = GameObject::Create("MaryaModelLoader")->AddComponent<MaryaModelLoader>();
    EXPECT_FALSE(std::filesystem::exists(h.dataPath() / "models" / "marya" / "marya_v3.bundle"));
    EXPECT_TRUE(std::filesystem::exists(h.dataPath() / "models" / "marya" / "marya_v6.bundle"));
    std::vector<int> order;
    std::vector<ModelTemplatePtr> got;
    // All three calls are made before any frame runs, so they wait on the same download. The index
    // is captured by value to give each callback its own number; the two vectors are shared by
    // reference.
    for (int i = 0; i < 3; ++i)
        m->GetOrLoad([&, i](ModelTemplatePtr t) {
            order.push_back(i);
            got.push_back(t);
        });
    h.StepUntil([&] { return order.size() == 3; }, 100);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    ASSERT_TRUE(got[0]);
    // The pointers are compared, not the contents: the callers share one template and none gets a
    // separate load.
    EXPECT_EQ(got[0], got[2]);
    int downloads = 0;
    for (const auto& r : net.Requests())
        downloads += r.request.url.find("marya_v7") != std::string::npos;
    EXPECT_EQ(downloads, 1);
    // Once the template is loaded the callback runs inside GetOrLoad itself. No step follows the
    // call, so a deferred answer would leave this false.
    bool now = false;
    m->GetOrLoad([&](ModelTemplatePtr t) { now = t != nullptr; });
    EXPECT_TRUE(now);
    EXPECT_TRUE(std::filesystem::exists(m->cachePath));
    ModelDownloads::Override.clear();
}

// Adds a main camera and the controller to the base fixture. Tests built on it begin without a
// location fix and give one through At when they need it.
struct ControllerFixture : PartsFixture {
    ARSceneController* c = nullptr;
    void SetUp() override {
        PartsFixture::SetUp();
        loc->deviceSimLat = loc->deviceSimLng = 0;  // no fix until the test gives one
        // The camera is in place and marked as main before the controller is added, because
        // bring-up hangs the pose driver and the background on Camera::main().
        auto* cam = GameObject::Create("Main Camera")->AddComponent<Camera>();
        cam->isMainCamera = true;
        c = GameObject::Create("ARSceneController")->AddComponent<ARSceneController>();
    }
};

TEST_F(ControllerFixture, OriginLocksOnTheFirstFixAfterTheTimeOutAndCameraLatLngWaitsForIt) {
    // No fix for the whole wait.
    h.StepSeconds(21);
    EXPECT_FALSE(c->originInitialized);
    // The values start at 1 so that the zero read below shows that a refused call also overwrites
    // its outputs. Callers have to look at the returned bool and not at the old coordinates.
    double lat = 1, lng = 1;
    EXPECT_FALSE(c->TryGetCameraLatLng(lat, lng));  // not locked yet: no answer
    EXPECT_EQ(lat, 0);
    // A poor first fix after the time-out still locks the origin.
    At(0, 0, 40);
    // 40 m is the same accuracy that the next test finds too coarse during the wait. After the
    // time-out any position is better than none.
    h.Step(2);
    EXPECT_TRUE(c->originInitialized);
    EXPECT_NEAR(c->originLat, kLat, 1e-9);
    h.StepSeconds(1);  // the session tracks
    EXPECT_TRUE(c->TryGetCameraLatLng(lat, lng));
    // The tolerance is about 11 m of latitude, wide enough for an offset of the camera from the
    // origin; the origin itself is checked far more tightly above.
    EXPECT_NEAR(lat, kLat, 1e-4);
}

TEST_F(ControllerFixture, DuringTheWaitALaterMoreAccurateFixLocksTheOriginAtOnce) {
    h.Step();  // the simulated location starts without a fix
    At(0, 0, 40);
    h.StepSeconds(3);
    EXPECT_FALSE(c->originInitialized);  // too coarse to lock on
    // The lock comes about four seconds in, long before the 21 s that the time-out test waits
    // through.
    At(30, 0, 5);
    h.StepSeconds(1.1);
    ASSERT_TRUE(c->originInitialized);
    double lat = 0, lng = 0;
    Vyr::Core::GeoUtils::FromOffsetMeters(0, 30, kLat, kLng, lat, lng);
    // The origin is the better fix itself and no mean of the two: averaging would land 15 m south,
    // far outside this tolerance.
    EXPECT_NEAR(c->originLat, lat, 1e-9);  // where the better fix stood
}

// Covers the lookups by spirit id and then the search for a free place, which measures distance on
// the ground from x and z and leaves height out.
TEST_F(ControllerFixture, StylingLookupsAndSpacingPushesApart) {
    EXPECT_FLOAT_EQ(c->GetSpiritTargetHeight(6), 1.2f);
    EXPECT_FLOAT_EQ(c->GetSpiritTargetHeight(10), 1.6f);
    EXPECT_FLOAT_EQ(c->GetSpiritTargetHeight(5), 1.75f);
    EXPECT_FLOAT_EQ(c->GetSpiritOpacity(5), 1);
    EXPECT_EQ(c->GetSpiritColor(5), Color(0.6f, 0.85f, 1.0f, 1.0f));
    EXPECT_FLOAT_EQ(c->GetSpiritGlowIntensity(5), 1.2f);
    EXPECT_TRUE(c->ShouldUseModel(10));
    EXPECT_TRUE(c->ShouldUseModel(3));
    EXPECT_FALSE(c->ShouldUseModel(9));
    EXPECT_FALSE(c->ShouldUseModel(0));
    // A spirit stands at the origin: a new one meant for the same spot moves 1.4 m away from
    // it, and every candidate keeps at least 1.2 m from it.
    auto* other = GameObject::Create("SpiritWorld_3");
    // Put straight into the map, which is where FreeSpawnPosition looks for neighbours; the object
    // was created without a position and so stands at zero.
    c->spiritInstances[3] = other;
    Vector3 free = c->FreeSpawnPosition(5, {0.2f, 0, 0});
    EXPECT_GE(std::sqrt(free.x * free.x + free.z * free.z), 1.2f);
    // Without this exception a spirit that is placed again would be pushed away by its own model.
    EXPECT_EQ(c->FreeSpawnPosition(3, {0.2f, 0, 0}), Vector3(0.2f, 0, 0));  // its own id is ignored
    EXPECT_EQ(c->FreeSpawnPosition(5, {1.3f, 0, 0}), Vector3(1.3f, 0, 0));  // already free
}

TEST_F(ControllerFixture, BringUpMakesTheARStackWithOneAudioListener) {
    // This listener exists before bring-up, so the scene must still end with one in total, not one
    // here and another on the AR camera.
    GameObject::Create("Music")->AddComponent<AudioListener>();
    // A single frame is enough for the controller to build the whole stack; the checks below rely
    // on that.
    h.Step(1);
    ASSERT_TRUE(c->xrOrigin);
    ASSERT_TRUE(c->arSession);
    ASSERT_TRUE(c->arCameraManager);
    EXPECT_EQ(c->trackablesParent.get(), c->xrOrigin->trackablesParent());
    EXPECT_TRUE(Camera::main()->GetComponent<ARCameraPoseDriver>());
    EXPECT_TRUE(Camera::main()->GetComponent<ARCameraBackground>());
    EXPECT_EQ(FindObjectsByType<AudioListener>(true).size(), 1u);
    EXPECT_TRUE(c->arRaycastManager && c->arAnchorManager && c->arPlaneManager);
    EXPECT_TRUE(Vyr::AR::SpiritModelLoader::Instance && Vyr::AR::MaryaModelLoader::Instance);
    // The item screens find the scene's origin and, once there is a detector, its position.
    auto origin = Vyr::Core::CameraSceneLink::SceneOrigin();
    ASSERT_TRUE(origin);
    EXPECT_DOUBLE_EQ(origin->first, c->originLat);
    // No value means that there is no detector at all. Once one exists the link returns a value,
    // with ready false until the position is stable, so callers have two cases to tell apart.
    EXPECT_FALSE(Vyr::Core::CameraSceneLink::ZoneDetectorStablePosition());
    GameObject::Create("ZoneDetector")->AddComponent<ZoneDetector>();
    auto stable = Vyr::Core::CameraSceneLink::ZoneDetectorStablePosition();
    ASSERT_TRUE(stable);
    EXPECT_FALSE(stable->ready);
}

// At most one nearby check may be under way, whether a caller or the timer asks for it.
TEST_F(PartsFixture, ItemSpawnerChecksOneAtATimeAndSpacesMarkersApart) {
    // The transport holds its answers back, so the first check stays open while the others are
    // attempted.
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
    // The marker stands at zero and the wish is 0.3 m along x, which is too close. The point keeps
    // its direction and moves out to x = 1.2, with z still 0.
    Vector3 p = spawner->FreeItemPosition({0.3f, 0.9f, 0});
    EXPECT_NEAR(p.x, 1.2f, 1e-4f);
    EXPECT_NEAR(p.z, 0, 1e-4f);
    // At 0.9 m the point stays where it is, so the distance that counts as clear is shorter than
    // the 1.2 m a crowded point is moved to.
    EXPECT_EQ(spawner->FreeItemPosition({0.9f, 0.9f, 0}), Vector3(0.9f, 0.9f, 0));  // already clear
}

TEST_F(ControllerFixture, CatchOutcomePlaysTheBurstRemovesTheModelAndClosesTheZone) {
    auto* vfxGo = GameObject::Create("CaptureVFX");
    auto* ps = vfxGo->AddComponent<ParticleSystem>();
    // Clearing the system first makes the later count exactly the burst, and the long lifetime
    // keeps particles from expiring before they are counted.
    ps->Stop(true);
    ps->startLifetime = 5;
    auto* vfx = vfxGo->AddComponent<Vyr::Animations::GhostCaptureVFX>();
    // The effect starts switched off, so the catch has to activate it before it can emit.
    vfxGo->SetActive(false);
    auto* detector = GameObject::Create("ZoneDetector")->AddComponent<ZoneDetector>();
    h.Step(1);
    auto* model = GameObject::Create("SpiritWorld_3");
    c->spiritInstances[3] = model;
    // The checks follow without a step: the burst, the detector's caught list and the removal from
    // the map are all done when the call returns.
    c->OnSpiritCaught(3);
    EXPECT_TRUE(vfxGo->activeSelf());
    EXPECT_EQ(vfx->particles()->particleCount(), 40);
    EXPECT_TRUE(h.log().Contains("[AR] Spirit caught: 3"));
    EXPECT_TRUE(h.log().Contains("[GhostCaptureVFX] Burst emitted"));
    EXPECT_TRUE(detector->caughtSpiritIds.count(3));
    EXPECT_FALSE(c->spiritInstances.count(3));
    // Played again within its life, it hides 1.2 s after the second play.
    h.StepSeconds(1.0);
    // The first play would hide the object at 1.2 s. Played again at 1.0 s it has to last until
    // 2.2 s: at 2.0 s it is still shown, at 2.3 s it is gone. A first timer left running would
    // hide it too early.
    vfx->PlayBurst();
    h.StepSeconds(1.0);
    EXPECT_TRUE(vfxGo->activeSelf());
    h.StepSeconds(0.3);
    EXPECT_FALSE(vfxGo->activeSelf());
}

TEST_F(ControllerFixture, RenderSettingsAndTheHeightNudgeForPlayers) {
    GameObject::Create("ARRenderPipelineSettings")->AddComponent<ARRenderPipelineSettings>();
    h.Step(1);
    EXPECT_EQ(Application::targetFrameRate(), 30);
    EXPECT_TRUE(h.log().Contains("[ARRenderPipeline] FPS: 30, Shadows: 50m"));
    c->AdjustSpiritHeight(0.1f);
    EXPECT_TRUE(h.log().Contains("[AR] AdjustSpiritHeight: admin only"));
}

TEST_F(ControllerFixture, GuideChatFindsHerRecordByTrimmedName) {
    h.Step(1);
    // The test never creates a SpiritManager; it is there because the bring-up frame made one.
    auto* sm = Vyr::Core::SpiritManager::Instance.get();
    ASSERT_TRUE(sm);
    Vyr::Core::SpiritInfo marya;
    marya.Id = 10;
    // The stored name has spaces on both sides. It matches after trimming, but only as a whole:
    // the shorter "Мар" returns a record with id 0, which means not found.
    marya.Name = "  Марья ";
    marya.Type = "good";
    sm->allSpirits = {marya};
    EXPECT_EQ(c->FindSpiritByName("Марья").Id, 10);
    EXPECT_EQ(c->FindSpiritByName("Мар").Id, 0);
    // A routine runs up to its first wait as soon as it is started, so the error is already in the
    // log without a step.
    c->StartRoutine(c->OpenMaryaChatWithLoad());
    // No chat screen in this scene: the error line, and no fallback to id 10.
    EXPECT_TRUE(h.log().Contains(LogLevel::Error, "[AR] SpiritChatUI.Instance is null"));
    EXPECT_FALSE(h.log().Contains("[AR] Marya not found"));
}

TEST(EffectsTest, MaterialRepairReplacesOnlyWhatCannotBeDrawn) {
    engine::testing::Harness h;
    auto* go = GameObject::Create("Body");
    go->AddComponent<MeshFilter>()->sharedMesh = Mesh::Box({1, 1, 1});
    auto* r = go->AddComponent<MeshRenderer>();
    auto ok = std::make_shared<Material>(Shader::Find(Shader::kSpirit), "Fine");
    r->SetSharedMaterial(ok);
    MatResolution::Resolve(r);
    // The same pointer has to come back: a material that can be drawn is left alone and not
    // copied.
    EXPECT_EQ(r->sharedMaterial(), ok);
    EXPECT_TRUE(h.log().Contains("[MatResolve] OK renderer=Body shader=Vyr/Spirit supported=True"));
    // A shader from elsewhere that this device cannot draw: the unlit shader takes over,
    // keeping the base colour.
    auto foreign = std::make_shared<Material>(
        Shader::Unsupported("Legacy/Toon",
                            {{"_BaseColor", ShaderPropertyType::Color, {1, 1, 1, 1}}}),
        "Toon");
    // Differs from the shader's default of white, so the colour found later must have come from
    // this material and not from a default.
    foreign->SetColor("_BaseColor", {0.2f, 0.4f, 0.6f, 0.5f});
    r->SetSharedMaterial(foreign);
    MatResolution::Resolve(r);
    // The renderer gets a new material and the foreign one is not patched in place, so other
    // holders of it are unaffected.
    ASSERT_NE(r->sharedMaterial(), foreign);
    EXPECT_EQ(r->sharedMaterial()->shader()->name(), Shader::kPipelineUnlit);
    EXPECT_EQ(r->sharedMaterial()->GetColor("_BaseColor"), Color(0.2f, 0.4f, 0.6f, 0.5f));
    EXPECT_TRUE(h.log().Contains("[MatResolve] Fixed Toon (Legacy/Toon) -> Vyr/Unlit"));
}

TEST(AnimationsTest, CatchGrowsAndFriendPulsesThenBothHide) {
    engine::testing::Harness h;
    auto* catchAnim = GameObject::Create("Catch")->AddComponent<Vyr::Animations::CatchAnimation>();
    catchAnim->Play();  // no effect object: the timer still runs
    // Just past the 1.5 s run, so the animation has to have ended.
    h.StepSeconds(1.55);
    EXPECT_FALSE(catchAnim->playing());
    auto* grown = GameObject::Create("Capture");
    grown->SetActive(false);
    catchAnim->captureEffect = grown;
    catchAnim->Play();
    EXPECT_TRUE(grown->activeSelf());
    h.StepSeconds(0.75);  // half the run: half the size
    EXPECT_NEAR(grown->transform()->localScale().x, 0.5f, 0.05f);
    h.StepSeconds(0.8);
    EXPECT_FALSE(grown->activeSelf());
    // The scale goes back to one after hiding, so whatever shows the object next does not find it
    // at the size of the last frame.
    EXPECT_EQ(grown->transform()->localScale(), Vector3::one());
    auto* effect = GameObject::Create("Bond");
    auto* friendAnim =
        GameObject::Create("Friend")->AddComponent<Vyr::Animations::FriendAnimation>();
    friendAnim->bondEffect = effect;
    friendAnim->Play();
    h.StepSeconds(0.25);  // a quarter of the first pulse: at its largest
    EXPECT_GT(effect->transform()->localScale().x, 1.15f);
    // 2.05 s after the start the pulsing is over, and the object is hidden at its normal size
    // rather than at whatever size the pulse had reached.
    h.StepSeconds(1.8);
    EXPECT_FALSE(friendAnim->playing());
    EXPECT_FALSE(effect->activeSelf());
    EXPECT_EQ(effect->transform()->localScale(), Vector3::one());
}

// Runs one table of cases through the same checks. To add an effect, add a row with its log line,
// particle count, life in seconds and a function that starts it.
TEST(AnimationsTest, EachBurstEmitsItsCountAndHidesItsObjectAfterItsLife) {
    struct Case {
        const char* line;
        int particles;
        double life;
        void (*play)(GameObject*);
    };
    const Case cases[] = {
        {"[GhostCaptureVFX] Burst emitted", 40, 1.2,
         [](GameObject* go) { go->AddComponent<Vyr::Animations::GhostCaptureVFX>()->PlayBurst(); }},
        {"[GhostBondVFX] Bond emitted", 60, 2.0,
         [](GameObject* go) { go->AddComponent<Vyr::Animations::GhostBondVFX>()->PlayBond(); }},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh harness, so a log line or object from the case before cannot
        // satisfy this one.
        engine::testing::Harness h;
        auto* go = GameObject::Create("Burst");
        auto* ps = go->AddComponent<ParticleSystem>();
        ps->Stop(true);
        ps->startLifetime = 5;
        // The particle system has to be on the object by now, because the function adds the effect
        // and plays it in one go.
        c.play(go);
        EXPECT_EQ(ps->particleCount(), c.particles) << c.line;
        EXPECT_TRUE(h.log().Contains(c.line));
        // The hide time is pinned to 0.1 s either side: for a life of 1.2 s the object is shown at
        // 1.1 s and hidden at 1.3 s.
        h.StepSeconds(c.life - 0.1);
        EXPECT_TRUE(go->activeSelf()) << c.line;
        h.StepSeconds(0.2);
        EXPECT_FALSE(go->activeSelf()) << c.line;
    }
}

TEST(ChooserTest, RequestedFacingOutweighsOtherFeatures) {
    PreferCameraConfigurationChooser chooser;
    using F = Feature;
    // Descriptor 2 supports two of the requested features and has the highest rank, but faces the
    // wrong way. Descriptor 1 has the right facing and nothing else that was asked for.
    // Descriptors 3 and 4 both match facing and plane tracking, so rank 2 beats rank 1.
    std::vector<ConfigurationDescriptor> d = {
        {1, F::WorldFacingCamera | F::RotationOnly, 5},
        {2, F::UserFacingCamera | F::PlaneTracking | F::LightEstimation | F::PositionAndRotation,
         9},
        {3, F::WorldFacingCamera | F::PlaneTracking, 1},
        {4, F::WorldFacingCamera | F::PlaneTracking, 2},
    };
    auto c = chooser.ChooseConfiguration(
        d, F::WorldFacingCamera | F::PlaneTracking | F::LightEstimation);
    EXPECT_EQ(c.descriptor.identifier, 4u);  // facing + one feature; rank decides between 3 and 4
    // The result holds only features that were both requested and supported: light estimation is
    // missing because descriptor 4 lacks it.
    EXPECT_EQ(c.features, F::WorldFacingCamera | F::PlaneTracking);
    EXPECT_THROW(chooser.ChooseConfiguration({}, F::None), std::invalid_argument);
    try {
        chooser.ChooseConfiguration(d, F::RotationOnly | F::PositionAndRotation);
        // Reached only when nothing was thrown. FAIL records a failure and returns from the test;
        // it throws nothing that the handler below could catch.
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(
            std::string(e.what()).find("Zero or one tracking mode must be requested. Requested "
                                       "tracking modes => RotationOnly, PositionAndRotation"),
            std::string::npos);
    }
}

TEST(PoseDriverTest, SmoothsSmallStepsAndRebasesJumps) {
    engine::testing::Harness h;
    // Without a start-up delay the session can be tracking within the 30 frames below.
    GameObject::Create("AR Session")->AddComponent<ARSession>()->initializeSeconds = 0;
    auto* camGo = GameObject::Create("Main Camera");
    camGo->AddComponent<Camera>()->isMainCamera = true;
    auto* driver = camGo->AddComponent<ARCameraPoseDriver>();
    auto device = InputDevices::Simulated();
    device->SetPose({0, 1.45f, 0}, Quaternion::identity());
    h.Step(30);  // tracking starts, and the camera is rebased onto the first pose
    EXPECT_NEAR(driver->lastPos.y, 1.45f, 1e-4f);
    device->SetPose({0, 1.45f, 2.0f}, Quaternion::identity());
    // The move is exactly 2.0 m and still counts as a step, while 2.02 m further down counts as a
    // jump: the limit lies between the two.
    h.Step(1);
    EXPECT_FALSE(driver->rebasing);  // 2.0 m is smoothed
    // Lets the driver settle at z = 2 first, so the next distance is measured from there.
    h.Step(30);
    device->SetPose({0, 1.45f, 4.02f}, Quaternion::identity());  // 2.02 m from the last pose
    h.Step(1);
    EXPECT_TRUE(driver->rebasing);
    // Even with a required time of zero the pose is not stable while a rebase is running.
    EXPECT_FALSE(driver->IsStable(0));
    h.StepSeconds(0.3);  // both runs of a frame advance the rebase
    EXPECT_FALSE(driver->rebasing);
    EXPECT_NEAR(camGo->transform()->localPosition().z, 4.02f, 0.01f);
    // Lost tracking freezes the position and follows the rotation only.
    FindFirstObjectByType<ARSession>()->LoseTracking(NotTrackingReason::ExcessiveMotion);
    // Both parts of the pose change: z would move by almost 5 m and must be ignored, while the
    // quarter turn has to arrive and swing forward from +z to +x.
    device->SetPose({0, 1.45f, 9}, Quaternion::Euler(0, 90, 0));
    h.StepSeconds(1);
    EXPECT_NEAR(camGo->transform()->localPosition().z, 4.02f, 0.01f);
    EXPECT_NEAR(camGo->transform()->forward().x, 1, 0.01f);
    EXPECT_EQ(driver->trackingStableTime, 0);
}

TEST(EffectsTest, GrowInShrinkAwayAndDissolveOffScreen) {
    engine::testing::Harness h;
    RegisterSpiritComponents();
    auto* cam = GameObject::Create("Main Camera")->AddComponent<Camera>();
    cam->isMainCamera = true;
    auto* model = GameObject::Create("Spirit");
    model->transform()->SetPosition({0, 0, 3});
    // The renderer sits on a child, while the effects are added to the parent, so they have to
    // reach down the hierarchy to find what they fade.
    auto* body = GameObject::Create("Model", model);
    body->AddComponent<MeshFilter>()->sharedMesh = Mesh::Box({1, 1, 1});
    body->AddComponent<MeshRenderer>()->SetSharedMaterial(
        std::make_shared<Material>(Shader::Find(Shader::kSpirit)));
    auto* grow = model->AddComponent<GhostMaterialize>();
    h.Step(1);
    EXPECT_LT(model->transform()->localScale().x, 0.3f);  // one frame into the 0.45 s grow-in
    // Together with the first frame this is past 0.45 s, so the scale has to have arrived at
    // exactly one.
    h.StepSeconds(0.5);
    EXPECT_NEAR(model->transform()->localScale().x, 1, 1e-4f);
    auto* amb = model->AddComponent<SpiritAmbientDirector>();
    // The model is 3 m straight ahead of a camera that has not been turned, so it stays in view
    // and nothing dissolves in the next second.
    amb->Init(9, false, 45);
    h.StepSeconds(1);
    EXPECT_NEAR(amb->dissolve(), 0, 1e-4f);
    // Out of view for 0.4 s: still there; after 0.45 s it dissolves within about 0.42 s.
    cam->transform()->SetRotation(Quaternion::Euler(0, 180, 0));
    h.StepSeconds(0.4);
    EXPECT_NEAR(amb->dissolve(), 0, 1e-4f);
    // 0.95 s after the turn, more than the 0.45 s of delay and 0.42 s of dissolving together,
    // which make 0.87 s.
    h.StepSeconds(0.55);
    EXPECT_NEAR(amb->dissolve(), 1, 1e-4f);
    // The despawn destroys the object, so its end is watched through a Ref, which turns false
    // then; the raw model pointer must not be used after that.
    Ref<GameObject> alive(model);
    grow->PlayDespawn(nullptr);
    // Still there 0.2 s into the despawn and gone by 0.4 s: the object has time to shrink before
    // it is destroyed.
    h.StepSeconds(0.2);
    EXPECT_TRUE(alive);
    h.StepSeconds(0.2);
    EXPECT_FALSE(alive);
}

}  // namespace
