#include <cairo.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "server/map/tile_cache.h"
#include "server/map/tile_renderer.h"
#include "server/map/tiles.h"
#include "tests/server/server_fixture.h"

namespace devserver {
namespace {

namespace fs = std::filesystem;
using citymap::CityModel;
using citymap::TileCache;

// A decoded tile: 256x256 pixels as 0x00RRGGBB, or empty when the bytes are no PNG of that size.
struct Pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> data;
    uint32_t At(int x, int y) const { return data[static_cast<size_t>(y * width + x)]; }
};

Pixels Decode(const std::string& png) {
    struct Reader {
        const std::string* bytes;
        size_t pos = 0;
    } reader{&png};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto* r = static_cast<Reader*>(closure);
            if (r->pos + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(data, r->bytes->data() + r->pos, length);
            r->pos += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    Pixels out;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(s);
        out.width = cairo_image_surface_get_width(s);
        out.height = cairo_image_surface_get_height(s);
        const int stride = cairo_image_surface_get_stride(s);
        const unsigned char* base = cairo_image_surface_get_data(s);
        for (int y = 0; y < out.height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(base + y * stride);
            for (int x = 0; x < out.width; ++x) out.data.push_back(row[x] & 0xFFFFFF);
        }
    }
    cairo_surface_destroy(s);
    return out;
}

// The tile and the pixel inside it that show a latitude and longitude at zoom z.
struct TilePixel {
    int x, y, px, py;
};
TilePixel Locate(double lat, double lng, int z) {
    const double n = std::ldexp(1.0, z);
    const double phi = lat * std::numbers::pi / 180.0;
    const double gx = (lng + 180.0) / 360.0 * n * 256;
    const double gy = (1.0 - std::asinh(std::tan(phi)) / std::numbers::pi) / 2.0 * n * 256;
    const int x = static_cast<int>(gx / 256), y = static_cast<int>(gy / 256);
    return {x, y, static_cast<int>(gx) - x * 256, static_cast<int>(gy) - y * 256};
}

constexpr uint32_t kWaterPixel = 0xA8CDE4;

// Whether two pixels differ by more than the rounding of anti-aliased edges that the
// rasteriser gives a shape cut at a canvas's border.
bool Differ(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) -
                     static_cast<int>((b >> shift) & 0xFF)) > 12) {
            return true;
        }
    }
    return false;
}

