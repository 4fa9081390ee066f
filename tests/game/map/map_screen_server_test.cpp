// The map screen against a real seeded dev server: markers, the card, the exchange over the map,
// panning and zooming through the real touch path.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "engine/render/texture.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/text.h"
#include "engine/testing/screen_harness.h"
#include "game/core/geo_utils.h"
#include "game/core/http_client.h"
#include "game/core/location_manager.h"
#include "game/items/camera_scene_link.h"
#include "game/map/map_renderer.h"
#include "game/map/map_scene_content.h"
#include "game/map/map_screen_ui.h"
#include "game/spirits/spirit_manager.h"
#include "game/trading/exchange_ui.h"
#include "tests/game/map/map_test_support.h"
#include "tests/support/backend.h"

namespace Vyr::Map::testing {
namespace {

namespace fs = std::filesystem;
using engine::Vector2;

// Scene path of the markers' parent, with its slash, so a test only appends a name such as
// "ExchangeMarker" or "Marker_" plus a spirit's id.
constexpr const char* kMarkers = "MapCanvas/MapPanel/TileRoot/MarkerRoot/";

// Gives each test its own server and data folder. A test calls Open first, then waits on Loaded,
// because the map fills itself from several requests that end in no fixed order.
class MapScreenServerTest : public ::testing::Test {
protected:
    // The server is built from the folder's path, so serverData must stay declared above server:
    // members are constructed in declaration order.
    MapScreenServerTest() : serverData(FreshDir("vyr-map-server")), server(serverData.string()) {}

