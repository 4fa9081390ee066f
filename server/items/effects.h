#pragma once

#include <cstdint>
#include <string_view>

#include "server/core/db.h"

namespace devserver::items {

// The strongest running effect of this type ("EXP_MULTIPLIER", "REP_MULTIPLIER",
// "PICK_RADIUS_MULTIPLIER", "NEARBY_RADIUS_MULTIPLIER") for the player, or 1 when none runs.
// The caller holds the Db lock.
double ActiveMultiplier(Db& db, int64_t playerId, std::string_view effectType, int64_t now);

}  // namespace devserver::items
