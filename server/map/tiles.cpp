/*
 * Answers map tile requests with either a file planted in the data folder or a PNG drawn from the
 * city model. The route handler looks for the planted file first, then parses the three numbers
 * strictly and asks one shared service for the tile. That service tries its cache under a "z/x/y"
 * key before drawing, and stores what it draws.
 */
#include "server/map/tiles.h"

#include <httplib.h>

#include <charconv>

#include "server/core/api.h"
#include "server/core/module.h"
#include "server/core/static_files.h"
#include "server/map/tile_renderer.h"

namespace devserver::citymap {

namespace fs = std::filesystem;

namespace {

// Accepts one spelling per number, so "7" and "0" pass while "07" and an empty text do not. The
// digit cap also bounds the value: seven digits reach at most 9999999, which fits an int.
std::optional<int> Decimal(std::string_view s, int maxDigits) {
    if (s.empty() || static_cast<int>(s.size()) > maxDigits || (s.size() > 1 && s[0] == '0')) {
        return std::nullopt;
    }
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first character that is no digit and reports success, so "12a" is
    // caught only by comparing the end pointer.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string KeyOf(const TileAddress& a) {
    return std::to_string(a.z) + "/" + std::to_string(a.x) + "/" + std::to_string(a.y);
}

}  // namespace

std::optional<TileAddress> ParseTileAddress(std::string_view z, std::string_view x,
                                            std::string_view y) {
    const auto zoom = Decimal(z, 2);
    if (!zoom || *zoom > CityModel::kMaxZoom) return std::nullopt;
    const auto col = Decimal(x, 7), row = Decimal(y, 7);
    // Zoom 3 gives n = 8, so columns and rows run from 0 to 7. The shift relies on the zoom having
    // been checked above.
    const int n = 1 << *zoom;
    if (!col || !row || *col >= n || *row >= n) return std::nullopt;
    return TileAddress{*zoom, *col, *row};
}

TileService::TileService(size_t cacheEntries, size_t cacheBytes)
    : cache_(cacheEntries, cacheBytes) {}

TileCache::Png TileService::Tile(const TileAddress& a) {
    const std::string key = KeyOf(a);
    if (auto png = cache_.Get(key)) return png;
    // Two workers may draw the same new tile at once; they draw the same bytes.
    auto png = std::make_shared<const std::string>(RenderTilePng(city_, a.z, a.x, a.y));
    cache_.Put(key, png);
    return png;
}

void CreateSchema(Db&) {}

void Seed(Db&, const SeedContext&) {}

void RegisterRoutes(Api& api) {
    // Built here, once, before the server takes requests; the database is not involved.
    auto service = std::make_shared<TileService>();
    const fs::path planted = fs::path(api.opts().dataDir) / "tiles";
    api.http().Get(R"(/tiles/(\d+)/(\d+)/(\d+)\.png)",
                   [service, planted](const httplib::Request& req, httplib::Response& res) {
                       const std::string z = req.matches[1].str(), x = req.matches[2].str(),
                                         y = req.matches[3].str();
                       // A file in the data folder's tile tree wins over the drawn map.
                       if (auto path = SafeJoin(planted, z + "/" + x + "/" + y + ".png")) {
                           // With an error code a failed lookup counts as no file instead of
                           // throwing, and the request goes on to the drawn map.
                           std::error_code ec;
                           if (fs::is_regular_file(*path, ec)) {
                               ServeFile(res, *path);
                               return;
                           }
                       }
                       // The route pattern admits leading zeros and numbers of any length; those
                       // are refused here. A planted file is found by the raw path text before
                       // this check, so it may lie at a zoom the model does not draw.
                       const auto address = ParseTileAddress(z, x, y);
                       if (!address) {
                           res.status = 404;
                           res.set_content(R"({"error":"Not found","message":"Not found"})",
                                           "application/json");
                           return;
                       }
                       const TileCache::Png png = service->Tile(*address);
                       res.status = 200;
                       res.set_header("Cache-Control", "public, max-age=86400");
                       res.set_content(*png, "image/png");
                   });
}

}  // namespace devserver::citymap
