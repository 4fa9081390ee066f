#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace engine::storage {

// The application's key-value store: text, 32-bit integers and floats under string keys. Values
// live in memory and reach the disk on Save(), which replaces the file atomically (mode 0600).
// The store follows the persistent data folder: when the folder setting changes, the next call
// reads the store of the new folder (unsaved changes of the old one are dropped). A missing file
// reads as an empty store; so does one that cannot be read (corrupt, truncated, not a regular
// file), which the next Save() first moves aside as "preferences.json.corrupt" with a warning, so
// that the evidence stays. Temporary files left by an interrupted save are removed when the store
// is read. Reading a key as another kind than it was stored gives the default. Keys must be valid
// UTF-8 (others are refused with a warning).
class Preferences {
public:
    static constexpr std::string_view kFileName = "preferences.json";

    static void SetString(std::string_view key, std::string_view value);
    static std::string GetString(std::string_view key, std::string_view defaultValue = {});
    static void SetInt(std::string_view key, std::int32_t value);
    static std::int32_t GetInt(std::string_view key, std::int32_t defaultValue = 0);
    static void SetFloat(std::string_view key, float value);
    static float GetFloat(std::string_view key, float defaultValue = 0.0f);

    static bool HasKey(std::string_view key);
    static void DeleteKey(std::string_view key);
    static void DeleteAll();

    // Writes the store to disk; false (and a warning line) when it could not.
    static bool Save();

    // Drops the values in memory and reads the file of the current data folder again, as the
    // next launch would.
    static void Reload();

    // The file of the current data folder.
    static std::filesystem::path FilePath();
};

}  // namespace engine::storage
