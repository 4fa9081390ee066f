/*
 * Drives the spirit world through its HTTP routes: the catalogue, the zones on the map,
 * interactions and active quests. Tests usually obtain a guest or administrator token, send a
 * request and then read the state back through another route, so that stored effects are checked
 * as well as answers. Interactions are the centre: they change the player's experience and
 * reputation, the state of zones as that player sees them, and the history. A second fixture
 * replaces the server's clock to test pacing without waiting.
 */
#include <atomic>

#include <cmath>
#include <map>
#include <set>

#include "server/core/world.h"
#include "server/geo/geo.h"
#include "tests/server/server_fixture.h"

namespace devserver {
namespace {

using nlohmann::json;

class SpiritWorldTest : public testing::ServerTest {};

TEST_F(SpiritWorldTest, CatalogueRecordsCarryEveryFieldWithoutAToken) {
    auto r = Get("/spirits");
    ASSERT_EQ(r.status, 200);
    ASSERT_GE(r.json.size(), 5u);
    std::map<int64_t, std::string> names;
    for (const auto& s : r.json) {
        // Only the presence of the keys is checked here, so a field without a value may be sent as
        // null but not left out.
        for (const char* key : {"id", "name", "type", "description", "location", "state", "story",
                                "photoUrl", "heightMeters", "opacity", "glowColor", "glowIntensity",
                                "modelBundleUrl", "modelHash", "modelPrefabName"}) {
            EXPECT_TRUE(s.contains(key)) << key;
        }
        EXPECT_GT(s["id"].get<int64_t>(), 0);
        names[s["id"].get<int64_t>()] = s["name"];
    }
    // The client gives these ids fixed roles: 9 the heads-up display's chat, 10 the guide spirit.
    EXPECT_EQ(names[9], "София");
    EXPECT_EQ(names[10], "Марья");
    // count looks the id up without creating it, whereas operator[] above adds an empty name for a
    // missing id, which then fails the comparison.
    EXPECT_TRUE(names.count(11));
}

TEST_F(SpiritWorldTest, MapListsZonesWithinTheRadiusNearTheCityCentre) {
    auto all = Get("/zones");
    ASSERT_EQ(all.status, 200);
    ASSERT_FALSE(all.json.empty());
    for (const auto& z : all.json) {
        // The bound of 1100 m also supports the map check below, where a radius of 5000 m has to
        // take in every zone.
        const double d = geo::HaversineMeters(kCityLat, kCityLng, z["latitude"], z["longitude"]);
        EXPECT_LT(d, 1100) << z["spiritName"];
        for (const char* key :
             {"id", "spiritId", "spiritName", "spiritType", "latitude", "longitude", "radius",
              "triggerObject", "spiritState", "placementMode", "heightOffset"}) {
            EXPECT_TRUE(z.contains(key)) << key;
        }
        // A radius written as 60.0 would be a floating-point JSON number and fail here.
        EXPECT_TRUE(z["radius"].is_number_integer());
    }

    // The two radii must give different counts, so the seeded data needs at least one zone farther
    // than 500 m from this point.
    auto wide = Get("/map?lat=56.010000&lng=92.870000&radius=5000");
    auto narrow = Get("/map?lat=56.010000&lng=92.870000&radius=500");
    ASSERT_EQ(wide.status, 200);
    EXPECT_EQ(wide.json.size(), all.json.size());
    EXPECT_LT(narrow.json.size(), wide.json.size());
    for (const auto& z : narrow.json) {
        EXPECT_LE(geo::HaversineMeters(kCityLat, kCityLng, z["latitude"], z["longitude"]), 500);
    }
    // Comparing whole arrays requires the same zones with the same fields in the same order from
    // both routes.
    EXPECT_EQ(Get("/zones/nearby?lat=56.01&lng=92.87&radius=500").json, narrow.json);
    EXPECT_TRUE(Get("/map?lat=10&lng=10&radius=500").json.empty());
}

TEST_F(SpiritWorldTest, AdministratorMovesAZoneAndTheValuesAreChecked) {
    const std::string admin = Admin();
    // The first listed zone is the one moved, and it is read back below by the same index, so
    // moving it must not change its place in the list.
    const int64_t id = Get("/zones").json[0]["id"];
    const std::string path = "/zones/" + std::to_string(id);
    // The calibration tool's body: every field, mode as held (possibly lower case).
    auto r = Patch(path, admin,
                   {{"latitude", 56.0105},
                    {"longitude", 92.8712},
                    {"radius", 60},
                    {"placementMode", "world"},
                    {"heightOffset", 1.25}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_DOUBLE_EQ(r.json["latitude"].get<double>(), 56.0105);
    EXPECT_EQ(r.json["radius"], 60);
    // The mode is returned as it was sent; it is not turned into upper case.
    EXPECT_EQ(r.json["placementMode"], "world");
    // A new request shows that the change was stored and not merely echoed. 1.25 is exact in
    // binary, so plain equality works.
    EXPECT_EQ(Get("/zones").json[0]["heightOffset"], 1.25);

    // Each body carries a single field. The last row shows that such a partial body is accepted,
    // so the 400s above it come from the values and not from absent fields. It also marks the
    // upper limit: 5000 is allowed, 5001 is refused.
    struct Case {
        const char* what;
        json body;
        int status;
    } cases[] = {
        {"latitude out of range", {{"latitude", 91.0}}, 400},
        {"radius zero", {{"radius", 0}}, 400},
        {"radius too large", {{"radius", 5001}}, 400},
        {"unknown mode", {{"placementMode", "SKY"}}, 400},
        {"radius not a number", {{"radius", "60"}}, 400},
        {"only the radius", {{"radius", 5000}}, 200},
    };
    for (const auto& c : cases) EXPECT_EQ(Patch(path, admin, c.body).status, c.status) << c.what;
    // The body is valid in both requests, which leaves the zone id as the only reason for the
    // refusal.
    EXPECT_EQ(Patch("/zones/0", admin, {{"radius", 50}}).status, 404);
    EXPECT_EQ(Patch("/zones/424242", admin, {{"radius", 50}}).status, 404);
}

TEST_F(SpiritWorldTest, InteractionsAddGainsAndMarkCaughtSpiritsOnce) {
    const std::string token = Guest();
    const int64_t me = PlayerIdOf(token);
    const int64_t spirit = Get("/spirits").json[1]["id"];

    auto listen =
        Post("/interactions", token, {{"playerId", me}, {"spiritId", spirit}, {"type", "LISTEN"}});
    ASSERT_EQ(listen.status, 200) << listen.body;
    const int exp = listen.json["experienceGain"];
    const double rep = listen.json["reputationGain"];
    EXPECT_GT(exp, 0);
    EXPECT_GT(rep, 0);
    // The player id may be 0 when the client has not learnt it yet.
    ASSERT_EQ(
        Post("/interactions", token, {{"playerId", 0}, {"spiritId", spirit}, {"type", "LISTEN"}})
            .status,
        200);
    auto me1 = Get("/users/me", token);
    // Both LISTENs count for the token's player, including the one sent with id 0. The total is
    // exactly twice one gain, so a new guest starts from zero and a repeated LISTEN earns the same
    // again.
    EXPECT_EQ(me1.json["experience"], 2 * exp);
    EXPECT_DOUBLE_EQ(me1.json["reputation"].get<double>(), 2 * rep);

    // The player id may also be left out altogether; the token decides who acts.
    auto caught = Post("/interactions", token, {{"spiritId", spirit}, {"type", "CATCH"}});
    ASSERT_EQ(caught.status, 200);
    EXPECT_GT(caught.json["experienceGain"].get<int>(), 0);
    auto again = Post("/interactions", token, {{"spiritId", spirit}, {"type", "CATCH"}});
    EXPECT_EQ(again.json["experienceGain"], 0);
    EXPECT_EQ(again.json["reputationGain"], 0.0);

    // Reads the spirit's state as the holder of the given token sees it; an empty token asks as an
    // anonymous visitor. "missing" keeps a spirit without a zone apart from a wrong state in the
    // failure message.
    auto stateOf = [&](const std::string& tok) {
        for (const auto& z : Get("/zones", tok).json) {
            if (z["spiritId"] == spirit) return z["spiritState"].get<std::string>();
        }
        return std::string("missing");
    };
    EXPECT_EQ(stateOf(token), "CAUGHT");
    EXPECT_EQ(stateOf(Guest()), "FREE");  // standing is per player
    EXPECT_EQ(stateOf(""), "FREE");

    auto history = Get("/interactions/player/" + std::to_string(me), token);
    ASSERT_EQ(history.status, 200);
    // Two LISTENs and two CATCHes make four, so the second catch is recorded although it gained
    // nothing.
    ASSERT_EQ(history.json.size(), 4u);
    EXPECT_EQ(history.json[0]["type"], "CATCH");  // newest first
    EXPECT_FALSE(history.json[0]["spiritName"].get<std::string>().empty());
    EXPECT_FALSE(history.json[0]["createdAt"].get<std::string>().empty());
}

TEST_F(SpiritWorldTest, InteractionRefusals) {
    const std::string token = Guest();
    const int64_t other = PlayerIdOf(Guest());
    // Each row has one thing wrong. Types are case-sensitive, so "listen" is unknown. A spirit id
    // that matches nothing gives 404, while a body without one is malformed and gives 400.
    struct Case {
        const char* what;
        json body;
        int status;
    } cases[] = {
        {"acting for another player",
         {{"playerId", other}, {"spiritId", 1}, {"type", "LISTEN"}},
         403},
        {"unknown type", {{"spiritId", 1}, {"type", "listen"}}, 400},
        {"unknown spirit", {{"spiritId", 9999}, {"type", "LISTEN"}}, 404},
        {"missing spirit", {{"type", "LISTEN"}}, 400},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Post("/interactions", token, c.body).status, c.status) << c.what;
    // A player's history is closed to other players but open to an administrator.
    EXPECT_EQ(Get("/interactions/player/" + std::to_string(other), token).status, 403);
    EXPECT_EQ(Get("/interactions/player/" + std::to_string(other), Admin()).status, 200);
}

// Interactions on a clock the test moves.
class InteractionPaceTest : public testing::ServerTest {
protected:
    // The clock reads the fixture's own variable through the captured pointer, so the fixture has
    // to outlive the server that calls it.
    Options MakeOptions() override {
        Options o = ServerTest::MakeOptions();
        o.clock = [this] { return now.load(); };
        return o;
    }
    int Listen(const std::string& token) {
        return Post("/interactions", token, {{"spiritId", 9}, {"type", "LISTEN"}}).status;
    }
    // Atomic because the server may read the time on another thread while the test moves it.
    std::atomic<double> now{1000};
};

// A thousand interactions a second would be scripted gains: a player has a walker's pace.
TEST_F(InteractionPaceTest, InteractionsArePacedPerPlayer) {
    const std::string token = Guest();
    // The twelve taps fall at 1000, 1002 and so on up to 1022, and the loop leaves the clock at
    // 1024. The thirteenth tap at that moment is refused. After the jump to 1064 the first tap is
    // 64 s old and the last accepted one 42 s, and the player may act again.
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(Listen(token), 200) << i;
        now = now.load() + 2;  // a tap every two seconds for the first 24 s
    }
    // Read after the accepted taps and before the refused one, so any gain from the refusal would
    // show as a difference.
    const int experience = Get("/users/me", token).json["experience"];
    EXPECT_EQ(Listen(token), 429);
    EXPECT_EQ(Get("/users/me", token).json["experience"], experience);  // nothing gained
    EXPECT_EQ(Listen(Guest()), 200);  // another player has a pace of its own
    now = now.load() + 40;            // a minute after the first
    EXPECT_EQ(Listen(token), 200);
}

TEST_F(SpiritWorldTest, ActiveQuestsNameTheirOwnerSpirit) {
    auto quests = Get("/quests/active", Guest());
    ASSERT_EQ(quests.status, 200);
    ASSERT_FALSE(quests.json.empty());
    std::set<int64_t> spirits;
    // The ids are collected from the catalogue, so a quest whose owner is not a listed spirit
    // fails.
    for (const auto& s : Get("/spirits").json) spirits.insert(s["id"].get<int64_t>());
    for (const auto& q : quests.json) {
        EXPECT_TRUE(spirits.count(q["ownerSpiritId"].get<int64_t>())) << q;
        EXPECT_TRUE(q["title"].is_string());
        EXPECT_TRUE(q["description"].is_string());
        EXPECT_EQ(q["status"], "ACTIVE");
    }
}

}  // namespace
}  // namespace devserver
