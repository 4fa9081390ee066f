#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "server/core/db.h"

namespace devserver::city {

// The caller holds the Db lock. Refusals throw ApiError.
nlohmann::json Structures(Db& db);
// Routes in one language, or every route when none is given.
nlohmann::json TouristRoutes(Db& db, const std::optional<std::string>& language);
nlohmann::json StartRoute(Db& db, int64_t playerId, int64_t routeId, int64_t now);
// Records that the player reached point `locationIndex` (from 0) of a started route.
nlohmann::json ReachLocation(Db& db, int64_t playerId, int64_t routeId, int locationIndex,
                             int64_t now);

}  // namespace devserver::city
