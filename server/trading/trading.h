#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "server/core/db.h"
#include "server/trading/matching.h"

namespace devserver::trading {

// The trading family's operations behind its routes. The caller holds the Db lock; each change
// runs in its own transaction. Refusals throw ApiError with the status to answer. `now` is in
// Unix seconds.

// The wallet is players.balance.
int64_t Balance(Db& db, int64_t playerId);
void AddBalance(Db& db, int64_t playerId, int64_t delta);

// Market: a listing escrows its items from the seller's inventory; the price is for the whole
// listing. GET /market lists the newest kMarketListingsShown active listings, newest first, so
// that one answer cannot grow with the market.
constexpr int kMarketListingsShown = 200;
nlohmann::json ActiveListings(Db& db, int limit = kMarketListingsShown);
nlohmann::json MyListings(Db& db, int64_t playerId);
nlohmann::json OfferListing(Db& db, int64_t sellerId, int64_t itemId, int quantity, int64_t price,
                            std::string_view description, int64_t now);
nlohmann::json BuyListing(Db& db, int64_t buyerId, int64_t listingId, int64_t now);
nlohmann::json CancelListing(Db& db, int64_t playerId, int64_t listingId, int64_t now);

// Exchange: prices per piece. A limit buy reserves price x quantity and gets back any price
// improvement at once; a sell reserves its pieces. Market orders never rest: what they cannot
// fill is returned and the order ends CANCELLED.
struct OrderRequest {
    int64_t playerId = 0;
    int64_t itemId = 0;
    Side side = Side::Buy;
    OrderType type = OrderType::Limit;
    int64_t price = 0;  // ignored for market orders
    int quantity = 0;
};
nlohmann::json PlaceOrder(Db& db, const OrderRequest& request, int64_t now);
nlohmann::json CancelOrder(Db& db, int64_t playerId, int64_t orderId, int64_t now);
// Both sides from the highest price down, each level the remaining pieces at that price.
nlohmann::json OrderBook(Db& db, int64_t itemId);
nlohmann::json RecentTrades(Db& db, int64_t itemId);
nlohmann::json PlayerOrders(Db& db, int64_t playerId, bool activeOnly);

}  // namespace devserver::trading
