/*
 * Calls the item routes over HTTP as players and as an administrator, and compares statuses and
 * JSON. Register and Admin return the token that the later calls carry, and ItemId turns an item
 * code into the id that the bodies need. After a change the tests read the holdings back with
 * Held, which looks at the inventory unless given "/stash". Steps inside a test build on each
 * other, so their order matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/server/items_server_test.h"

namespace devserver::testing {
namespace {

using nlohmann::json;

class ItemsRoutes : public ItemsServerTest {};

// No token is sent. The size is asserted before the first record is opened, and contains asks only
// for the key, so a null value passes too.
TEST_F(ItemsRoutes, CatalogueIsPublicAndCarriesTheRecordKeys) {
    const Reply r = Get("/items");
    ASSERT_EQ(r.status, 200);
    ASSERT_TRUE(r.json.is_array());
    ASSERT_GE(r.json.size(), 8u);
    for (const char* key : {"id", "code", "name", "description", "icon", "rarity", "effectType",
                            "effectValue", "effectDurationSec"}) {
        EXPECT_TRUE(r.json[0].contains(key)) << key;
    }
    // Every family of use is represented, so the client's use texts can all be reached.
    for (const char* type :
         {"INSTANT_EXP", "INSTANT_REP", "INSTANT_COINS", "EXP_MULTIPLIER", "REP_MULTIPLIER",
          "PICK_RADIUS_MULTIPLIER", "NEARBY_RADIUS_MULTIPLIER"}) {
        bool found = false;
        for (const auto& item : r.json) found = found || item["effectType"] == type;
        EXPECT_TRUE(found) << type;
    }
}

// Queries and body are well formed, which leaves the missing token as the ground for each 401.
TEST_F(ItemsRoutes, PlayerRoutesNeedAToken) {
    for (const char* path :
         {"/items/inventory", "/stash", "/items/effects",
          "/items/nearby?lat=56.01&lng=92.87&radius=800", "/items/exchanges/1"}) {
        EXPECT_EQ(Get(path).status, 401) << path;
    }
    EXPECT_EQ(Post("/items/1/pick", "", {{"latitude", kLat}, {"longitude", kLng}}).status, 401);
}

// A spawn of two pieces is placed, seen, picked empty and looked for again, from the player's side
// and from the administrator's.
TEST_F(ItemsRoutes, PickingEmptiesASpawnWhichThenLeavesTheStreet) {
    const std::string admin = Admin(), player = Register("picker@vyr.test", "secret-pass-1");
    const Reply placed = Post("/items/admin/place", admin,
                              {{"itemId", ItemId("feather")},
                               {"latitude", 56.02},
                               {"longitude", 92.90},
                               {"quantity", 2},
                               {"radius", 40},
                               {"description", "У \"старого\" дуба \\ клён"}});
    ASSERT_EQ(placed.status, 200) << placed.body;
    EXPECT_EQ(placed.json["state"], "ACTIVE");
    // Quotes, a backslash and Cyrillic letters have to survive both the request and the answer
    // unchanged.
    EXPECT_EQ(placed.json["description"], "У \"старого\" дуба \\ клён");
    const int64_t spawnId = placed.json["id"];
    // The pick route takes the id of the spawn, not that of the item lying there.
    const std::string pick = "/items/" + std::to_string(spawnId) + "/pick";

    // 0.0001 degree of latitude is about 11 m, so this position is inside the spawn's 40 m as well
    // as the search radius.
    const Reply nearby = Get("/items/nearby?lat=56.020100&lng=92.900000&radius=800", player);
    ASSERT_EQ(nearby.status, 200);
    ASSERT_EQ(nearby.json.size(), 1u);
    EXPECT_EQ(nearby.json[0]["id"], spawnId);
    EXPECT_EQ(nearby.json[0]["itemCode"], "feather");
    EXPECT_EQ(nearby.json[0]["radius"], 40);

    // About 110 m off: outside the 40 m reach.
    EXPECT_EQ(Post(pick, player, {{"latitude", 56.021}, {"longitude", 92.90}}).status, 409);
    // playerId may be left out, as in the call above; if given, it has to be the token's own
    // player.
    const json at = {{"playerId", PlayerIdOf(player)}, {"latitude", 56.0201}, {"longitude", 92.90}};
    Reply r = Post(pick, player, at);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["itemName"], "Перо");
    EXPECT_EQ(r.json["itemCode"], "feather");
    EXPECT_EQ(r.json["stash"], false);
    EXPECT_EQ(r.json["remaining"], 1);
    // Second of two pieces. The next pick finds none left and gets 409, and the two successful
    // picks add up to the 2 held.
    ASSERT_EQ(Post(pick, player, at).status, 200);
    EXPECT_EQ(Post(pick, player, at).status, 409);
    EXPECT_EQ(Held(player, "feather"), 2);

    // An empty spawn disappears for players but stays in the administrator's list with the state
    // PICKED.
    EXPECT_TRUE(Get("/items/nearby?lat=56.020100&lng=92.900000&radius=800", player).json.empty());
    bool listed = false;
    for (const auto& s : Get("/items/admin/spawns", admin).json) {
        if (s["id"] == spawnId) {
            listed = true;
            EXPECT_EQ(s["state"], "PICKED");
        }
    }
    EXPECT_TRUE(listed);
}

TEST_F(ItemsRoutes, RefusesBadInputAndForeignPlayers) {
    const std::string player = Register("bad@vyr.test", "secret-pass-1");
    const std::string other = Register("other@vyr.test", "secret-pass-1");
    struct Case {
        const char* path;
        json body;
        int status;
    };
    // Each row expects the status of its own kind of error: another player's id is 403, a missing
    // or out-of-range value 400, an unknown spawn 404, and an item the player does not hold 409.
    const Case cases[] = {
        {"/items/1/pick",
         {{"playerId", PlayerIdOf(other)}, {"latitude", kLat}, {"longitude", kLng}},
         403},
        {"/items/1/pick", {{"latitude", 91.0}, {"longitude", kLng}}, 400},
        {"/items/1/pick", {{"longitude", kLng}}, 400},
        {"/items/999999/pick", {{"latitude", kLat}, {"longitude", kLng}}, 404},
        {"/stash/put", {{"itemId", ItemId("herb")}, {"quantity", 0}}, 400},
        {"/stash/put", {{"itemId", ItemId("herb")}, {"quantity", 1}}, 409},
        {"/stash/take", {{"playerId", PlayerIdOf(other)}, {"itemId", 1}, {"quantity", 1}}, 403},
        {"/items/exchange", {{"spiritId", 1}}, 400},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Post(c.path, player, c.body).status, c.status) << c.path << " " << c.body;
    }
    // A negative radius and a missing latitude are refused even with a valid token.
    EXPECT_EQ(Get("/items/nearby?lat=56.01&lng=92.87&radius=-5", player).status, 400);
    EXPECT_EQ(Get("/items/nearby?lng=92.87", player).status, 400);
}

TEST_F(ItemsRoutes, AdministratorPlacementIsCheckedAndRemovable) {
    const std::string player = Register("nope@vyr.test", "secret-pass-1"), admin = Admin();
    // A valid placement that the loop below copies and spoils in one field at a time, so a refusal
    // can be traced to that field.
    const json body = {{"itemId", ItemId("bell")},
                       {"latitude", kLat},
                       {"longitude", kLng},
                       {"quantity", 1},
                       {"radius", 25},
                       {"description", ""}};
    EXPECT_EQ(Post("/items/admin/place", player, body).status, 403);
    EXPECT_EQ(Get("/items/admin/spawns", player).status, 403);
    for (const auto& [key, value] : {std::pair<const char*, json>{"radius", 0},
                                     {"quantity", 0},
                                     {"latitude", 120.0},
                                     {"itemId", 999999}}) {
        json bad = body;
        bad[key] = value;
        // Only the refusal counts here; which error status each field gets is left open.
        EXPECT_NE(Post("/items/admin/place", admin, bad).status, 200) << key;
    }
    const Reply placed = Post("/items/admin/place", admin, body);
    ASSERT_EQ(placed.status, 200);
    const std::string path =
        "/items/admin/spawns/" + std::to_string(placed.json["id"].get<int64_t>());
    // The player's attempt comes first: the administrator's removal after it still finds the spawn
    // and its one piece, so the 403 changed nothing.
    EXPECT_EQ(Delete(path, player).status, 403);
    const Reply removed = Delete(path, admin);
    ASSERT_EQ(removed.status, 200);
    EXPECT_EQ(removed.json["returnedQuantity"], 1);
    // A second removal must not return the piece again.
    EXPECT_EQ(Delete(path, admin).status, 404);
    // What lay on the street went back to the administrator's stash.
    EXPECT_EQ(Held(admin, "bell", "/stash"), 1);

    // A spawn that has been picked empty returns nothing.
    json two = body;
    two["quantity"] = 1;
    const Reply picked = Post("/items/admin/place", admin, two);
    ASSERT_EQ(picked.status, 200);
    const std::string id = std::to_string(picked.json["id"].get<int64_t>());
    // Picked from the very spot where it was placed, which leaves the spawn empty but not yet
    // removed.
    ASSERT_EQ(
        Post("/items/" + id + "/pick", player, {{"latitude", kLat}, {"longitude", kLng}}).status,
        200);
    const Reply empty = Delete("/items/admin/spawns/" + id, admin);
    ASSERT_EQ(empty.status, 200);
    EXPECT_EQ(empty.json["returnedQuantity"], 0);
    // Still the one bell from the first removal: placing the second spawn took nothing from the
    // stash, and removing it added nothing.
    EXPECT_EQ(Held(admin, "bell", "/stash"), 1);
}

// Moves five herbs to the stash and back in parts; after each successful move, quantity tells what
// the stash now holds of the item.
TEST_F(ItemsRoutes, StashMovesWholeAndPartialStacks) {
    const std::string player = Register("stash@vyr.test", "secret-pass-1");
    Grant(player, "herb", 5);
    const int64_t herb = ItemId("herb");

    Reply r = Post("/stash/put", player, {{"itemId", herb}, {"quantity", 4}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["code"], "herb");
    EXPECT_EQ(r.json["quantity"], 4);
    EXPECT_EQ(Held(player, "herb"), 1);
    EXPECT_EQ(Held(player, "herb", "/stash"), 4);

    // Taking 3 of 4 leaves 1, and that is the number answered, not the 3 taken.
    r = Post("/stash/take", player, {{"itemId", herb}, {"quantity", 3}});
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.json["quantity"], 1);
    // Asking for 2 when 1 is left is refused as a whole. The piece is still there for the next
    // call.
    EXPECT_EQ(Post("/stash/take", player, {{"itemId", herb}, {"quantity", 2}}).status, 409);
    r = Post("/stash/take", player, {{"itemId", herb}, {"quantity", 1}});
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.json["quantity"], 0);
    // A stack that reaches zero is no longer listed, and the inventory is back to 1 + 3 + 1 = 5.
    EXPECT_TRUE(Get("/stash", player).json.empty());
    EXPECT_EQ(Held(player, "herb"), 5);
}

// One instant and one timed item, each granted once, so both are used up by the end.
TEST_F(ItemsRoutes, UseAnswersWhatTheClientDescribes) {
    const std::string player = Register("use@vyr.test", "secret-pass-1");
    Grant(player, "candle", 1);
    Grant(player, "tea", 1);
    const std::string candle = "/items/" + std::to_string(ItemId("candle")) + "/use";

    Reply r = Post(candle, player);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["itemCode"], "candle");
    EXPECT_EQ(r.json["effectType"], "INSTANT_EXP");
    EXPECT_EQ(r.json["experienceGain"], 15);
    // The only candle is gone, so the same request now gets 409.
    EXPECT_EQ(Post(candle, player).status, 409);

    r = Post("/items/" + std::to_string(ItemId("tea")) + "/use", player);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.json["effectType"], "EXP_MULTIPLIER");
    EXPECT_EQ(r.json["effectValue"], 1.5);
    EXPECT_EQ(r.json["remainingSec"], 1800);
    const Reply effects = Get("/items/effects", player);
    ASSERT_EQ(effects.json.size(), 1u);
    EXPECT_EQ(effects.json[0]["itemName"], "Чай");
    // The server's own clock runs here, so an exact number cannot be expected; the bound leaves
    // almost 100 seconds for the steps in between.
    EXPECT_GT(effects.json[0]["remainingSec"].get<int64_t>(), 1700);
    EXPECT_TRUE(Get("/items/inventory", player).json.empty());
}

TEST_F(ItemsRoutes, SpiritTakesEachOfferedItemOnceAndRewards) {
    const std::string player = Register("giver@vyr.test", "secret-pass-1");
    const Reply spirits = Get("/spirits", player);
    ASSERT_EQ(spirits.status, 200);
    // The spirit is looked up by name. 0 means not found, and the assertion stops the test before
    // a wrong id goes into a path.
    int64_t sofia = 0;
    for (const auto& s : spirits.json) {
        if (s.value("name", "") == "София") sofia = s["id"];
    }
    ASSERT_NE(sofia, 0);
    const std::string offers = "/items/exchanges/" + std::to_string(sofia);

    Reply r = Get(offers, player);
    ASSERT_EQ(r.status, 200);
    // Stays null unless an offer asks for a feather, which the is_object check then reports.
    json featherOffer;
    for (const auto& o : r.json) {
        if (o["itemCode"] == "feather") featherOffer = o;
    }
    ASSERT_TRUE(featherOffer.is_object()) << r.body;
    // The reward is a string that itself holds JSON, so it has to be parsed a second time.
    const json reward = json::parse(featherOffer["reward"].get<std::string>());
    EXPECT_EQ(reward["experience"], 10);
    EXPECT_FALSE(featherOffer["message"].get<std::string>().empty());

    const json give = {
        {"playerId", PlayerIdOf(player)}, {"spiritId", sofia}, {"itemId", ItemId("feather")}};
    // Without a feather the exchange is refused with 409. The offer must survive that, as the same
    // body succeeds once a feather is granted.
    EXPECT_EQ(Post("/items/exchange", player, give).status, 409);
    Grant(player, "feather", 1);
    r = Post("/items/exchange", player, give);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["itemCode"], "feather");
    EXPECT_EQ(r.json["experienceGain"], 10);
    EXPECT_EQ(r.json["reputationGain"], 0.5);
    // The answer also lists the items received, here a single bell, and the holdings below confirm
    // the swap.
    ASSERT_EQ(r.json["items"].size(), 1u);
    EXPECT_EQ(r.json["items"][0]["itemCode"], "bell");
    EXPECT_EQ(Held(player, "feather"), 0);
    EXPECT_EQ(Held(player, "bell"), 1);

    for (const auto& o : Get(offers, player).json) EXPECT_NE(o["itemCode"], "feather");
    // A fresh feather rules out the 409 for an empty hand, so the 404 shows that this player's
    // offer is used up.
    Grant(player, "feather", 1);
    EXPECT_EQ(Post("/items/exchange", player, give).status, 404);
}

}  // namespace
}  // namespace devserver::testing
