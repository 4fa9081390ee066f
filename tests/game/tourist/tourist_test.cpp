/*
 * Tests the route list, the tracker, the request service and the offline cache on scripted replies
 * and simulated time. Scene tests register replies by method and URL, build the scene, step frames
 * so that answers are delivered, and then read the labels or the requests the fake transport
 * recorded. A reply is fixed when its request leaves, so it must be registered before that. The
 * tracker checks the position every five seconds, which is why the tests step a little over five.
 * The remaining tests call components and static helpers directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/net/fake_transport.h"
#include "engine/runtime/game_object.h"
#include "engine/testing/net_harness.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "game/core/http_client.h"
#include "game/core/location_manager.h"
#include "game/tourist/offline_cache.h"
#include "game/tourist/route_manager.h"
#include "game/tourist/tourist_manager.h"
#include "game/tourist/tourist_route_ui.h"
#include "scenes/scenes.h"
#include "tests/game/tourist/tourist_fixture.h"
#include "tests/support/backend.h"

namespace Vyr::Tourist::testing {
namespace {

namespace fs = std::filesystem;
using Core::TouristManager;
using engine::net::FakeTransport;

// Used both as the client's base URL and for the scripted replies; if the two differed, no reply
// would match a request.
constexpr std::string_view kBase = "https://vyr.test/api";

std::string Url(std::string_view path) {
    return std::string(kBase) + std::string(path);
}

// Two points: the city centre, where the device stands, and one 500 m north.
std::string TwoPoints() {
    // The step of 0.0045 degrees of latitude, at about 111.2 km a degree, is far outside the 30 m
    // arrival radius, so standing at the first point never counts the second.
    return R"([{"lat":56.01,"lng":92.87,"name":"Площадь"},{"lat":56.0145,"lng":92.87,"name":"Мост"}])";
}

// The ids run from 1 to count. The points go in as a string that itself holds JSON: dump adds the
// quotes and escapes the inner ones, and the client has to parse that text a second time. A count
// of 0 gives an empty array.
std::string RoutesAnswer(int count, std::string locations = TwoPoints()) {
    std::string out = "[";
    for (int i = 1; i <= count; ++i) {
        if (i > 1) out += ",";
        out += R"({"id":)" + std::to_string(i) + R"(,"name":"Маршрут )" + std::to_string(i) +
               R"(","description":"","durationMinutes":20,"language":"ru","locations":)" +
               nlohmann::json(locations).dump() + "}";
    }
    return out + "]";
}

// The tourist scene on the fake transport, with a token already held.
class TouristFake : public ::testing::Test {
protected:
    // The token is set in the body, after the fresh member has cleared it. Holding one keeps guest
    // sign-in out of the recorded requests. The base URL must be in place before the scene sends
    // its first request.
    TouristFake() {
        Core::HttpClient::AuthToken = "token";
        Core::LocationManager::ForceSimulate = true;
        client = engine::GameObject::Create("Backend")->AddComponent<Core::HttpClient>();
        client->baseUrl = std::string(kBase);
    }
    // The scene asks for the routes on entry, so a test that needs a list registers its reply
    // before calling this. The three frames let the request go out and the answer be shown.
    void Enter() {
        Scenes::BuildTouristScene();
        h.Step(3);
    }
    // Compares only the start of the URL, so requests with a query or a longer path count too.
    // Bodies below wants the whole URL to match.
    int Count(std::string_view method, std::string_view prefix) const {
        int n = 0;
        for (const auto& r : net.Requests())
            if (r.request.method == method && r.request.url.rfind(Url(prefix), 0) == 0) ++n;
        return n;
    }
    std::vector<std::string> Bodies(std::string_view method, std::string_view path) const {
        std::vector<std::string> out;
        for (const auto& r : net.Requests())
            if (r.request.method == method && r.request.url == Url(path))
                out.push_back(r.request.body);
        return out;
    }
    RouteManager* Tracker() { return engine::FindFirstObjectByType<RouteManager>(); }
    std::string Location() { return TextAt(h, Path(kProgress, "LocationText")); }

    FreshProcess fresh;
    engine::testing::Harness h;
    // Bound to the harness above, so it has to be declared after it.
    FakeTransport& net = engine::testing::UseFakeTransport(h);
    Core::HttpClient* client = nullptr;
};

TEST(TouristList, AFailedListSaysSoWhileAnEmptyOneSaysThereAreNoRoutes) {
    // An answer with status 200 whose id is not a number counts as a failure and not as an empty
    // list, so the player is not told that there are no routes when they could not be read.
    struct Case {
        const char* name;
        engine::net::Response answer;
        const char* shown;
        const char* hidden;
    } cases[] = {
        {"empty", FakeTransport::Reply(200, "[]"), "NoRoutesText", "RoutesErrorText"},
        {"server error", FakeTransport::Reply(500, "{}"), "RoutesErrorText", "NoRoutesText"},
        {"no connection", FakeTransport::ConnectionFailure(), "RoutesErrorText", "NoRoutesText"},
        {"unreadable", FakeTransport::Reply(200, R"([{"id":"x"}])"), "RoutesErrorText",
         "NoRoutesText"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own statics, harness and transport, so that no message or reply from
        // the case before is left. The reset comes before the token is set, since it clears the
        // token.
        FreshProcess fresh;
        engine::testing::Harness local;
        FakeTransport& fake = engine::testing::UseFakeTransport(local);
        Core::HttpClient::AuthToken = "token";
        engine::GameObject::Create("Backend")->AddComponent<Core::HttpClient>()->baseUrl =
            std::string(kBase);
        fake.On("GET", Url("/tourist/routes?language=ru"), c.answer);
        Scenes::BuildTouristScene();
        local.Step(5);
        EXPECT_NE(local.Find(Path(kList, c.shown)), nullptr);
        // Find returns inactive objects too, so nullptr here means the other message does not
        // exist, not that it is merely hidden.
        EXPECT_EQ(local.Find(Path(kList, c.hidden)), nullptr);
    }
}

TEST_F(TouristFake, WithoutARestClientEveryRequestTakesItsFailurePath) {
    engine::Destroy(client->gameObject());
    h.Step();
    Scenes::BuildTouristScene();
    // Building the scene brings a client of its own, so removing the fixture's is not enough. This
    // one is destroyed before the scene's first frame, and the list request finds no client at
    // all.
    engine::Destroy(Core::HttpClient::Instance->gameObject());
    h.Step(3);
    EXPECT_NE(h.Find(Path(kList, "RoutesErrorText")), nullptr);

    RouteManager* tracker = Tracker();
    tracker->StartRoute(5, RouteManager::ParseLocations(TwoPoints()), "Без сети");
    // One position check passes. The device stands at the first point, so a report is due, and
    // without a client it ends in the logged error.
    h.StepSeconds(5.1);
    EXPECT_TRUE(h.log().Contains(engine::LogLevel::Error, "[RouteManager] Location update failed"));

    auto* service = TouristManager::EnsureInstance();
    auto* runner =
        engine::GameObject::Create("Runner")->AddComponent<vyr::testsupport::RoutineRunner>();
    service->routes.push_back({});
    runner->StartRoutine(service->FetchRoutes("ru"));
    h.Step();
    EXPECT_EQ(service->routes.size(), 1u);
    EXPECT_TRUE(h.log().Contains(engine::LogLevel::Error, "[TouristManager] Failed: "));
}

TEST_F(TouristFake, ATapWhileAStartIsOnItsWayIsIgnoredAndAFailedStartKeepsTheList) {
    net.On("GET", Url("/tourist/routes?language=ru"), FakeTransport::Reply(200, RoutesAnswer(1)));
    Enter();
    // Replies are held back, so the start is still unanswered when the second tap comes. That tap
    // must not send a second request.
    net.Hold();
    ASSERT_TRUE(h.Tap(Path(kContent, "RouteButton_1")));
    h.Step();
    ASSERT_TRUE(h.Tap(Path(kContent, "RouteButton_1")));
    h.Step();
    EXPECT_EQ(Count("POST", "/tourist/routes/1/start"), 1);

    net.On("POST", Url("/tourist/routes/1/start"), FakeTransport::Reply(409, "{}"));
    net.Hold(false);
    net.ReleaseAll();
    h.Step(3);
    // A refused start leaves the list open and nothing tracked; route id 0 means that no route is
    // active.
    EXPECT_TRUE(h.Find(std::string(kList))->activeSelf());
    EXPECT_EQ(Tracker()->CurrentRouteId(), 0);
    // The player may try again once the answer came.
    ASSERT_TRUE(h.Tap(Path(kContent, "RouteButton_1")));
    h.Step(2);
    // The second request shows that the guard against double taps is lifted after a failure. If it
    // stayed set, the list would be dead until the scene was entered again.
    EXPECT_EQ(Count("POST", "/tourist/routes/1/start"), 2);
}

TEST_F(TouristFake, ALongListScrolls) {
    net.On("GET", Url("/tourist/routes?language=ru"), FakeTransport::Reply(200, RoutesAnswer(12)));
    Enter();
    auto* content = h.Find<engine::ui::RectTransform>(std::string(kContent));
    ASSERT_NE(content, nullptr);
    // The height follows the column: 140 above the first button, 12 rows of 168, and 40 below,
    // which makes 2196. A content height that did not grow with the rows would leave the last ones
    // out of reach.
    EXPECT_FLOAT_EQ(content->sizeDelta().y, 140 + 168 * 12 + 40);
    const float before = content->anchoredPosition().y;
    h.Drag(Path(kContent, "RouteButton_4"), {0, 600});
    h.Step(10);
    // Dragging up raises the content. The bound of 100 is far below the 600 dragged, so the check
    // does not depend on the exact scroll response.
    EXPECT_GT(content->anchoredPosition().y, before + 100);
}

TEST_F(TouristFake, AFailedReportGoesAgainAtTheNextCheckAndTheLogNamesTheIndexSent) {
    Enter();
    // Both points where the device stands: one is reached per check.
    const std::string here =
        R"([{"lat":56.01,"lng":92.87,"name":"A"},{"lat":56.01,"lng":92.87,"name":"B"}])";
    RouteManager* tracker = Tracker();
    // The route is handed to the tracker directly, so neither the list nor a start request is
    // involved and the location reports can be counted by themselves.
    tracker->StartRoute(7, RouteManager::ParseLocations(here), "Двор");
    const std::string path = "/tourist/routes/7/location";

    // Answers are decided when a request is sent and delivered when released.
    net.On("POST", Url(path), FakeTransport::Reply(200, "{}"));
    // Held replies let two reports be under way at once, which is the case where a late answer
    // could be credited to the wrong index.
    net.Hold();
    h.StepSeconds(5.1);  // point 0 reached; its report waits
    ASSERT_EQ(Bodies("POST", path).size(), 1u);
    EXPECT_EQ(Bodies("POST", path)[0], R"({"playerId":0,"locationIndex":0})");
    // Applies to reports sent from here on; the first one has already been given its 200.
    net.On("POST", Url(path), FakeTransport::Reply(503, "{}"));
    // The clock goes from 5.1 to 10.1 s and so passes the second check at 10 s, and no other.
    h.StepSeconds(5);  // point 1 reached while the first report is out
    ASSERT_EQ(Bodies("POST", path).size(), 2u);
    // The index moves on when a point is reached, without waiting for the server. The route
    // therefore reads as finished while neither report has been answered; what the server accepted
    // is tracked separately.
    EXPECT_EQ(tracker->CurrentLocationIndex(), 2);
    EXPECT_EQ(Location(), "Маршрут пройден");

    // The first answer arrives late: its line names the index it carried.
    net.Release();
    // By now the current index is 2. A log line built from the tracker's state instead of the
    // index sent would name the wrong point.
    h.Step(2);
    EXPECT_TRUE(h.log().Contains("[RouteManager] Location 0 saved for route 7"));
    EXPECT_FALSE(h.log().Contains("[RouteManager] Location 1 saved"));
    // The report of the last point fails; the next check sends it again, and only it.
    net.Release();
    h.Step(2);
    EXPECT_TRUE(h.log().Contains(engine::LogLevel::Error, "[RouteManager] Location update failed"));
    net.Hold(false);
    net.On("POST", Url(path), FakeTransport::Reply(200, "{}"));
    // The next check resends index 1 alone. Index 0 was confirmed by the late answer and must not
    // go out again.
    h.StepSeconds(5.1);
    ASSERT_EQ(Bodies("POST", path).size(), 3u);
    EXPECT_EQ(Bodies("POST", path)[2], R"({"playerId":0,"locationIndex":1})");
    h.Step(2);
    EXPECT_TRUE(h.log().Contains("[RouteManager] Location 1 saved for route 7"));
    // Both points are confirmed, so nothing is left to send and one more check adds no request.
    EXPECT_EQ(tracker->ConfirmedCount(), 2);
    h.StepSeconds(5.1);
    EXPECT_EQ(Bodies("POST", path).size(), 3u);
}

TEST_F(TouristFake, OnlyTheNextPointCountsAndExactlyThirtyMetresIsArrival) {
    Enter();
    StandNorthOfCentre(0);
    // Half of 12742000 is an earth radius of 6371000 m. Dividing 30 by it and converting to
    // degrees gives about 0.00027, so the point lies near latitude 56.01027. The flat offset could
    // land slightly to one side of the limit and decide the test by rounding.
    double lat30 = 0, lng30 = 0;
    // 30 m north by the haversine distance the tracker uses (not by the flat offset).
    lat30 = 56.01 + 30.0 / (12742000.0 / 2) * 180.0 / 3.14159265358979323846;
    lng30 = 92.87;
    // The first point is 0.02 degrees away, over 2 km, while the second is exactly where the
    // player stands.
    const std::string points =
        nlohmann::json::array({{{"lat", 56.03}, {"lng", 92.87}}, {{"lat", 56.01}, {"lng", 92.87}}})
            .dump();
    RouteManager* tracker = Tracker();
    tracker->StartRoute(8, RouteManager::ParseLocations(points), "Порядок");
    h.StepSeconds(5.1);
    EXPECT_EQ(tracker->CurrentLocationIndex(), 0);  // standing at the second point counts nothing

    std::vector<TouristLocation> exact{{lat30, lng30, std::string("Ровно"), 0}};
    // Starting another route replaces the one under way and begins again at index 0. The limit
    // itself belongs to the arrival radius, so a distance of 30 m counts.
    tracker->StartRoute(9, exact, "Ровно");
    h.StepSeconds(5.1);
    EXPECT_EQ(tracker->CurrentLocationIndex(), 1);
}

TEST(RouteProgress, TheLineNamesThePointSoughtAndNeverRunsPastTheEnd) {
    // The first number is how many points have been reached, and the line names the one after it:
    // 1 of 4 reads as 2/4 with the bar at 0.25. Once all are reached the finished text replaces
    // it, so 5/4 cannot appear. With no points the route is finished but the bar stays at 0, as
    // there is no total to divide by.
    struct Case {
        int current, total;
        const char* line;
        float bar;
    } cases[] = {
        {0, 4, "Локация 1/4", 0},     {1, 4, "Локация 2/4", 0.25f}, {3, 4, "Локация 4/4", 0.75f},
        {4, 4, "Маршрут пройден", 1}, {0, 0, "Маршрут пройден", 0},
    };
    engine::testing::Harness h;
    // Only the line and the bar are wired here, which is enough for UpdateProgress.
    auto* go = engine::GameObject::Create("Panel");
    auto* ui = go->AddComponent<UI::RouteProgressUI>();
    ui->locationText = engine::GameObject::Create("Line")->AddComponent<engine::ui::Text>();
    auto* sliderGo = engine::GameObject::Create("Bar");
    ui->progressSlider = sliderGo->AddComponent<engine::ui::Slider>();
    for (const Case& c : cases) {
        ui->UpdateProgress("Маршрут", c.current, c.total);
        EXPECT_EQ(ui->locationText->text(), c.line) << c.current << "/" << c.total;
        EXPECT_FLOAT_EQ(ui->progressSlider->value(), c.bar) << c.current << "/" << c.total;
    }
}

TEST(RoutePoints, APointWithoutCoordinatesKeepsItsPlaceAndIsLoggedOnce) {
    engine::testing::Harness h;
    const auto points = RouteManager::ParseLocations(std::string(
        R"([{"lat":1,"lng":2,"name":"A","spirit_id":9},7,{"name":"B"},{"lat":"x","lng":3}])"));
    // Four entries give three points: the bare number 7 is not an object and is dropped, while B
    // stays although it has no coordinates, so that later points keep their index.
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].SpiritId, 9);
    EXPECT_EQ(points[1].Name.value_or(""), "B");
    EXPECT_EQ(points[1].Lat, 0);
    // Each coordinate is read separately: the text in lat does not cost the point its valid lng.
    EXPECT_EQ(points[2].Lng, 3);
    int warnings = 0;
    for (const auto& l : h.log().Lines())
        if (l.find("has no coordinates") != std::string::npos) ++warnings;
    // Two points lack a usable coordinate, yet one parse writes one warning.
    EXPECT_EQ(warnings, 1);
    // JSON that is not an array and an absent value both give an empty list and no exception.
    EXPECT_TRUE(RouteManager::ParseLocations(std::string("{}")).empty());
    EXPECT_TRUE(RouteManager::ParseLocations(std::nullopt).empty());
}

TEST(TouristRequests, TheLanguageIsEncodedAndOnlyDecimalIdsNameCacheFiles) {
    EXPECT_EQ(TouristManager::RoutesPath("ru"), "/tourist/routes?language=ru");
    // Left unencoded, the ampersand would end the language value and add a second parameter to the
    // query.
    EXPECT_EQ(TouristManager::RoutesPath("en&admin=1"), "/tourist/routes?language=en%26admin%3D1");
    // Encoding works on UTF-8 bytes, so each of the two Cyrillic letters becomes two escapes.
    EXPECT_EQ(TouristManager::RoutesPath("ру"), "/tourist/routes?language=%D1%80%D1%83");
    EXPECT_EQ(TouristManager::LocationBody(12, 3), R"({"playerId":12,"locationIndex":3})");

    engine::testing::Harness h;
    // The id becomes part of a file name, so anything but digits is refused, above all separators
    // and dots that could lead out of the folder. The last id is all digits but exceeds even the
    // unsigned 64-bit maximum, and is refused as well.
    struct Case {
        const char* id;
        bool ok;
    } cases[] = {{"12", true},    {"0", true},    {"", false},
                 {"../x", false}, {"1/2", false}, {"-1", false},
                 {"12a", false},  {"1.5", false}, {"99999999999999999999", false}};
    for (const Case& c : cases) {
        auto file = OfflineCache::RouteFile(c.id);
        EXPECT_EQ(file.has_value(), c.ok) << c.id;
        if (file) {
            EXPECT_EQ(file->filename().string(), std::string("route_") + c.id + ".json");
        }
    }
}

TEST(OfflineCacheFiles, CachingNeedsTheFolderAndReadsBackExactlyWhatWasWritten) {
    engine::testing::Harness h;
    auto* cache = engine::GameObject::Create("Cache")->AddComponent<OfflineCache>();
    std::string error;
    // Without the folder the write fails and fills in the error text. Caching does not create the
    // folder; the caller has to do that first.
    EXPECT_FALSE(cache->CacheRoute("4", "[1]", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(OfflineCache::Folder()));

    fs::create_directories(OfflineCache::Folder());
    const std::string text = R"([{"lat":56.01,"name":"Площадь"}])";
    ASSERT_TRUE(cache->CacheRoute("4", text));
    // The second text differs by one trailing space. Reading it back shows both that the newer
    // write replaced the older and that the text is stored as given, not parsed and written out
    // again.
    ASSERT_TRUE(cache->CacheRoute("4", text + " "));
    EXPECT_EQ(cache->GetCachedRoute("4"), text + " ");
    EXPECT_EQ(cache->GetCachedRoute("5"), std::nullopt);
    EXPECT_FALSE(cache->CacheRoute("../4", text));
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(OfflineCache::Folder())) ++files;
    // Two writes under the same id share one file, and the refused id added none.
    EXPECT_EQ(files, 1);  // no temporary file left beside it

    cache->ClearCache();
    // Clearing removes the folder itself, so it must be created again before anything more can be
    // cached.
    EXPECT_FALSE(fs::exists(OfflineCache::Folder()));
    EXPECT_TRUE(h.log().Contains("[OfflineCache] Cache cleared"));
}

TEST_F(TouristFake, TheServiceKeepsItsRoutesOnFailureAndCountsOnlyAcceptedReports) {
    auto* service = TouristManager::EnsureInstance();
    auto* runner =
        engine::GameObject::Create("Runner")->AddComponent<vyr::testsupport::RoutineRunner>();
    // Runs a routine to its end and tells whether it ended in time. A request that failed also
    // gives true, so the outcome has to be read from the service afterwards.
    auto run = [&](engine::Routine r) {
        auto handle = runner->StartRoutine(std::move(r));
        return h.StepUntil([&] { return !handle.IsRunning(); }, 30);
    };
    net.On("GET", Url("/tourist/routes?language=en"), FakeTransport::Reply(200, RoutesAnswer(2)));
    ASSERT_TRUE(run(service->FetchRoutes("en")));
    EXPECT_EQ(service->routes.size(), 2u);
    // Registering the same method and URL again replaces the earlier reply.
    net.On("GET", Url("/tourist/routes?language=en"), FakeTransport::Reply(500, "{}"));
    ASSERT_TRUE(run(service->FetchRoutes("en")));
    EXPECT_EQ(service->routes.size(), 2u);

    net.On("POST", Url("/tourist/routes/2/location"), FakeTransport::Reply(400, "{}"));
    ASSERT_TRUE(run(service->UpdateLocation(2, 3)));
    // The index sent was 3, but a refused report leaves the stored one at 0. It moves only after
    // the second, accepted call.
    EXPECT_EQ(service->CurrentLocationIndex(), 0);
    net.On("POST", Url("/tourist/routes/2/location"), FakeTransport::Reply(200, "{}"));
    ASSERT_TRUE(run(service->UpdateLocation(2, 3)));
    EXPECT_EQ(service->CurrentLocationIndex(), 3);
}

TEST_F(TouristFake, ARouteWithoutPointsStartsFinishedAndSendsNothing) {
    // The answer has no locations field at all, which must be handled like an empty list of
    // points.
    net.On("GET", Url("/tourist/routes?language=ru"),
           FakeTransport::Reply(200, R"([{"id":3,"name":"Пусто","durationMinutes":5}])"));
    net.On("POST", Url("/tourist/routes/3/start"), FakeTransport::Reply(200, "{}"));
    Enter();
    ASSERT_TRUE(h.Tap(Path(kContent, "RouteButton_3")));
    h.Step(3);
    EXPECT_FALSE(h.Find(std::string(kList))->activeSelf());
    // With 0 of 0 points the route is finished from the start, so the label never asks for a first
    // point.
    EXPECT_EQ(Location(), "Маршрут пройден");
    // Long enough for two position checks, neither of which may send a report, since there is no
    // point to reach.
    h.StepSeconds(10.2);
    EXPECT_EQ(Count("POST", "/tourist/routes/3/location"), 0);
}

}  // namespace
}  // namespace Vyr::Tourist::testing
