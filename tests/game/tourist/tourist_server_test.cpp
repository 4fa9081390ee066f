/*
 * Plays the tourist scene against a development server started for the test, from guest sign-in to
 * a finished route. Replies come over a real connection, so the tests pump frames until a scene
 * object, a label or a log line shows that an answer has arrived, and only then check. What the
 * player sees is compared with what the server has stored. The expected names, texts and route ids
 * come from the server's seeded data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/runtime/game_object.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"
#include "game/account/player_manager.h"
#include "game/core/http_client.h"
#include "game/core/location_manager.h"
#include "game/tourist/route_manager.h"
#include "game/tourist/tourist_manager.h"
#include "game/tourist/tourist_route_ui.h"
#include "scenes/scenes.h"
#include "tests/game/tourist/tourist_fixture.h"
#include "tests/support/backend.h"

namespace Vyr::Tourist::testing {
namespace {

using nlohmann::json;

// The tourist scene against the seeded dev server, entered without a stored token.
class TouristServer : public ::testing::Test {
protected:
    // The harness has to exist before the scene, whose objects live in it and send their requests
    // to the address it was given. Simulated location is switched on before the scene is built as
    // well.
    TouristServer() {
        h = std::make_unique<vyr::testsupport::BackendHarness>(server.BaseUrl());
        Core::LocationManager::ForceSimulate = true;
        Scenes::BuildTouristScene();
    }
    // Ends the scene while the server is still running; the server goes next.
    ~TouristServer() override { h.reset(); }

    bool ListShown() { return h->Find(Path(kContent, "RouteButton_1")) != nullptr; }
    // The route's progress on the server, read by repeating the report of its first point (the
    // server keeps the highest point, so this changes nothing).
    json ServerProgress(std::int64_t routeId) {
        // Uses the token from the scene's own sign-in, so this can be called only after the guest
        // has been signed in.
        auto r = server.Request(
            "POST", "/tourist/routes/" + std::to_string(routeId) + "/location",
            Core::HttpClient::AuthToken,
            json{{"playerId", Core::PlayerManager::PlayerId()}, {"locationIndex", 0}}.dump());
        EXPECT_EQ(r.status, 200) << r.body;
        return json::parse(r.body, nullptr, false);
    }
    std::string Location() { return TextAt(*h, Path(kProgress, "LocationText")); }

    // Declared first, so the statics are reset before the scene is built and again after
    // everything else is gone.
    FreshProcess fresh;
    vyr::testsupport::DevServer server;
    std::unique_ptr<vyr::testsupport::BackendHarness> h;
};

TEST_F(TouristServer, AGuestSignInComesFirstThenTheRussianRoutesStandInAColumn) {
    ASSERT_TRUE(h->Pump([&] { return ListShown() && h->Find(Path(kContent, "RouteButton_3")); }));
    EXPECT_FALSE(Core::HttpClient::AuthToken.empty());
    const auto lines = h->log().Lines();
    // Gives the index of the first line holding the text, or the number of lines when there is
    // none. A missing sign-in line therefore fails the comparison below.
    auto at = [&](std::string_view s) {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(s) != std::string::npos; }) -
               lines.begin();
    };
    EXPECT_LT(at("/auth/guest"), at("/tourist/routes?language=ru"));

    // Only the Russian routes, one button each, 168 apart from 140 below the top.
    EXPECT_EQ(h->Find(Path(kContent, "RouteButton_4")), nullptr);
    // Positions grow downwards as negative values: -140, -308 and -476 for routes 1, 2 and 3.
    float y = -140;
    for (int id = 1; id <= 3; ++id, y -= 168) {
        auto* rt =
            h->Find<engine::ui::RectTransform>(Path(kContent, "RouteButton_" + std::to_string(id)));
        ASSERT_NE(rt, nullptr);
        EXPECT_FLOAT_EQ(rt->anchoredPosition().y, y) << id;
    }
    EXPECT_EQ(TextAt(*h, Path(kContent, "RouteButton_1/Name")), "Старый город");
    EXPECT_EQ(TextAt(*h, Path(kContent, "RouteButton_1/Description")),
              "Прогулка по набережной и площадям центра.\n⏱ 45 мин");
    // A route without a description shows its duration alone, with neither the line break nor the
    // clock sign.
    EXPECT_EQ(TextAt(*h, Path(kContent, "RouteButton_2/Description")), "30 мин");
}

TEST_F(TouristServer, AWalkedRouteIsReportedPointByPointUntilTheServerCallsItComplete) {
    ASSERT_TRUE(h->Pump([&] { return h->Find(Path(kContent, "RouteButton_3")) != nullptr; }));
    ASSERT_TRUE(h->Tap(Path(kContent, "RouteButton_3")));
    // The list closes only once the server has accepted the start, so its hiding is the signal to
    // wait for.
    ASSERT_TRUE(h->Pump([&] { return !h->Find(std::string(kList))->activeSelf(); }));
    EXPECT_EQ(TextAt(*h, Path(kProgress, "RouteName")), "Первые шаги");
    EXPECT_EQ(Location(), "Локация 1/2");

    // The first point is where the player stands; the next check counts it.
    ASSERT_TRUE(h->Pump([&] { return Location() == "Локация 2/2"; }, 400));
    // The label moves on before the report has been answered. The server may be asked only after
    // the saved line appears, or the report could still be on its way.
    ASSERT_TRUE(
        h->Pump([&] { return h->log().Contains("[RouteManager] Location 0 saved for route 3"); }));
    // The server counts points while the client sends indexes, so reporting index 0 makes this 1.
    EXPECT_EQ(ServerProgress(3).value("reached", -1), 1);

    // Moves the device so that the second point comes within reach at a later check.
    StandNorthOfCentre(40);
    ASSERT_TRUE(h->Pump([&] { return Location() == "Маршрут пройден"; }, 400));
    ASSERT_TRUE(
        h->Pump([&] { return h->log().Contains("[RouteManager] Location 1 saved for route 3"); }));
    auto* bar = h->Find<engine::ui::Slider>(Path(kProgress, "ProgressBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_FLOAT_EQ(bar->value(), 1);
    // Asking posts index 0 once more, yet the count is 2 and the route stays completed: an older
    // report does not set progress back.
    const json done = ServerProgress(3);
    EXPECT_EQ(done.value("reached", -1), 2);
    EXPECT_TRUE(done.value("completed", false));
}

}  // namespace
}  // namespace Vyr::Tourist::testing