TEST(TileAddress, TakesPlainDecimalsWithinTheZoomsRange) {
    struct Case {
        const char *z, *x, *y;
        bool ok;
    } cases[] = {
        {"0", "0", "0", true},           {"16", "49674", "20404", true},
        {"1", "1", "1", true},           {"1", "2", "0", false},
        {"1", "0", "2", false},          {"16", "65535", "65535", true},
        {"16", "65536", "0", false},     {"19", "524287", "0", true},
        {"20", "0", "0", false},         {"016", "1", "1", false},
        {"16", "01", "1", false},        {"", "1", "1", false},
        {"16", "1", "", false},          {"16", "99999999999", "1", false},
        {"2147483648", "0", "0", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(citymap::ParseTileAddress(c.z, c.x, c.y).has_value(), c.ok)
            << c.z << "/" << c.x << "/" << c.y;
    }
}

TEST(TileCacheTest, EvictsTheLeastRecentlyUsedWithinItsBounds) {
    TileCache cache(3, 100);
    auto png = [](size_t n) { return std::make_shared<const std::string>(n, 'p'); };
    struct Step {
        char op;  // 'p' put, 'g' get
        const char* key;
        size_t bytes;
        std::vector<std::string> keys;  // most recent first, afterwards
    } steps[] = {
        {'p', "a", 10, {"a"}},           {'p', "b", 10, {"b", "a"}},
        {'p', "c", 10, {"c", "b", "a"}}, {'g', "a", 0, {"a", "c", "b"}},
        {'p', "d", 10, {"d", "a", "c"}},  // b was the least recently used
        {'g', "b", 0, {"d", "a", "c"}},   // a miss changes nothing
        {'p', "c", 10, {"c", "d", "a"}},  // a second put refreshes
        {'p', "e", 81, {"e", "c"}},       // four entries and 111 bytes: a and d go
        {'p', "huge", 101, {"e", "c"}},   // larger than the bound: not kept
    };
    for (const Step& s : steps) {
        if (s.op == 'p') {
            cache.Put(s.key, png(s.bytes));
        } else {
            const bool expectHit = s.keys.front() == s.key;
            EXPECT_EQ(cache.Get(s.key) != nullptr, expectHit) << s.key;
        }
        EXPECT_EQ(cache.Keys(), s.keys) << s.op << " " << s.key;
    }
    EXPECT_EQ(cache.Bytes(), 91u);
}

// Labels are laid out for the whole world at once and every piece of a line is drawn from the
// line's own start, so tiles side by side are the map drawn in one piece: a label across a seam
// is drawn by both tiles at the same place, a dashed path keeps its rhythm.
TEST(TileRenderer, NeighbouringTilesJoinWithoutSeams) {
    const CityModel city;
    struct Case {
        int z;
        double north, east;  // a place whose tile has a label or a dashed line across an edge
    } cases[] = {{16, 0, 0}, {17, 130, -300}, {17, -215, -600}, {18, 600, -250}, {18, 130, 200}};
    int labelsAcross = 0;
    for (const Case& c : cases) {
        const citymap::WorldPoint at = CityModel::FromMetres(c.north, c.east);
        const int n = 1 << c.z;
        const int x = static_cast<int>(at.x * n), y = static_cast<int>(at.y * n);
        const Pixels whole = Decode(citymap::RenderAreaPng(
            city, c.z, static_cast<long long>(x) * 256, static_cast<long long>(y) * 256, 512, 512));
        ASSERT_EQ(whole.width, 512);
        for (int dx = 0; dx < 2; ++dx) {
            for (int dy = 0; dy < 2; ++dy) {
                const Pixels tile = Decode(citymap::RenderTilePng(city, c.z, x + dx, y + dy));
                ASSERT_EQ(tile.width, 256);
                int differing = 0;
                for (int py = 0; py < 256; ++py) {
                    for (int px = 0; px < 256; ++px) {
                        differing +=
                            Differ(tile.At(px, py), whole.At(dx * 256 + px, dy * 256 + py));
                    }
                }
                EXPECT_EQ(differing, 0) << "zoom " << c.z << " tile " << x + dx << "," << y + dy;
            }
        }
        for (const citymap::PlacedLabel& l : city.Labels(c.z)) {
            const double seamX = (x + 1) * 256.0, seamY = (y + 1) * 256.0;
            const bool inside = l.minX > x * 256.0 && l.maxX < seamX + 256 && l.minY > y * 256.0 &&
                                l.maxY < seamY + 256;
            if (inside &&
                ((l.minX < seamX && l.maxX > seamX) || (l.minY < seamY && l.maxY > seamY))) {
                ++labelsAcross;
            }
        }
    }
    EXPECT_GE(labelsAcross, 3) << "the cases should put labels across the seams";
}

class MapTilesTest : public testing::DataDirServerTest {
protected:
    MapTilesTest() : DataDirServerTest("vyr-map-tiles-") {}
    httplib::Result Tile(const std::string& path) {
        return client->Get(("/tiles/" + path).c_str());
    }
};

TEST_F(MapTilesTest, DrawsTheSameCacheablePngForTheSameKey) {
    const TilePixel centre = Locate(56.0100, 92.8700, 16);
    const std::string path =
        "16/" + std::to_string(centre.x) + "/" + std::to_string(centre.y) + ".png";
    auto first = Tile(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->get_header_value("Content-Type"), "image/png");
    EXPECT_NE(first->get_header_value("Cache-Control").find("max-age="), std::string::npos);
    const Pixels pixels = Decode(first->body);
    EXPECT_EQ(pixels.width, 256);
    EXPECT_EQ(pixels.height, 256);
    // A map, not a blank: land, streets and houses give many colours.
    std::vector<uint32_t> colours(pixels.data);
    std::sort(colours.begin(), colours.end());
    EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 20);

    auto again = Tile(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, first->body);
    // Not just the cache: a city built afresh draws the same bytes.
    const CityModel city;
    EXPECT_EQ(citymap::RenderTilePng(city, 16, centre.x, centre.y), first->body);
}

