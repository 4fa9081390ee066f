/*
 * Issues, looks up and revokes bearer tokens, and hashes passwords with libsodium. The database
 * stores a token's hash and not its text, so all lookups go through TokenHash first. Password work
 * runs inside a HashScope, which maintains process-wide counters of total, running and peak
 * hashes. Functions that take a Db do no locking of their own; the Api wrapper, for one, holds the
 * lock around UserForToken.
 */
#include "server/core/auth.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <stdexcept>

#include "server/core/log.h"

namespace devserver::auth {
namespace {

void EnsureSodium() {
    // The static runs once even with several threads. sodium_init returns 1 when the library is
    // already initialised, so that counts as success.
    static const bool ok = sodium_init() >= 0;
    if (!ok) throw std::runtime_error("libsodium failed to initialise");
}

// Unkeyed and unsalted, so that equal tokens give equal hashes and can be found by lookup.
// Changing the size or adding a key would orphan the stored tokens.
std::array<unsigned char, 32> TokenHash(std::string_view token) {
    std::array<unsigned char, 32> out{};
    crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(token.data()),
                       token.size(), nullptr, 0);
    return out;
}

std::atomic<long> gHashesRun{0};
std::atomic<int> gHashesRunning{0};
std::atomic<int> gPeakHashes{0};

// Counts one hash computation while it runs.
class HashScope {
public:
    HashScope() {
        ++gHashesRun;
        const int now = ++gHashesRunning;
        int peak = gPeakHashes.load();
        // A failed exchange reloads peak, so the loop ends once this thread has stored its count
        // or another has stored one at least as high.
        while (now > peak && !gPeakHashes.compare_exchange_weak(peak, now)) {
        }
    }
    ~HashScope() { --gHashesRunning; }
    HashScope(const HashScope&) = delete;
    HashScope& operator=(const HashScope&) = delete;
};

}  // namespace

long HashesRun() {
    return gHashesRun.load();
}

int PeakHashes() {
    return gPeakHashes.load();
}

void ResetPeakHashes() {
    // Restarts from the hashes still running, not from 0, as they belong to the new period too.
    gPeakHashes = gHashesRunning.load();
}

std::string Base64Url(std::string_view bytes) {
    EnsureSodium();
    const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), variant);
    // The encoded length includes a closing NUL: 32 bytes need 44 characters, and 43 remain after
    // the trim.
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

std::string RandomHex(size_t n) {
    EnsureSodium();
    std::string bytes(n, '\0');
    randombytes_buf(bytes.data(), n);
    std::string hex(n * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(bytes.data()), n);
    // Drops the NUL that sodium_bin2hex writes, leaving 2 * n digits.
    hex.pop_back();
    return hex;
}

std::string IssueToken(Db& db, int64_t playerId, std::string_view role) {
    EnsureSodium();
    std::string secret(32, '\0');
    randombytes_buf(secret.data(), secret.size());
    // These claims are not read back here. UserForToken takes the role from players, so a changed
    // role applies to tokens already issued.
    std::string claims = "{\"uid\":" + Num(static_cast<long long>(playerId)) + ",\"role\":\"" +
                         std::string(role) + "\"}";
    std::string token =
        Base64Url("{\"typ\":\"VYR\"}") + "." + Base64Url(claims) + "." + Base64Url(secret);
    auto hash = TokenHash(token);
    db.Prepare("INSERT INTO tokens(hash, player_id) VALUES(?1, ?2)")
        .BindBlob(1, hash.data(), hash.size())
        .Bind(2, playerId)
        .Run();
    return token;
}

std::optional<User> UserForToken(Db& db, std::string_view token) {
    // The length cap bounds the hashing work a request can cause.
    if (token.empty() || token.size() > 512) return std::nullopt;
    auto hash = TokenHash(token);
    auto st = db.Prepare(
        "SELECT p.id, p.role, COALESCE(p.email, '') FROM tokens t JOIN players p ON p.id = "
        "t.player_id WHERE t.hash = ?1");
    st.BindBlob(1, hash.data(), hash.size());
    if (!st.Step()) return std::nullopt;
    return User{st.Int(0), st.Text(1), st.Text(2)};
}

void RevokeToken(Db& db, std::string_view token) {
    auto hash = TokenHash(token);
    db.Prepare("DELETE FROM tokens WHERE hash = ?1").BindBlob(1, hash.data(), hash.size()).Run();
}

void RevokeAllTokens(Db& db, int64_t playerId) {
    db.Prepare("DELETE FROM tokens WHERE player_id = ?1").Bind(1, playerId).Run();
}

std::string HashPassword(std::string_view password, bool fast) {
    EnsureSodium();
    char out[crypto_pwhash_STRBYTES];
    unsigned long long ops = fast ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    size_t mem = fast ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    HashScope scope;
    if (crypto_pwhash_str(out, password.data(), password.size(), ops, mem) != 0) {
        throw std::runtime_error("password hashing ran out of memory");
    }
    // The text carries its own salt and cost settings, so VerifyPassword needs no fast flag.
    return out;
}

bool VerifyPassword(const std::string& hash, std::string_view password) {
    EnsureSodium();
    // An account with an empty hash matches no password, and no hash is computed or counted.
    if (hash.empty()) return false;
    HashScope scope;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// Each kind is made on first use and then kept, so the first call costs a full hash and is counted
// like any other.
const std::string& DummyHash(bool fast) {
    if (fast) {
        static const std::string kFast = HashPassword(RandomHex(16), true);
        return kFast;
    }
    static const std::string kSlow = HashPassword(RandomHex(16), false);
    return kSlow;
}

}  // namespace devserver::auth
