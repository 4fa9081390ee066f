#pragma once

#include <nlohmann/json.hpp>

#include "server/core/api.h"

namespace devserver::items {

// Bodies name the acting player ("playerId") next to the token; a non-zero id must be the
// token's own. Answers 400 or 403 and returns false otherwise.
inline bool CheckSelf(Call& call, const nlohmann::json& body) {
    const std::optional<int64_t> id = call.OptionalInt64(body, "playerId", 0);
    if (!id) return false;
    if (*id != 0 && *id != call.UserId()) {
        call.Error(403, "Нельзя действовать за другого игрока");
        return false;
    }
    return true;
}

}  // namespace devserver::items
