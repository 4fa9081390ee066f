/*
 * Times the renderer without the UI system: a list screen drawn by hand through one pass, and text
 * layout by itself. The screen is built and rendered once before timing starts, so the frame loops
 * reuse its sprite and text layouts. The two frame benchmarks share the same scene and differ in
 * one call, MarkDirty, so their gap is the cost of redrawing.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/render/renderer.h"

namespace {

using namespace engine;
using namespace engine::render;

std::shared_ptr<Sprite> RoundedSprite() {
    auto tex = std::make_shared<Texture2D>(48, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            // Distance to a corner centre at 16 or 31, zero between them. Pixel (0, 16) gives dx
            // 16, dy 0 and alpha 0.5; the corner (0, 0) gives about 22.6 and alpha 0.
            const float dx = std::max({0.0f, 16.0f - x, x - 31.0f});
            const float dy = std::max({0.0f, 16.0f - y, y - 31.0f});
            tex->SetPixel(x, y, Color{1, 1, 1, std::clamp(16.5f - std::hypot(dx, dy), 0.0f, 1.0f)});
        }
    return Sprite::Create(tex, SpriteBorder{18, 18, 18, 18});
}

// A list screen of 60 rows at 540x960 (reference 1080x1920): a sliced card, a bold title and a
// wrapped line per row, inside a clipped viewport.
struct ListScreen {
    std::shared_ptr<Sprite> card = RoundedSprite();
    std::vector<TextLayout> titles, lines;

    ListScreen() {
        TextStyle title;
        title.fontSize = 34;
        title.bold = true;
        TextStyle body;
        body.fontSize = 26;
        for (int i = 0; i < 60; ++i) {
            titles.emplace_back("Предмет №" + std::to_string(i + 1), title);
            lines.emplace_back("Снежинка из-под старого моста, её ищут духи зимы", body);
        }
    }

    void Draw(Painter& p) {
        SpriteDraw sliced;
        sliced.type = ImageType::Sliced;
        p.FillRect(Rect{0, 0, 540, 960}, Color{0.04f, 0.055f, 0.10f, 1});
        p.PushTransform(Affine::Scale(0.5, 0.5));
        p.PushClip(Rect{20, 164, 1040, 1696});
        // All 60 rows are submitted, though the clip ends at 1860: row 9 starts at 1716 and is
        // cut, row 10 would start at 1888 and is outside.
        for (int i = 0; i < 60; ++i) {
            const float y = 168 + i * 172.0f;
            p.DrawSprite(card.get(), Rect{24, y, 1032, 160}, Color{0.055f, 0.075f, 0.13f, 0.94f},
                         sliced);
            p.DrawText(titles[i], Rect{48, y + 12, 984, 50}, Color{0.92f, 0.94f, 0.97f, 1});
            p.DrawText(lines[i], Rect{48, y + 66, 984, 90}, Color{0.68f, 0.73f, 0.84f, 1});
        }
        p.PopClip();
        p.PopTransform();
    }
};

void BM_ChangedFrame(benchmark::State& state) {
    ListScreen screen;
    Renderer r(540, 960);
    r.AddPass(100, [&](Painter& p) { screen.Draw(p); });
    r.RenderFrame();
    for (auto _ : state) {
        r.MarkDirty();
        benchmark::DoNotOptimize(r.RenderFrame());
    }
}
BENCHMARK(BM_ChangedFrame)->Unit(benchmark::kMillisecond);

void BM_StillFrame(benchmark::State& state) {
    ListScreen screen;
    Renderer r(540, 960);
    r.AddPass(100, [&](Painter& p) { screen.Draw(p); });
    r.RenderFrame();
    for (auto _ : state) benchmark::DoNotOptimize(r.RenderFrame());
}
BENCHMARK(BM_StillFrame)->Unit(benchmark::kMicrosecond);

void BM_ShapeNewText(benchmark::State& state) {
    TextStyle body;
    body.fontSize = 26;
    int n = 0;
    for (auto _ : state) {
        // The running number makes each string new, so no iteration repeats an earlier text.
        TextLayout t("Сообщение духа номер " + std::to_string(n++), body);
        benchmark::DoNotOptimize(t.PreferredHeight(900));
    }
}
BENCHMARK(BM_ShapeNewText)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
