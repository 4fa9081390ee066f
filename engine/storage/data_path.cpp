/*
 * Asks for the data folder afresh on each call and tries to create it; failure is only logged and
 * the path is still returned, so callers must handle file errors themselves.
 */
#include "engine/storage/data_path.h"

#include "engine/runtime/application.h"
#include "engine/runtime/log.h"
#include "engine/storage/files.h"

namespace engine::storage {

std::filesystem::path PersistentDataPath() {
    std::filesystem::path dir = Application::persistentDataPath();
    if (!EnsureDirectory(dir, 0700)) {
        Log::Warning("[Storage] Cannot create the data folder " + dir.string());
    }
    return dir;
}

}  // namespace engine::storage
