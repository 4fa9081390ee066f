#include "game/core/splash_screen_controller.h"

#include <gtest/gtest.h>

#include "engine/render/sprite.h"

#include <cmath>

#include <string>
#include <vector>

#include "engine/render/renderer.h"
#include "engine/runtime/scene_manager.h"
#include "game/core/game_manager.h"
#include "game/core/scene_manager.h"
#include "scenes/scenes.h"
#include "tests/game/core/core_ui_test.h"

namespace Vyr::testing {
namespace {

namespace ui = engine::ui;
using UI::SplashScreenController;

// A splash scene of the given panel children, leading to a marker "MainMenu" scene.
class SplashTest : public ::testing::Test {
protected:
    engine::testing::Harness h;
    engine::GameObject* panel = nullptr;
    SplashScreenController* splash = nullptr;

    void SetUp() override {
        engine::SceneLoader::RegisterScene("MainMenu",
                                           [] { engine::GameObject::Create("MenuMarker"); });
    }

    void Build(bool withBackdrop, float splashDuration) {
        ui::Canvas* canvas = UI::CreateOverlayLayer("SplashCanvas", 0);
        panel = engine::ui::CreateUIObject("SplashPanel", canvas->gameObject());
        if (withBackdrop) {
            engine::GameObject* b = UI::CreateFullscreen(panel, "Backdrop", {0.2f, 0.3f, 0.5f, 1});
            engine::ui::CreateUIObject("Spirit", b);
        }
        splash = panel->AddComponent<SplashScreenController>();
        splash->splashDuration = splashDuration;
    }
    ui::CanvasGroup* group() const { return panel->GetComponent<ui::CanvasGroup>(); }
    bool InMenu() const { return engine::FindGameObject("MenuMarker") != nullptr; }
};

TEST_F(SplashTest, CurveIsFlatAtBothEnds) {
    EXPECT_FLOAT_EQ(SplashScreenController::S(0.25f), 0.15625f);
    EXPECT_FLOAT_EQ(SplashScreenController::S(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(SplashScreenController::S(-1), 0);
    EXPECT_FLOAT_EQ(SplashScreenController::S(2), 1);
}

TEST_F(SplashTest, FadesInHoldsFadesOutAndFallsBackToLoadingTheMenu) {
    Build(true, 0);
    const double dt = 0.2;
    // The opacity after each frame: fade in over four frames, one frame held at full
    // opacity for the zero-second hold, fade out over four.
    const std::vector<float> expected = {0.15625f, 0.5f, 0.84375f, 1, 1,
                                         0.84375f, 0.5f, 0.15625f, 0};
    for (size_t i = 0; i < expected.size(); ++i) {
        h.Step(1, dt);
        SCOPED_TRACE(i);
        ASSERT_NE(group(), nullptr);
        EXPECT_NEAR(group()->alpha(), expected[i], 1e-5);
        EXPECT_FALSE(InMenu());
    }
    // No scene switcher: the splash loads "MainMenu" itself, replacing the splash scene.
    h.Step(1, dt);
    h.Step(1, dt);
    EXPECT_TRUE(InMenu());
    EXPECT_EQ(engine::FindGameObject("SplashCanvas", true), nullptr);
    EXPECT_NEAR(engine::Time::time(), 2.2, 1e-6);
}

TEST_F(SplashTest, HandsOverThroughTheSceneSwitcherWhenThereIsOne) {
    auto* services = engine::GameObject::Create("GameServices");
    services->AddComponent<Core::SceneManager>();
    services->AddComponent<Core::GameManager>();
    Build(true, 1.0f);
    EXPECT_TRUE(h.StepUntil([&] { return InMenu(); }, 200));
    EXPECT_TRUE(h.log().Contains("[SceneManager] Loading scene: MainMenu"));
    // 0.8 s in, 1 s held, 0.8 s out, then the switch.
    EXPECT_NEAR(engine::Time::time(), 2.6, 0.25);
    EXPECT_TRUE(Core::SceneManager::Instance);
}

TEST_F(SplashTest, WithoutBackdropOrSpiritItStillFadesAndSwitches) {
    Build(false, 0);
    h.Step(3, 0.2);
    EXPECT_GT(group()->alpha(), 0.5f);
    EXPECT_TRUE(h.StepUntil([&] { return InMenu(); }, 100, 0.2));
}

TEST_F(SplashTest, BackdropBreathesAndTheSpiritFloatsAndPulses) {
    Build(true, 60);  // held long enough to watch
    auto* backdrop = panel->Find("Backdrop")->GetComponent<ui::Image>();
    auto* spirit = engine::ui::RectOf(panel->Find("Backdrop/Spirit"));
    spirit->SetAnchoredPosition({25, 0});
    float minA = 2, maxA = -1, minY = 1e9f, maxY = -1e9f;
    for (int i = 0; i < 90; ++i) {
        h.Step(1, 0.1);
        const engine::Color c = backdrop->color();
        EXPECT_FLOAT_EQ(c.r, 0.2f);
        EXPECT_FLOAT_EQ(c.b, 0.5f);
        EXPECT_FLOAT_EQ(spirit->anchoredPosition().x, 25);
        // Position and scale swing on the same phase.
        const float y = spirit->anchoredPosition().y, s = spirit->localScale().x;
        EXPECT_GE(s, 0.97f - 1e-5f);
        EXPECT_LE(s, 1.03f + 1e-5f);
        EXPECT_FLOAT_EQ(spirit->localScale().y, s);
        minA = std::min(minA, c.a);
        maxA = std::max(maxA, c.a);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    EXPECT_GE(minA, 0.84f - 1e-5f);
    EXPECT_LE(maxA, 1.0f + 1e-5f);
    EXPECT_GT(maxA - minA, 0.1f);  // it really moves over 9 s
    using C = UI::SplashScreenController;
    EXPECT_GE(minY, C::kSpiritRestY - C::kSpiritFloat - 1e-3f);
    EXPECT_LE(maxY, C::kSpiritRestY + C::kSpiritFloat + 1e-3f);
    EXPECT_GT(maxY - minY, 20);
}

TEST(SplashScene, FadesInFullyAndThenIntoTheMainMenu) {
    engine::testing::Harness h;
    Scenes::RegisterAll();
    engine::SceneLoader::LoadScene(Scenes::kSplash);
    h.StepSeconds(1.6);
    auto* group = h.Find<ui::CanvasGroup>("SplashCanvas/SplashPanel");
    ASSERT_NE(group, nullptr);
    EXPECT_FLOAT_EQ(group->alpha(), 1);
    EXPECT_TRUE(h.StepUntil(
        [] { return engine::SceneLoader::ActiveSceneName() == Scenes::kMainMenu; }, 300));
}

// On every screen shape the backdrop keeps the painting's aspect: it covers the screen, centred,
// and the screen crops it; the title stays clear of the spirit.
TEST(SplashScene, TheBackdropCoversEveryScreenShapeKeepingItsAspect) {
    for (auto [w, hgt] :
         {std::pair{540, 960}, {1080, 1920}, {1080, 2340}, {1080, 2400}, {1200, 1600}}) {
        engine::testing::Harness h;
        h.SetScreenSize(w, hgt);
        Scenes::RegisterAll();
        engine::SceneLoader::LoadScene(Scenes::kSplash);
        h.Step(2);
        const engine::Rect screen = h.ReferenceRect("SplashCanvas");
        const engine::Rect backdrop = h.ReferenceRect("SplashCanvas/SplashPanel/Backdrop");
        auto art = engine::render::LoadSprite("Splash/backdrop");
        ASSERT_NE(art, nullptr);
        const std::string shape = std::to_string(w) + "x" + std::to_string(hgt);
        EXPECT_NEAR(backdrop.width / backdrop.height, art->width() / art->height(), 1e-3) << shape;
        EXPECT_LE(backdrop.x, screen.x + 0.5f) << shape;
        EXPECT_LE(backdrop.y, screen.y + 0.5f) << shape;
        EXPECT_GE(backdrop.x + backdrop.width, screen.x + screen.width - 0.5f) << shape;
        EXPECT_GE(backdrop.y + backdrop.height, screen.y + screen.height - 0.5f) << shape;
        // Covering, not more: one pair of edges meets the screen's.
        EXPECT_TRUE(std::fabs(backdrop.width - screen.width) < 0.5f ||
                    std::fabs(backdrop.height - screen.height) < 0.5f)
            << shape;
        EXPECT_NEAR(backdrop.x + backdrop.width / 2, screen.x + screen.width / 2, 0.5f) << shape;
        EXPECT_NEAR(backdrop.y + backdrop.height / 2, screen.y + screen.height / 2, 0.5f) << shape;

        if (hgt * 9 < w * 16) continue;  // the title's place is checked on phone shapes
        const engine::Rect title = h.ReferenceRect("SplashCanvas/SplashPanel/Title");
        // The spirit's highest top over its float: its rest centre, the float and the pulse.
        using C = UI::SplashScreenController;
        const float centreY = backdrop.y + backdrop.height / 2 - C::kSpiritRestY - C::kSpiritFloat;
        const float highestTop = centreY - 644.0f / 2 * (1 + C::kSpiritPulse);
        EXPECT_LT(title.y + title.height, highestTop) << shape << ": the title is above the spirit";
    }
}

}  // namespace
}  // namespace Vyr::testing
