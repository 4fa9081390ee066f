#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "server/core/db.h"

namespace devserver::items {

// The item family's operations behind its routes. The caller holds the Db lock; each change
// runs in its own transaction. Refusals throw ApiError with the status to answer. `now` is in
// Unix seconds.

nlohmann::json Catalogue(Db& db);
nlohmann::json Inventory(Db& db, int64_t playerId);

nlohmann::json Stash(Db& db, int64_t playerId);
// Both answer the item's stash entry after the move (quantity 0 once emptied).
nlohmann::json PutToStash(Db& db, int64_t playerId, int64_t itemId, int qty);
nlohmann::json TakeFromStash(Db& db, int64_t playerId, int64_t itemId, int qty);

nlohmann::json UseItem(Db& db, int64_t playerId, int64_t itemId, int64_t now);
nlohmann::json ActiveEffects(Db& db, int64_t playerId, int64_t now);

double HaversineMeters(double lat1, double lng1, double lat2, double lng2);
nlohmann::json NearbySpawns(Db& db, int64_t playerId, double lat, double lng, double radius,
                            int64_t now);
nlohmann::json PickSpawn(Db& db, int64_t playerId, int64_t spawnId, double lat, double lng,
                         int64_t now);
nlohmann::json AdminSpawns(Db& db);
nlohmann::json PlaceSpawn(Db& db, int64_t adminId, int64_t itemId, double lat, double lng, int qty,
                          int radius, std::string_view description, int64_t now);
// Takes the spawn point off the street; what it still held goes into the remover's stash. Answers
// the spawn's id and how many pieces went back.
nlohmann::json RemoveSpawn(Db& db, int64_t spawnId, int64_t removerId);

// The return of items to a spirit (apart from the players' order-book exchange in trading/): the
// offers a spirit still has for this player, each made once per player, and taking one up. The
// routes and tables keep the name "exchange" that the client and stored databases know.
nlohmann::json SpiritReturnOffers(Db& db, int64_t playerId, int64_t spiritId);
nlohmann::json ReturnToSpirit(Db& db, int64_t playerId, int64_t spiritId, int64_t itemId,
                              int64_t now);

}  // namespace devserver::items
