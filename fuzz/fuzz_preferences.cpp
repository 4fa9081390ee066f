// Whatever lies in the preferences file, the store reads what it can, stays usable, and what it
// then saves reads back.
#include <unistd.h>

#include <filesystem>

#include "engine/runtime/application.h"
#include "engine/runtime/log.h"
#include "engine/storage/files.h"
#include "engine/storage/preferences.h"
#include "fuzz/fuzz_common.h"

using engine::storage::Preferences;

// Each input replaces the preferences file in a folder shared by the whole process, and the
// .corrupt file goes first so that none is left from an earlier input. The getters' results are
// dropped, since the input may hold anything under those keys. Two known values are then set,
// saved and compared; the Reload after Save makes the comparison test the file, not values still
// in memory.
VYR_FUZZ_ENTRY {
    static const std::filesystem::path folder = UseTempDataFolder("prefs");
    std::error_code ec;
    std::filesystem::remove(folder / "preferences.json.corrupt", ec);
    VYR_FUZZ_CHECK(
        engine::storage::WriteFileAtomic(folder / "preferences.json", AsText(data, size)));
    Preferences::Reload();
    for (const char* key : {"authToken", "playerId", "reputation", "a", ""}) {
        (void)Preferences::GetString(key);
        (void)Preferences::GetInt(key);
        (void)Preferences::GetFloat(key);
        (void)Preferences::HasKey(key);
    }
    Preferences::SetString("fuzz", AsText(data, size < 64 ? size : 64));
    Preferences::SetInt("n", static_cast<int>(size));
    VYR_FUZZ_CHECK(Preferences::Save());
    Preferences::Reload();
    VYR_FUZZ_CHECK(Preferences::GetString("fuzz") == AsText(data, size < 64 ? size : 64));
    VYR_FUZZ_CHECK(Preferences::GetInt("n") == static_cast<int>(size));
    return 0;
}
