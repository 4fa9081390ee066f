// Frame cost of a full-screen list: the list-screen skeleton with 60 rows (a bold title and a
// wrapped line each) on a 540 x 960 screen, laid out and drawn by the UI pass.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/render/renderer.h"
#include "engine/testing/harness.h"
#include "engine/testing/screen_fixtures.h"
#include "engine/ui/ui_system.h"

namespace {

using engine::testing::Harness;

struct ListScreen {
    std::unique_ptr<Harness> harness;
    std::shared_ptr<engine::render::Renderer> renderer;
    engine::testing::ListSkeleton list;

    ListScreen() : harness(std::make_unique<Harness>()) {
        harness->SetScreenSize(540, 960);
        renderer = engine::render::Renderer::Attach(harness->engine(), 540, 960);
        engine::GameObject* canvas = engine::testing::MakeReferenceCanvas("InventoryCanvas", 150);
        list = engine::testing::BuildListSkeleton(canvas, "Инвентарь");
        for (int i = 0; i < 60; ++i) {
            const std::string n = std::to_string(i + 1);
            engine::testing::AddListRow(
                list, "Item_" + n, "Предмет №" + n + " «Оберег»",
                "Описание предмета " + n +
                    ": найден у старого моста, согревает в холод и отводит непогоду, "
                    "пока дух рядом.");
        }
        list.count->SetText("Предметов: 60");
        // Warm up: the first frames lay out and shape every text.
        harness->Step(3);
    }
};

void ReportFrames(benchmark::State& state, const ListScreen& s, std::uint64_t drawnBefore) {
    state.counters["drawn_per_frame"] =
        benchmark::Counter(static_cast<double>(s.renderer->framesDrawn() - drawnBefore) /
                           static_cast<double>(state.iterations()));
}

// Something that changes sizes: a new count text each frame, so the layout runs and the frame
// is drawn again.
void BM_ChangedFrame(benchmark::State& state) {
    ListScreen s;
    const auto drawn = s.renderer->framesDrawn();
    int n = 0;
    for (auto _ : state) {
        s.list.count->SetText("Предметов: " + std::to_string(n++ % 5000));
        s.harness->Step(1);
    }
    ReportFrames(state, s, drawn);
}
BENCHMARK(BM_ChangedFrame)->Unit(benchmark::kMillisecond);

// The list scrolled: positions change, sizes do not, so only drawing runs.
void BM_ScrolledFrame(benchmark::State& state) {
    ListScreen s;
    const auto drawn = s.renderer->framesDrawn();
    int n = 0;
    for (auto _ : state) {
        s.list.scroll->SetVerticalNormalizedPosition((n++ % 20) / 20.0f);
        s.harness->Step(1);
    }
    ReportFrames(state, s, drawn);
}
BENCHMARK(BM_ScrolledFrame)->Unit(benchmark::kMillisecond);

// Nothing changed: the last frame stands.
void BM_UnchangedFrame(benchmark::State& state) {
    ListScreen s;
    const auto drawn = s.renderer->framesDrawn();
    for (auto _ : state) s.harness->Step(1);
    ReportFrames(state, s, drawn);
}
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
