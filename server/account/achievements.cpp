/*
 * Serves the achievement list and, while building it, unlocks whatever the player has reached.
 * List loads the achievements with the player's unlock state, asks Progress for a fresh count of
 * each, and records new unlocks together with their reward. Nothing is unlocked at the moment of
 * the deed itself; it happens when the player next requests the list.
 */
#include <algorithm>
#include <vector>

#include "server/account/account.h"

namespace devserver::account {
namespace {

using nlohmann::json;

// Reads the first column of the first row, so it serves for a plain column such as experience as
// well as for COUNT. The SQL must use ?1 for the player.
int64_t Count(Db& db, const char* sql, int64_t playerId) {
    auto st = db.Prepare(sql);
    st.Bind(1, playerId);
    return st.Step() ? st.Int(0) : 0;
}

// Progress of one achievement type, counted from the player's own records.
int64_t Progress(Db& db, const std::string& type, int64_t playerId) {
    if (type == "INTERACTIONS") {
        return Count(db, "SELECT COUNT(*) FROM interactions WHERE player_id = ?1", playerId);
    }
    if (type == "SPIRITS_MET") {
        return Count(db, "SELECT COUNT(DISTINCT spirit_id) FROM interactions WHERE player_id = ?1",
                     playerId);
    }
    if (type == "CHAT_MESSAGES") {
        return Count(db, "SELECT COUNT(*) FROM chat_messages WHERE player_id = ?1", playerId);
    }
    if (type == "TREASURES") {
        return Count(db, "SELECT COUNT(*) FROM treasures WHERE claimed_by = ?1", playerId);
    }
    if (type == "EXPERIENCE") {
        return Count(db, "SELECT experience FROM players WHERE id = ?1", playerId);
    }
    // A type with no rule here counts as no progress, so an achievement with a positive target
    // stays locked.
    return 0;
}

// Reached achievements are unlocked here, once, and their reward is paid into the wallet.
void List(Call& call) {
    const int64_t player = call.UserId();
    auto lock = call.db.Lock();
    // The unlock row and the payment commit together, so a failure between them cannot leave one
    // without the other. Declared after the lock, the transaction is also destroyed before the
    // lock is released.
    Transaction tx(call.db);
    // The player condition belongs in the ON clause: in WHERE it would drop the achievements this
    // player has not unlocked yet.
    auto st = call.db.Prepare(
        "SELECT a.id, a.code, a.title, a.description, a.icon, a.type, a.target, a.reward_vyriks, "
        "a.sort_order, pa.player_id IS NOT NULL FROM achievements a LEFT JOIN player_achievements "
        "pa ON pa.achievement_id = a.id AND pa.player_id = ?1 ORDER BY a.sort_order, a.id");
    st.Bind(1, player);
    struct Row {
        int64_t id, target, reward, sortOrder;
        std::string code, title, description, icon, type;
        bool unlocked;
    };
    // All rows are read before the loop below writes to player_achievements, so the query is not
    // stepping through a table while it changes.
    std::vector<Row> rows;
    while (st.Step()) {
        rows.push_back(Row{st.Int(0), st.Int(6), st.Int(7), st.Int(8), st.Text(1), st.Text(2),
                           st.Text(3), st.Text(4), st.Text(5), st.Int(9) != 0});
    }
    json out = json::array();
    for (Row& r : rows) {
        const int64_t progress = Progress(call.db, r.type, player);
        // The unlocked flag is what keeps the reward from being paid again on the next request;
        // the primary key on player and achievement backs it up.
        if (!r.unlocked && progress >= r.target) {
            call.db
                .Prepare(
                    "INSERT INTO player_achievements(player_id, achievement_id) VALUES(?1, ?2)")
                .Bind(1, player)
                .Bind(2, r.id)
                .Run();
            call.db.Prepare("UPDATE players SET balance = balance + ?2 WHERE id = ?1")
                .Bind(1, player)
                .Bind(2, r.reward)
                .Run();
            r.unlocked = true;
        }
        // Progress is capped for display: 14 conversations against a target of 10 show as 10. An
        // unlocked achievement shows its full target even if the counted records later shrink.
        out.push_back(json{{"id", r.id},
                           {"code", r.code},
                           {"title", r.title},
                           {"description", r.description},
                           {"icon", r.icon},
                           {"type", r.type},
                           {"target", r.target},
                           {"progress", r.unlocked ? r.target : std::min(progress, r.target)},
                           {"unlocked", r.unlocked},
                           {"rewardVyriks", r.reward},
                           {"sortOrder", r.sortOrder}});
    }
    tx.Commit();
    call.Json(200, out);
}

}  // namespace

void RegisterAchievementRoutes(Api& api) {
    api.Get("/achievements", List, Access::User);
}

}  // namespace devserver::account
