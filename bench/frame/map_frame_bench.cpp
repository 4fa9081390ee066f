// Frame cost of the city map: 81 decoded tiles (the dev server's own), the player and the
// markers of the seeded world (9 spirits, 9 items) or 200 markers, laid out and drawn by the UI
// pass; and the decoding of one tile.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/render/renderer.h"
#include "engine/render/texture.h"
#include "engine/runtime/game_object.h"
#include "engine/storage/files.h"
#include "engine/testing/harness.h"
#include "game/core/default_city.h"
#include "game/core/geo_utils.h"
#include "game/core/remote_image.h"
#include "game/map/map_scene_content.h"
#include "game/map/map_screen_ui.h"

namespace {

using Vyr::Map::MapScreenUI;
using Vyr::Map::MapTileLoader;
using Vyr::Map::TileMath;

const std::string& TileBytes() {
    static const std::string bytes =
        engine::storage::ReadFile(std::string(VYR_SOURCE_DIR) + "/bench/frame/map_tile.png")
            .value_or("");
    return bytes;
}

struct MapScreen {
    std::unique_ptr<engine::testing::Harness> harness;
    std::shared_ptr<engine::render::Renderer> renderer;
    MapScreenUI* map = nullptr;

    MapScreen(int width, int height, int markers) {
        harness = std::make_unique<engine::testing::Harness>();
        harness->SetScreenSize(width, height);
        renderer = engine::render::Renderer::Attach(harness->engine(), width, height);
        map = Vyr::Map::AddMapScreen(true);
        harness->Step(2);
        // The grid's tiles and their neighbours decoded and in memory, as after a first visit.
        const int cx = TileMath::TileX(Vyr::Core::DefaultCity::Longitude, 16);
        const int cy = TileMath::TileY(Vyr::Core::DefaultCity::Latitude, 16);
        for (int dx = -8; dx <= 8; ++dx) {
            for (int dy = -8; dy <= 8; ++dy) {
                auto texture = Vyr::Core::DecodeImage(TileBytes(), MapTileLoader::kTileLimits);
                map->tileLoader->Insert(MapTileLoader::Key(16, cx + dx, cy + dy),
                                        engine::render::Sprite::Create(std::move(texture)));
            }
        }
        map->QueueVisibleTiles();
        // Spirits and items spread over a kilometre around the centre.
        std::vector<Vyr::Map::SpiritMarkerData> spirits;
        std::vector<Vyr::Core::ItemManager::SpawnInfo> items;
        const int spiritCount = markers / 2;
        for (int i = 0; i < markers; ++i) {
            double lat = 0, lng = 0;
            Vyr::Core::GeoUtils::FromOffsetMeters((i * 137) % 1400 - 700, (i * 251) % 1400 - 700,
                                                  Vyr::Core::DefaultCity::Latitude,
                                                  Vyr::Core::DefaultCity::Longitude, lat, lng);
            if (i < spiritCount) {
                spirits.push_back({i + 1, "Дух", i % 2 ? "good" : "evil", lat, lng});
            } else {
                Vyr::Core::ItemManager::SpawnInfo s;
                s.SpawnId = i + 1;
                s.Latitude = lat;
                s.Longitude = lng;
                s.State = "ACTIVE";
                items.push_back(s);
            }
        }
        map->ApplyMarkers(spirits);
        map->ApplyItemMarkers(items);
        harness->Step(3);
    }
};

void Report(benchmark::State& state, const MapScreen& s, std::uint64_t drawnBefore) {
    state.counters["drawn_per_frame"] =
        benchmark::Counter(static_cast<double>(s.renderer->framesDrawn() - drawnBefore) /
                           static_cast<double>(state.iterations()));
}

// A finger moving the map by a few pixels: the grid with its markers moves, nothing rebases.
void BM_MapPanFrame(benchmark::State& state) {
    MapScreen s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                static_cast<int>(state.range(2)));
    const auto drawn = s.renderer->framesDrawn();
    int n = 0;
    for (auto _ : state) {
        s.map->HandlePan({(n++ % 2) ? 3.0f : -3.0f, 0});
        s.harness->Step(1);
    }
    Report(state, s, drawn);
}

// A pan across a tile: the centre moves, every slot takes its new tile from memory and every
// marker is placed again.
void BM_MapRebaseFrame(benchmark::State& state) {
    MapScreen s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                static_cast<int>(state.range(2)));
    const auto drawn = s.renderer->framesDrawn();
    int n = 0;
    for (auto _ : state) {
        s.map->HandlePan({(n++ % 2) ? 300.0f : -300.0f, 0});
        s.harness->Step(1);
    }
    Report(state, s, drawn);
}

// Nothing moves: the last frame stands.
void BM_MapUnchangedFrame(benchmark::State& state) {
    MapScreen s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                static_cast<int>(state.range(2)));
    const auto drawn = s.renderer->framesDrawn();
    for (auto _ : state) s.harness->Step(1);
    Report(state, s, drawn);
}

// Screen width and height, and markers (18: the seeded world's spirits and items).
void Sizes(benchmark::internal::Benchmark* b) {
    b->Args({540, 960, 18})->Args({540, 960, 200})->Args({1080, 1920, 18})->Args({1080, 1920, 200});
    b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_MapPanFrame)->Apply(Sizes);
BENCHMARK(BM_MapRebaseFrame)->Apply(Sizes);
BENCHMARK(BM_MapUnchangedFrame)->Apply(Sizes);

// One tile from its PNG bytes to a texture, with the tile caps.
void BM_MapTileDecode(benchmark::State& state) {
    for (auto _ : state) {
        auto texture = Vyr::Core::DecodeImage(TileBytes(), MapTileLoader::kTileLimits);
        benchmark::DoNotOptimize(texture);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TileBytes().size()));
}
BENCHMARK(BM_MapTileDecode)->Unit(benchmark::kMicrosecond);

}  // namespace
