/*
 * Turns a held item into its effect and reports the effects still running. A use checks the item's
 * type, then in one transaction takes one piece from the inventory and either credits the player
 * at once or writes a timed row to the effects table. The two readers filter those rows by
 * expires_at, so an effect ends simply by time passing and its row may stay behind.
 */
#include "server/items/effects.h"

#include <cmath>

#include "server/core/api.h"
#include "server/items/catalogue.h"
#include "server/items/inventory.h"
#include "server/items/items.h"
#include "server/items/progress.h"

namespace devserver::items {

using nlohmann::json;

double ActiveMultiplier(Db& db, int64_t playerId, std::string_view effectType, int64_t now) {
    Stmt s = db.Prepare(
        "SELECT MAX(effect_value) FROM effects "
        "WHERE player_id = ?1 AND effect_type = ?2 AND expires_at > ?3");
    s.Bind(1, playerId).Bind(2, effectType).Bind(3, now);
    // MAX without GROUP BY still yields one row when nothing matches, holding NULL, so the null
    // test is what catches a player with no running effect; 1.0 leaves a product unchanged.
    if (!s.Step() || s.IsNull(0)) return 1.0;
    return s.Real(0);
}

json ActiveEffects(Db& db, int64_t playerId, int64_t now) {
    Stmt s = db.Prepare(
        "SELECT e.id, e.effect_type, e.effect_value, e.expires_at, i.id, i.code, i.name, i.icon "
        "FROM effects e JOIN items i ON i.id = e.item_id "
        "WHERE e.player_id = ?1 AND e.expires_at > ?2 ORDER BY e.expires_at, e.id");
    s.Bind(1, playerId).Bind(2, now);
    json out = json::array();
    while (s.Step()) {
        json j;
        j["id"] = s.Int(0);
        j["itemId"] = s.Int(4);
        j["itemCode"] = s.Text(5);
        j["itemName"] = s.Text(6);
        j["icon"] = s.Text(7);
        j["effectType"] = s.Text(1);
        j["effectValue"] = s.Real(2);
        // The strict expires_at filter keeps this at 1 or more: an effect used at 1000 for 1800
        // seconds shows 800 at 2000 and is absent at 2800.
        j["remainingSec"] = s.Int(3) - now;
        out.push_back(std::move(j));
    }
    return out;
}

namespace {

bool IsTimedEffect(std::string_view type) {
    return type == "EXP_MULTIPLIER" || type == "REP_MULTIPLIER" ||
           type == "PICK_RADIUS_MULTIPLIER" || type == "NEARBY_RADIUS_MULTIPLIER";
}

}  // namespace

json UseItem(Db& db, int64_t playerId, int64_t itemId, int64_t now) {
    std::string code, name, type;
    double value = 0;
    int64_t duration = 0;
    {
        Stmt item = db.Prepare(
            "SELECT code, name, effect_type, effect_value, effect_duration_sec FROM items "
            "WHERE id = ?1");
        item.Bind(1, itemId);
        if (!item.Step()) throw ApiError(404, "Предмет не найден");
        code = item.Text(0);
        name = item.Text(1);
        type = item.Text(2);
        value = item.Real(3);
        duration = item.Int(4);
    }
    const bool instant = type == "INSTANT_EXP" || type == "INSTANT_REP" || type == "INSTANT_COINS";
    if (!instant && !IsTimedEffect(type)) throw ApiError(400, "Этот предмет нельзя использовать");

    Transaction tx(db);
    // Taking the piece inside the transaction means a player without one is refused before any
    // gain, and no gain is committed without the piece being spent.
    if (!TakeItem(db, playerId, itemId, 1)) throw ApiError(409, "У вас нет этого предмета");

    json out;
    out["itemId"] = itemId;
    out["itemCode"] = code;
    out["itemName"] = name;
    out["effectType"] = type;
    out["effectValue"] = value;
    if (type == "INSTANT_EXP") {
        // Experience is a whole number, so the REAL value is rounded to the nearest one, halves
        // away from zero: 2.5 would give 3.
        const int64_t gain = std::llround(value);
        AddProgress(db, playerId, gain, 0);
        out["experienceGain"] = gain;
        out["experience"] = ReadPlayer(db, playerId).experience;
    } else if (type == "INSTANT_REP") {
        AddProgress(db, playerId, 0, value);
        out["reputationGain"] = value;
        out["reputation"] = ReadPlayer(db, playerId).reputation;
    } else if (type == "INSTANT_COINS") {
        const int64_t gain = std::llround(value);
        Stmt s = db.Prepare("UPDATE players SET balance = balance + ?2 WHERE id = ?1");
        s.Bind(1, playerId).Bind(2, gain);
        s.Run();
        out["coinsGain"] = gain;
        out["balance"] = ReadPlayer(db, playerId).balance;
    } else {
        // A new use of the same kind restarts the effect rather than stacking it.
        Stmt drop = db.Prepare(
            "DELETE FROM effects WHERE player_id = ?1 AND effect_type = ?2 AND expires_at > ?3");
        // Matching is by type, so another item of the same type also replaces the running effect,
        // even a stronger one; expired rows are left alone.
        drop.Bind(1, playerId).Bind(2, type).Bind(3, now);
        drop.Run();
        Stmt add = db.Prepare(
            "INSERT INTO effects(player_id, item_id, effect_type, effect_value, started_at, "
            "expires_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
        add.Bind(1, playerId)
            .Bind(2, itemId)
            .Bind(3, type)
            .Bind(4, value)
            .Bind(5, now)
            .Bind(6, now + duration);
        add.Run();
        // Read before any other insert, since the id is that of the latest one.
        out["effectId"] = db.LastInsertId();
        out["remainingSec"] = duration;
    }
    out["quantity"] = HeldQuantity(db, playerId, itemId);
    tx.Commit();
    return out;
}

}  // namespace devserver::items
