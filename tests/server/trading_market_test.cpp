/*
 * Checks buying and listing on the player market by calling the trading functions directly on a
 * small test world, with no HTTP in between. Each test builds its world, hands the seller some
 * items, offers them and reads balances, holdings or listings back. A refusal arrives as an
 * ApiError, whose status is compared with the expected one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "server/core/api.h"
#include "server/trading/trading.h"
#include "tests/server/items_test_world.h"

namespace devserver::trading {
namespace {

using testing::World;

TEST(TradingMarket, BuyingDependsOnTheBalanceAgainstThePrice) {
    struct Case {
        const char* name;
        int64_t balance, price;
        int error;  // 0: bought
    } cases[] = {
        {"balance above the price", 1000, 999, 0},
        {"balance equal to the price", 500, 500, 0},
        {"balance one short", 499, 500, 409},
        {"empty wallet", 0, 1, 409},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        const int64_t item = w.AddItem("amber");
        const int64_t seller = w.AddPlayer(0), buyer = w.AddPlayer(c.balance);
        w.Give(seller, item, 1);
        const int64_t listing =
            OfferListing(w.db, seller, item, 1, c.price, "", 1000)["id"].get<int64_t>();
        // Stays 0 when BuyListing returns, so a purchase that goes through where 409 was expected
        // also fails the comparison below.
        int error = 0;
        try {
            const nlohmann::json answer = BuyListing(w.db, buyer, listing, 1000);
            EXPECT_EQ(answer["balance"], c.balance - c.price);
        } catch (const ApiError& e) {
            error = e.status;
        }
        EXPECT_EQ(error, c.error);
        const bool bought = c.error == 0;
        // A refusal must leave no trace: with 499 against a price of 500 the buyer keeps 499, the
        // seller stays at 0 and no item moves to the buyer.
        EXPECT_EQ(w.Balance(buyer), bought ? c.balance - c.price : c.balance);
        EXPECT_EQ(w.Balance(seller), bought ? c.price : 0);
        EXPECT_EQ(w.Held(buyer, item), bought ? 1 : 0);
    }
}

// A market of any size answers with its newest listings only, the ones closed left out.
TEST(TradingMarket, TheActiveListingsAreTheNewestUpToTheBound) {
    World w;
    const int64_t item = w.AddItem("amber");
    const int64_t seller = w.AddPlayer(0), buyer = w.AddPlayer(1000);
    w.Give(seller, item, 8);
    std::vector<int64_t> ids;
    for (int i = 0; i < 8; ++i) {
        // The last argument is 1000 for all eight, so it can't tell them apart; the expected
        // ranking follows the order of the offers.
        ids.push_back(OfferListing(w.db, seller, item, 1, 10 + i, "", 1000)["id"].get<int64_t>());
    }
    BuyListing(w.db, buyer, ids[7], 1001);  // the newest is sold: the bound skips past it
    const nlohmann::json shown = ActiveListings(w.db, 3);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0]["id"], ids[6]);
    EXPECT_EQ(shown[1]["id"], ids[5]);
    EXPECT_EQ(shown[2]["id"], ids[4]);
    EXPECT_EQ(ActiveListings(w.db).size(), 7u);
}

}  // namespace
}  // namespace devserver::trading
