/*
 * Lists the catalogue and a player's two stores, inventory and stash, and moves pieces between
 * those stores. A move validates its arguments, then in one transaction subtracts from one side
 * and adds to the other, so the total a player holds stays the same. The inventory side goes
 * through TakeItem and GrantItem; the stash side is written here directly.
 */
#include <limits>

#include "server/core/api.h"
#include "server/items/catalogue.h"
#include "server/items/inventory.h"
#include "server/items/items.h"

namespace devserver::items {

using nlohmann::json;

json Catalogue(Db& db) {
    Stmt s = db.Prepare("SELECT " DEVSERVER_ITEM_COLUMNS " FROM items i ORDER BY i.id");
    json out = json::array();
    while (s.Step()) out.push_back(ItemJson(s));
    return out;
}

namespace {

// Inventory and stash share one shape: the catalogue record plus the held quantity.
json Holdings(Db& db, const char* sql, int64_t playerId) {
    // The statement must select the catalogue columns first and quantity right after them, because
    // quantity is read at index kItemColumnCount; ?1 is the player.
    Stmt s = db.Prepare(sql);
    s.Bind(1, playerId);
    json out = json::array();
    while (s.Step()) {
        json j = ItemJson(s);
        j["quantity"] = s.Int(kItemColumnCount);
        out.push_back(std::move(j));
    }
    return out;
}

int StashQuantity(Db& db, int64_t playerId, int64_t itemId) {
    Stmt s = db.Prepare("SELECT quantity FROM stash WHERE player_id = ?1 AND item_id = ?2");
    s.Bind(1, playerId).Bind(2, itemId);
    return s.Step() ? static_cast<int>(s.Int(0)) : 0;
}

json StashEntry(Db& db, int64_t playerId, int64_t itemId) {
    Stmt s = db.Prepare("SELECT " DEVSERVER_ITEM_COLUMNS " FROM items i WHERE i.id = ?1");
    s.Bind(1, itemId);
    if (!s.Step()) throw ApiError(404, "Предмет не найден");
    json j = ItemJson(s);
    // A player with no stash row gets 0, so an emptied entry still answers with the full item
    // record.
    j["quantity"] = StashQuantity(db, playerId, itemId);
    return j;
}

void CheckMove(Db& db, int64_t itemId, int qty) {
    // Without this a negative amount would turn TakeFromStash around: quantity - (-5) adds 5, and
    // quantity >= -5 holds.
    if (qty <= 0) throw ApiError(400, "Количество должно быть больше нуля");
    if (!FindItem(db, itemId)) throw ApiError(404, "Предмет не найден");
}

}  // namespace

json Inventory(Db& db, int64_t playerId) {
    return Holdings(db,
                    "SELECT " DEVSERVER_ITEM_COLUMNS
                    ", v.quantity FROM inventory v JOIN items i ON i.id = v.item_id "
                    "WHERE v.player_id = ?1 AND v.quantity > 0 ORDER BY i.id",
                    playerId);
}

json Stash(Db& db, int64_t playerId) {
    return Holdings(db,
                    "SELECT " DEVSERVER_ITEM_COLUMNS
                    ", v.quantity FROM stash v JOIN items i ON i.id = v.item_id "
                    "WHERE v.player_id = ?1 AND v.quantity > 0 ORDER BY i.id",
                    playerId);
}

json PutToStash(Db& db, int64_t playerId, int64_t itemId, int qty) {
    CheckMove(db, itemId, qty);
    Transaction tx(db);
    // Widening qty to 64 bits keeps the sum from overflowing: 2147483640 + 10 gives 2147483650,
    // above the 32-bit limit, and is refused.
    if (StashQuantity(db, playerId, itemId) + int64_t{qty} > std::numeric_limits<int32_t>::max()) {
        throw ApiError(409, "Слишком много предметов");
    }
    if (!TakeItem(db, playerId, itemId, qty)) throw ApiError(409, "Недостаточно предметов");
    Stmt s = db.Prepare(
        "INSERT INTO stash(player_id, item_id, quantity) VALUES(?1, ?2, ?3) "
        "ON CONFLICT(player_id, item_id) DO UPDATE SET quantity = quantity + excluded.quantity");
    s.Bind(1, playerId).Bind(2, itemId).Bind(3, qty);
    s.Run();
    json entry = StashEntry(db, playerId, itemId);
    tx.Commit();
    return entry;
}

json TakeFromStash(Db& db, int64_t playerId, int64_t itemId, int qty) {
    CheckMove(db, itemId, qty);
    Transaction tx(db);
    Stmt s = db.Prepare(
        "UPDATE stash SET quantity = quantity - ?3 "
        "WHERE player_id = ?1 AND item_id = ?2 AND quantity >= ?3");
    s.Bind(1, playerId).Bind(2, itemId).Bind(3, qty);
    s.Run();
    // No row changes when the player has no entry or holds too few. The count belongs to the
    // UPDATE just run, so no other change may come in between.
    if (db.Changes() != 1) throw ApiError(409, "В чулане нет столько предметов");
    // May throw when the inventory count is full; the deduction above is then not committed.
    GrantItem(db, playerId, itemId, qty);
    json entry = StashEntry(db, playerId, itemId);
    // Removes the row that a complete withdrawal leaves at 0, so taking 2 of 2 keeps no empty
    // entry.
    Stmt clean =
        db.Prepare("DELETE FROM stash WHERE player_id = ?1 AND item_id = ?2 AND quantity = 0");
    clean.Bind(1, playerId).Bind(2, itemId);
    clean.Run();
    tx.Commit();
    return entry;
}

}  // namespace devserver::items
