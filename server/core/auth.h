#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/core/api.h"
#include "server/core/db.h"

namespace devserver::auth {

// Bearer tokens look like "<header>.<claims>.<secret>" (base64url parts): the claims carry the
// player id and role in the clear for the client's session restore, the secret is 32 random
// bytes. Only a hash of the whole token is stored. The caller holds the Db lock.
std::string IssueToken(Db& db, int64_t playerId, std::string_view role);
std::optional<User> UserForToken(Db& db, std::string_view token);
void RevokeToken(Db& db, std::string_view token);
// Ends every session of a player: called whenever the server changes its role or password.
void RevokeAllTokens(Db& db, int64_t playerId);

// Argon2id strings (crypto_pwhash_str). fast = minimum limits, for tests only. Slow: call these
// without holding the Db lock.
std::string HashPassword(std::string_view password, bool fast);
bool VerifyPassword(const std::string& hash, std::string_view password);
// A hash of a random password with the same limits, to verify against when an account is missing
// so that the answer takes as long as for a real one.
const std::string& DummyHash(bool fast);

// Hash computations (HashPassword and VerifyPassword) so far, and the most that ran at once
// since ResetPeakHashes.
long HashesRun();
int PeakHashes();
void ResetPeakHashes();

// n random bytes as lower-case hex.
std::string RandomHex(size_t n);
std::string Base64Url(std::string_view bytes);

}  // namespace devserver::auth
