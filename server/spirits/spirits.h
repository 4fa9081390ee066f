#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "server/core/api.h"
#include "server/core/db.h"
#include "server/core/options.h"

namespace devserver::spirits {

struct SpiritProfile {
    int64_t id = 0;
    std::string name, type, description, location, story;
};

std::optional<SpiritProfile> FindSpirit(Db& db, int64_t spiritId);

// The spirit record as GET /spirits lists it.
nlohmann::json SpiritJson(Db& db, const Options& opts, int64_t spiritId);

// The player's standing with a spirit: "FREE", "CAUGHT" or "FRIEND".
std::string SpiritState(Db& db, int64_t playerId, int64_t spiritId);

// Called after every sign-in: when the player has nothing pending and no spirit has reached out
// lately, a spirit starts a conversation that GET /spirits/reach/pending then offers.
// The caller holds the Db lock.
void PrepareReachOut(Db& db, int64_t playerId);

// A body's "playerId" (or query) must name the signed-in player; 0 or absent means "me".
bool IsCaller(Call& call, int64_t claimedPlayerId);

// Copies the committed model bundles into the data folder's "downloads/", which the server
// hands out as plain files; files already there stay.
void InstallBundles(const std::string& dataDir);
// A short content hash of a file in "downloads/" (empty when it is missing).
std::string BundleHash(const std::string& dataDir, const std::string& file);

void RegisterCatalogueRoutes(Api& api);
void RegisterZoneRoutes(Api& api);
void RegisterInteractionRoutes(Api& api);
void RegisterQuestRoutes(Api& api);
void RegisterChatRoutes(Api& api);
void RegisterReachRoutes(Api& api);
void RegisterTreasureRoutes(Api& api);

}  // namespace devserver::spirits
