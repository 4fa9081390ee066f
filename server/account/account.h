#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "server/core/api.h"
#include "server/core/db.h"
#include "server/core/options.h"

namespace devserver::account {

// Creates or updates the administrator account named by the options (both e-mail and password
// set) and returns its player id, 0 when none is configured. The caller holds the Db lock.
int64_t EnsureAdmin(Db& db, const Options& opts);

// The public player record: id, nickname, experience, reputation, avatarUrl, bio.
std::optional<nlohmann::json> PlayerRecord(Db& db, int64_t playerId);

// The display name of a player, empty when there is none.
std::string Nickname(Db& db, int64_t playerId);

// Text checks shared by the account routes.
bool IsValidEmail(std::string_view email);
// Length in UTF-16 units, as the client counts characters; -1 for malformed UTF-8.
long Utf16Length(std::string_view text);
std::string Trim(std::string_view text);
std::string LowerAscii(std::string_view text);

// Adds experience and reputation to a player (clamped to the stored ranges).
void AddProgress(Db& db, int64_t playerId, int64_t experience, double reputation);

// Registration of the route groups (called by RegisterRoutes).
void RegisterAuthRoutes(Api& api);
void RegisterPlayerRoutes(Api& api);
void RegisterAvatarRoutes(Api& api);
void RegisterChatRoutes(Api& api);
void RegisterAchievementRoutes(Api& api);

}  // namespace devserver::account