    // Builds the world in a fixed order: tiles, sign-in and static settings first, then the
    // harness, the managers and the map that uses them. With ownScene false the map is opened
    // through CameraSceneLink, as from the camera view. The assertion at the end leaves only this
    // function, not the test that called it.
    void Open(bool ownScene, int width = 1080, int height = 1920) {
        // Tiles of the centre at 16 and 17, planted where the dev server serves its tiles.
        for (int z : {16, 17}) {
            // Nine tiles each way make 19 x 19 per zoom. A grid of 9 columns reaches four tiles
            // from its centre, so a pan has five more before it runs out of planted ones.
            const int cx = TileMath::TileX(Core::DefaultCity::Longitude, z);
            const int cy = TileMath::TileY(Core::DefaultCity::Latitude, z);
            for (int dx = -9; dx <= 9; ++dx)
                for (int dy = -9; dy <= 9; ++dy) {
                    const fs::path p = serverData / "tiles" / std::to_string(z) /
                                       std::to_string(cx + dx) / (std::to_string(cy + dy) + ".png");
                    fs::create_directories(p.parent_path());
                    // The seed changes from a tile to its direct neighbours, so their colours
                    // differ and a tile in the wrong place shows in the screenshots.
                    std::ofstream(p, std::ios::binary) << TilePng(z + dx + dy);
                }
        }
        token = server.Guest().token;
        // ServerGet sends the same token, so the tests compare the map with what the server tells
        // this very guest.
        Core::HttpClient::AuthToken = token;
        Core::LocationManager::ForceSimulate = true;
        MapTileLoader::FallbackUrlOverride = "";
        h = std::make_unique<vyr::testsupport::BackendHarness>(server.BaseUrl());
        // The size must be set before the map is added, since the grid's row count depends on it:
        // 9 rows at 1920 px, 11 at 2400.
        h->SetScreenSize(width, height);
        fs::create_directories("screens");
        engine::GameObject::Create("LocationManager")->AddComponent<Core::LocationManager>();
        Core::SpiritManager::EnsureInstance();
        map = AddMapScreen(ownScene);
        // The counters are hooked up before OpenMap runs below, otherwise the first hide would be
        // missed.
        Core::CameraSceneLink::hudHide = [this] { ++hudHides; };
        Core::CameraSceneLink::hudShow = [this] { ++hudShows; };
        h->Step(2);
        if (!ownScene) {
            ASSERT_TRUE(Core::CameraSceneLink::OpenMap());
        }
    }
    // The harness goes first, while the server is still running and the static settings still
    // hold. Those settings outlive the fixture and would leak into the next test, and the two
    // handlers capture this object. The folder is removed with an error code because a destructor
    // must not throw.
    ~MapScreenServerTest() override {
        h.reset();
        Core::CameraSceneLink::Reset();
        Core::HttpClient::AuthToken.clear();
        Core::LocationManager::ForceSimulate = false;
        MapTileLoader::FallbackUrlOverride.reset();
        std::error_code ec;
        fs::remove_all(serverData, ec);
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A body that is
    // not JSON gives a discarded value instead of an exception.
    nlohmann::json ServerGet(const std::string& path) {
        auto r = server.Request("GET", path, token);
        EXPECT_EQ(r.status, 200) << path;
        return nlohmann::json::parse(r.body, nullptr, false);
    }
    // Waits for all four sources: tiles, exchange, items and spirits. The status is matched by its
    // beginning only, since the number after it depends on the seed.
    bool Loaded() {
        return h->Pump([&] {
            return map->tilesReady && map->exchangeLoaded() && !map->itemMarkerImages().empty() &&
                   map->statusText->text().rfind("Свободных духов", 0) == 0;
        });
    }
    // The centre in screen pixels, as TapAt and Drag take it. It holds for the current layout
    // only, so take it again after a pan or a zoom.
    Vector2 ScreenCentre(const std::string& path) {
        engine::Rect r = h->ScreenRect(path);
        return {r.x + r.width / 2, r.y + r.height / 2};
    }
    bool AllTilesIn() {
        return h->Pump([&] {
            // Slots without a key are passed over. This asks the memory cache, not the pictures on
            // screen, which is why the tests call WrongSlots afterwards.
            for (const auto& s : map->slots())
                if (s.key && !map->tileLoader->IsCached(*s.key)) return false;
            return true;
        });
    }
    // Every slot shows nothing, or the very tile its key names.
    std::string WrongSlots() {
        // Collects names rather than a count, so a failed comparison with the empty string prints
        // the slots at fault.
        std::string wrong;
        for (const auto& s : map->slots()) {
            if (!s.image || !s.image->sprite()) continue;
            int z = 0, x = 0, y = 0;
            // A key such as "16_100_200" gives z 16, x 100, y 200. A picture in a slot without a
            // readable key is wrong too. Sprites are compared by pointer, so an equal-looking tile
            // of another key does not pass.
            if (!s.key || std::sscanf(s.key->c_str(), "%d_%d_%d", &z, &x, &y) != 3 ||
                map->tileLoader->GetCached(z, x, y) != s.image->sprite())
                wrong += s.image->gameObject()->name() + " ";
        }
        return wrong;
    }

    fs::path serverData;
    vyr::testsupport::DevServer server;
    std::string token;
    // Created in Open rather than in the constructor, because the token and the static settings
    // must be in place before it.
    std::unique_ptr<vyr::testsupport::BackendHarness> h;
    // Null until Open has run.
    MapScreenUI* map = nullptr;
    int hudHides = 0;
    int hudShows = 0;
};

TEST_F(MapScreenServerTest, SeededWorldGivesSpiritItemAndExchangeMarkersOnTheTiles) {
    Open(true);
    ASSERT_TRUE(Loaded()) << map->statusText->text();
    MapRenderer* r = map->mapRenderer.get();
    EXPECT_EQ(r->Zoom, 16);
    EXPECT_NEAR(r->CenterLat(), Core::DefaultCity::Latitude, 1e-9);

    // The zones the server lists, less the caught and befriended ones, in its order.
    int free = 0;
    // Several zones may name one spirit, so this set can be smaller than the count of free zones,
    // which is what the status and markers() report.
    std::set<std::int64_t> ids;
    for (const auto& z : ServerGet("/zones")) {
        const std::string state = z.value("spiritState", "");
        if (state == "CAUGHT" || state == "FRIEND") continue;
        ++free;
        ids.insert(z.value("spiritId", std::int64_t{0}));
        // Later zones of the same spirit move its one marker.
    }
    // Without a free zone the loops below would check nothing, and ids.begin() further down would
    // not be valid to dereference.
    ASSERT_GT(free, 0);
    EXPECT_EQ(map->statusText->text(), "Свободных духов: " + std::to_string(free));
    EXPECT_EQ(map->markers().size(), static_cast<std::size_t>(free));
    for (std::int64_t id : ids) {
        engine::ui::Image* m = map->SpiritMarker(id);
        ASSERT_NE(m, nullptr) << id;
        EXPECT_TRUE(m->gameObject()->activeInHierarchy());
        EXPECT_EQ(m->rectTransform()->sizeDelta(), Vector2(34, 34));
    }
    for (const auto& m : map->markers()) {
        const Vector2 want = r->GetMarkerCanvasPosition(m.Latitude, m.Longitude);
        const Vector2 got = map->SpiritMarker(m.Id)->rectTransform()->anchoredPosition();
        // Only a spirit with a single zone has one certain position. If two entries share id 7,
        // their one marker cannot match both, so both are skipped.
        if (std::count_if(map->markers().begin(), map->markers().end(),
                          [&](const SpiritMarkerData& o) { return o.Id == m.Id; }) == 1) {
            EXPECT_EQ(got, want) << m.Id;
        }
    }

    // The exchange point: its marker and label 52 units below it.
    double exLat = 0, exLng = 0;
    for (const auto& s : ServerGet("/structures")) {
        if (s.value("type", "") == "EXCHANGE") {
            exLat = s.value("latitude", 0.0);
            exLng = s.value("longitude", 0.0);
            break;
        }
    }
    ASSERT_NE(map->exchangeMarkerImage(), nullptr);
    // The expected place comes from the renderer's own conversion, so the comparison can be exact.
    const Vector2 ex = r->GetMarkerCanvasPosition(exLat, exLng);
    EXPECT_EQ(map->exchangeMarkerImage()->rectTransform()->anchoredPosition(), ex);
    EXPECT_EQ(h->Find<engine::ui::RectTransform>(std::string(kMarkers) + "ExchangeLabel")
                  ->anchoredPosition(),
              ex + Vector2(0, -52));

    // Items lying within 2 km of the player.
    const auto nearby = ServerGet("/items/nearby?lat=56.010000&lng=92.870000&radius=2000");
    // The map starts around the simulated player, so the same query sent by hand must give as many
    // items as it has markers.
    ASSERT_EQ(map->itemMarkerImages().size(), nearby.size());
    for (const auto& img : map->itemMarkerImages()) EXPECT_TRUE(img->gameObject()->activeSelf());

    // The tile of the centre in the centre slot, its neighbours around it.
    const int cx = TileMath::TileX(r->CenterLng(), 16);
    const int cy = TileMath::TileY(r->CenterLat(), 16);
    EXPECT_EQ(map->columns(), 9);
    EXPECT_EQ(map->rows(), 9);
    // Of 81 slots, index 4 * 9 + 4 = 40 is the middle one. Slot 0 is the corner four columns west
    // and four rows north, as tile rows count southwards.
    EXPECT_EQ(map->slots()[40].key, MapTileLoader::Key(16, cx, cy));
    EXPECT_EQ(map->slots()[0].key, MapTileLoader::Key(16, cx - 4, cy - 4));
    ASSERT_TRUE(AllTilesIn());
    EXPECT_EQ(WrongSlots(), "");
    EXPECT_TRUE(fs::exists(map->tileLoader->PathFor(*map->slots()[40].key)));
    ASSERT_TRUE(h->RenderToPng("screens/map_z16_1080x1920.png"));

    // Zoomed out to 14 and 15 the markers hide and taps pick nothing.
    for (int step = 0; step < 2; ++step) map->HandleZoom(0.9f, {});
    // A factor below 1 goes one level out per call, so two calls take 16 to 14. The four calls
    // with 1.1 below go up again, 14 to 18.
    EXPECT_EQ(r->Zoom, 14);
    EXPECT_FALSE(map->SpiritMarker(*ids.begin())->gameObject()->activeSelf());
    EXPECT_FALSE(map->exchangeMarkerImage()->gameObject()->activeSelf());
    EXPECT_FALSE(map->itemMarkerImages()[0]->gameObject()->activeSelf());
    EXPECT_TRUE(map->playerMarker->gameObject()->activeSelf());
    // Aims at the place where the hidden marker still has its rectangle, so a marker that was
    // invisible but still pickable would open the exchange here.
    h->TapAt(ScreenCentre(std::string(kMarkers) + "ExchangeMarker"));
    h->Step(2);
    // No instance at all counts as closed too.
    EXPECT_FALSE(UI::ExchangeUI::Instance && UI::ExchangeUI::Instance->IsOpen());
    ASSERT_TRUE(h->RenderToPng("screens/map_z14_1080x1920.png"));
    for (int step = 0; step < 4; ++step) map->HandleZoom(1.1f, {});
    EXPECT_EQ(r->Zoom, 18);
    EXPECT_TRUE(map->SpiritMarker(*ids.begin())->gameObject()->activeSelf());
    // The result is ignored on purpose: only zooms 16 and 17 were planted. The wait just gives the
    // map up to 60 frames before the picture is taken.
    h->Pump([&] { return map->tilesReady; }, 60);
    ASSERT_TRUE(h->RenderToPng("screens/map_z18_1080x1920.png"));
}

TEST_F(MapScreenServerTest, SpiritCardOpensFromHerMarkerAndBackClosesOneLayerAtATime) {
    Open(false);
    // Opening through CameraSceneLink must hide the display exactly once.
    EXPECT_EQ(hudHides, 1);
    ASSERT_TRUE(Loaded());
    // Over the camera view the map's panel takes every tap, so nothing behind it is picked.
    EXPECT_TRUE(h->gestures().TapTarget("MapCanvas/MapPanel/TileRoot") != nullptr &&
                h->gestures().TapTarget("MapCanvas/MapPanel/TileRoot")->name() == "MapPanel");
    // A copy, so it stays usable whatever later happens to the map's own list.
    const SpiritMarkerData spirit = map->markers().front();
    h->TapAt(ScreenCentre(std::string(kMarkers) + "Marker_" + std::to_string(spirit.Id)));
    ASSERT_TRUE(map->IsSpiritCardOpen());
    EXPECT_TRUE(h->log().Contains("[Map] Spirit card opened: " + std::to_string(spirit.Id)));
    // The catalogue fills it.
    Core::SpiritInfo info;
    // The card opens at once, but the catalogue arrives later. The predicate finds the spirit by
    // id, keeps a copy for the checks below and waits until the title shows its name.
    ASSERT_TRUE(h->Pump([&] {
        for (const auto& s : Core::SpiritManager::Instance->allSpirits)
            if (s.Id == spirit.Id) {
                info = s;
                return map->spiritCardTitleText()->text() == s.Name.value_or("");
            }
        return false;
    }));
    // The card shows the type in capitals, whatever its case in the catalogue. The seeded spirit
    // must have a type, as it is dereferenced here.
    EXPECT_EQ(map->spiritCardTypeText()->text(), engine::text::ToUpperInvariant(*info.Type));
    if (info.Description && !info.Description->empty()) {
        EXPECT_EQ(map->spiritCardDescText()->text(), *info.Description);
    }
    // The card holds everything it shows: its rows fit inside it.
    h->Step(1);
    // Measured only after the step above, so that the layout has taken in the texts that just
    // arrived.
    const engine::Rect card = h->ScreenRect("MapSpiritCardCanvas/SpiritCardOverlay/Card");
    for (const char* child : {"Title", "Type", "Desc", "Status", "ChatButton", "CloseButton"}) {
        const engine::Rect c =
            h->ScreenRect(std::string("MapSpiritCardCanvas/SpiritCardOverlay/Card/") + child);
        // Half a pixel is allowed for rounding at both edges. Only the height is checked, since
        // longer texts push the rows down.
        EXPECT_GE(c.y, card.y - 0.5f) << child;
        EXPECT_LE(c.y + c.height, card.y + card.height + 0.5f) << child;
    }
    ASSERT_TRUE(h->RenderToPng("screens/map_card_1080x1920.png"));

    // Back: the card first, then the map (the heads-up display comes back).
    h->Key(engine::KeyCode::Escape);
    // One press may close only one layer, so the map itself must still be shown.
    EXPECT_FALSE(map->IsSpiritCardOpen());
    EXPECT_TRUE(map->IsShown());
    h->Key(engine::KeyCode::Escape);
    EXPECT_FALSE(map->IsShown());
    EXPECT_EQ(hudShows, 1);
    // Hidden, the map takes neither Back nor touches.
    h->TapAt(ScreenCentre(std::string(kMarkers) + "Marker_" + std::to_string(spirit.Id)));
    EXPECT_FALSE(map->IsSpiritCardOpen());
}

TEST_F(MapScreenServerTest, ExchangeOverTheMapTakesTapsAndBackBeforeTheMap) {
    Open(true);
    ASSERT_TRUE(Loaded());
    h->TapAt(ScreenCentre(std::string(kMarkers) + "ExchangeMarker"));
    ASSERT_TRUE(UI::ExchangeUI::Instance && UI::ExchangeUI::Instance->IsOpen());
    EXPECT_TRUE(h->log().Contains("[Map] Exchange marker tapped — opening exchange"));
    // A tap and a drag on the exchange where spirit markers lie behind it reach no marker and
    // move no map.
    const SpiritMarkerData spirit = map->markers().front();
    // Found while the exchange is open. The marker keeps its place under it, so this point would
    // hit the spirit if the exchange let touches through.
    const Vector2 behind =
        ScreenCentre(std::string(kMarkers) + "Marker_" + std::to_string(spirit.Id));
    const Vector2 before = map->gridOffset();
    h->TapAt(behind);
    h->Drag(behind, behind + Vector2(200, 0));
    EXPECT_FALSE(map->IsSpiritCardOpen());
    // Compared exactly: even a small part of the 200 px drag reaching the map would show.
    EXPECT_EQ(map->gridOffset(), before);
    // The exchange must use up this press, otherwise the map would close along with it.
    h->Key(engine::KeyCode::Escape);
    EXPECT_FALSE(UI::ExchangeUI::Instance->IsOpen());
    EXPECT_TRUE(map->IsShown());
}

TEST_F(MapScreenServerTest, DragMovesMarkersByTheDragAcrossRebasesAndZoomKeepsTheGround) {
    Open(true);
    ASSERT_TRUE(Loaded());
    ASSERT_TRUE(AllTilesIn());
    MapRenderer* r = map->mapRenderer.get();
    const SpiritMarkerData spirit = map->markers().back();
    const std::string marker = std::string(kMarkers) + "Marker_" + std::to_string(spirit.Id);
    const Vector2 start = ScreenCentre(marker);
    // A copy of the key, because a rebase writes new keys into the same slots.
    const std::string westColumn = *map->slots()[0].key;
    // 300 px right and 40 down at 1080 x 1920 (one layer unit per pixel): past a rebase.
    const Vector2 from = ScreenCentre("MapCanvas/MapPanel") + Vector2(-150, 100);
    h->Drag(from, from + Vector2(300, -40), 12);
    h->Step(1);
    const Vector2 moved = ScreenCentre(marker) - start;
    // The full 300 px must show on the marker although the offset was folded on the way. If a
    // rebase moved the centre without moving the markers back, they would jump by a tile.
    EXPECT_NEAR(moved.x, 300, 0.5);
    EXPECT_NEAR(moved.y, -40, 0.5);
    EXPECT_LT(std::abs(map->gridOffset().x), 256);
    // A new column of tiles came in from the west.
    const int cx = TileMath::TileX(r->CenterLng(), 16);
    const int cy = TileMath::TileY(r->CenterLat(), 16);
    EXPECT_NE(*map->slots()[0].key, westColumn);
    // The centre's tile is worked out anew after the drag. The corner slot must again lie four
    // tiles from it, so the grid has followed the centre.
    EXPECT_EQ(map->slots()[0].key, MapTileLoader::Key(16, cx - 4, cy - 4));
    ASSERT_TRUE(AllTilesIn());
    EXPECT_EQ(WrongSlots(), "");

    // A zoom step first folds the pan into the centre: the ground in the middle stays there.
    const Vector2 o = map->gridOffset();
    // Must be read before the pinch, because the metres per pixel change with the zoom.
    const double mpp = r->MetersPerPixel();
    // The ground under the middle lies against the pan, hence the minus signs. With an offset of
    // (44, -40) it is 44 units west and 40 north of the stored centre.
    const double lat = Geo::GeoUtils::MoveLat(r->CenterLat(), -o.y * mpp);
    const double lng = Geo::GeoUtils::MoveLng(r->CenterLng(), r->CenterLat(), -o.x * mpp);
    // The fingers spread from 300 to 400 in a single step, which must count as one zoom level
    // however large the ratio is.
    h->Pinch(ScreenCentre("MapCanvas/MapPanel"), 300, 400, 1);
    EXPECT_EQ(r->Zoom, 17);
    // Slots whose tile has not come yet show the placeholder, not their old picture.
    int waiting = 0;
    for (const auto& s : map->slots()) {
        if (map->tileLoader->IsCached(*s.key)) continue;
        ++waiting;
        EXPECT_EQ(s.image->sprite(), nullptr);
        EXPECT_EQ(s.image->color(), MapScreenUI::PlaceholderColor);
    }
    // Proves that the loop had slots to check. If every tile were already cached, the placeholder
    // checks would pass without testing anything.
    EXPECT_GT(waiting, 0);
    EXPECT_EQ(map->gridOffset(), Vector2(0, 0));
    // 1e-7 of a degree is about a centimetre on the ground.
    EXPECT_NEAR(r->CenterLat(), lat, 1e-7);
    EXPECT_NEAR(r->CenterLng(), lng, 1e-7);
    // Late tiles of zoom 16 never land in the slots that now wait for zoom 17.
    ASSERT_TRUE(AllTilesIn());
    EXPECT_EQ(WrongSlots(), "");
    for (const auto& s : map->slots()) ASSERT_EQ(s.key->rfind("17_", 0), 0u);
}

TEST_F(MapScreenServerTest, TallPhoneGridCoversTheScreenAtEveryPanOffset) {
    Open(true, 1080, 2400);
    ASSERT_TRUE(Loaded());
    // Two rows more than at 1920 px, where the grid is 9 x 9.
    EXPECT_EQ(map->rows(), 11);
    const engine::Rect screen = h->ScreenRect("MapCanvas/MapPanel");
    // Takes the box around all tiles and compares it with the panel. It finds a bare edge of the
    // screen, not a gap between two tiles.
    auto uncovered = [&] {
        // The start values lie far outside the screen, so the first tile replaces all four.
        float left = 1e9f, right = -1e9f, bottom = 1e9f, top = -1e9f;
        for (std::size_t i = 0; i < map->slots().size(); ++i) {
            const engine::Rect t =
                h->ScreenRect("MapCanvas/MapPanel/TileRoot/Tile_" + std::to_string(i));
            left = std::min(left, t.x);
            right = std::max(right, t.x + t.width);
            bottom = std::min(bottom, t.y);
            top = std::max(top, t.y + t.height);
        }
        return left > screen.x + 0.5f || right < screen.x + screen.width - 0.5f ||
               bottom > screen.y + 0.5f || top < screen.y + screen.height - 0.5f;
    };
    ASSERT_FALSE(uncovered());
    // Pan in steps of 37 units each way; after every step the grid covers the whole screen.
    for (Vector2 step : {Vector2(37, 0), Vector2(0, 37), Vector2(-37, -37), Vector2(0, -41)}) {
        for (int i = 0; i < 20; ++i) {
            // HandlePan takes pixels, and at this height one layer unit is sqrt(2400 / 1920) =
            // 1.118034 of them, so 37 units are about 41.4 px. Twenty steps make 740 units, far
            // past a rebase.
            map->HandlePan(step * 1.118034f);
            h->Step(1);
            ASSERT_FALSE(uncovered())
                << "offset " << map->gridOffset().x << ", " << map->gridOffset().y;
        }
    }
    // The last leg ends 20 * 41 = 820 units from the start, a little over three tiles of 256. With
    // five rows on each side of the centre the grid stays within the nine planted.
    ASSERT_TRUE(AllTilesIn());
    ASSERT_TRUE(h->RenderToPng("screens/map_z16_1080x2400.png"));
}

}  // namespace
}  // namespace Vyr::Map::testing
