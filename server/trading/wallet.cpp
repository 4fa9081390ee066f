/*
 * Reads and changes a player's balance, throwing 404 for an unknown player.
 */
#include "server/core/api.h"
#include "server/trading/trading.h"

namespace devserver::trading {

int64_t Balance(Db& db, int64_t playerId) {
    Stmt s = db.Prepare("SELECT balance FROM players WHERE id = ?1");
    s.Bind(1, playerId);
    if (!s.Step()) throw ApiError(404, "Игрок не найден");
    return s.Int(0);
}

void AddBalance(Db& db, int64_t playerId, int64_t delta) {
    // A zero change returns before the player is looked up.
    if (delta == 0) return;
    Stmt s = db.Prepare("UPDATE players SET balance = balance + ?2 WHERE id = ?1");
    s.Bind(1, playerId).Bind(2, delta);
    s.Run();
    // An UPDATE that matches no row isn't an SQL error, so the count reveals a missing player.
    if (db.Changes() != 1) throw ApiError(404, "Игрок не найден");
}

}  // namespace devserver::trading
