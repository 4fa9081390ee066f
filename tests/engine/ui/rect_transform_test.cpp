/*
 * Checks how anchors, offsets, pivot, size and position become a rectangle, and how the canvas
 * scale follows from the screen size. The rectangle tests build an object under the fixture's
 * canvas, set it through one view, such as anchors and offsets, and read it back through another,
 * such as the reference rectangle or the world corners. Offsets and positions count y upwards
 * while Ref counts it down from the top, so expected values switch direction between the two. The
 * blend test runs a bare CanvasScaler that is handed the screen size directly.
 */
#include <gtest/gtest.h>

#include "tests/engine/ui/ui_fixture.h"

namespace engine::ui::testing {
namespace {

class RectTransformTest : public UiTest {};

// Each case: anchors, offsets (or a size and position), and the rectangle in reference pixels
// from the top-left of a 1080 x 1920 canvas.
struct AnchorCase {
    // Doubles as the object's name, so it is also the last part of the path that looks the box up.
    const char* name;
    // Each offset is measured from its own anchor with y up. For "inset" the bottom edge is 60
    // above the canvas bottom and the top edge 180 below the canvas top, so the expected y is 180
    // and the height 1920 - 60 - 180 = 1680.
    Vector2 anchorMin, anchorMax, offsetMin, offsetMax;
    Rect expected;
};

TEST_F(RectTransformTest, AnchorsAndOffsetsPlaceTheRectangle) {
    const AnchorCase cases[] = {
        {"fill", {0, 0}, {1, 1}, {0, 0}, {0, 0}, {0, 0, 1080, 1920}},
        {"inset", {0, 0}, {1, 1}, {20, 60}, {-20, -180}, {20, 180, 1040, 1680}},
        {"top strip", {0, 1}, {1, 1}, {28, -128}, {-28, -16}, {28, 16, 1024, 112}},
        {"bottom strip", {0, 0}, {1, 0}, {20, 12}, {-20, 62}, {20, 1858, 1040, 50}},
        {"centre point",
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {-380, -600},
         {380, 600},
         {160, 360, 760, 1200}},
        {"right half", {0.5f, 0}, {1, 1}, {0, 0}, {0, 0}, {540, 0, 540, 1920}},
        {"corner", {1, 1}, {1, 1}, {-68, -68}, {-8, -8}, {1012, 8, 60, 60}},
    };
    for (const auto& c : cases) {
        GameObject* go = Box(canvas, c.name, c.anchorMin, c.anchorMax, c.offsetMin, c.offsetMax);
        EXPECT_TRUE(RectNear(Ref(std::string("Canvas/") + c.name), c.expected)) << c.name;
        Destroy(go);
        h.Step();
    }
}

TEST_F(RectTransformTest, PivotPositionAndSizeDeltaAreTheOtherViewOfOffsets) {
    GameObject* go = CreateUIObject("Card", canvas);
    auto* rt = Rt(go);
    rt->SetPivot({0, 1});
    rt->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    // The pivot is the top-left corner, so the card hangs down and to the right from this point:
    // offsetMin is (0, -486 - 44) and offsetMax is (0 + 360, -486).
    rt->SetAnchoredPosition({0, -486});
    rt->SetSizeDelta({360, 44});
    EXPECT_TRUE(RectNear(Ref("Canvas/Card"), {540, 960 + 486, 360, 44}));
    EXPECT_EQ(rt->offsetMin(), (Vector2{0, -530}));
    EXPECT_EQ(rt->offsetMax(), (Vector2{360, -486}));

    // Moving one corner keeps the other.
    rt->SetOffsetMax({400, -486});
    EXPECT_EQ(rt->sizeDelta(), (Vector2{400, 44}));
    EXPECT_EQ(rt->offsetMin(), (Vector2{0, -530}));
    // A new object is 100 x 100 at the parent's centre.
    EXPECT_TRUE(RectNear(Rt(CreateUIObject("Default", canvas))->rect(), {-50, -50, 100, 100}));
}

TEST_F(RectTransformTest, EdgeInsetsAndSizesWithCurrentAnchors) {
    GameObject* parent = Sized(canvas, "Parent", {400, 300});
    GameObject* go = CreateUIObject("Child", parent);
    auto* rt = Rt(go);
    // Each call fixes one axis and must leave the other alone. The right inset of 20 and the width
    // of 80 put the left edge at 400 - 20 - 80 = 300 from the parent's left.
    rt->SetInsetAndSizeFromParentEdge(RectTransform::Edge::Top, 10, 50);
    rt->SetInsetAndSizeFromParentEdge(RectTransform::Edge::Right, 20, 80);
    const Rect p = Ref("Canvas/Parent");
    EXPECT_TRUE(RectNear(Ref("Canvas/Parent/Child"), {p.x + 400 - 20 - 80, p.y + 10, 80, 50}));

    // With stretched anchors sizeDelta is the difference from the parent's size, so a width of 100
    // in a 400 wide parent reads back as -300.
    rt->SetAnchors({0, 0}, {1, 1});
    rt->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, 100);
    EXPECT_FLOAT_EQ(rt->rect().width, 100);
    EXPECT_FLOAT_EQ(rt->sizeDelta().x, -300);
}

TEST_F(RectTransformTest, WorldCornersAndScreenPointsFollowScaleAndRotation) {
    h.SetScreenSize(540, 960);
    GameObject* go = Sized(canvas, "Box", {200, 100});
    auto* rt = Rt(go);
    // At half scale the 200 x 100 box is 100 x 50 screen pixels around the screen centre.
    auto c = rt->GetWorldCorners();
    // Corner 0 is the bottom left and corner 2 the top right, in screen pixels with y up.
    EXPECT_FLOAT_EQ(c[0].x, 220);
    EXPECT_FLOAT_EQ(c[0].y, 455);
    EXPECT_FLOAT_EQ(c[2].x, 320);
    EXPECT_FLOAT_EQ(c[2].y, 505);

    rt->SetLocalEulerAngles({0, 0, 90});
    Vector2 local;
    ASSERT_TRUE(rt->ScreenPointToLocal({270, 480 + 40}, local));
    // Turned a quarter counter-clockwise: screen up is local +x.
    EXPECT_NEAR(local.x, 80, 1e-3);
    EXPECT_NEAR(local.y, 0, 1e-3);
    // 45 pixels are 90 canvas units at half scale. Along the turned box's long side that is within
    // the half length of 100; sideways it is past the half height of 50.
    EXPECT_TRUE(rt->ContainsScreenPoint({270, 480 + 45}));
    EXPECT_FALSE(rt->ContainsScreenPoint({270 + 45, 480}));

    rt->SetLocalEulerAngles({0, 0, 0});
    rt->SetLocalScale({2, 2, 1});
    c = rt->GetWorldCorners();
    EXPECT_FLOAT_EQ(c[2].x - c[0].x, 200);
}

TEST_F(RectTransformTest, SettingTheLocalPositionMovesTheAnchoredPosition) {
    GameObject* go = Box(canvas, "Marker", {0.5f, 0.5f}, {0.5f, 0.5f}, {-10, -10}, {10, 10});
    auto* rt = Rt(go);
    rt->SetAnchoredPosition({40, 30});
    h.Step();
    EXPECT_FLOAT_EQ(rt->localPosition().x, 40);
    EXPECT_FLOAT_EQ(rt->localPosition().y, 30);
    // No frame is stepped before the read, so the new position has to show in anchoredPosition at
    // once.
    rt->SetLocalPosition({-5, 7, 0});
    EXPECT_EQ(rt->anchoredPosition(), (Vector2{-5, 7}));
    // A scale change leaves a position set since the last layout alone.
    rt->SetAnchoredPosition({1, 2});
    rt->SetLocalScale({1.5f, 1.5f, 1});
    EXPECT_EQ(rt->anchoredPosition(), (Vector2{1, 2}));
}

struct ScaleCase {
    int width, height;
    // 0 follows the width, 1 the height, and values between blend the logarithms of the two
    // ratios. At 2160 x 1920 the ratios are 2 and 1, so 0.5 gives the square root of 2, not 1.5.
    float match;
    float expected;
};

TEST(CanvasScalerTest, MatchBlendsWidthAndHeightLogarithmically) {
    CanvasScaler scaler;
    scaler.SetUiScaleMode(CanvasScaler::ScaleMode::ScaleWithScreenSize);
    scaler.SetReferenceResolution({1080, 1920});
    const ScaleCase cases[] = {
        {1080, 1920, 0.5f, 1},       {540, 960, 0.5f, 0.5f}, {2160, 1920, 0.5f, std::sqrt(2.0f)},
        {2160, 1920, 0, 2},          {2160, 1920, 1, 1},     {1080, 960, 0.5f, std::sqrt(0.5f)},
        {720, 1280, 0.5f, 2 / 3.0f},
    };
    for (const auto& c : cases) {
        scaler.SetMatchWidthOrHeight(c.match);
        EXPECT_NEAR(scaler.ComputeScaleFactor(c.width, c.height), c.expected, 1e-5)
            << c.width << "x" << c.height << " match " << c.match;
    }
    // Expand takes the smaller of the two ratios, here 1, and Shrink the larger, here 2. The match
    // value left over from the loop plays no part.
    scaler.SetScreenMatchMode(CanvasScaler::ScreenMatchMode::Expand);
    EXPECT_FLOAT_EQ(scaler.ComputeScaleFactor(2160, 1920), 1);
    scaler.SetScreenMatchMode(CanvasScaler::ScreenMatchMode::Shrink);
    EXPECT_FLOAT_EQ(scaler.ComputeScaleFactor(2160, 1920), 2);
}

TEST_F(RectTransformTest, CanvasSizeFollowsTheScreen) {
    h.SetScreenSize(1080, 2340);
    // A taller phone: the canvas keeps about the reference width and grows in height.
    const Rect r = Rt(canvas)->rect();
    // The width ratio is 1 and the height ratio 2340 / 1920, so an even blend is the root of the
    // latter, about 1.104. That makes the canvas about 978 x 2120 units.
    const float s = std::sqrt(2340.0f / 1920.0f);
    EXPECT_NEAR(r.width, 1080 / s, 0.01);
    EXPECT_NEAR(r.height, 2340 / s, 0.01);
    EXPECT_NEAR(canvas->GetComponent<Canvas>()->scaleFactor(), s, 1e-5);
}

}  // namespace
}  // namespace engine::ui::testing
