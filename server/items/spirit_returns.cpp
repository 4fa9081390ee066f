/*
 * Lists what a spirit still asks of a player and settles the return of one item. An exchange stays
 * open to a player until spirit_exchange_done holds a row for the pair, and both functions apply
 * that same test. A return runs in one transaction: it finds the open exchange, takes the item,
 * grants the reward, records the exchange as done and reads the new totals before the commit. The
 * reply is built afterwards from values already in hand.
 */
#include <algorithm>
#include <cmath>

#include "server/core/api.h"
#include "server/items/catalogue.h"
#include "server/items/effects.h"
#include "server/items/inventory.h"
#include "server/items/items.h"
#include "server/items/progress.h"

namespace devserver::items {

using nlohmann::json;

json SpiritReturnOffers(Db& db, int64_t playerId, int64_t spiritId) {
    Stmt s = db.Prepare(
        "SELECT x.id, x.reward, x.message, i.id, i.code, i.name, i.icon "
        "FROM spirit_exchanges x JOIN items i ON i.id = x.item_id "
        "WHERE x.spirit_id = ?1 AND NOT EXISTS (SELECT 1 FROM spirit_exchange_done d "
        "WHERE d.exchange_id = x.id AND d.player_id = ?2) ORDER BY x.id");
    s.Bind(1, spiritId).Bind(2, playerId);
    json out = json::array();
    while (s.Step()) {
        json j;
        j["id"] = s.Int(0);
        j["spiritId"] = spiritId;
        j["itemId"] = s.Int(3);
        j["itemCode"] = s.Text(4);
        j["itemName"] = s.Text(5);
        j["icon"] = s.Text(6);
        // The reward travels as the text of a JSON object, which the client parses itself.
        j["reward"] = s.Text(1);
        j["message"] = s.Text(2);
        out.push_back(std::move(j));
    }
    return out;
}

json ReturnToSpirit(Db& db, int64_t playerId, int64_t spiritId, int64_t itemId, int64_t now) {
    Transaction tx(db);
    int64_t exchangeId = 0;
    std::string rewardText, message;
    {
        Stmt s = db.Prepare(
            "SELECT x.id, x.reward, x.message FROM spirit_exchanges x "
            "WHERE x.spirit_id = ?1 AND x.item_id = ?2 AND NOT EXISTS (SELECT 1 FROM "
            "spirit_exchange_done d WHERE d.exchange_id = x.id AND d.player_id = ?3)");
        s.Bind(1, spiritId).Bind(2, itemId).Bind(3, playerId);
        // Reads one row, so a call completes one exchange even when several open ones match the
        // same spirit and item.
        if (!s.Step()) throw ApiError(404, "Дух не просит этот предмет");
        exchangeId = s.Int(0);
        rewardText = s.Text(1);
        message = s.Text(2);
    }
    const std::optional<ItemRef> given = FindItem(db, itemId);
    if (!given) throw ApiError(404, "Предмет не найден");
    if (!TakeItem(db, playerId, itemId, 1)) throw ApiError(409, "У вас нет этого предмета");

    // Parsing with exceptions off turns malformed text into a discarded value, which is not an
    // object, so the return still completes, with no gains and an empty item list.
    const json reward = json::parse(rewardText, nullptr, false);
    int64_t experience = 0;
    double reputation = 0;
    json items = json::array();
    if (reward.is_object()) {
        if (reward.contains("experience") && reward["experience"].is_number()) {
            // The multiplier is applied before rounding, and llround sends halves away from zero:
            // 15 points at 1.5 make 22.5 and are granted as 23.
            experience = std::llround(reward["experience"].get<double>() *
                                      ActiveMultiplier(db, playerId, "EXP_MULTIPLIER", now));
        }
        if (reward.contains("reputation") && reward["reputation"].is_number()) {
            reputation = reward["reputation"].get<double>() *
                         ActiveMultiplier(db, playerId, "REP_MULTIPLIER", now);
        }
        if (reward.contains("items") && reward["items"].is_array()) {
            for (const json& entry : reward["items"]) {
                if (!entry.is_object() || !entry.contains("itemCode") ||
                    !entry["itemCode"].is_string()) {
                    continue;
                }
                const std::string code = entry["itemCode"].get<std::string>();
                const std::optional<int64_t> id = ItemIdByCode(db, code);
                // An entry that is malformed or names an unknown code is passed over, and the loop
                // goes on to the next one.
                if (!id) continue;
                int qty = 1;
                if (entry.contains("quantity") && entry["quantity"].is_number_integer()) {
                    // A zero or negative quantity counts as 1, as does one that is missing or not
                    // an integer.
                    qty = std::max(1, entry["quantity"].get<int>());
                }
                GrantItem(db, playerId, *id, qty);
                const std::optional<ItemRef> granted = FindItem(db, *id);
                items.push_back({{"itemId", *id},
                                 {"itemCode", code},
                                 {"itemName", granted ? granted->name : code},
                                 {"quantity", qty}});
            }
        }
    }
    AddProgress(db, playerId, experience, reputation);
    Stmt done = db.Prepare(
        "INSERT INTO spirit_exchange_done(player_id, exchange_id, created_at) VALUES(?1, ?2, ?3)");
    // This row closes the exchange for the player, since both queries above exclude it from now
    // on. It belongs to the same transaction as the item and the reward.
    done.Bind(1, playerId).Bind(2, exchangeId).Bind(3, now);
    done.Run();
    // Read after AddProgress, so that the totals in the reply include this reward.
    const PlayerProgress progress = ReadPlayer(db, playerId);
    tx.Commit();

    json out;
    out["message"] = message;
    out["spiritId"] = spiritId;
    PutItemRef(out, *given);
    out["experienceGain"] = experience;
    out["reputationGain"] = reputation;
    out["items"] = std::move(items);
    out["experience"] = progress.experience;
    out["reputation"] = progress.reputation;
    return out;
}

}  // namespace devserver::items
