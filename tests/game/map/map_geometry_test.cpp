// The map's arithmetic: tile numbers, scale, the centre's range, rebasing and the grid's size.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"
#include "game/core/vyr_settings.h"
#include "game/map/map_renderer.h"
#include "game/map/map_screen_ui.h"
#include "game/map/map_tile_loader.h"

namespace Vyr::Map::testing {
namespace {

TEST(MapGeometry, TileNumbersWrapAndStayFinite) {
    EXPECT_EQ(TileMath::TileX(0, 16), 32768);
    EXPECT_EQ(TileMath::TileY(0, 16), 32768);
    EXPECT_EQ(TileMath::WrapX(-1, 16), 15);
    EXPECT_EQ(TileMath::WrapX(16, 16), 0);
    EXPECT_EQ(TileMath::WrapX(-17, 16), 15);
    // Beyond the projection's latitudes, and values that are not numbers, give edge tiles.
    EXPECT_EQ(TileMath::TileY(90, 16), 0);
    EXPECT_EQ(TileMath::TileY(-90, 16), 65535);
    EXPECT_EQ(TileMath::TileY(std::numeric_limits<double>::quiet_NaN(), 16), 32768);
    EXPECT_EQ(TileMath::TileX(std::numeric_limits<double>::infinity(), 16), 32768);
    EXPECT_EQ(TileMath::TileX(180, 2), 0);
    EXPECT_EQ(TileMath::TileX(540, 2), 0);
}

TEST(MapGeometry, ScaleCentreClampAndMarkerPositions) {
    engine::testing::Harness h;
    auto* r = engine::GameObject::Create("MapRenderer")->AddComponent<MapRenderer>();
    struct Scale {
        double lat;
        int zoom;
        float metres;
    };
    for (const Scale& s :
         {Scale{0, 16, 2.3886571f}, Scale{0, 14, 9.5546285f}, Scale{0, 18, 0.59716428f}}) {
        r->SetMapCenter(s.lat, 0);
        r->SetZoom(s.zoom);
        EXPECT_NEAR(r->MetersPerPixel(), s.metres, 1e-6) << s.zoom;
    }
    r->SetZoom(20);
    EXPECT_EQ(r->Zoom, 18);
    r->SetZoom(10);
    EXPECT_EQ(r->Zoom, 14);
    r->SetZoom(16);
    r->SetMapCenter(0, 0);
    EXPECT_EQ(r->GetMarkerCanvasPosition(0, 0), engine::Vector2(0, 0));
    EXPECT_NEAR(r->GetMarkerCanvasPosition(1, 0).y, 111320 / 2.3886571, 0.05);

    struct Centre {
        double lat, lng;
        double wantLat, wantLng;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Centre centres[] = {
        {89, 200, 85.0511, -160},
        {-89.5, -181, -85.0511, 179},
        {56.01, 92.87, 56.01, 92.87},
        {nan, 10, 56.01, 92.87},
        {10, std::numeric_limits<double>::infinity(), 56.01, 92.87},
    };
    for (const Centre& c : centres) {
        r->SetMapCenter(56.01, 92.87);
        r->SetMapCenter(c.lat, c.lng);
        EXPECT_NEAR(r->CenterLat(), c.wantLat, 1e-9) << c.lat << ", " << c.lng;
        EXPECT_NEAR(r->CenterLng(), c.wantLng, 1e-9) << c.lat << ", " << c.lng;
    }
    // Panning north across the projection's edge stops at its edge.
    r->SetMapCenter(85.05, 0);
    r->PanCenterByTiles({0, -40}, 256);
    EXPECT_DOUBLE_EQ(r->CenterLat(), TileMath::MaxLatitude);
    EXPECT_TRUE(std::isfinite(TileMath::TileYf(r->CenterLat(), 16)));
}

TEST(MapGeometry, RebaseMovesWholeTilesAndGridCoversTheScreen) {
    struct Rebase {
        float shift;
        int tiles;
    };
    // Nearest whole tile, halves to the even neighbour.
    for (const Rebase& c : {Rebase{300, 1}, Rebase{384, 2}, Rebase{640, 2}, Rebase{128, 0},
                            Rebase{-384, -2}, Rebase{-300, -1}, Rebase{200, 1}}) {
        EXPECT_EQ(MapScreenUI::RebaseTilesFor(c.shift), c.tiles) << c.shift;
    }
    // A 9 x 9 grid on 16:9 (the layer is 1080 x 1920 units), more rows on 20:9 (966 x 2147).
    EXPECT_EQ(MapScreenUI::GridColumnsFor(1080), 9);
    EXPECT_EQ(MapScreenUI::GridColumnsFor(1920), 9);
    EXPECT_EQ(MapScreenUI::GridColumnsFor(2147), 11);
    // The centre in the middle of its tile: slot centre at (0, 0); at its north-west corner
    // the grid's middle lies half a tile right and down.
    EXPECT_EQ(MapScreenUI::GridShift(128, 0), 0);
    EXPECT_EQ(MapScreenUI::GridShift(0, 0), 128);
}

TEST(MapTileAddresses, FollowTheServersOriginAndTheSettings) {
    engine::testing::Harness h;
    EXPECT_EQ(MapTileLoader::Address("https://a.test/{0}/{1}/{2}.png", 16, 3, 4),
              "https://a.test/16/3/4.png");
    Core::VyrSettings::SetServerUrlOverride("https://vyr.example:8443/api");
    EXPECT_EQ(MapTileLoader::TileUrl(), "https://vyr.example:8443/tiles/{0}/{1}/{2}.png");
    EXPECT_EQ(MapTileLoader::FallbackTileUrl(), "https://tile.openstreetmap.org/{0}/{1}/{2}.png");
    Core::VyrSettings::SetServerUrlOverride({});
    auto s = Core::VyrSettings::FromJson(
        R"({"tileUrl":"https://tiles.example/{0}/{1}/{2}.png","fallbackTileUrl":""})");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->tileUrl, "https://tiles.example/{0}/{1}/{2}.png");
    EXPECT_EQ(s->fallbackTileUrl, "");
}

}  // namespace
}  // namespace Vyr::Map::testing
