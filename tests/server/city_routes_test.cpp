/*
 * Checks over HTTP the structure list, the tourist routes of one language, and a player's progress
 * along a route. The tests take route ids and lengths from the server's own answers, so they
 * follow its data instead of repeating it. Progress is a fixed sequence: a route has to be started
 * before points are reported on it, and each step relies on the state left by the one before.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/server/server_fixture.h"

namespace devserver::testing {
namespace {

using nlohmann::json;

class CityRoutes : public ServerTest {};

TEST_F(CityRoutes, StructuresHoldTheExchangePoint) {
    const Reply r = Get("/structures");
    ASSERT_EQ(r.status, 200);
    // Counting fails the test when no exchange is listed, a case in which the checks inside the
    // loop would never run.
    int exchanges = 0;
    for (const auto& s : r.json) {
        if (s["type"] != "EXCHANGE") continue;
        ++exchanges;
        EXPECT_NEAR(s["latitude"].get<double>(), 56.01, 0.01);
        EXPECT_NEAR(s["longitude"].get<double>(), 92.87, 0.02);
    }
    EXPECT_EQ(exchanges, 1);
}

TEST_F(CityRoutes, RoutesByLanguageCarryTheirPointsAsText) {
    const std::string token = Guest();
    EXPECT_EQ(Get("/tourist/routes?language=ru").status, 401);
    const Reply ru = Get("/tourist/routes?language=ru", token);
    ASSERT_EQ(ru.status, 200);
    ASSERT_FALSE(ru.json.empty());
    for (const auto& route : ru.json) {
        EXPECT_EQ(route["language"], "ru");
        EXPECT_GT(route["durationMinutes"].get<int>(), 0);
        ASSERT_TRUE(route["locations"].is_string());
        // The points arrive as a JSON string inside the JSON answer, so they need a second parse.
        const json points = json::parse(route["locations"].get<std::string>());
        ASSERT_TRUE(points.is_array());
        ASSERT_FALSE(points.empty());
        for (const char* key : {"lat", "lng", "name", "spirit_id"}) {
            EXPECT_TRUE(points[0].contains(key)) << key;
        }
    }
    const Reply en = Get("/tourist/routes?language=en", token);
    ASSERT_FALSE(en.json.empty());
    EXPECT_EQ(en.json[0]["language"], "en");
    EXPECT_TRUE(Get("/tourist/routes?language=xx", token).json.empty());
}

TEST_F(CityRoutes, ProgressIsRecordedOnlyForAStartedRoute) {
    const std::string token = Guest(), other = Guest();
    const int64_t me = PlayerIdOf(token);
    const json route = Get("/tourist/routes?language=ru", token).json[0];
    // Valid indexes run from 0 to total - 1.
    const int total = static_cast<int>(json::parse(route["locations"].get<std::string>()).size());
    const std::string base = "/tourist/routes/" + std::to_string(route["id"].get<int64_t>());

    // Has to come before the successful start below, since 409 is the answer for a route not yet
    // started.
    EXPECT_EQ(Post(base + "/location", token, {{"playerId", me}, {"locationIndex", 0}}).status,
              409);
    EXPECT_EQ(Post(base + "/start", token, {{"playerId", PlayerIdOf(other)}}).status, 403);
    EXPECT_EQ(Post("/tourist/routes/999999/start", token, {{"playerId", me}}).status, 404);
    Reply r = Post(base + "/start", token, {{"playerId", me}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["reached"], 0);

    r = Post(base + "/location", token, {{"playerId", me}, {"locationIndex", 0}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["reached"], 1);
    EXPECT_EQ(r.json["completed"], false);
    EXPECT_EQ(Post(base + "/location", token, {{"playerId", me}, {"locationIndex", total}}).status,
              400);
    // Jumps to the last point without reporting those between: reached is the index plus one, so
    // with 5 points index 4 gives 5 and completes the route.
    r = Post(base + "/location", token, {{"playerId", me}, {"locationIndex", total - 1}});
    EXPECT_EQ(r.json["reached"], total);
    EXPECT_EQ(r.json["completed"], true);

    // Starting again begins from the first point.
    r = Post(base + "/start", token, {{"playerId", me}});
    EXPECT_EQ(r.json["reached"], 0);
    EXPECT_EQ(r.json["completed"], false);
}

}  // namespace
}  // namespace devserver::testing
