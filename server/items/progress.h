#pragma once

#include <cstdint>

#include "server/core/db.h"

namespace devserver::items {

struct PlayerProgress {
    int64_t experience = 0;
    double reputation = 0;
    int64_t balance = 0;
};

// The caller holds the Db lock.
PlayerProgress ReadPlayer(Db& db, int64_t playerId);
void AddProgress(Db& db, int64_t playerId, int64_t experience, double reputation);

}  // namespace devserver::items
