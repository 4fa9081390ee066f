/*
 * Runs an item exchange on top of the database: placing and cancelling orders, and reading the
 * book, recent trades and a player's orders. PlaceOrder reserves coins or items, lets Match pair
 * the order with the opposite side, then records each fill and moves goods and money. What a limit
 * order has not yet traded stays reserved until a later order fills it or CancelOrder returns it.
 * Both writers do their work in one transaction and report failures by throwing ApiError before
 * the commit.
 */
#include <vector>

#include "server/core/api.h"
#include "server/items/catalogue.h"
#include "server/items/clock.h"
#include "server/items/inventory.h"
#include "server/trading/trading.h"

namespace devserver::trading {

using nlohmann::json;

namespace {

// These texts are stored in the side column and compared with literals in the queries below, so
// they must match exactly.
const char* SideText(Side side) {
    return side == Side::Buy ? "BUY" : "SELL";
}

// A macro so that each query can append its own WHERE by literal concatenation; the trailing space
// is needed for that. OrderJson reads the columns by index, so add new ones at the end.
#define DEVSERVER_ORDER_SELECT                                                              \
    "SELECT o.id, o.item_id, i.code, i.name, i.icon, o.side, o.type, o.price, o.quantity, " \
    "o.filled, o.status, o.created_at, o.player_id "                                        \
    "FROM exchange_orders o JOIN items i ON i.id = o.item_id "

json OrderJson(const Stmt& s) {
    json j;
    j["id"] = s.Int(0);
    j["itemId"] = s.Int(1);
    j["itemCode"] = s.Text(2);
    j["itemName"] = s.Text(3);
    j["icon"] = s.Text(4);
    j["side"] = s.Text(5);
    j["type"] = s.Text(6);
    j["price"] = s.Int(7);
    j["quantity"] = s.Int(8);
    j["filled"] = s.Int(9);
    // Derived, not stored: quantity 10 with filled 4 gives 6. CancelOrder uses this value to work
    // out the refund.
    j["remaining"] = s.Int(8) - s.Int(9);
    j["status"] = s.Text(10);
    j["createdAt"] = items::IsoTime(s.Int(11));
    // Orders stay until filled or cancelled.
    j["expiresAt"] = nullptr;
    return j;
}

json OrderById(Db& db, int64_t orderId) {
    Stmt s = db.Prepare(DEVSERVER_ORDER_SELECT "WHERE o.id = ?1");
    s.Bind(1, orderId);
    if (!s.Step()) throw ApiError(404, "Заявка не найдена");
    return OrderJson(s);
}

// The resting orders an incoming order meets, in priority order.
std::vector<RestingOrder> Opposite(Db& db, int64_t itemId, Side incoming) {
    // Best price first, and at equal prices the lower id, which is the earlier order. The fourth
    // column is what is still unfilled. The player's own orders are included, and PlaceOrder
    // relies on that when it explains an empty match.
    Stmt s =
        db.Prepare(incoming == Side::Buy
                       ? "SELECT id, player_id, price, quantity - filled FROM exchange_orders "
                         "WHERE item_id = ?1 AND side = 'SELL' AND status IN ('OPEN', 'PARTIAL') "
                         "ORDER BY price ASC, id ASC"
                       : "SELECT id, player_id, price, quantity - filled FROM exchange_orders "
                         "WHERE item_id = ?1 AND side = 'BUY' AND status IN ('OPEN', 'PARTIAL') "
                         "ORDER BY price DESC, id ASC");
    s.Bind(1, itemId);
    std::vector<RestingOrder> out;
    while (s.Step()) {
        out.push_back({s.Int(0), s.Int(1), s.Int(2), static_cast<int>(s.Int(3))});
    }
    return out;
}

void FillResting(Db& db, int64_t orderId, int qty) {
    // SQL evaluates both right-hand sides on the old row, so the CASE sees the new total once.
    // With quantity 10 and filled 6, a fill of 4 gives 10 and FILLED; a fill of 3 gives 9 and
    // PARTIAL.
    Stmt s = db.Prepare(
        "UPDATE exchange_orders SET filled = filled + ?2, "
        "status = CASE WHEN filled + ?2 >= quantity THEN 'FILLED' ELSE 'PARTIAL' END "
        "WHERE id = ?1");
    s.Bind(1, orderId).Bind(2, qty);
    s.Run();
}

}  // namespace

// Returns the order as stored, plus its trades and the player's new balance. The steps depend on
// their order: reserve, match, insert the order, settle the fills, then set the final status.
json PlaceOrder(Db& db, const OrderRequest& r, int64_t now) {
    const bool limit = r.type == OrderType::Limit;
    const bool buy = r.side == Side::Buy;
    if (r.quantity < 1) throw ApiError(400, "Количество должно быть не меньше 1");
    if (limit && r.price < 1) throw ApiError(400, "Цена должна быть не меньше 1");
    int64_t cost = 0;
    // A limit buy reserves price times quantity, so that product must fit in 64 bits. Other orders
    // reserve no coins and skip the test.
    if (limit && buy && __builtin_mul_overflow(r.price, int64_t{r.quantity}, &cost)) {
        throw ApiError(400, "Слишком большая сумма");
    }
    if (!items::FindItem(db, r.itemId)) throw ApiError(404, "Предмет не найден");

    Transaction tx(db);
    // Read before anything is reserved: it is the test for a limit buy and the spending budget for
    // a market buy.
    const int64_t balance = Balance(db, r.playerId);
    // Escrow first: what an order may spend or sell leaves the player's hands while it lives.
    if (limit && buy) {
        if (cost > balance) throw ApiError(409, "Недостаточно выриков");
        AddBalance(db, r.playerId, -cost);
    }
    // Limit and market sells both give up the full quantity here; a market sell gets the unsold
    // part back further down.
    if (!buy && !items::TakeItem(db, r.playerId, r.itemId, r.quantity)) {
        throw ApiError(409, "Недостаточно предметов");
    }

    const std::vector<RestingOrder> opposite = Opposite(db, r.itemId, r.side);
    // A limit order passes a budget of 0 because its coins, if it needs any, are already reserved.
    const IncomingOrder incoming{r.playerId, r.side,     r.type,
                                 r.price,    r.quantity, limit ? 0 : balance};
    const std::vector<Fill> fills = Match(incoming, opposite);
    // A market buy with no fills has two causes. If someone else has an offer in the book, the
    // answer is that money is short. If the book is empty or holds just the player's own offers,
    // the order goes on and is recorded as CANCELLED with nothing filled.
    if (!limit && buy && fills.empty()) {
        for (const RestingOrder& o : opposite) {
            if (o.playerId != r.playerId) throw ApiError(409, "Недостаточно выриков");
        }
    }

    {
        // Inserted before the trades because they refer to its id. Zero filled and OPEN are
        // placeholders until the update after the loop. A market order is stored with price 0.
        Stmt s = db.Prepare(
            "INSERT INTO exchange_orders(player_id, item_id, side, type, price, quantity, filled, "
            "status, created_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, 0, 'OPEN', ?7)");
        s.Bind(1, r.playerId).Bind(2, r.itemId).Bind(3, SideText(r.side));
        s.Bind(4, limit ? "LIMIT" : "MARKET").Bind(5, limit ? r.price : 0).Bind(6, r.quantity);
        s.Bind(7, now);
        s.Run();
    }
    // Must be read now: each trade inserted below changes the last insert id.
    const int64_t orderId = db.LastInsertId();

    json trades = json::array();
    int filled = 0;
    for (const Fill& f : fills) {
        const int64_t amount = f.price * f.quantity;  // bounded by an escrow or the budget
        const int64_t buyer = buy ? r.playerId : f.restingPlayerId;
        const int64_t seller = buy ? f.restingPlayerId : r.playerId;
        Stmt t = db.Prepare(
            "INSERT INTO exchange_trades(item_id, buy_order_id, sell_order_id, buyer_id, "
            "seller_id, price, quantity, created_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        t.Bind(1, r.itemId)
            .Bind(2, buy ? orderId : f.restingId)
            .Bind(3, buy ? f.restingId : orderId);
        t.Bind(4, buyer).Bind(5, seller).Bind(6, f.price).Bind(7, f.quantity).Bind(8, now);
        t.Run();
        trades.push_back({{"id", db.LastInsertId()}, {"price", f.price}, {"quantity", f.quantity}});
        // The resting order's coins or items were taken when it was placed, so its owner is not
        // charged again here; just its filled count and status move.
        FillResting(db, f.restingId, f.quantity);

        items::GrantItem(db, buyer, r.itemId, f.quantity);
        AddBalance(db, seller, amount);
        // A limit buy of 5 at 100 reserved 500. If 3 fill at 90, the seller gets 270, the buyer
        // gets back (100 - 90) * 3 = 30, and 200 stays reserved for the other 2 at the full limit.
        if (buy && limit) {
            // The maker's price was better than the reserved limit.
            AddBalance(db, r.playerId, (r.price - f.price) * f.quantity);
        } else if (buy) {
            // A market buy reserved nothing, so it pays for each fill as it happens.
            AddBalance(db, r.playerId, -amount);
        }
        filled += f.quantity;
    }

    const int remaining = r.quantity - filled;
    // A market order does not rest in the book, so any shortfall closes it: 4 filled out of 10 is
    // CANCELLED with filled 4. A limit order stays open for the rest.
    const char* status = remaining == 0 ? "FILLED"
                         : !limit       ? "CANCELLED"
                         : filled > 0   ? "PARTIAL"
                                        : "OPEN";
    // Returns the items a market sell could not place. A market buy has nothing to return, and a
    // limit order's remainder must stay reserved.
    if (!limit && !buy && remaining > 0) {
        items::GrantItem(db, r.playerId, r.itemId, remaining);
    }
    {
        Stmt s = db.Prepare("UPDATE exchange_orders SET filled = ?2, status = ?3 WHERE id = ?1");
        s.Bind(1, orderId).Bind(2, filled).Bind(3, status);
        s.Run();
    }
    // Read back after the final update and inside the transaction, so the reply matches what is
    // about to be committed.
    json out = OrderById(db, orderId);
    out["trades"] = std::move(trades);
    out["balance"] = Balance(db, r.playerId);
    tx.Commit();
    return out;
}

// Closes an open order and gives back what is still reserved for it. An unknown id ends in
// OrderById with 404, before ownership is considered.
json CancelOrder(Db& db, int64_t playerId, int64_t orderId, int64_t) {
    Transaction tx(db);
    json order = OrderById(db, orderId);
    int64_t owner = 0;
    {
        // The owner is read separately because OrderJson does not put the player's id in its
        // result.
        Stmt s = db.Prepare("SELECT player_id FROM exchange_orders WHERE id = ?1");
        s.Bind(1, orderId);
        if (s.Step()) owner = s.Int(0);
    }
    if (owner != playerId) throw ApiError(403, "Это не ваша заявка");
    // A filled or cancelled order has nothing reserved any more; letting it through could pay a
    // refund twice.
    if (order["status"] != "OPEN" && order["status"] != "PARTIAL") {
        throw ApiError(409, "Заявка уже закрыта");
    }
    const int remaining = order["remaining"].get<int>();
    const int64_t itemId = order["itemId"].get<int64_t>();
    if (order["side"] == "BUY") {
        // The unfilled part is still reserved at the full limit price, since savings on fills were
        // paid back at once. A buy of 10 at 20 with 4 filled returns 20 * 6 = 120.
        AddBalance(db, playerId, order["price"].get<int64_t>() * remaining);
    } else if (remaining > 0) {
        items::GrantItem(db, playerId, itemId, remaining);
    }
    {
        // The filled count is left as it is, so a partly filled order still shows how much was
        // traded before it was cancelled.
        Stmt s = db.Prepare("UPDATE exchange_orders SET status = 'CANCELLED' WHERE id = ?1");
        s.Bind(1, orderId);
        s.Run();
    }
    json out = OrderById(db, orderId);
    out["balance"] = Balance(db, playerId);
    tx.Commit();
    return out;
}

json OrderBook(Db& db, int64_t itemId) {
    const std::optional<items::ItemRef> item = items::FindItem(db, itemId);
    if (!item) throw ApiError(404, "Предмет не найден");
    json out;
    items::PutItemRef(out, *item);
    // Stays 0 when the item has not been traded yet.
    int64_t last = 0;
    {
        Stmt s = db.Prepare(
            "SELECT price FROM exchange_trades WHERE item_id = ?1 ORDER BY id DESC LIMIT 1");
        s.Bind(1, itemId);
        if (s.Step()) last = s.Int(0);
    }
    out["lastPrice"] = last;
    // Asks from the cheapest up, bids from the dearest down: the best price of each side first.
    for (const char* side : {"SELL", "BUY"}) {
        const bool asks = side[0] == 'S';
        // The two queries differ in sort direction alone. Orders at one price merge into one level
        // of unfilled quantity: 5 with 2 filled and another 4 untouched show as 7.
        Stmt s =
            db.Prepare(asks ? "SELECT price, SUM(quantity - filled) FROM exchange_orders "
                              "WHERE item_id = ?1 AND side = ?2 AND status IN ('OPEN', 'PARTIAL') "
                              "GROUP BY price ORDER BY price ASC"
                            : "SELECT price, SUM(quantity - filled) FROM exchange_orders "
                              "WHERE item_id = ?1 AND side = ?2 AND status IN ('OPEN', 'PARTIAL') "
                              "GROUP BY price ORDER BY price DESC");
        s.Bind(1, itemId).Bind(2, side);
        json levels = json::array();
        while (s.Step()) levels.push_back({{"price", s.Int(0)}, {"quantity", s.Int(1)}});
        out[asks ? "asks" : "bids"] = std::move(levels);
    }
    return out;
}

json RecentTrades(Db& db, int64_t itemId) {
    if (!items::FindItem(db, itemId)) throw ApiError(404, "Предмет не найден");
    // The newest 50 trades. The left joins keep a trade even if a player row is gone, and a null
    // or empty nickname is replaced by a label made from the player's id.
    Stmt s = db.Prepare(
        "SELECT t.id, t.item_id, i.code, i.name, i.icon, t.price, t.quantity, t.buyer_id, "
        "COALESCE(NULLIF(b.nickname, ''), 'Игрок ' || t.buyer_id), t.seller_id, "
        "COALESCE(NULLIF(v.nickname, ''), 'Игрок ' || t.seller_id), t.created_at "
        "FROM exchange_trades t JOIN items i ON i.id = t.item_id "
        "LEFT JOIN players b ON b.id = t.buyer_id LEFT JOIN players v ON v.id = t.seller_id "
        "WHERE t.item_id = ?1 ORDER BY t.id DESC LIMIT 50");
    s.Bind(1, itemId);
    json out = json::array();
    while (s.Step()) {
        json j;
        j["id"] = s.Int(0);
        j["itemId"] = s.Int(1);
        j["itemCode"] = s.Text(2);
        j["itemName"] = s.Text(3);
        j["icon"] = s.Text(4);
        j["price"] = s.Int(5);
        j["quantity"] = s.Int(6);
        j["buyerId"] = s.Int(7);
        j["buyerName"] = s.Text(8);
        j["sellerId"] = s.Int(9);
        j["sellerName"] = s.Text(10);
        j["createdAt"] = items::IsoTime(s.Int(11));
        out.push_back(std::move(j));
    }
    return out;
}

json PlayerOrders(Db& db, int64_t playerId, bool activeOnly) {
    // Passing 0 as ?2 switches the status filter off, so one statement serves both the full
    // history and the open orders, newest first.
    Stmt s = db.Prepare(DEVSERVER_ORDER_SELECT
                        "WHERE o.player_id = ?1 AND (?2 = 0 OR o.status IN ('OPEN', 'PARTIAL')) "
                        "ORDER BY o.id DESC");
    s.Bind(1, playerId).Bind(2, activeOnly ? 1 : 0);
    json out = json::array();
    while (s.Step()) out.push_back(OrderJson(s));
    return out;
}

}  // namespace devserver::trading
