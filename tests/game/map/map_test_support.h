#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace Vyr::Map::testing {

// A 256 x 256 PNG tile of one colour chosen by `seed`.
std::string TilePng(int seed);
// A fresh empty folder under the system's temporary folder.
std::filesystem::path FreshDir(const std::string& prefix);

}  // namespace Vyr::Map::testing
