#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/map/city_model.h"
#include "server/map/tile_cache.h"

namespace devserver::citymap {

struct TileAddress {
    int z = 0, x = 0, y = 0;
};

// Zoom 0 to CityModel::kMaxZoom and a column and row below 2^z, each in plain decimal (no sign,
// no leading zero); anything else is no tile.
std::optional<TileAddress> ParseTileAddress(std::string_view z, std::string_view x,
                                            std::string_view y);

// The rendered map: the city built once, and the tiles drawn from it on demand and kept.
class TileService {
public:
    static constexpr size_t kCacheEntries = 2048;
    static constexpr size_t kCacheBytes = size_t{96} << 20;

    explicit TileService(size_t cacheEntries = kCacheEntries, size_t cacheBytes = kCacheBytes);

    // The PNG of one tile, from memory or drawn now (outside every lock but the cache's).
    TileCache::Png Tile(const TileAddress& a);

    const CityModel& city() const { return city_; }
    const TileCache& cache() const { return cache_; }

private:
    CityModel city_;
    TileCache cache_;
};

}  // namespace devserver::citymap
