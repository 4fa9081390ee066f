/*
 * Renders small scenes through a Painter and checks single pixels of the result. Each scene is a
 * callback handed to a Frame, which runs it as the pass of a fresh Renderer during construction
 * and keeps a screenshot; the test then reads pixels with At and compares them through Near.
 * Sprites are built in memory, so no image files are needed. Probes sit just inside and just
 * outside the edges where a wrong rounding, clip or transform would show.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "engine/render/painter.h"
#include "engine/render/renderer.h"

namespace engine::render {
namespace {

// Signed ints, so that Near can subtract two channels without wrapping.
struct Rgba {
    int r, g, b, a;
};

// Draws into a frame of the given size (cleared black) and keeps the result for pixel reads.
class Frame {
public:
    // The callback runs inside this constructor, at RenderFrame, so locals that it captures by
    // reference need to live only until then. The screenshot has to come after the frame is drawn.
    Frame(int w, int h, const std::function<void(Painter&)>& draw) : renderer_(w, h) {
        renderer_.AddPass(0, draw);
        renderer_.RenderFrame();
        shot_ = renderer_.CaptureScreenshot();
    }
    Rgba At(int x, int y) const {
        const Color c = shot_->GetPixel(x, y);
        // Adding 0.5 before the cast rounds to the nearest value: 0.5 * 255 = 127.5 becomes 128,
        // not 127.
        return {int(c.r * 255 + 0.5f), int(c.g * 255 + 0.5f), int(c.b * 255 + 0.5f),
                int(c.a * 255 + 0.5f)};
    }

private:
    Renderer renderer_;
    std::shared_ptr<Texture2D> shot_;
};

::testing::AssertionResult Near(Rgba got, Rgba want, int tol = 2) {
    auto d = [&](int a, int b) { return std::abs(a - b) <= tol; };
    // Alpha takes no part in the comparison; only the three colour channels decide.
    if (d(got.r, want.r) && d(got.g, want.g) && d(got.b, want.b))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got.r << "," << got.g << "," << got.b
                                         << " want " << want.r << "," << want.g << "," << want.b;
}

const Rgba kBlack{0, 0, 0, 255};
const Rgba kRed{255, 0, 0, 255};
const Rgba kGreen{0, 255, 0, 255};
const Rgba kBlue{0, 0, 255, 255};
const Rgba kWhite{255, 255, 255, 255};

// 6x6 sprite with 2-pixel borders: corners red, edges green, centre blue; the top-left
// corner pixel is white so that orientation shows.
std::shared_ptr<Sprite> NineSliceSprite() {
    auto tex = std::make_shared<Texture2D>(6, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            // Columns and rows 0, 1, 4 and 5 count as border, which leaves the 2x2 block at 2 and
            // 3 as the centre.
            const bool edgeX = x < 2 || x >= 4, edgeY = y < 2 || y >= 4;
            Color c = (edgeX && edgeY)   ? Color{1, 0, 0, 1}
                      : (edgeX || edgeY) ? Color{0, 1, 0, 1}
                                         : Color{0, 0, 1, 1};
            tex->SetPixel(x, y, c);
        }
    // Set after the loop, which would otherwise paint this pixel red again.
    tex->SetPixel(0, 0, Color{1, 1, 1, 1});
    // Point sampling keeps the colours pure when the slices stretch; blending would mix red into
    // green along the seams.
    tex->filterMode = FilterMode::Point;
    return Sprite::Create(tex, SpriteBorder{2, 2, 2, 2});
}

// One colour throughout, so stretching and filtering cannot change what a probe reads inside the
// sprite.
std::shared_ptr<Sprite> Solid(int w, int h, Color c) {
    auto tex = std::make_shared<Texture2D>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) tex->SetPixel(x, y, c);
    return Sprite::Create(tex);
}

TEST(Painter, SlicedKeepsCornersAndStretchesEdges) {
    auto sprite = NineSliceSprite();
    SpriteDraw sliced;
    sliced.type = ImageType::Sliced;
    Frame f(50, 40, [&](Painter& p) {
        p.DrawSprite(sprite.get(), Rect{5, 5, 40, 30}, Color{1, 1, 1, 1}, sliced);
    });
    struct Probe {
        int x, y;
        Rgba want;
    };
    // The rect covers x 5 to 44 and y 5 to 34. With borders of 2 px the right corners start at x
    // 43 and the bottom ones at y 33, so (43,33) is red while (42,33) and (43,32), one pixel back,
    // are green edges. (4,4) and (45,35) lie just outside.
    const Probe probes[] = {
        {4, 4, kBlack},   {5, 5, kWhite},   {6, 5, kRed},     {6, 6, kRed},
        {7, 7, kBlue},    {25, 5, kGreen},  {25, 6, kGreen},  {25, 7, kBlue},
        {43, 33, kRed},   {42, 33, kGreen}, {43, 32, kGreen}, {5, 20, kGreen},
        {44, 20, kGreen}, {25, 20, kBlue},  {42, 32, kBlue},  {45, 35, kBlack},
    };
    for (const auto& pr : probes)
        EXPECT_TRUE(Near(f.At(pr.x, pr.y), pr.want)) << pr.x << "," << pr.y;
}

TEST(Painter, SlicedBordersShrinkInARectSmallerThanThem) {
    auto sprite = NineSliceSprite();
    SpriteDraw sliced;
    sliced.type = ImageType::Sliced;
    // Without the centre, the black background shows through the middle, which the probe at (5,5)
    // of the second frame relies on.
    sliced.fillCenter = false;
    // 2 px wide: each side border gets 1 px; the centre row band stays empty.
    Frame f(10, 20, [&](Painter& p) {
        p.DrawSprite(sprite.get(), Rect{0, 0, 2, 20}, Color{1, 1, 1, 1}, sliced);
    });
    EXPECT_TRUE(Near(f.At(0, 0), kWhite));
    EXPECT_TRUE(Near(f.At(1, 0), kRed));
    EXPECT_TRUE(Near(f.At(0, 10), kGreen));
    EXPECT_TRUE(Near(f.At(2, 10), kBlack));

    // Twice the pixels per unit: borders of 1 px in the rect.
    sliced.pixelsPerUnitMultiplier = 2;
    Frame g(10, 10, [&](Painter& p) {
        p.DrawSprite(sprite.get(), Rect{0, 0, 10, 10}, Color{1, 1, 1, 1}, sliced);
    });
    EXPECT_TRUE(Near(g.At(0, 0), kWhite));
    EXPECT_TRUE(Near(g.At(1, 0), kGreen));
    EXPECT_TRUE(Near(g.At(9, 9), kRed));
    EXPECT_TRUE(Near(g.At(5, 5), kBlack));
}

TEST(Painter, TintAlphaAndAlphaStackMultiply) {
    auto white = Solid(4, 4, Color{1, 1, 1, 1});
    Frame f(40, 10, [&](Painter& p) {
        // Expected values over black: a tint of 0.5 gives 128, and so does white at alpha 0.5. Two
        // pushed halves multiply to 0.25, or 64; after one pop the blue fill is drawn at 0.5, or
        // 128. The stack therefore affects plain fills as well as sprites.
        p.DrawSprite(white.get(), Rect{0, 0, 10, 10}, Color{0.5f, 1, 0, 1});
        p.DrawSprite(white.get(), Rect{10, 0, 10, 10}, Color{1, 1, 1, 0.5f});
        p.PushAlpha(0.5f);
        p.PushAlpha(0.5f);
        p.DrawSprite(white.get(), Rect{20, 0, 10, 10}, Color{1, 1, 1, 1});
        p.PopAlpha();
        p.FillRect(Rect{30, 0, 10, 10}, Color{0, 0, 1, 1});
        p.PopAlpha();
    });
    EXPECT_TRUE(Near(f.At(5, 5), {128, 255, 0, 255}));
    EXPECT_TRUE(Near(f.At(15, 5), {128, 128, 128, 255}));
    EXPECT_TRUE(Near(f.At(25, 5), {64, 64, 64, 255}));
    EXPECT_TRUE(Near(f.At(35, 5), {0, 0, 128, 255}));
}

TEST(Painter, TintAboveOneBrightens) {
    auto grey = Solid(2, 2, Color{0.5f, 0.5f, 0.5f, 1});
    Frame f(4, 4, [&](Painter& p) {
        // The tint must not be clamped to 1 before it multiplies: 0.5 * 1.2 = 0.6 gives 153, where
        // a clamped tint would give 128.
        p.DrawSprite(grey.get(), Rect{0, 0, 4, 4}, Color{1.2f, 1, 0.5f, 1});
    });
    EXPECT_TRUE(Near(f.At(2, 2), {153, 128, 64, 255}));
}

TEST(Painter, ClipsNestAndTransformsApply) {
    Frame f(40, 40, [&](Painter& p) {
        p.PushClip(Rect{0, 0, 20, 40});
        // Nested clips intersect: x 0 to 19 and x 10 to 29 leave 10 to 19, with y 0 to 19. The
        // probes at x 5, x 25 and y 25 each fall outside one of these bounds.
        p.PushClip(Rect{10, 0, 20, 20});
        p.FillRect(Rect{0, 0, 40, 40}, Color{1, 0, 0, 1});
        p.PopClip();
        p.PopClip();
        // The right-hand factor applies first: the 4x4 rect scales to 8x8 and then moves, covering
        // 30 to 37. In the other order it would start at 60, outside the frame.
        p.PushTransform(Affine::Translate(30, 30) * Affine::Scale(2, 2));
        p.FillRect(Rect{0, 0, 4, 4}, Color{0, 1, 0, 1});
        p.PopTransform();
        // A collapsed transform draws nothing and leaves later drawing intact.
        p.PushTransform(Affine::Scale(0, 1));
        p.FillRect(Rect{0, 0, 40, 40}, Color{1, 1, 1, 1});
        p.PopTransform();
        // Turning by 90 degrees sends (x, y) to (-y, x), with y pointing down. The 4x2 rect then
        // covers x 3 to 4 and y 35 to 38, so (4,36) is inside and (6,36) is not.
        p.PushTransform(Affine::Translate(5, 35) * Affine::Rotate(90));
        p.FillRect(Rect{0, 0, 4, 2}, Color{0, 0, 1, 1});  // rotated: 2 wide, 4 down
        p.PopTransform();
    });
    EXPECT_TRUE(Near(f.At(15, 10), kRed));
    EXPECT_TRUE(Near(f.At(5, 10), kBlack));
    EXPECT_TRUE(Near(f.At(25, 10), kBlack));
    EXPECT_TRUE(Near(f.At(15, 25), kBlack));
    EXPECT_TRUE(Near(f.At(37, 37), kGreen));
    EXPECT_TRUE(Near(f.At(39, 39), kBlack));
    EXPECT_TRUE(Near(f.At(4, 36), kBlue));
    EXPECT_TRUE(Near(f.At(6, 36), kBlack));
}

TEST(Painter, UnbalancedPushesAreUnwoundWithThePainter) {
    Frame f(10, 10, [&](Painter& p) {
        p.PushClip(Rect{0, 0, 1, 1});
        p.PushAlpha(0);
        // Clip and alpha levels share one depth count: two pushes and one pop leave 1, whatever
        // their kinds.
        p.PopClip();  // mismatched: still one level
        EXPECT_EQ(p.depth(), 1);
    });
    // The next pass of the same frame starts clean.
    Renderer r(10, 10);
    // This pass leaves its clip pushed on purpose. If the clip survived into the next pass, only
    // pixel (0,0) would turn red and (5,5) would stay black.
    r.AddPass(0, [](Painter& p) { p.PushClip(Rect{0, 0, 1, 1}); });
    r.AddPass(1, [](Painter& p) { p.FillRect(Rect{0, 0, 10, 10}, Color{1, 0, 0, 1}); });
    r.RenderFrame();
    EXPECT_FLOAT_EQ(r.CaptureScreenshot()->GetPixel(5, 5).r, 1.0f);
}

TEST(Painter, FilledModesCutTheSprite) {
    auto white = Solid(4, 4, Color{1, 1, 1, 1});
    struct Case {
        FillMethod method;
        int origin;
        float amount;
        bool clockwise;
        Rgba topLeft, topRight, bottomLeft, bottomRight;
    };
    const Rgba W = kWhite, K = kBlack;
    // Origin 0 is the left for Horizontal and the bottom for Vertical and Radial360, where 2 is
    // the top. The Radial90 case turns around the bottom-left corner, starting from straight up:
    // 0.25 of 90 degrees is 22.5. The top-left probe lies about 8 degrees into the turn and is
    // filled, while the bottom-left and top-right ones lie near 45 and stay black.
    const Case cases[] = {
        {FillMethod::Horizontal, 0, 0.5f, true, W, K, W, K},
        {FillMethod::Horizontal, 1, 0.5f, true, K, W, K, W},
        {FillMethod::Vertical, 0, 0.5f, true, K, K, W, W},
        {FillMethod::Vertical, 1, 0.5f, true, W, W, K, K},
        // From the bottom, a quarter turn clockwise covers the lower-left quarter.
        {FillMethod::Radial360, 0, 0.25f, true, K, K, W, K},
        {FillMethod::Radial360, 0, 0.25f, false, K, K, K, W},
        {FillMethod::Radial360, 2, 0.5f, true, K, W, K, W},
        {FillMethod::Radial360, 0, 0.0f, true, K, K, K, K},
        {FillMethod::Radial180, 0, 0.5f, true, W, K, W, K},
        {FillMethod::Radial90, 0, 0.25f, true, W, K, K, K},
    };
    for (const auto& c : cases) {
        SpriteDraw how;
        how.type = ImageType::Filled;
        how.fillMethod = c.method;
        how.fillOrigin = c.origin;
        how.fillAmount = c.amount;
        how.fillClockwise = c.clockwise;
        Frame f(40, 40, [&](Painter& p) {
            p.DrawSprite(white.get(), Rect{0, 0, 40, 40}, Color{1, 1, 1, 1}, how);
        });
        const auto label = ::testing::Message() << "method " << int(c.method) << " origin "
                                                << c.origin << " amount " << c.amount;
        // One probe for each quarter of the 40x40 rect, well away from the dividing lines at 20.
        EXPECT_TRUE(Near(f.At(5, 5), c.topLeft)) << label;
        EXPECT_TRUE(Near(f.At(34, 5), c.topRight)) << label;
        EXPECT_TRUE(Near(f.At(5, 34), c.bottomLeft)) << label;
        EXPECT_TRUE(Near(f.At(34, 34), c.bottomRight)) << label;
    }
}

TEST(Painter, PreserveAspectTiledAndNullSprite) {
    auto wide = Solid(20, 10, Color{0, 1, 0, 1});
    SpriteDraw keep;
    // The 2:1 sprite fits the 40x40 rect as 40x20, centred, so it covers y 10 to 29; the bands
    // above and below stay black.
    keep.preserveAspect = true;
    auto checker = std::make_shared<Texture2D>(2, 1);
    checker->SetPixel(0, 0, Color{1, 0, 0, 1});
    checker->SetPixel(1, 0, Color{0, 0, 1, 1});
    checker->filterMode = FilterMode::Point;
    auto tile = Sprite::Create(checker);
    SpriteDraw tiled;
    tiled.type = ImageType::Tiled;
    tiled.pixelsPerUnitMultiplier = 1;
    Frame f(60, 40, [&](Painter& p) {
        p.DrawSprite(wide.get(), Rect{0, 0, 40, 40}, Color{1, 1, 1, 1}, keep);
        // Seven pixels hold three and a half tiles of 2 px: the last tile is cut after its red
        // pixel, and x 47 is already outside.
        p.DrawSprite(tile.get(), Rect{40, 0, 7, 1}, Color{1, 1, 1, 1}, tiled);
        // A null sprite is not skipped: the rect is filled with the plain tint.
        p.DrawSprite(nullptr, Rect{40, 30, 10, 10}, Color{1, 1, 0, 1});
    });
    EXPECT_TRUE(Near(f.At(20, 5), kBlack));
    EXPECT_TRUE(Near(f.At(20, 20), kGreen));
    EXPECT_TRUE(Near(f.At(20, 34), kBlack));
    for (int x = 0; x < 7; ++x) EXPECT_TRUE(Near(f.At(40 + x, 0), x % 2 ? kBlue : kRed)) << x;
    EXPECT_TRUE(Near(f.At(47, 0), kBlack));
    EXPECT_TRUE(Near(f.At(45, 35), {255, 255, 0, 255}));
}

TEST(Painter, ShapesAndArc) {
    Frame f(100, 100, [&](Painter& p) {
        // A quarter arc from the top, turning clockwise, like the spinner.
        p.DrawArc(Vector2{50, 50}, 40, 8, 0, 90, Color{1, 1, 1, 1});
        p.FillCircle(Vector2{50, 50}, 10, Color{1, 0, 0, 1});
        p.FillRoundedRect(Rect{0, 90, 30, 10}, 5, Color{0, 1, 0, 1});
    });
    EXPECT_TRUE(Near(f.At(52, 10), kWhite));  // just right of the top
    EXPECT_TRUE(Near(f.At(90, 48), kWhite));  // just above the right
    EXPECT_TRUE(Near(f.At(10, 50), kBlack));  // left: not swept
    EXPECT_TRUE(Near(f.At(50, 90), kBlack));  // bottom: not swept
    EXPECT_TRUE(Near(f.At(50, 50), kRed));
    EXPECT_TRUE(Near(f.At(15, 95), kGreen));
    // The centre of this pixel is about 6.4 from the corner circle's centre at (5,95), beyond its
    // radius of 5.
    EXPECT_TRUE(Near(f.At(0, 90), kBlack));  // rounded corner
}

TEST(Painter, NonFiniteInputDrawsNothingAndBreaksNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto white = Solid(2, 2, Color{1, 1, 1, 1});
    Frame f(10, 10, [&](Painter& p) {
        p.FillRect(Rect{nan, 0, 5, 5}, Color{1, 1, 1, 1});
        p.DrawSprite(white.get(), Rect{0, 0, inf, 5}, Color{1, 1, 1, 1});
        // A transform that cannot be used still has to be matched by its pop. If the NaN stayed in
        // force, the blue fill at the end would be lost.
        p.PushTransform(Affine{nan, 0, 0, 1, 0, 0});
        p.FillRect(Rect{0, 0, 10, 10}, Color{1, 1, 1, 1});
        p.PopTransform();
        p.DrawArc(Vector2{5, 5}, nan, 1, 0, 90, Color{1, 1, 1, 1});
        p.FillRect(Rect{0, 0, 10, 10}, Color{0, 0, 1, 1});
    });
    EXPECT_TRUE(Near(f.At(5, 5), kBlue));
}

}  // namespace
}  // namespace engine::render
