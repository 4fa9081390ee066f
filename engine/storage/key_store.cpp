/*
 * Hands out named secret keys, each kept as raw bytes in a file of its own and drawn from
 * libsodium's random generator when first asked for. Names are checked before they become part of
 * a path. Creation and deletion hold one process-wide mutex, so two threads asking for the same
 * new name get the same key; HasKey looks without it.
 */
#include "engine/storage/key_store.h"

#include <sodium.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <system_error>

#include "engine/runtime/log.h"
#include "engine/storage/data_path.h"
#include "engine/storage/files.h"

namespace engine::storage {
namespace {

// A function-local static is built on first use, so it is ready even for callers that run during
// static initialisation.
std::mutex& KeyMutex() {
    static std::mutex mutex;
    return mutex;
}

// With no slash in the allowed set and no leading dot, a name can neither leave the folder nor be
// "..".
bool IsValidName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name.front() == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-';
    });
}

std::filesystem::path KeyFile(std::string_view name) {
    return KeyStore::Folder() / (std::string(name) + ".key");
}

}  // namespace

std::filesystem::path KeyStore::Folder() {
    return PersistentDataPath() / "keystore";
}

std::optional<SecretKey> KeyStore::GetOrCreateKey(std::string_view name) {
    if (!IsValidName(name)) return std::nullopt;
    std::lock_guard lock(KeyMutex());
    // sodium_init returns 1 when it has already run, so only a negative result is a failure.
    if (sodium_init() < 0) return std::nullopt;
    const auto file = KeyFile(name);
    SecretKey key{};

    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
        // The cap leaves room to recognise a damaged file: 31 bytes are read and replaced below,
        // while 5000 bytes make the read fail and the file stays.
        auto bytes = ReadFile(file, 4096);
        if (!bytes) return std::nullopt;  // there but unreadable: never overwrite it
        if (bytes->size() == key.size()) {
            std::copy(bytes->begin(), bytes->end(), key.begin());
            sodium_memzero(bytes->data(), bytes->size());
            return key;
        }
        sodium_memzero(bytes->data(), bytes->size());
        Log::Warning("[KeyStore] Replacing a damaged key: " + std::string(name));
    }

    randombytes_buf(key.data(), key.size());
    const std::string_view bytes(reinterpret_cast<const char*>(key.data()), key.size());
    // The key is returned only after it is on disk; otherwise data could be encrypted with a key
    // that is lost at exit.
    if (!EnsureDirectory(Folder(), 0700) || !WriteFileAtomic(file, bytes, 0600)) {
        Log::Warning("[KeyStore] Could not store the key " + std::string(name));
        sodium_memzero(key.data(), key.size());
        return std::nullopt;
    }
    return key;
}

bool KeyStore::HasKey(std::string_view name) {
    if (!IsValidName(name)) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(KeyFile(name), ec);
}

bool KeyStore::DeleteKey(std::string_view name) {
    if (!IsValidName(name)) return false;
    std::lock_guard lock(KeyMutex());
    std::error_code ec;
    // False also when there was no such file, so true means that a key was really deleted.
    return std::filesystem::remove(KeyFile(name), ec);
}

}  // namespace engine::storage
