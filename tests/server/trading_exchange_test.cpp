/*
 * Tests the exchange directly on a test database, without HTTP. The first test replays a table of
 * order sequences, each in a new world. After every step it compares the answer and checks by SQL
 * that coins and items are conserved; after the last it compares what each player has left. Later
 * steps build on the book left by earlier ones, so their order is part of each case. The second
 * test checks the views built from the same orders: the merged book, the trades and a player's own
 * orders.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/core/api.h"
#include "server/trading/trading.h"
#include "tests/server/items_test_world.h"

namespace devserver::trading {
namespace {

using testing::World;

// With three players these amounts fix the totals the conservation checks expect: 3000 coins and
// 30 items.
constexpr int64_t kStartBalance = 1000;
constexpr int kStartItems = 10;
constexpr int kPlayers = 3;  // A, B, C

// One action and its expected outcome. cancelStep decides which action it is; for a cancellation
// only the player and that index are used, and the order fields are fillers.
struct Step {
    int player = 0;  // index into A, B, C
    Side side = Side::Buy;
    OrderType type = OrderType::Limit;
    int64_t price = 0;
    int qty = 0;
    int cancelStep = -1;  // >= 0: cancel the order placed by that step instead of placing one
    // Expected outcome.
    int error = 0;  // the refusal's status, 0 for success
    const char* status = "";
    int remaining = 0;
    size_t trades = 0;
};

// The expected status and remaining quantity are those in the answer to this very step; later
// steps may still fill the order.
Step Place(int player, Side side, OrderType type, int64_t price, int qty, const char* status,
           int remaining, size_t trades) {
    return {player, side, type, price, qty, -1, 0, status, remaining, trades};
}
Step Refused(int player, Side side, OrderType type, int64_t price, int qty, int error) {
    return {player, side, type, price, qty, -1, error, "", 0, 0};
}
// remaining is the quantity still unfilled when the order is cancelled, which is the part whose
// reserve goes back to the player.
Step Cancel(int player, int step, int remaining) {
    return {player, Side::Buy, OrderType::Limit, 0, 0, step, 0, "CANCELLED", remaining, 0};
}
Step CancelRefused(int player, int step, int error) {
    return {player, Side::Buy, OrderType::Limit, 0, 0, step, error, "", 0, 0};
}

// Balances and held items exclude whatever is reserved by open orders. A player with a resting
// sell of 3 out of 10 therefore holds 7.
struct ExchangeCase {
    const char* name;
    std::vector<Step> steps;
    int64_t balances[kPlayers];  // after the last step
    int64_t held[kPlayers];
};

constexpr Side B = Side::Buy, S = Side::Sell;
constexpr OrderType L = OrderType::Limit, M = OrderType::Market;

// Trades use the resting order's price. In the first case the buyer reserves 2 × 120 = 240, pays
// 200 and gets 40 back, ending at 800. In the sweep the buyer takes 2 at 100, leaving 800, then 2
// at 300, leaving 200; a third piece is out of reach, so 6 of 10 are cancelled. In the refund case
// the bid reserves 4 × 50 = 200, one piece is bought for 50, and cancelling returns 150, giving
// 950.
const ExchangeCase kCases[] = {
    {"limit buy above the ask pays the maker's price and gets the difference back",
     {Place(0, S, L, 100, 3, "OPEN", 3, 0), Place(1, B, L, 120, 2, "FILLED", 0, 1)},
     {1200, 800, 1000},
     {7, 12, 10}},
    {"partial fill rests the rest with its reserve",
     {Place(0, S, L, 100, 2, "OPEN", 2, 0), Place(1, B, L, 100, 5, "PARTIAL", 3, 1)},
     {1200, 500, 1000},
     {8, 12, 10}},
    {"market buy sweeps levels while it can pay, the rest is cancelled",
     {Place(0, S, L, 100, 2, "OPEN", 2, 0), Place(2, S, L, 300, 5, "OPEN", 5, 0),
      Place(1, B, M, 1, 10, "CANCELLED", 6, 2)},
     {1200, 200, 1600},
     {8, 14, 5}},
    {"market sell on an empty book keeps the items",
     {Place(0, S, M, 1, 3, "CANCELLED", 3, 0)},
     {1000, 1000, 1000},
     {10, 10, 10}},
    {"market buy that cannot pay for one piece is refused",
     {Place(0, S, L, 2000, 1, "OPEN", 1, 0), Refused(1, B, M, 1, 1, 409)},
     {1000, 1000, 1000},
     {9, 10, 10}},
    {"limit buy beyond the balance is refused",
     {Refused(1, B, L, 600, 2, 409)},
     {1000, 1000, 1000},
     {10, 10, 10}},
    {"selling more than held is refused",
     {Refused(0, S, L, 10, 11, 409)},
     {1000, 1000, 1000},
     {10, 10, 10}},
    {"price and quantity below 1 are refused",
     {Refused(0, S, L, 0, 1, 400), Refused(0, B, L, 10, 0, 400)},
     {1000, 1000, 1000},
     {10, 10, 10}},
    {"own orders are not traded against",
     {Place(0, S, L, 100, 2, "OPEN", 2, 0), Place(0, B, L, 150, 2, "OPEN", 2, 0)},
     {700, 1000, 1000},
     {8, 10, 10}},
    {"cancel refunds the unfilled reserve",
     {Place(0, B, L, 50, 4, "OPEN", 4, 0), Place(1, S, L, 50, 1, "FILLED", 0, 1), Cancel(0, 0, 3)},
     {950, 1050, 1000},
     {11, 9, 10}},
    {"cancelled sell returns its unsold pieces; a second cancel is refused",
     {Place(0, S, L, 70, 5, "OPEN", 5, 0), Place(1, B, M, 1, 2, "FILLED", 0, 1), Cancel(0, 0, 3),
      CancelRefused(0, 0, 409)},
     {1140, 860, 1000},
     {8, 12, 10}},
    {"earlier order first within one price",
     {Place(0, S, L, 100, 1, "OPEN", 1, 0), Place(2, S, L, 100, 1, "OPEN", 1, 0),
      Place(1, B, L, 100, 1, "FILLED", 0, 1)},
     {1100, 900, 1000},
     {9, 11, 9}},
    {"limit sell meets the highest bid first",
     {Place(1, B, L, 90, 1, "OPEN", 1, 0), Place(2, B, L, 120, 1, "OPEN", 1, 0),
      Place(0, S, L, 80, 2, "FILLED", 0, 2)},
     {1210, 910, 880},
     {8, 11, 11}},
    {"a resting order filled completely is closed, not left cancellable",
     {Place(0, S, L, 100, 2, "OPEN", 2, 0), Place(1, B, L, 100, 2, "FILLED", 0, 1),
      CancelRefused(0, 0, 409)},
     {1200, 800, 1000},
     {8, 12, 10}},
    {"nobody may cancel another player's order",
     {Place(0, B, L, 10, 1, "OPEN", 1, 0), CancelRefused(1, 0, 403)},
     {990, 1000, 1000},
     {10, 10, 10}},
};

TEST(TradingExchange, OrderSequences) {
    for (const ExchangeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new world for each case keeps orders and balances from leaking into the next one.
        World w;
        const int64_t item = w.AddItem("ore");
        int64_t players[kPlayers];
        for (int64_t& p : players) {
            p = w.AddPlayer(kStartBalance);
            w.Give(p, item, kStartItems);
        }
        // Indexed by step, so a cancellation can find the order placed earlier. Cancelling and
        // refused steps leave their entry at 0, and a later step must not refer to them.
        std::vector<int64_t> orderIds(c.steps.size(), 0);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& st = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            const int cancelOf = st.cancelStep;
            int error = 0;
            nlohmann::json answer;
            try {
                if (cancelOf >= 0) {
                    answer = CancelOrder(w.db, players[st.player], orderIds[cancelOf], 1000);
                } else {
                    answer = PlaceOrder(
                        w.db, {players[st.player], item, st.side, st.type, st.price, st.qty}, 1000);
                    // Skipped when PlaceOrder throws, because a refused order has no id.
                    orderIds[i] = answer["id"].get<int64_t>();
                }
            } catch (const ApiError& e) {
                // Only the exchange's own refusals become a status to compare; any other exception
                // escapes and fails the test.
                error = e.status;
            }
            // A mismatch ends the whole test, since the steps that follow would run on a different
            // book from the one the table assumes.
            ASSERT_EQ(error, st.error) << answer.dump();
            if (error == 0) {
                EXPECT_EQ(answer["status"], st.status);
                EXPECT_EQ(answer["remaining"], st.remaining);
                // The balance in the answer must already include this step's reserve, payment or
                // refund, as stored in the database.
                EXPECT_EQ(answer["balance"], w.Balance(players[st.player]));
                if (cancelOf < 0) {
                    EXPECT_EQ(answer["trades"].size(), st.trades);
                }
            }
            // Nothing is made or lost: held plus escrowed stays what the players started with.
            const int64_t reservedCoins = w.Scalar(
                "SELECT COALESCE(SUM(price * (quantity - filled)), 0) FROM exchange_orders "
                "WHERE side = 'BUY' AND status IN ('OPEN', 'PARTIAL')");
            // SUM over no rows is NULL in SQL, so COALESCE supplies the 0 needed when no sell
            // order is open.
            const int64_t reservedItems = w.Scalar(
                "SELECT COALESCE(SUM(quantity - filled), 0) FROM exchange_orders "
                "WHERE side = 'SELL' AND status IN ('OPEN', 'PARTIAL')");
            // An open bid reserves its own limit price for each unfilled piece. In the
            // partial-fill case that is 100 × (5 − 2) = 300, and 1200 + 500 + 1000 + 300 gives the
            // 3000 the players began with.
            EXPECT_EQ(w.Scalar("SELECT SUM(balance) FROM players") + reservedCoins,
                      kPlayers * kStartBalance);
            // Pieces offered for sale leave the inventory when the order is placed. After the
            // first case the inventories hold 7 + 12 + 10 = 29, and the one unsold piece makes 30.
            EXPECT_EQ(w.Scalar("SELECT SUM(quantity) FROM inventory") + reservedItems,
                      kPlayers * kStartItems);
            // An order is FILLED exactly when nothing of it remains, resting ones included.
            EXPECT_EQ(w.Scalar("SELECT COUNT(*) FROM exchange_orders "
                               "WHERE (status = 'FILLED') <> (filled = quantity)"),
                      0);
        }
        for (int p = 0; p < kPlayers; ++p) {
            EXPECT_EQ(w.Balance(players[p]), c.balances[p]) << "player " << p;
            EXPECT_EQ(w.Held(players[p], item), c.held[p]) << "player " << p;
        }
    }
}

TEST(TradingExchange, BookMergesLevelsAndTradesNameBothSides) {
    World w;
    const int64_t item = w.AddItem("ore");
    const int64_t a = w.AddPlayer(kStartBalance, "Аня"), b = w.AddPlayer(kStartBalance, "Борис");
    w.Give(a, item, 10);
    // The order of these calls matters: the first ask at 120 is the older of two at that price, so
    // the last buy must fill against it.
    PlaceOrder(w.db, {a, item, S, L, 120, 2}, 1000);
    PlaceOrder(w.db, {a, item, S, L, 120, 1}, 1000);
    PlaceOrder(w.db, {a, item, S, L, 150, 4}, 1000);
    PlaceOrder(w.db, {b, item, B, L, 90, 3}, 1000);
    PlaceOrder(w.db, {b, item, B, L, 100, 1}, 1000);
    PlaceOrder(w.db, {b, item, B, L, 120, 1}, 1000);  // trades with the first ask

    const nlohmann::json book = OrderBook(w.db, item);
    EXPECT_EQ(book["itemId"], item);
    EXPECT_EQ(book["itemCode"], "ore");
    EXPECT_EQ(book["lastPrice"], 120);
    // Asks run from the cheapest up. One piece is left of the first order at 120 and one of the
    // second, merged into a level of 2.
    EXPECT_EQ(book["asks"],
              nlohmann::json::parse(R"([{"price":120,"quantity":2},{"price":150,"quantity":4}])"));
    // Bids run from the highest down; the buy at 120 was filled at once and leaves no level.
    EXPECT_EQ(book["bids"],
              nlohmann::json::parse(R"([{"price":100,"quantity":1},{"price":90,"quantity":3}])"));

    const nlohmann::json trades = RecentTrades(w.db, item);
    ASSERT_EQ(trades.size(), 1u);
    EXPECT_EQ(trades[0]["buyerName"], "Борис");
    EXPECT_EQ(trades[0]["sellerName"], "Аня");
    EXPECT_EQ(trades[0]["quantity"], 1);
    // The time passed to the calls is in seconds since the epoch: 1000 s is 16 minutes and 40
    // seconds.
    EXPECT_EQ(trades[0]["createdAt"], "1970-01-01T00:16:40Z");

    // Active orders only, newest first; the filled buy is gone, the half-filled ask stays.
    const nlohmann::json mineA = PlayerOrders(w.db, a, true);
    ASSERT_EQ(mineA.size(), 3u);
    // With the newest first, index 2 is the oldest of the three asks, the one that sold one of its
    // two pieces.
    EXPECT_EQ(mineA[2]["status"], "PARTIAL");
    EXPECT_EQ(mineA[2]["filled"], 1);
    EXPECT_EQ(mineA[2]["remaining"], 1);
    EXPECT_EQ(PlayerOrders(w.db, b, true).size(), 2u);
    // Without the active-only filter the filled buy is listed too, making three.
    EXPECT_EQ(PlayerOrders(w.db, b, false).size(), 3u);

    // An unknown item is an error, not an empty book.
    EXPECT_THROW(OrderBook(w.db, 999), ApiError);
}

}  // namespace
}  // namespace devserver::trading
