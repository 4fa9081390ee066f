/*
 * Runs the player market, where a listing holds items taken from the seller until someone buys it
 * or the seller cancels. Offering, buying and cancelling each open a Transaction, move the items
 * or money, build the JSON answer from the changed rows and commit last, so a refusal thrown
 * midway never reaches Commit. CloseListing is the one step that ends a listing, and buying and
 * cancelling both go through it before they hand anything over. The read paths share one SELECT,
 * and its column order is tied to ListingJson.
 */
#include "server/core/api.h"
#include "server/items/catalogue.h"
#include "server/items/clock.h"
#include "server/items/inventory.h"
#include "server/trading/trading.h"

namespace devserver::trading {

using nlohmann::json;

namespace {

// Compared with size(), so it counts bytes: in UTF-8 a Cyrillic letter takes two, and 250 of them
// fill the limit.
constexpr size_t kMaxDescriptionBytes = 500;

// ListingJson reads these columns by position, so a column added or moved here must be matched
// there. A NULL or empty nickname falls back to the id, so player 7 shows as "Игрок 7". The
// trailing space lets callers append their WHERE clause directly.
#define DEVSERVER_LISTING_SELECT                                                                     \
    "SELECT l.id, l.seller_id, COALESCE(NULLIF(p.nickname, ''), 'Игрок ' || p.id), l.item_id, " \
    "i.code, i.name, i.icon, l.quantity, l.price, l.status, l.description, l.created_at "            \
    "FROM market_listings l JOIN items i ON i.id = l.item_id "                                       \
    "JOIN players p ON p.id = l.seller_id "

json ListingJson(const Stmt& s) {
    json j;
    j["id"] = s.Int(0);
    j["sellerId"] = s.Int(1);
    j["sellerName"] = s.Text(2);
    j["itemId"] = s.Int(3);
    j["itemCode"] = s.Text(4);
    j["itemName"] = s.Text(5);
    j["icon"] = s.Text(6);
    j["quantity"] = s.Int(7);
    j["price"] = s.Int(8);
    j["status"] = s.Text(9);
    j["description"] = s.Text(10);
    j["createdAt"] = items::IsoTime(s.Int(11));
    return j;
}

json Listings(Stmt s) {
    // Starting from an array makes an empty result [] rather than null.
    json out = json::array();
    while (s.Step()) out.push_back(ListingJson(s));
    return out;
}

struct Listing {
    int64_t sellerId = 0, itemId = 0, price = 0;
    int quantity = 0;
    std::string status;
};

Listing LoadListing(Db& db, int64_t listingId) {
    Stmt s = db.Prepare(
        "SELECT seller_id, item_id, price, quantity, status FROM market_listings WHERE id = ?1");
    s.Bind(1, listingId);
    if (!s.Step()) throw ApiError(404, "Лот не найден");
    return {s.Int(0), s.Int(1), s.Int(2), static_cast<int>(s.Int(3)), s.Text(4)};
}

json ListingById(Db& db, int64_t listingId) {
    Stmt s = db.Prepare(DEVSERVER_LISTING_SELECT "WHERE l.id = ?1");
    s.Bind(1, listingId);
    if (!s.Step()) throw ApiError(404, "Лот не найден");
    return ListingJson(s);
}

// Closes an active listing; false when another request closed it first.
bool CloseListing(Db& db, int64_t listingId, const char* status, int64_t buyerId, int64_t now) {
    // The status test inside the UPDATE makes checking and closing one step: a listing already
    // SOLD or CANCELLED matches no row, and Changes() is then not 1.
    Stmt s = db.Prepare(
        "UPDATE market_listings SET status = ?2, buyer_id = ?3, closed_at = ?4 "
        "WHERE id = ?1 AND status = 'ACTIVE'");
    s.Bind(1, listingId).Bind(2, status);
    // A buyerId of 0 means nobody bought it. It is stored as NULL because buyer_id refers to a
    // player row.
    if (buyerId > 0) {
        s.Bind(3, buyerId);
    } else {
        s.Bind(3, nullptr);
    }
    s.Bind(4, now);
    s.Run();
    return db.Changes() == 1;
}

}  // namespace

json ActiveListings(Db& db, int limit) {
    Stmt s = db.Prepare(DEVSERVER_LISTING_SELECT
                        "WHERE l.status = 'ACTIVE' ORDER BY l.id DESC LIMIT ?1");
    s.Bind(1, static_cast<int64_t>(limit));
    return Listings(std::move(s));
}

json MyListings(Db& db, int64_t playerId) {
    Stmt s = db.Prepare(DEVSERVER_LISTING_SELECT "WHERE l.seller_id = ?1 ORDER BY l.id DESC");
    s.Bind(1, playerId);
    return Listings(std::move(s));
}

json OfferListing(Db& db, int64_t sellerId, int64_t itemId, int quantity, int64_t price,
                  std::string_view description, int64_t now) {
    if (quantity < 1) throw ApiError(400, "Количество должно быть не меньше 1");
    if (price < 1) throw ApiError(400, "Цена должна быть не меньше 1");
    if (description.size() > kMaxDescriptionBytes) throw ApiError(400, "Слишком длинное описание");
    if (!items::FindItem(db, itemId)) throw ApiError(404, "Предмет не найден");
    Transaction tx(db);
    // The items leave the inventory before the listing exists, so the same pieces can't be offered
    // twice.
    if (!items::TakeItem(db, sellerId, itemId, quantity)) {
        throw ApiError(409, "Недостаточно предметов");
    }
    Stmt s = db.Prepare(
        "INSERT INTO market_listings(seller_id, item_id, quantity, price, description, status, "
        "created_at) VALUES(?1, ?2, ?3, ?4, ?5, 'ACTIVE', ?6)");
    s.Bind(1, sellerId).Bind(2, itemId).Bind(3, quantity).Bind(4, price).Bind(5, description);
    s.Bind(6, now);
    s.Run();
    // Read back inside the transaction, through the joins, to give the answer its new id, seller
    // name and item fields.
    json listing = ListingById(db, db.LastInsertId());
    tx.Commit();
    return listing;
}

json BuyListing(Db& db, int64_t buyerId, int64_t listingId, int64_t now) {
    Transaction tx(db);
    const Listing l = LoadListing(db, listingId);
    if (l.status != "ACTIVE") throw ApiError(409, "Лот уже закрыт");
    if (l.sellerId == buyerId) throw ApiError(409, "Нельзя купить свой лот");
    if (Balance(db, buyerId) < l.price) throw ApiError(409, "Недостаточно выриков");
    // Closing comes before any money or items move, so a listing that can't be closed pays nobody.
    if (!CloseListing(db, listingId, "SOLD", buyerId, now)) throw ApiError(409, "Лот уже закрыт");
    // The price covers the whole lot: 5 pieces listed at 40 cost the buyer 40, not 200.
    AddBalance(db, buyerId, -l.price);
    AddBalance(db, l.sellerId, l.price);
    items::GrantItem(db, buyerId, l.itemId, l.quantity);
    const std::optional<items::ItemRef> item = items::FindItem(db, l.itemId);
    json out;
    out["listingId"] = listingId;
    out["status"] = "SOLD";
    out["price"] = l.price;
    out["quantity"] = l.quantity;
    if (item) items::PutItemRef(out, *item);
    // Read after both transfers, so it is what the buyer has left.
    out["balance"] = Balance(db, buyerId);
    tx.Commit();
    return out;
}

json CancelListing(Db& db, int64_t playerId, int64_t listingId, int64_t now) {
    Transaction tx(db);
    const Listing l = LoadListing(db, listingId);
    if (l.sellerId != playerId) throw ApiError(403, "Это не ваш лот");
    if (l.status != "ACTIVE" || !CloseListing(db, listingId, "CANCELLED", 0, now)) {
        throw ApiError(409, "Лот уже закрыт");
    }
    // A listing sells whole or not at all, so the full quantity goes back.
    items::GrantItem(db, playerId, l.itemId, l.quantity);
    json out = ListingById(db, listingId);
    out["balance"] = Balance(db, playerId);
    tx.Commit();
    return out;
}

}  // namespace devserver::trading
