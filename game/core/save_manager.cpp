/*
 * Puts the session token and the player record into the preference store and reads them back. The
 * saving methods change entries in Preferences first and then write the store out in one go, so a
 * success line is logged only after the write has succeeded. The token passes through Encrypt on
 * the way in and Decrypt on the way out, and these two must agree on prefix, key name and byte
 * layout.
 */
#include "game/core/save_manager.h"

#include <sodium.h>

#include <charconv>
#include <limits>
#include <vector>

#include "engine/runtime/log.h"
#include "engine/runtime/text.h"
#include "engine/storage/key_store.h"
#include "engine/storage/preferences.h"

namespace Vyr::Core {

engine::Ref<SaveManager> SaveManager::Instance;

namespace {

using engine::storage::Preferences;

// "v1:" then base64 of nonce || ciphertext.
constexpr std::string_view kCipherPrefix = "v1:";

// The longest value, the smallest int64, takes 20 characters, so 24 are enough. to_chars adds no
// terminating NUL, hence the length is taken from r.ptr.
std::string ToText(std::int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::optional<std::string> Encrypt(std::string_view plain) {
    auto key = engine::storage::KeyStore::GetOrCreateKey(SaveManager::kTokenKeyName);
    if (!key || sodium_init() < 0) return std::nullopt;
    // One buffer holds the nonce (24 bytes), the authentication tag (16) and the ciphertext, which
    // is as long as the plain text. A token of 100 bytes gives 140 bytes, which become 188 base64
    // characters, or 191 with the prefix.
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                   plain.size());
    // Each save needs a fresh nonce, because using one twice under the same key breaks the cipher.
    // It is no secret and travels in front of the ciphertext, where Decrypt finds it.
    randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                          box.data(), key->data());
    sodium_memzero(key->data(), key->size());
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    std::string out(sodium_base64_encoded_len(box.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), box.data(), box.size(), variant);
    out.resize(out.size() - 1);  // the terminating NUL
    return std::string(kCipherPrefix) + out;
}

std::optional<std::string> Decrypt(std::string_view stored) {
    if (stored.substr(0, kCipherPrefix.size()) != kCipherPrefix) return std::nullopt;
    stored.remove_prefix(kCipherPrefix.size());
    if (sodium_init() < 0) return std::nullopt;
    // Base64 text is longer than the bytes it stands for, so the length of the text is a
    // sufficient upper bound; len receives the real size.
    std::vector<unsigned char> box(stored.size());
    size_t len = 0;
    if (sodium_base642bin(box.data(), box.size(), stored.data(), stored.size(), nullptr, &len,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    // Guards the subtractions below, which would wrap around for fewer than 40 bytes. Exactly 40
    // bytes is valid: it is the sealed empty token.
    if (len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
    // Never create a key just to read: a missing key means nothing can be decrypted.
    if (!engine::storage::KeyStore::HasKey(SaveManager::kTokenKeyName)) return std::nullopt;
    auto key = engine::storage::KeyStore::GetOrCreateKey(SaveManager::kTokenKeyName);
    if (!key) return std::nullopt;
    std::string plain(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                        box.data() + crypto_secretbox_NONCEBYTES,
                                        len - crypto_secretbox_NONCEBYTES, box.data(), key->data());
    // Wiped before the result is looked at, so the key bytes are cleared on failure too. A
    // non-zero rc means that the tag did not match: the data was altered or was sealed under
    // another key.
    sodium_memzero(key->data(), key->size());
    if (rc != 0) return std::nullopt;
    return plain;
}

// Writes the store; a failure is an error line, and the caller reports no save.
bool WriteStore(std::string_view failure) {
    if (Preferences::Save()) return true;
    engine::Log::Error("[Save] " + std::string(failure) + ": the preferences could not be written");
    return false;
}

bool FitsInt32(std::int64_t v) {
    return v >= std::numeric_limits<std::int32_t>::min() &&
           v <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

// An absent token is sealed like an empty one, so the entry exists afterwards and LoadAuthToken
// returns an empty string, not none. Callers that ask whether there is a session must test for
// both.
void SaveManager::SaveAuthToken(std::optional<std::string_view> token) {
    std::string_view plain = token.value_or(std::string_view());
    auto sealed = Encrypt(plain);
    if (!sealed) {
        // Without a key that survives a restart the token is not kept at all, never in clear,
        // and an earlier one must not stay behind to restore the wrong session.
        Preferences::DeleteKey(kAuthTokenKey);
        Preferences::Save();
        engine::Log::Warning("[Save] AuthToken not saved: no key for encryption");
        return;
    }
    Preferences::SetString(kAuthTokenKey, *sealed);
    if (!WriteStore("AuthToken not saved")) return;
    // Only the length goes to the log, counted in UTF-16 units, never the token itself.
    engine::Log::Info("[Save] AuthToken saved (len=" +
                      ToText(static_cast<std::int64_t>(engine::text::Utf16Length(plain))) + ")");
}

std::optional<std::string> SaveManager::LoadAuthToken() {
    if (!Preferences::HasKey(kAuthTokenKey)) return std::nullopt;
    return Decrypt(Preferences::GetString(kAuthTokenKey));
}

// Changes the entries without writing the store; the caller does that, so several entries can
// share one write. For example, 3000000000 is above 2147483647: the 32-bit entry is removed and
// only the text entry holds the id.
void SaveManager::StorePlayerId(std::int64_t playerId) {
    if (FitsInt32(playerId))
        Preferences::SetInt(kPlayerIdKey, static_cast<std::int32_t>(playerId));
    else
        Preferences::DeleteKey(kPlayerIdKey);  // a truncated id would name another player
    Preferences::SetString(kPlayerId64Key, ToText(playerId));
}

void SaveManager::SavePlayerId(std::int64_t playerId) {
    StorePlayerId(playerId);
    if (!WriteStore("playerId not saved")) return;
    engine::Log::Info("[Save] playerId saved: " + ToText(playerId));
}

std::int64_t SaveManager::LoadPlayerId() {
    if (Preferences::HasKey(kPlayerId64Key)) {
        std::string text = Preferences::GetString(kPlayerId64Key);
        std::int64_t v = 0;
        auto r = std::from_chars(text.data(), text.data() + text.size(), v);
        // The whole text must be a number: "12x" parses as 12 but stops before the end and is
        // rejected. An empty, malformed or too large text falls through to the 32-bit entry.
        if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return v;
    }
    return Preferences::GetInt(kPlayerIdKey, 0);
}

void SaveManager::SavePlayerData(std::int64_t playerId, std::string_view nickname,
                                 std::int32_t experience, double reputation) {
    // StorePlayerId rather than SavePlayerId, so that the id and the fields below go to disk in a
    // single write.
    StorePlayerId(playerId);
    Preferences::SetString("nickname", nickname);
    Preferences::SetInt("experience", experience);
    // Narrowed as a float; clamped first, since an out-of-range conversion is undefined.
    constexpr double kMax = std::numeric_limits<float>::max();
    if (reputation > kMax) reputation = kMax;
    if (reputation < -kMax) reputation = -kMax;
    Preferences::SetFloat("reputation", static_cast<float>(reputation));
    Preferences::SetInt("saveVersion", 1);
    if (!WriteStore("Player data not saved")) return;
    engine::Log::Info("[Save] Player data saved");
}

std::optional<SaveData> SaveManager::LoadPlayerData() {
    // Either entry is enough: an id beyond 32 bits has only the text entry, and LoadPlayerId can
    // still read a store that has only the 32-bit one.
    if (!Preferences::HasKey(kPlayerIdKey) && !Preferences::HasKey(kPlayerId64Key))
        return std::nullopt;
    SaveData data;
    data.playerId = LoadPlayerId();
    data.nickname = Preferences::GetString("nickname");
    data.experience = Preferences::GetInt("experience", 0);
    data.reputation = Preferences::GetFloat("reputation", 0.0f);
    return data;
}

void SaveManager::ClearSave() {
    Preferences::DeleteAll();
    if (!WriteStore("Save not cleared")) return;
    engine::Log::Info("[Save] Save cleared");
}

}  // namespace Vyr::Core
