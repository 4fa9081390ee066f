/*
 * Runs order matching over a table of cases, with no server or database involved. Each row gives
 * an incoming order, the resting orders it meets, the fills expected in sequence and the quantity
 * left over. The single test passes a row to Match, hands the resulting fills to Remaining and
 * then holds each fill against the order's limit.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "server/trading/matching.h"

namespace devserver::trading {

// GoogleTest finds this through argument-dependent lookup, so it must sit in the namespace of Fill
// and not in the unnamed one below, or failures fall back to generic printing.
void PrintTo(const Fill& f, std::ostream* os) {
    *os << "{id " << f.restingId << " player " << f.restingPlayerId << " " << f.quantity << "@"
        << f.price << "}";
}

namespace {

struct MatchCase {
    const char* name;
    IncomingOrder order;
    std::vector<RestingOrder> book;
    // Compared element by element, so sequence counts: best price first, then book order within
    // one price.
    std::vector<Fill> fills;
    // A market buy of 10 with a budget of 350 takes 2 at 100, and the 150 left pays for one at
    // 150, so 7 remain.
    int remaining;
};

// Buyer is player 1; the book's players are 2 and 3.
const MatchCase kCases[] = {
    {"limit buy below every ask rests",
     {1, Side::Buy, OrderType::Limit, 90, 5, 0},
     {{10, 2, 100, 3}},
     {},
     5},
    {"limit buy takes asks up to its price, best first",
     {1, Side::Buy, OrderType::Limit, 110, 5, 0},
     {{10, 2, 100, 2}, {11, 3, 105, 2}, {12, 2, 120, 9}},
     {{10, 2, 100, 2}, {11, 3, 105, 2}},
     1},
    {"equal price counts as crossing",
     {1, Side::Buy, OrderType::Limit, 100, 2, 0},
     {{10, 2, 100, 5}},
     {{10, 2, 100, 2}},
     0},
    {"time priority within a level",
     {1, Side::Buy, OrderType::Limit, 100, 4, 0},
     {{10, 2, 100, 3}, {11, 3, 100, 3}},
     {{10, 2, 100, 3}, {11, 3, 100, 1}},
     0},
    {"own resting orders are skipped",
     {1, Side::Buy, OrderType::Limit, 100, 3, 0},
     {{9, 1, 95, 5}, {10, 2, 100, 2}},
     {{10, 2, 100, 2}},
     1},
    {"limit sell takes bids down to its price",
     {1, Side::Sell, OrderType::Limit, 100, 6, 0},
     {{20, 2, 120, 2}, {21, 3, 100, 3}, {22, 2, 99, 5}},
     {{20, 2, 120, 2}, {21, 3, 100, 3}},
     1},
    {"market sell sweeps every bid",
     {1, Side::Sell, OrderType::Market, 1, 4, 0},
     {{20, 2, 50, 1}, {21, 3, 10, 10}},
     {{20, 2, 50, 1}, {21, 3, 10, 3}},
     0},
    {"market buy is bounded by its budget",
     {1, Side::Buy, OrderType::Market, 1, 10, 350},
     {{10, 2, 100, 2}, {11, 3, 150, 5}},
     {{10, 2, 100, 2}, {11, 3, 150, 1}},
     7},
    {"market buy that cannot afford one piece fills nothing",
     {1, Side::Buy, OrderType::Market, 1, 1, 99},
     {{10, 2, 100, 1}},
     {},
     1},
    {"market order on an empty book", {1, Side::Buy, OrderType::Market, 1, 3, 1000}, {}, {}, 3},
    {"exhausted resting orders are ignored",
     {1, Side::Buy, OrderType::Limit, 100, 1, 0},
     {{10, 2, 100, 0}, {11, 3, 100, 1}},
     {{11, 3, 100, 1}},
     0},
};

TEST(TradingMatching, Table) {
    for (const MatchCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<Fill> fills = Match(c.order, c.book);
        EXPECT_EQ(fills, c.fills);
        EXPECT_EQ(Remaining(c.order, fills), c.remaining);
        // A fill never exceeds what either side offered, and a limit is never crossed badly.
        for (const Fill& f : fills) {
            // A resting order with quantity 0 has to be passed over, not answered with an empty
            // fill.
            EXPECT_GT(f.quantity, 0);
            // Market rows carry a limit price of 1 that binds nothing; a market buy filled at 100
            // would fail the check below.
            if (c.order.type != OrderType::Limit) continue;
            if (c.order.side == Side::Buy) {
                EXPECT_LE(f.price, c.order.limitPrice);
            } else {
                EXPECT_GE(f.price, c.order.limitPrice);
            }
        }
    }
}

}  // namespace
}  // namespace devserver::trading
