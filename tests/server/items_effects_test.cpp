/*
 * Uses items on a World of its own per test and checks answers, database values and running
 * effects. The current time is passed to the calls as plain seconds, so a test moves hours ahead
 * without waiting. UseItem starts the effects that ActiveEffects, ActiveMultiplier, NearbySpawns
 * and PickSpawn then see at the time they are given.
 */
#include <gtest/gtest.h>

#include <functional>

#include "server/core/api.h"
#include "server/items/clock.h"
#include "server/items/effects.h"
#include "server/items/items.h"
#include "tests/server/items_test_world.h"

namespace devserver::items {
namespace {

using nlohmann::json;
using testing::World;

// Gives the status of an ApiError, or 0 if f returns normally. Other exceptions pass through and
// fail the test.
int StatusOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ApiError& e) {
        return e.status;
    }
    return 0;
}

TEST(ItemsEffects, InstantUsesChangeProgressAndConsumeOnePiece) {
    struct Case {
        const char* type;
        double value;
        const char* gainKey;
        json gain;
        const char* column;
        int64_t expected;  // experience, balance or reputation x 10 afterwards
    };
    // The player starts with 1000 coins and no experience, so 50 coins give 1050. Reputation is
    // read times ten because Scalar compares whole numbers: 2.5 becomes 25.
    const Case cases[] = {
        {"INSTANT_EXP", 15, "experienceGain", 15, "experience", 15},
        {"INSTANT_REP", 2.5, "reputationGain", 2.5, "CAST(reputation * 10 AS INTEGER)", 25},
        {"INSTANT_COINS", 50, "coinsGain", 50, "balance", 1050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        World w;
        const int64_t p = w.AddPlayer(1000);
        const int64_t item = w.AddItem("x", c.type, c.value);
        w.Give(p, item, 2);
        const json answer = UseItem(w.db, p, item, 100);
        EXPECT_EQ(answer["itemCode"], "x");
        EXPECT_EQ(answer["effectType"], c.type);
        EXPECT_EQ(answer[c.gainKey], c.gain);
        EXPECT_EQ(answer["quantity"], 1);
        EXPECT_EQ(w.Held(p, item), 1);
        // A column or expression cannot be bound as a parameter, so it is joined into the text
        // from the table above.
        EXPECT_EQ(w.Scalar(std::string("SELECT ") + c.column + " FROM players WHERE id = ?1", p),
                  c.expected);
        EXPECT_TRUE(ActiveEffects(w.db, p, 100).empty());
    }
}

TEST(ItemsEffects, TimedEffectRunsOutAndRestartsInsteadOfStacking) {
    World w;
    const int64_t p = w.AddPlayer(1000);
    const int64_t tea = w.AddItem("tea", "EXP_MULTIPLIER", 1.5, 1800);
    w.Give(p, tea, 2);

    // Used at 1000 for 1800 seconds, the tea runs until 2800; at 1600 that leaves 1200.
    const json used = UseItem(w.db, p, tea, 1000);
    EXPECT_EQ(used["remainingSec"], 1800);
    EXPECT_DOUBLE_EQ(ActiveMultiplier(w.db, p, "EXP_MULTIPLIER", 1000), 1.5);

    json effects = ActiveEffects(w.db, p, 1600);
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0]["itemCode"], "tea");
    EXPECT_EQ(effects[0]["effectValue"], 1.5);
    EXPECT_EQ(effects[0]["remainingSec"], 1200);

    // At 1700 there are 1100 seconds left. A restart gives 1800 and a new end at 3500, where
    // stacking would give 2900.
    UseItem(w.db, p, tea, 1700);
    effects = ActiveEffects(w.db, p, 1700);
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0]["remainingSec"], 1800);

    // The end itself is no longer part of the effect, and without one the multiplier is a neutral
    // 1.0.
    EXPECT_TRUE(ActiveEffects(w.db, p, 3500).empty());
    EXPECT_DOUBLE_EQ(ActiveMultiplier(w.db, p, "EXP_MULTIPLIER", 3500), 1.0);
}

// Three refusals with their own status: an item without a use is 400, one the player does not hold
// 409, an unknown id 404.
TEST(ItemsEffects, RefusedUsesChangeNothing) {
    World w;
    const int64_t p = w.AddPlayer(1000);
    const int64_t plain = w.AddItem("stone");
    const int64_t candle = w.AddItem("candle", "INSTANT_EXP", 15);
    w.Give(p, plain, 1);
    EXPECT_EQ(StatusOf([&] { UseItem(w.db, p, plain, 0); }), 400);
    EXPECT_EQ(StatusOf([&] { UseItem(w.db, p, candle, 0); }), 409);
    EXPECT_EQ(StatusOf([&] { UseItem(w.db, p, 999, 0); }), 404);
    EXPECT_EQ(w.Held(p, plain), 1);
    EXPECT_EQ(w.Scalar("SELECT experience FROM players WHERE id = ?1", p), 0);
}

TEST(ItemsEffects, RadiusMultipliersWidenNearbyAndPick) {
    World w;
    const int64_t p = w.AddPlayer(1000);
    const int64_t feather = w.AddItem("feather");
    const int64_t spyglass = w.AddItem("spyglass", "NEARBY_RADIUS_MULTIPLIER", 2, 600);
    const int64_t compass = w.AddItem("compass", "PICK_RADIUS_MULTIPLIER", 2, 600);
    w.Give(p, spyglass, 1);
    w.Give(p, compass, 1);
    // 0.001 degree of latitude is about 111 m.
    const json spawn = PlaceSpawn(w.db, 0, feather, 56.011, 92.87, 2, 80, "", 0);

    EXPECT_TRUE(NearbySpawns(w.db, p, 56.010, 92.87, 100, 0).empty());
    EXPECT_EQ(StatusOf([&] { PickSpawn(w.db, p, spawn["id"], 56.010, 92.87, 0); }), 409);

    UseItem(w.db, p, spyglass, 0);
    UseItem(w.db, p, compass, 0);
    // Time 10 is inside the 600 seconds of both effects, 700 is past them.
    const json nearby = NearbySpawns(w.db, p, 56.010, 92.87, 100, 10);
    ASSERT_EQ(nearby.size(), 1u);
    EXPECT_EQ(nearby[0]["itemCode"], "feather");
    const json picked = PickSpawn(w.db, p, spawn["id"], 56.010, 92.87, 10);
    EXPECT_EQ(picked["remaining"], 1);
    EXPECT_EQ(w.Held(p, feather), 1);

    // Once the effects end, the reach is the spawn's own again.
    EXPECT_TRUE(NearbySpawns(w.db, p, 56.010, 92.87, 100, 700).empty());
    EXPECT_EQ(StatusOf([&] { PickSpawn(w.db, p, spawn["id"], 56.010, 92.87, 700); }), 409);
}

TEST(ItemsClock, IsoTimeIsUtcCalendarText) {
    // The year 2000 is a leap year although it divides by 100, and 2025 goes from 28 February
    // straight to 1 March.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {1709168399, "2024-02-29T00:59:59Z"},
        {1740854712, "2025-03-01T18:45:12Z"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(IsoTime(seconds), text);
}

}  // namespace
}  // namespace devserver::items
