/*
 * Drives the wallet, market and exchange endpoints over HTTP, following players from registration
 * through offers, orders, purchases and cancellations. The fixture registers the players, grants
 * them items and reads balances and holdings back, so an answer can be compared with what the
 * server keeps. Expected balances build on the 1000 a new player starts with. One test sends its
 * purchases from several threads to see that a listing sells once, and the last one checks the
 * keys of the answers as well as their values.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/items_server_test.h"

namespace devserver::testing {
namespace {

using nlohmann::json;

class TradingRoutes : public ItemsServerTest {};

TEST_F(TradingRoutes, NewPlayerWalletAndTokenCheck) {
    EXPECT_EQ(Get("/wallet").status, 401);
    EXPECT_EQ(Get("/market").status, 401);
    EXPECT_EQ(Get("/exchange/mine?active=true").status, 401);
    const std::string player = Register("wallet@vyr.test", "secret-pass-1");
    EXPECT_EQ(Balance(player), 1000);
}

// Follows one listing from refused offers to its sale. The 300 paid takes the buyer from 1000 to
// 700 and the seller from 1000 to 1300.
TEST_F(TradingRoutes, MarketListingLifecycle) {
    const std::string seller = Register("seller@vyr.test", "secret-pass-1", "Продавец");
    const std::string buyer = Register("buyer@vyr.test", "secret-pass-1");
    Grant(seller, "amber", 3);
    const int64_t amber = ItemId("amber");

    // Four pieces against three held conflicts with what the seller owns, hence 409. The price of
    // 0 in the next request is wrong whatever the seller owns, hence 400.
    EXPECT_EQ(Post("/market/offer", seller,
                   {{"itemId", amber}, {"quantity", 4}, {"price", 10}, {"description", ""}})
                  .status,
              409);
    EXPECT_EQ(
        Post("/market/offer", seller, {{"itemId", amber}, {"quantity", 1}, {"price", 0}}).status,
        400);
    // The Cyrillic letters and the quotation marks must come back unchanged from the market query
    // below, after passing through JSON in both directions.
    Reply r = Post(
        "/market/offer", seller,
        {{"itemId", amber}, {"quantity", 2}, {"price", 300}, {"description", "Тёплый \"янтарь\""}});
    ASSERT_EQ(r.status, 200) << r.body;
    const int64_t listing = r.json["id"];
    // Offered pieces leave the seller's holdings at once, 3 - 2 = 1, so they can't be listed a
    // second time while the listing is open.
    EXPECT_EQ(Held(seller, "amber"), 1);

    r = Get("/market", buyer);
    ASSERT_EQ(r.json.size(), 1u);
    const json& l = r.json[0];
    EXPECT_EQ(l["sellerId"], PlayerIdOf(seller));
    EXPECT_EQ(l["sellerName"], "Продавец");
    EXPECT_EQ(l["itemCode"], "amber");
    EXPECT_EQ(l["itemName"], "Янтарь");
    EXPECT_EQ(l["quantity"], 2);
    EXPECT_EQ(l["price"], 300);
    EXPECT_EQ(l["status"], "ACTIVE");
    EXPECT_EQ(l["description"], "Тёплый \"янтарь\"");
    // The value depends on when the test runs, so only its length is checked. A form such as
    // YYYY-MM-DDTHH:MM:SSZ has 20 characters.
    EXPECT_EQ(l["createdAt"].get<std::string>().size(), 20u);

    const std::string buy = "/market/" + std::to_string(listing) + "/buy";
    // Both refusals are tried while the listing is still active, so they depend on who asks:
    // sellers can't buy their own listing, and other players can't cancel it.
    EXPECT_EQ(Post(buy, seller).status, 409);
    EXPECT_EQ(Post("/market/" + std::to_string(listing) + "/cancel", buyer).status, 403);
    r = Post(buy, buyer);
    ASSERT_EQ(r.status, 200) << r.body;
    // The price covers the whole lot: two pieces cost 300 together, not 600.
    EXPECT_EQ(r.json["balance"], 700);
    EXPECT_EQ(r.json["itemCode"], "amber");
    EXPECT_EQ(r.json["quantity"], 2);
    // The buyer still has 700, enough for another 300, so this refusal comes from the listing
    // being sold and not from the wallet.
    EXPECT_EQ(Post(buy, buyer).status, 409);
    EXPECT_EQ(Balance(seller), 1300);
    EXPECT_EQ(Held(buyer, "amber"), 2);
    EXPECT_TRUE(Get("/market", buyer).json.empty());
    // A sold listing leaves the public market but stays in the seller's own list with its final
    // status.
    EXPECT_EQ(Get("/market/mine", seller).json[0]["status"], "SOLD");
}

TEST_F(TradingRoutes, CancelReturnsTheItemsAndPoorBuyersAreRefused) {
    const std::string seller = Register("s2@vyr.test", "secret-pass-1");
    const std::string buyer = Register("b2@vyr.test", "secret-pass-1");
    Grant(seller, "coin", 2);
    Reply r =
        Post("/market/offer", seller,
             {{"itemId", ItemId("coin")}, {"quantity", 2}, {"price", 5000}, {"description", ""}});
    ASSERT_EQ(r.status, 200);
    const std::string id = std::to_string(r.json["id"].get<int64_t>());
    // The price of 5000 is beyond the 1000 of a new player. The failed attempt must also leave the
    // listing active, or the cancel below would be refused.
    EXPECT_EQ(Post("/market/" + id + "/buy", buyer).status, 409);
    EXPECT_EQ(Balance(buyer), 1000);
    r = Post("/market/" + id + "/cancel", seller);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.json["status"], "CANCELLED");
    EXPECT_EQ(Held(seller, "coin"), 2);
    // A second cancel has to be refused, since accepting it could hand the two coins back again.
    EXPECT_EQ(Post("/market/" + id + "/cancel", seller).status, 409);
    EXPECT_EQ(Post("/market/" + id + "/buy", buyer).status, 409);
}

// Six buyers who can all afford the listing ask for it at once. One must get 200 and the other
// five 409, and the money and items are then added up to catch a double charge or a duplicated
// item that the status codes wouldn't show.
TEST_F(TradingRoutes, ConcurrentPurchasesOfOneListingSellItOnce) {
    const std::string seller = Register("s3@vyr.test", "secret-pass-1");
    Grant(seller, "bell", 1);
    Reply r =
        Post("/market/offer", seller,
             {{"itemId", ItemId("bell")}, {"quantity", 1}, {"price", 100}, {"description", ""}});
    ASSERT_EQ(r.status, 200);
    // The threads use plain HTTP clients instead of the fixture's Post, so the path spells out the
    // /api prefix that the other calls leave out.
    const std::string path = "/api/market/" + std::to_string(r.json["id"].get<int64_t>()) + "/buy";

    constexpr int kBuyers = 6;
    std::vector<std::string> tokens;
    for (int i = 0; i < kBuyers; ++i) {
        tokens.push_back(Register("race" + std::to_string(i) + "@vyr.test", "secret-pass-1"));
    }
    std::atomic<int> ready{0}, sold{0}, refused{0};
    std::vector<std::thread> threads;
    for (const std::string& token : tokens) {
        // The counters and the path are captured by reference, which holds because the threads are
        // joined before these locals go away.
        threads.emplace_back([&, token] {
            httplib::Client c("127.0.0.1", port);
            c.set_read_timeout(10);
            // Start gate: each thread counts itself in and yields until all six have arrived, so
            // the requests go out close together instead of one after another.
            ++ready;
            while (ready.load() < kBuyers) std::this_thread::yield();
            auto res = c.Post(path.c_str(), Auth(token), "{}", "application/json");
            // A request without an answer counts as neither sold nor refused, so the totals below
            // fall short and the test fails.
            if (res && res->status == 200) ++sold;
            if (res && res->status == 409) ++refused;
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(sold.load(), 1);
    EXPECT_EQ(refused.load(), kBuyers - 1);
    EXPECT_EQ(Balance(seller), 1100);
    int64_t spent = 0, bells = 0;
    for (const std::string& token : tokens) {
        // Losers contribute 0 and the winner 1000 - 900 = 100, so the sum equals the price only if
        // one purchase was charged.
        spent += 1000 - Balance(token);
        bells += Held(token, "bell");
    }
    EXPECT_EQ(spent, 100);
    EXPECT_EQ(bells, 1);
}

// A sell of 3 at 40 rests in the book, a market buy takes 2 of them, and cancelling the rest
// returns one piece. The steps depend on each other, since each later figure comes from the state
// the earlier ones left.
TEST_F(TradingRoutes, ExchangeOrdersOverHttp) {
    const std::string seller = Register("ex-s@vyr.test", "secret-pass-1", "Продавец");
    const std::string buyer = Register("ex-b@vyr.test", "secret-pass-1", "Покупатель");
    Grant(seller, "compass", 3);
    const int64_t compass = ItemId("compass");
    const std::string book = "/exchange/" + std::to_string(compass) + "/book";

    Reply r = Get(book, buyer);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.json["itemCode"], "compass");
    // With no trade made yet, the last price is reported as 0.
    EXPECT_EQ(r.json["lastPrice"], 0);
    EXPECT_TRUE(r.json["asks"].empty());

    r = Post(
        "/exchange/orders", seller,
        {{"itemId", compass}, {"side", "SELL"}, {"price", 40}, {"quantity", 3}, {"type", "LIMIT"}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["status"], "OPEN");
    EXPECT_EQ(r.json["remaining"], 3);
    // A resting sell takes no money, so the balance is still the opening 1000.
    EXPECT_EQ(r.json["balance"], 1000);
    const int64_t sellOrder = r.json["id"];

    // The client sends price 1 for market orders.
    r = Post(
        "/exchange/orders", buyer,
        {{"itemId", compass}, {"side", "BUY"}, {"price", 1}, {"quantity", 2}, {"type", "MARKET"}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["status"], "FILLED");
    EXPECT_EQ(r.json["remaining"], 0);
    // The trade runs at the resting order's 40, not at the 1 sent along: 1000 - 2 * 40 = 920.
    EXPECT_EQ(r.json["balance"], 920);
    EXPECT_EQ(Held(buyer, "compass"), 2);

    r = Get(book, buyer);
    EXPECT_EQ(r.json["lastPrice"], 40);
    EXPECT_EQ(r.json["asks"], json::parse(R"([{"price":40,"quantity":1}])"));
    r = Get("/exchange/" + std::to_string(compass) + "/trades", buyer);
    ASSERT_EQ(r.json.size(), 1u);
    EXPECT_EQ(r.json[0]["buyerName"], "Покупатель");
    EXPECT_EQ(r.json[0]["sellerName"], "Продавец");

    r = Get("/exchange/mine?active=true", seller);
    ASSERT_EQ(r.json.size(), 1u);
    EXPECT_EQ(r.json[0]["status"], "PARTIAL");
    EXPECT_EQ(r.json[0]["filled"], 2);
    // The market buy was filled completely, so the buyer has no active order left to show.
    EXPECT_TRUE(Get("/exchange/mine?active=true", buyer).json.empty());

    const std::string cancel = "/exchange/orders/" + std::to_string(sellOrder) + "/cancel";
    EXPECT_EQ(Post(cancel, buyer).status, 403);
    ASSERT_EQ(Post(cancel, seller).status, 200);
    // Only the unfilled piece comes back, 3 - 2 = 1, while the two sold have brought in 80.
    EXPECT_EQ(Held(seller, "compass"), 1);
    EXPECT_EQ(Balance(seller), 1080);

    // In turn: an unknown side, a missing price and an unknown type. Writing json before each
    // brace gives the list a single element type, which the loop needs to deduce it.
    for (const json& bad :
         {json{{"itemId", compass}, {"side", "HOLD"}, {"price", 1}, {"quantity", 1}},
          json{{"itemId", compass}, {"side", "BUY"}, {"quantity", 1}},
          json{{"itemId", compass},
               {"side", "BUY"},
               {"price", 1},
               {"quantity", 1},
               {"type", "STOP"}}}) {
        EXPECT_EQ(Post("/exchange/orders", buyer, bad).status, 400) << bad;
    }
    // The price fits a signed 64-bit integer, but 1000 pieces would cost 4 * 10^21, far above its
    // maximum of about 9.2 * 10^18. The order must be refused as bad input and not booked with a
    // wrapped total.
    EXPECT_EQ(Post("/exchange/orders", buyer,
                   {{"itemId", compass},
                    {"side", "BUY"},
                    {"price", 4000000000000000000LL},
                    {"quantity", 1000}})
                  .status,
              400);
    EXPECT_EQ(Get("/exchange/999999/book", buyer).status, 404);
}

// Every key the game's market and exchange clients read is in the answers, with the values of
// the players and the item involved.
TEST_F(TradingRoutes, AnswersCarryEveryKeyTheClientsRead) {
    const std::string seller = Register("keys-s@vyr.test", "secret-pass-1", "Продавец");
    const std::string buyer = Register("keys-b@vyr.test", "secret-pass-1", "Покупатель");
    Grant(seller, "amber", 4);
    const int64_t amber = ItemId("amber");
    // The ASSERT returns from this lambda only, so after a failure the calling test goes on. The
    // keys use EXPECT, so one run names all the missing ones.
    auto expectKeys = [](const json& j, std::initializer_list<const char*> keys) {
        ASSERT_TRUE(j.is_object()) << j;
        for (const char* k : keys) EXPECT_TRUE(j.contains(k)) << k << " missing in " << j;
    };

    Reply r = Post("/market/offer", seller,
                   {{"itemId", amber}, {"quantity", 1}, {"price", 30}, {"description", ""}});
    ASSERT_EQ(r.status, 200) << r.body;
    // at(0) throws on an empty array, so a missing listing ends the test here instead of reading
    // past the end.
    const json listing = Get("/market", buyer).json.at(0);
    expectKeys(listing, {"id", "sellerId", "sellerName", "itemId", "itemCode", "itemName", "icon",
                         "quantity", "price", "status", "description", "createdAt"});
    r = Post("/market/" + std::to_string(listing["id"].get<int64_t>()) + "/buy", buyer);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["balance"], 970);
    EXPECT_EQ(r.json["itemId"], amber);
    EXPECT_EQ(r.json["itemCode"], "amber");
    EXPECT_EQ(r.json["quantity"], 1);

    r = Post(
        "/exchange/orders", seller,
        {{"itemId", amber}, {"side", "SELL"}, {"price", 40}, {"quantity", 3}, {"type", "LIMIT"}});
    ASSERT_EQ(r.status, 200) << r.body;
    r = Post(
        "/exchange/orders", buyer,
        {{"itemId", amber}, {"side", "BUY"}, {"price", 45}, {"quantity", 5}, {"type", "LIMIT"}});
    ASSERT_EQ(r.status, 200) << r.body;
    // Three bought at the seller's 40, two resting at 45 with their reserve: 970 - 120 - 90.
    EXPECT_EQ(r.json["status"], "PARTIAL");
    EXPECT_EQ(r.json["remaining"], 2);
    EXPECT_EQ(r.json["balance"], 760);

    const json book = Get("/exchange/" + std::to_string(amber) + "/book", seller).json;
    expectKeys(book, {"itemId", "itemCode", "itemName", "icon", "lastPrice", "asks", "bids"});
    EXPECT_EQ(book["itemId"], amber);
    EXPECT_EQ(book["lastPrice"], 40);
    // The buy for 5 took all three pieces on sale, which leaves no ask and puts its own remaining
    // 2 on the bid side.
    EXPECT_TRUE(book["asks"].empty());
    EXPECT_EQ(book["bids"], json::parse(R"([{"price":45,"quantity":2}])"));

    const json trades = Get("/exchange/" + std::to_string(amber) + "/trades", seller).json;
    ASSERT_EQ(trades.size(), 1u);
    expectKeys(trades[0], {"id", "itemId", "itemCode", "itemName", "icon", "price", "quantity",
                           "buyerId", "buyerName", "sellerId", "sellerName", "createdAt"});
    EXPECT_EQ(trades[0]["buyerId"], PlayerIdOf(buyer));
    EXPECT_EQ(trades[0]["sellerId"], PlayerIdOf(seller));
    EXPECT_EQ(trades[0]["price"], 40);
    EXPECT_EQ(trades[0]["quantity"], 3);

    const json mine = Get("/exchange/mine?active=true", buyer).json;
    ASSERT_EQ(mine.size(), 1u);
    expectKeys(mine[0], {"id", "itemId", "itemCode", "itemName", "icon", "side", "price",
                         "quantity", "filled", "status", "createdAt", "expiresAt"});
    EXPECT_EQ(mine[0]["side"], "BUY");
    // The quantity stays at the 5 ordered while filled rises to 3, so what is still open is found
    // by subtraction.
    EXPECT_EQ(mine[0]["quantity"].get<int>() - mine[0]["filled"].get<int>(), 2);
    EXPECT_TRUE(Get("/exchange/mine?active=true", seller).json.empty());
}

}  // namespace
}  // namespace devserver::testing
