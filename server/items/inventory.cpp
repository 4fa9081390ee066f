/*
 * Reads and changes how many of each item a player carries, one row per player and item, with a
 * missing row counting as 0. None of the functions opens a transaction, so a caller combining a
 * take or a grant with other changes has to supply one.
 */
#include "server/items/inventory.h"

#include <limits>

#include "server/core/api.h"

namespace devserver::items {

int HeldQuantity(Db& db, int64_t playerId, int64_t itemId) {
    Stmt s = db.Prepare("SELECT quantity FROM inventory WHERE player_id = ?1 AND item_id = ?2");
    s.Bind(1, playerId).Bind(2, itemId);
    return s.Step() ? static_cast<int>(s.Int(0)) : 0;
}

void GrantItem(Db& db, int64_t playerId, int64_t itemId, int qty) {
    if (qty <= 0) throw ApiError(400, "Количество должно быть больше нуля");
    Stmt item = db.Prepare("SELECT 1 FROM items WHERE id = ?1");
    item.Bind(1, itemId);
    if (!item.Step()) throw ApiError(404, "Предмет не найден");
    const int64_t held = HeldQuantity(db, playerId, itemId);
    // held is 64-bit, so the sum is exact and the limit is tested before the upsert adds qty to an
    // existing row, 3 held and 2 granted giving 5.
    if (held + qty > std::numeric_limits<int32_t>::max()) {
        throw ApiError(409, "Слишком много предметов");
    }
    Stmt s = db.Prepare(
        "INSERT INTO inventory(player_id, item_id, quantity) VALUES(?1, ?2, ?3) "
        "ON CONFLICT(player_id, item_id) DO UPDATE SET quantity = quantity + excluded.quantity");
    s.Bind(1, playerId).Bind(2, itemId).Bind(3, qty);
    s.Run();
}

bool TakeItem(Db& db, int64_t playerId, int64_t itemId, int qty) {
    if (qty <= 0) return false;
    // The holding check sits in the WHERE clause, so test and subtraction are one statement: with
    // 2 held, taking 3 matches no row.
    Stmt s = db.Prepare(
        "UPDATE inventory SET quantity = quantity - ?3 "
        "WHERE player_id = ?1 AND item_id = ?2 AND quantity >= ?3");
    s.Bind(1, playerId).Bind(2, itemId).Bind(3, qty);
    s.Run();
    // Checked before the cleanup below, whose DELETE would replace the count.
    if (db.Changes() != 1) return false;
    Stmt clean =
        db.Prepare("DELETE FROM inventory WHERE player_id = ?1 AND item_id = ?2 AND quantity = 0");
    clean.Bind(1, playerId).Bind(2, itemId);
    clean.Run();
    return true;
}

std::optional<int64_t> ItemIdByCode(Db& db, std::string_view code) {
    Stmt s = db.Prepare("SELECT id FROM items WHERE code = ?1");
    s.Bind(1, code);
    if (!s.Step()) return std::nullopt;
    return s.Int(0);
}

}  // namespace devserver::items
