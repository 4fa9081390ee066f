#include "game/core/loading_spinner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/render/texture.h"
#include "tests/game/core/core_ui_test.h"

namespace Vyr::testing {
namespace {

namespace ui = engine::ui;
using UI::LoadingSpinner;

// The arc's alpha at an angle (degrees clockwise from up) and a radius from the centre, read
// from the built texture (rows top to bottom).
float ArcAt(float degrees, float radius) {
    const auto& tex = *LoadingSpinner::ArcSprite()->texture;
    const double a = degrees * 3.14159265358979323846 / 180;
    const int x = static_cast<int>(std::floor(128 + radius * std::sin(a)));
    const int yUp = static_cast<int>(std::floor(128 + radius * std::cos(a)));
    return tex.GetPixel(x, 255 - yUp).a;
}

TEST(LoadingSpinnerArc, GapCentredAt290DegreesWithTwelveDegreeRamps) {
    const auto& sprite = LoadingSpinner::ArcSprite();
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite, LoadingSpinner::ArcSprite());  // built once
    ASSERT_EQ(sprite->texture->width(), 256);
    ASSERT_EQ(sprite->texture->height(), 256);
    EXPECT_EQ(sprite->pivot, (engine::Vector2{0.5f, 0.5f}));
    const float mid = (38.4f + 58.88f) / 2;
    struct Case {
        float degrees, radius, alpha, tol;
    };
    const Case cases[] = {
        {0, mid, 1, 0.01f},       // up
        {90, mid, 1, 0.01f},      // right
        {180, mid, 1, 0.01f},     // down
        {270, mid, 0, 0.01f},     // left: inside the gap
        {290, mid, 0, 0.01f},     // the gap's centre
        {256, mid, 0, 0.01f},     // just inside the gap's start
        {324, mid, 0, 0.01f},     // just inside the gap's end
        {331, mid, 0.5f, 0.15f},  // half way up the ramp after the gap
        {249, mid, 0.5f, 0.15f},  // half way down the ramp before it
        {340, mid, 1, 0.01f},     // full 12 degrees after the gap
        {240, mid, 1, 0.01f},     // full 12 degrees before it
        {0, 30, 0, 0.01f},        // inside the inner ring
        {0, 62, 0, 0.01f},        // outside the outer ring
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        SCOPED_TRACE(c.radius);
        EXPECT_NEAR(ArcAt(c.degrees, c.radius), c.alpha, c.tol);
    }
    // Every pixel is white; the arc lives in alpha alone.
    const auto& px = sprite->texture->pixels();
    for (size_t i = 0; i < px.size(); i += 4) {
        ASSERT_EQ(px[i], 255);
        ASSERT_EQ(px[i + 1], 255);
        ASSERT_EQ(px[i + 2], 255);
    }
    EXPECT_FLOAT_EQ(LoadingSpinner::ArcAlpha(128, 128 + 48, 256), 1);
    EXPECT_FLOAT_EQ(LoadingSpinner::ArcAlpha(128, 128, 256), 0);
}

using LoadingSpinnerTest = CoreUiTest;

TEST_F(LoadingSpinnerTest, ShowCentresA120PixelSpinnerThatTurnsClockwiseOncePerSecond) {
    engine::GameObject* panel = UI::CreateFullscreen(canvas, "Panel", UI::UiTheme::BgColor);
    engine::GameObject* a = LoadingSpinner::Show(panel);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->name(), "LoadingSpinner");
    EXPECT_EQ(a->parent(), panel);
    EXPECT_TRUE(RectNear(Ref("Canvas/Panel/LoadingSpinner"), {480, 900, 120, 120}));
    auto* img = a->GetComponent<ui::Image>();
    EXPECT_EQ(img->sprite(), LoadingSpinner::ArcSprite());
    EXPECT_EQ(img->type(), ui::ImageType::Simple);
    EXPECT_FALSE(img->raycastTarget());
    EXPECT_TRUE(ColorNear(img->color(), {0.55f, 0.75f, 1, 0.95f}));

    h.Step(5, 0.25);  // 1.25 s
    engine::GameObject* b = LoadingSpinner::Show(panel);
    h.Step(5, 0.25);  // 2.5 s for the first, 1.25 s for the second
    auto* ra = a->GetComponent<LoadingSpinner::SpinnerRotate>();
    auto* rb = b->GetComponent<LoadingSpinner::SpinnerRotate>();
    EXPECT_FLOAT_EQ(ra->angle, -900);
    EXPECT_FLOAT_EQ(rb->angle, -450);
    // -900 degrees: half a turn from the start; counter-clockwise angles are positive.
    EXPECT_NEAR(a->transform()->localEulerAngles().z, 180, 1e-3);

    LoadingSpinner::Hide(a);
    h.Step();
    EXPECT_EQ(panel->childCount(), 1);
    EXPECT_NE(rb->angle, -450);  // the other one keeps turning
    LoadingSpinner::Hide(b);
    LoadingSpinner::Hide(nullptr);
    EXPECT_EQ(LoadingSpinner::Show(nullptr), nullptr);
}

TEST_F(LoadingSpinnerTest, ASpinnerWithoutItsImageKeepsCounting) {
    engine::GameObject* panel = UI::CreateFullscreen(canvas, "Panel", UI::UiTheme::BgColor);
    engine::GameObject* s = LoadingSpinner::Show(panel);
    engine::Destroy(s->GetComponent<ui::Image>());
    h.Step(2, 0.5);
    EXPECT_FLOAT_EQ(s->GetComponent<LoadingSpinner::SpinnerRotate>()->angle, -360);
}

engine::Routine Work(int frames) {
    for (int i = 0; i < frames; ++i) co_await engine::NextFrame{};
}

// Starts SpinWhile on itself.
class Loader : public engine::Component {
public:
    engine::RoutineHandle Run(engine::GameObject* panel, int frames) {
        return StartRoutine(LoadingSpinner::SpinWhile(panel, Work(frames)));
    }
};

TEST_F(LoadingSpinnerTest, SpinWhileShowsTheSpinnerForTheWorkAndHidesItAfterwards) {
    engine::GameObject* panel = UI::CreateFullscreen(canvas, "Panel", UI::UiTheme::BgColor);
    auto* loader = engine::GameObject::Create("Loader")->AddComponent<Loader>();
    engine::RoutineHandle run = loader->Run(panel, 3);
    EXPECT_NE(panel->Find("LoadingSpinner"), nullptr);
    h.Step(2);
    EXPECT_NE(panel->Find("LoadingSpinner"), nullptr);
    h.Step(2);
    EXPECT_FALSE(run.IsRunning());
    h.Step();
    EXPECT_EQ(panel->childCount(), 0);

    // Stopped before the work ends (its owner went away): the spinner goes too.
    loader->Run(panel, 100);
    h.Step();
    EXPECT_EQ(panel->childCount(), 1);
    engine::Destroy(loader->gameObject());
    h.Step();
    EXPECT_EQ(panel->childCount(), 0);
}

}  // namespace
}  // namespace Vyr::testing
