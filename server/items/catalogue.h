#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "server/core/db.h"

namespace devserver::items {

// The catalogue columns of an item row aliased "i", in the order ItemJson reads them.
#define DEVSERVER_ITEM_COLUMNS                                                               \
    "i.id, i.code, i.name, i.description, i.icon, i.rarity, i.effect_type, i.effect_value, " \
    "i.effect_duration_sec"
constexpr int kItemColumnCount = 9;

// An item record as the client reads it: id, code, name, description, icon, rarity, effectType
// (null for an item without effect), effectValue, effectDurationSec. Reads the columns above
// starting at `col`.
nlohmann::json ItemJson(const Stmt& row, int col = 0);

struct ItemRef {
    int64_t id = 0;
    std::string code, name, icon, description;
};

std::optional<ItemRef> FindItem(Db& db, int64_t itemId);

// Adds itemId, itemCode, itemName and icon of the item to `out`, as the trading and spawn
// records name their item.
void PutItemRef(nlohmann::json& out, const ItemRef& item);

}  // namespace devserver::items
