#pragma once

#include <filesystem>

namespace engine::storage {

// The application's persistent data folder (Application::persistentDataPath), created with mode
// 0700 when missing. Follows changes of the setting (tests point it at a fresh folder).
std::filesystem::path PersistentDataPath();

}  // namespace engine::storage
