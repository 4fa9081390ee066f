#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "server/core/db.h"

namespace devserver::items {

// Inventory changes for other families. The caller holds the Db lock; each runs inside the
// caller's transaction when there is one.

// Adds qty of the catalogue item to the player's inventory. Throws ApiError: 400 for qty <= 0,
// 404 for an unknown item, 409 when the count would no longer fit a 32-bit quantity.
void GrantItem(Db& db, int64_t playerId, int64_t itemId, int qty);

// Removes qty when the player holds at least that many and returns true; otherwise changes
// nothing and returns false.
bool TakeItem(Db& db, int64_t playerId, int64_t itemId, int qty);

int HeldQuantity(Db& db, int64_t playerId, int64_t itemId);

std::optional<int64_t> ItemIdByCode(Db& db, std::string_view code);

}  // namespace devserver::items
