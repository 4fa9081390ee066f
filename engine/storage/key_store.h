#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

namespace engine::storage {

using SecretKey = std::array<unsigned char, 32>;

// Secret keys kept apart from the preferences, one file per key (mode 0600) in the folder
// "keystore" (mode 0700) of the persistent data folder. Key names are 1 to 64 characters of
// letters, digits, '.', '_' and '-', not starting with '.'.
class KeyStore {
public:
    // The named key; on first use a fresh random key is made and stored. A stored file of the
    // wrong size is replaced by a fresh key. Nullopt for a bad name or when the key cannot be
    // stored, so that nothing is ever protected by a key that would not survive a restart.
    static std::optional<SecretKey> GetOrCreateKey(std::string_view name);
    static bool HasKey(std::string_view name);
    static bool DeleteKey(std::string_view name);

    static std::filesystem::path Folder();
};

}  // namespace engine::storage
