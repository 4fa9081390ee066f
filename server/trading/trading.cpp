/*
 * Sets up the trading tables and connects the HTTP routes to the wallet, market and exchange
 * operations. A handler first reads what it needs from the path, query or body, returns early if a
 * required value is absent, then takes the Db lock and answers 200 with the operation's JSON. The
 * handlers catch nothing, so an ApiError thrown by an operation passes out to whatever called
 * them. Where a route acts for a player, the id comes from call.UserId() and not from the request,
 * which keeps callers to their own wallet, listings and orders.
 */
#include <optional>
#include <string>

#include "server/core/module.h"
#include "server/items/clock.h"
#include "server/trading/trading.h"

namespace devserver::trading {

using nlohmann::json;

// Each statement uses IF NOT EXISTS, so running it again leaves existing tables and their rows
// alone. For the same reason, a column edited here doesn't reach a database that already has the
// table.
void CreateSchema(Db& db) {
    // With foreign keys enforced, deleting a player removes their listings and orders, and through
    // the orders the trades on either side. A sold listing outlives its buyer, with buyer_id set
    // to NULL. The CHECKs back up the code: a listing needs at least one piece and a price of at
    // least 1, and an order can't be filled beyond its quantity. The exchange_orders_book index
    // puts price last, so one item's orders of one side and status can be read in price order.
    db.Exec(R"sql(
CREATE TABLE IF NOT EXISTS market_listings (
    id INTEGER PRIMARY KEY,
    seller_id INTEGER NOT NULL REFERENCES players(id) ON DELETE CASCADE,
    item_id INTEGER NOT NULL REFERENCES items(id),
    quantity INTEGER NOT NULL CHECK (quantity >= 1),
    price INTEGER NOT NULL CHECK (price >= 1),
    description TEXT NOT NULL DEFAULT '',
    status TEXT NOT NULL DEFAULT 'ACTIVE',
    buyer_id INTEGER REFERENCES players(id) ON DELETE SET NULL,
    created_at INTEGER NOT NULL,
    closed_at INTEGER
);
CREATE INDEX IF NOT EXISTS market_listings_status ON market_listings(status);
CREATE TABLE IF NOT EXISTS exchange_orders (
    id INTEGER PRIMARY KEY,
    player_id INTEGER NOT NULL REFERENCES players(id) ON DELETE CASCADE,
    item_id INTEGER NOT NULL REFERENCES items(id),
    side TEXT NOT NULL CHECK (side IN ('BUY', 'SELL')),
    type TEXT NOT NULL CHECK (type IN ('LIMIT', 'MARKET')),
    price INTEGER NOT NULL,
    quantity INTEGER NOT NULL CHECK (quantity >= 1),
    filled INTEGER NOT NULL DEFAULT 0 CHECK (filled >= 0 AND filled <= quantity),
    status TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS exchange_orders_book ON exchange_orders(item_id, side, status, price);
CREATE INDEX IF NOT EXISTS exchange_orders_player ON exchange_orders(player_id, status);
CREATE TABLE IF NOT EXISTS exchange_trades (
    id INTEGER PRIMARY KEY,
    item_id INTEGER NOT NULL REFERENCES items(id),
    buy_order_id INTEGER NOT NULL REFERENCES exchange_orders(id) ON DELETE CASCADE,
    sell_order_id INTEGER NOT NULL REFERENCES exchange_orders(id) ON DELETE CASCADE,
    buyer_id INTEGER NOT NULL,
    seller_id INTEGER NOT NULL,
    price INTEGER NOT NULL,
    quantity INTEGER NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS exchange_trades_item ON exchange_trades(item_id, id);
)sql");
}

// The economy starts empty: listings and orders come from players.
void Seed(Db&, const SeedContext&) {}

namespace {

// The match is exact and case-sensitive: "buy" gives nullopt, which the order route answers with
// 400. The two words are also the ones the side column's CHECK accepts.
std::optional<Side> ParseSide(const std::string& text) {
    if (text == "BUY") return Side::Buy;
    if (text == "SELL") return Side::Sell;
    return std::nullopt;
}

std::optional<OrderType> ParseType(const std::string& text) {
    if (text == "LIMIT") return OrderType::Limit;
    if (text == "MARKET") return OrderType::Market;
    return std::nullopt;
}

}  // namespace

// The lock is held in a local until the handler returns, so it covers both the operation and the
// building of its answer.
void RegisterRoutes(Api& api) {
    api.Get(
        "/wallet",
        [](Call& call) {
            auto lock = call.db.Lock();
            call.Json(200,
                      {{"playerId", call.UserId()}, {"balance", Balance(call.db, call.UserId())}});
        },
        Access::User);

    api.Get(
        "/market",
        [](Call& call) {
            auto lock = call.db.Lock();
            // Called without a limit, so the default of kMarketListingsShown applies.
            call.Json(200, ActiveListings(call.db));
        },
        Access::User);

    api.Get(
        "/market/mine",
        [](Call& call) {
            auto lock = call.db.Lock();
            call.Json(200, MyListings(call.db, call.UserId()));
        },
        Access::User);

    api.Post(
        "/market/offer",
        [](Call& call) {
            // The fields are read one at a time and the first that is absent ends the handler,
            // before the lock is taken and before any item is touched.
            const std::optional<json> body = call.Body();
            if (!body) return;
            const std::optional<int64_t> itemId = call.RequireInt64(*body, "itemId");
            if (!itemId) return;
            const std::optional<int> qty = call.RequireInt(*body, "quantity");
            if (!qty) return;
            const std::optional<int64_t> price = call.RequireInt64(*body, "price");
            if (!price) return;
            const std::optional<std::string> description =
                call.OptionalString(*body, "description");
            if (!description) return;
            // Taken once the input is parsed, so a malformed request doesn't hold up others
            // waiting for the database.
            auto lock = call.db.Lock();
            call.Json(200, OfferListing(call.db, call.UserId(), *itemId, *qty, *price, *description,
                                        items::NowSeconds()));
        },
        Access::User);

    api.Post(
        "/market/(\\d+)/buy",
        [](Call& call) {
            // Group 1 is the digits captured by the route's pattern: /market/42/buy gives listing
            // 42.
            const std::optional<int64_t> id = call.PathId(1);
            if (!id) return;
            auto lock = call.db.Lock();
            call.Json(200, BuyListing(call.db, call.UserId(), *id, items::NowSeconds()));
        },
        Access::User);

    api.Post(
        "/market/(\\d+)/cancel",
        [](Call& call) {
            // Ownership isn't checked here; CancelListing compares the seller with the user id it
            // is passed.
            const std::optional<int64_t> id = call.PathId(1);
            if (!id) return;
            auto lock = call.db.Lock();
            call.Json(200, CancelListing(call.db, call.UserId(), *id, items::NowSeconds()));
        },
        Access::User);

    api.Get(
        "/exchange/(\\d+)/book",
        [](Call& call) {
            // On this route the captured number is an item id, not an order id.
            const std::optional<int64_t> id = call.PathId(1);
            if (!id) return;
            auto lock = call.db.Lock();
            call.Json(200, OrderBook(call.db, *id));
        },
        Access::User);

    api.Get(
        "/exchange/(\\d+)/trades",
        [](Call& call) {
            const std::optional<int64_t> id = call.PathId(1);
            if (!id) return;
            auto lock = call.db.Lock();
            call.Json(200, RecentTrades(call.db, *id));
        },
        Access::User);

    api.Get(
        "/exchange/mine",
        [](Call& call) {
            const std::optional<std::string> active = call.QueryString("active");
            // Just "true" and "1" narrow the list to active orders; an absent parameter or another
            // value, such as "yes", lists them without that filter.
            const bool activeOnly = active && (*active == "true" || *active == "1");
            auto lock = call.db.Lock();
            call.Json(200, PlayerOrders(call.db, call.UserId(), activeOnly));
        },
        Access::User);

    api.Post(
        "/exchange/orders",
        [](Call& call) {
            const std::optional<json> body = call.Body();
            if (!body) return;
            const std::optional<int64_t> itemId = call.RequireInt64(*body, "itemId");
            if (!itemId) return;
            const std::optional<std::string> sideText = call.RequireString(*body, "side");
            if (!sideText) return;
            // A body without a type is treated as a limit order, and so must carry a price.
            const std::optional<std::string> typeText = call.OptionalString(*body, "type", "LIMIT");
            if (!typeText) return;
            const std::optional<Side> side = ParseSide(*sideText);
            const std::optional<OrderType> type = ParseType(*typeText);
            // Both texts are parsed first so that one answer covers either being unknown. The
            // optionals are dereferenced below, which is valid only after this test.
            if (!side || !type) {
                call.Error(400, "Неизвестная сторона или тип заявки");
                return;
            }
            // A limit order must name its price. A market order may leave it out and gets 0, which
            // OrderRequest ignores for that type.
            const std::optional<int64_t> price = *type == OrderType::Limit
                                                     ? call.RequireInt64(*body, "price")
                                                     : call.OptionalInt64(*body, "price", 0);
            if (!price) return;
            const std::optional<int> qty = call.RequireInt(*body, "quantity");
            if (!qty) return;
            auto lock = call.db.Lock();
            // The braces fill OrderRequest by position, so their order must follow its fields:
            // player, item, side, type, price, quantity.
            call.Json(200, PlaceOrder(call.db, {call.UserId(), *itemId, *side, *type, *price, *qty},
                                      items::NowSeconds()));
        },
        Access::User);

    api.Post(
        "/exchange/orders/(\\d+)/cancel",
        [](Call& call) {
            const std::optional<int64_t> id = call.PathId(1);
            if (!id) return;
            auto lock = call.db.Lock();
            call.Json(200, CancelOrder(call.db, call.UserId(), *id, items::NowSeconds()));
        },
        Access::User);
}

}  // namespace devserver::trading
