/*
 * Makes throw-away inputs for the map tests: a one-colour PNG that depends only on its seed, and
 * an empty folder named after the process and a counter.
 */
#include "tests/game/map/map_test_support.h"

#include <unistd.h>

#include <atomic>
#include <vector>

#include "engine/render/texture.h"

namespace Vyr::Map::testing {

std::string TilePng(int seed) {
    std::vector<std::uint8_t> rgba(256 * 256 * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        // Channels wrap at 256, so any small seed works, negative ones too: seed 10 gives red 270
        // - 256 = 14.
        rgba[i] = static_cast<std::uint8_t>(40 + seed * 23);
        rgba[i + 1] = static_cast<std::uint8_t>(90 + seed * 11);
        rgba[i + 2] = static_cast<std::uint8_t>(140 + seed * 7);
        rgba[i + 3] = 255;
    }
    auto png = engine::render::EncodePng(256, 256, rgba);
    return std::string(png.begin(), png.end());
}

std::filesystem::path FreshDir(const std::string& prefix) {
    static std::atomic<int> counter{0};
    auto p = std::filesystem::temp_directory_path() /
             (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // An earlier process with the same id may have left this folder behind.
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p;
}

}  // namespace Vyr::Map::testing
