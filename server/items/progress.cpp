/*
 * Reads a player's totals and adds to experience and reputation, treating NULL in those two
 * columns as 0.
 */
#include "server/items/progress.h"

namespace devserver::items {

PlayerProgress ReadPlayer(Db& db, int64_t playerId) {
    Stmt s = db.Prepare(
        "SELECT COALESCE(experience, 0), COALESCE(reputation, 0), balance FROM players "
        "WHERE id = ?1");
    s.Bind(1, playerId);
    // An unknown player reads as all zeros instead of raising an error.
    if (!s.Step()) return {};
    return {s.Int(0), s.Real(1), s.Int(2)};
}

// Adds the amounts as given; no running multiplier is applied here.
void AddProgress(Db& db, int64_t playerId, int64_t experience, double reputation) {
    Stmt s = db.Prepare(
        "UPDATE players SET experience = COALESCE(experience, 0) + ?2, "
        "reputation = COALESCE(reputation, 0) + ?3 WHERE id = ?1");
    s.Bind(1, playerId).Bind(2, experience).Bind(3, reputation);
    s.Run();
}

}  // namespace devserver::items