// Workers draw at once: clients asking for the same new tiles together all get the tile.
TEST_F(MapTilesTest, TilesDrawnAtOnceOnSeveralWorkersAgree) {
    const TilePixel centre = Locate(56.0100, 92.8700, 18);
    std::vector<std::string> paths;
    for (int dx = 0; dx < 4; ++dx) {
        paths.push_back("/tiles/18/" + std::to_string(centre.x + dx) + "/" +
                        std::to_string(centre.y) + ".png");
    }
    std::vector<std::vector<std::string>> bodies(6);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < bodies.size(); ++t) {
        threads.emplace_back([&, t] {
            httplib::Client c("127.0.0.1", port);
            for (const std::string& p : paths) {
                auto r = c.Get(p.c_str());
                bodies[t].push_back(r && r->status == 200 ? r->body : std::string());
            }
        });
    }
    for (std::thread& th : threads) th.join();
    const CityModel city;
    for (size_t k = 0; k < paths.size(); ++k) {
        const std::string expected =
            citymap::RenderTilePng(city, 18, centre.x + static_cast<int>(k), centre.y);
        for (size_t t = 0; t < bodies.size(); ++t) {
            EXPECT_EQ(bodies[t][k], expected) << paths[k] << " for client " << t;
        }
    }
}

TEST_F(MapTilesTest, AnswersNotFoundOutsideTheGridAndForMalformedPaths) {
    for (const char* path :
         {"16/65536/0.png", "16/0/65536.png", "1/2/0.png", "20/0/0.png", "016/1/1.png",
          "16/abc/1.png", "16/1.png", "16/1/2.jpg", "16/1/2.png.png", "-1/0/0.png", "16/1/2"}) {
        auto r = Tile(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 404) << path;
        EXPECT_NE(r->get_header_value("Content-Type"), "image/png") << path;
    }
    auto corner = Tile("16/65535/65535.png");
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->status, 200);
}

TEST_F(MapTilesTest, AFilePlantedInTheTileFolderWins) {
    const TilePixel centre = Locate(56.0100, 92.8700, 16);
    const std::string name = std::to_string(centre.x) + "/" + std::to_string(centre.y) + ".png";
    auto drawn = Tile("16/" + name);
    ASSERT_TRUE(drawn);
    ASSERT_EQ(drawn->status, 200);

    fs::create_directories(dir / "tiles/16" / std::to_string(centre.x));
    std::ofstream(dir / "tiles/16" / name, std::ios::binary) << "not a png at all";
    auto planted = Tile("16/" + name);
    ASSERT_TRUE(planted);
    EXPECT_EQ(planted->status, 200);
    EXPECT_EQ(planted->body, "not a png at all");
    // Other files of the tile tree are still served as before.
    std::ofstream(dir / "tiles/readme.txt") << "tiles";
    auto other = Tile("readme.txt");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->body, "tiles");
}

// The seeded spirits, items and the exchange point stand on land (or a bridge), never in the
// river the map shows.
TEST_F(MapTilesTest, SeededPlacesLieOutOfTheRiver) {
    struct Place {
        std::string what;
        double lat, lng;
    };
    std::vector<Place> places;
    auto collect = [&](const Reply& r, const char* nameKey) {
        ASSERT_EQ(r.status, 200) << r.body;
        for (const auto& e : r.json) {
            std::string what = e.contains(nameKey) && e[nameKey].is_string()
                                   ? e[nameKey].get<std::string>()
                                   : e.dump();
            places.push_back({what, e["latitude"].get<double>(), e["longitude"].get<double>()});
        }
    };
    collect(Get("/zones"), "spiritName");
    collect(Get("/structures"), "name");
    collect(Get("/items/admin/spawns", Admin()), "description");
    ASSERT_GE(places.size(), 15u);
    for (const Place& p : places) {
        const TilePixel t = Locate(p.lat, p.lng, 17);
        auto r = Tile("17/" + std::to_string(t.x) + "/" + std::to_string(t.y) + ".png");
        ASSERT_TRUE(r);
        const Pixels pixels = Decode(r->body);
        ASSERT_EQ(pixels.width, 256);
        EXPECT_NE(pixels.At(t.px, t.py), kWaterPixel) << p.what;
    }
}

}  // namespace
}  // namespace devserver
