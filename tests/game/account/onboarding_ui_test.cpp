/*
 * Checks the first-visit welcome, the level and reputation widgets, and the welcome laid over the
 * menu scene. The plain tests build OnboardingUI or the widgets on a bare harness, while the menu
 * tests sign in an account and look panels up by path. The welcome turns on the flag under
 * PrefsKey: ShowIfNeeded sets it when it shows, and a flag already set keeps the welcome hidden.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/render/texture.h"
#include "engine/runtime/game_object.h"
#include "engine/storage/preferences.h"
#include "engine/testing/harness.h"
#include "engine/ui/canvas.h"
#include "engine/ui/factory.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "game/account/onboarding_ui.h"
#include "game/account/progression_ui.h"
#include "game/core/ui_builders.h"
#include "tests/game/account/menu_fixture.h"

namespace Vyr::UI::testing {
namespace {

using engine::storage::Preferences;

TEST(OnboardingUI, ChallengeFollowsTheDayKey) {
    // 2024-01-20: 20240120 is divisible by 4.
    EXPECT_EQ(OnboardingUI::ChallengeForDay({2024, 1, 20}), OnboardingUI::Challenges[0]);
    // The date is read as one number and its remainder by 4 picks the entry: 20240121 leaves 1,
    // 20240123 leaves 3.
    EXPECT_EQ(OnboardingUI::ChallengeForDay({2024, 1, 21}), OnboardingUI::Challenges[1]);
    EXPECT_EQ(OnboardingUI::ChallengeForDay({2024, 1, 23}), OnboardingUI::Challenges[3]);
}

// The welcome built on its own bare layer (a scene without one) still takes the "Начать" tap.
TEST(OnboardingUI, ShowsOnceAndItsStartButtonTakesTheTap) {
    engine::testing::Harness h;
    h.SetScreenSize(1080, 1920);
    OnboardingUI* welcome = OnboardingUI::EnsureInstance();
    welcome->ShowIfNeeded();
    h.Step();
    ASSERT_TRUE(welcome->IsOpen());
    EXPECT_EQ(Preferences::GetInt(OnboardingUI::PrefsKey), 1);
    EXPECT_EQ(h.Find<engine::ui::Text>("OnboardingUI/OnboardingPanel/StartButton/Text")->text(),
              "Начать");
    EXPECT_NE(h.Find<engine::ui::Text>("OnboardingUI/OnboardingPanel/Body")
                  ->text()
                  .find("Сегодняшнее задание: " + std::string(OnboardingUI::ChallengeForDay())),
              std::string::npos);
    ASSERT_TRUE(h.Tap("OnboardingUI/OnboardingPanel/StartButton"));
    EXPECT_FALSE(welcome->IsOpen());

    // The first showing stored the flag, so a second call must leave the closed welcome alone.
    welcome->ShowIfNeeded();
    h.Step();
    EXPECT_FALSE(welcome->IsOpen());
}

TEST(OnboardingUI, SeenFlagOfTheGuideSpiritKeepsItHidden) {
    engine::testing::Harness h;
    // Stored before the call, because ShowIfNeeded decides from it. The null panel below then
    // shows that nothing was built, rather than built and hidden.
    Preferences::SetInt(OnboardingUI::PrefsKey, 1);
    OnboardingUI* welcome = OnboardingUI::EnsureInstance();
    welcome->ShowIfNeeded();
    EXPECT_FALSE(welcome->panel);
}

class ProgressWidgets : public ::testing::Test {
protected:
    engine::ui::Slider* Bar() {
        engine::GameObject* go = engine::ui::CreateUIObject("Bar");
        auto* s = go->AddComponent<engine::ui::Slider>();
        s->SetMinValue(0);
        s->SetMaxValue(1);
        return s;
    }
    engine::ui::Text* Line() {
        return engine::ui::CreateUIObject("Line")->AddComponent<engine::ui::Text>();
    }
    engine::testing::Harness h;
};

TEST_F(ProgressWidgets, LevelBarIsAFractionAndEmptyWithoutAMaximum) {
    auto* p = engine::GameObject::Create("Level")->AddComponent<ProgressionUI>();
    p->levelText = Line();
    p->levelBar = Bar();
    struct Case {
        int current, max;
        float bar;
    };
    // 50 of 200 gives 0.25; 300 of 200 would be 1.5 and is held at 1; -5 of 200 is held at 0. A
    // maximum of 0 or below gives an empty bar. The expected values are exact in binary, so plain
    // equality works.
    for (Case c : {Case{50, 200, 0.25f}, Case{300, 200, 1}, Case{-5, 200, 0}, Case{50, 0, 0},
                   Case{50, -10, 0}}) {
        p->UpdateLevel(3, c.current, c.max);
        EXPECT_EQ(p->levelBar->value(), c.bar) << c.current << "/" << c.max;
    }
    EXPECT_EQ(p->levelText->text(), "Уровень 3");
}

TEST_F(ProgressWidgets, ReputationWithOneDecimalInTheDeviceCulture) {
    engine::Culture::SetCurrent(engine::Culture::RuRU());
    auto* r = engine::GameObject::Create("Rep")->AddComponent<ReputationUI>();
    r->reputationText = Line();
    r->experienceText = Line();
    r->experienceBar = Bar();
    r->UpdateUI(1500, 12.25);
    // The culture is shared state, so it is put back before the checks and does not reach later
    // tests.
    engine::Culture::SetCurrent(engine::Culture::Invariant());
    EXPECT_EQ(r->experienceText->text(), "Опыт: 1500");
    // One decimal with the Russian decimal comma.
    EXPECT_EQ(r->reputationText->text().rfind("Репутация: 12,", 0), 0u);
    // 12.25 lies midway between 12.2 and 12.3, so the length is compared instead of the last
    // digit: one digit follows the comma, whichever way it rounds.
    EXPECT_EQ(r->reputationText->text().size(), std::string("Репутация: 12,2").size());
    EXPECT_EQ(r->experienceBar->value(), 1.0f);
}

// The first time a player reaches the menu the welcome shows over it, and "Начать" closes it.
class WelcomeInTheMenu : public MenuSceneTest {};

TEST_F(WelcomeInTheMenu, FirstMenuVisitShowsTheWelcomeOnce) {
    RegisterOnServer("anna@vyr.test", "password1", "Анна");
    SignInAndReturnToMenu("anna@vyr.test", "password1");
    const std::string panel = kRoot + "/OnboardingPanel";
    ASSERT_TRUE(Active(panel));
    {
        // Nothing of the menu shows through: where the first menu button lies beneath (clear of
        // the panel's own texts), the drawn screen is the panel's colour.
        const fs::path png = fs::read_symlink("/proc/self/exe").parent_path() / "welcome_over.png";
        ASSERT_TRUE(h().RenderToPng(png.string()));
        std::ifstream in(png, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        auto shot = engine::render::Texture2D::FromPng(bytes);
        ASSERT_TRUE(shot);
        // The rectangle and the picture count rows from opposite edges, hence the subtraction
        // below: in a picture 1920 high, a button with y 900 and height 100 is sampled at row 1920
        // - 950 = 970.
        const engine::Rect under = h().ScreenRect(kMenu + "/ARButton");
        // Inside the button's left end, beside its label.
        const engine::Color c =
            shot->GetPixel(static_cast<int>(under.x + 12),
                           shot->height() - static_cast<int>(under.y + under.height / 2));
        EXPECT_NEAR(c.r, 0.055f, 0.01f);
        EXPECT_NEAR(c.g, 0.065f, 0.01f);
        EXPECT_NEAR(c.b, 0.11f, 0.01f);
    }
    ASSERT_TRUE(h().Tap(panel + "/StartButton"));
    EXPECT_FALSE(Active(panel));
    // A tap that lands on a menu button shows that the closed welcome no longer covers it.
    EXPECT_TRUE(h().Tap(kMenu + "/ProfileButton"));
    // After the restart it is the stored flag that has to keep the welcome away.
    Restart();
    Settle();
    EXPECT_TRUE(Active(kMenu));
    EXPECT_FALSE(Active(panel));
}

// Back closes the welcome as "Начать" does, and only the welcome: the menu stays.
TEST_F(WelcomeInTheMenu, BackClosesTheWelcomeAndLeavesTheMenu) {
    RegisterOnServer("boris@vyr.test", "password1", "Борис");
    SignInAndReturnToMenu("boris@vyr.test", "password1");
    const std::string panel = kRoot + "/OnboardingPanel";
    ASSERT_TRUE(Active(panel));
    h().Key(engine::KeyCode::Escape);
    EXPECT_FALSE(Active(panel));
    EXPECT_TRUE(Active(kMenu));
    EXPECT_FALSE(Active(kMenu + "/SecondaryPanel"));
}

}  // namespace
}  // namespace Vyr::UI::testing
