#include <gtest/gtest.h>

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
        int error = 0;
        try {
            const nlohmann::json answer = BuyListing(w.db, buyer, listing, 1000);
            EXPECT_EQ(answer["balance"], c.balance - c.price);
        } catch (const ApiError& e) {
            error = e.status;
        }
        EXPECT_EQ(error, c.error);
        const bool bought = c.error == 0;
        EXPECT_EQ(w.Balance(buyer), bought ? c.balance - c.price : c.balance);
        EXPECT_EQ(w.Balance(seller), bought ? c.price : 0);
        EXPECT_EQ(w.Held(buyer, item), bought ? 1 : 0);
    }
}

}  // namespace
}  // namespace devserver::trading
