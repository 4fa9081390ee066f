/*
 * Drives a LoadingScreen through show, progress and hide, and checks the panel, bar and text it is
 * wired to. The fixture builds those widgets by hand and assigns them to the component's fields,
 * so a test can clear one field and see what still works. Frames are advanced through the harness,
 * which makes the pulse animation a function of engine time. The percentage text depends on the
 * current culture, which the fixture puts back after each test.
 */
#include "game/core/loading_screen.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/runtime/format.h"
#include "engine/ui/factory.h"
#include "tests/game/core/core_ui_test.h"

namespace Vyr::testing {
namespace {

namespace ui = engine::ui;
using UI::LoadingScreen;

class LoadingScreenTest : public CoreUiTest {
protected:
    engine::GameObject* panel = nullptr;
    ui::Slider* bar = nullptr;
    ui::Text* text = nullptr;
    LoadingScreen* screen = nullptr;
    // Captured when the fixture object is constructed, before a test body can switch the culture.
    const engine::Culture* previousCulture = &engine::Culture::Current();

    void SetUp() override {
        CoreUiTest::SetUp();
        panel = UI::CreateFullscreen(canvas, "LoadingPanel", UI::UiTheme::BgColor);
        bar = ui::CreateUIObject("Bar", panel)->AddComponent<ui::Slider>();
        text = UI::UiTheme::CreateText(panel, "Message", "", 30, UI::UiTheme::TextColor,
                                       ui::TextAnchor::MiddleCenter);
        // The panel starts hidden, so finding it active later shows that Show turned it on.
        panel->SetActive(false);
        screen = engine::GameObject::Create("Loading")->AddComponent<LoadingScreen>();
        screen->loadingPanel = panel;
        screen->loadingBar = bar;
        screen->loadingText = text;
    }
    // The current culture is static state; left switched, it would change number texts in tests
    // that run later in the same process.
    void TearDown() override { engine::Culture::SetCurrent(*previousCulture); }
};

TEST_F(LoadingScreenTest, ShowAndHideMoveBetweenLoadingAndIdle) {
    EXPECT_FALSE(screen->isLoading);
    screen->Show("Соединяемся с сервером…");
    EXPECT_TRUE(screen->isLoading);
    EXPECT_TRUE(panel->activeSelf());
    EXPECT_EQ(text->text(), "Соединяемся с сервером…");
    screen->Hide();
    EXPECT_FALSE(screen->isLoading);
    EXPECT_FALSE(panel->activeSelf());
}

TEST_F(LoadingScreenTest, ProgressFillsTheBarAndWritesAPercentageInTheDeviceCulture) {
    struct Case {
        const engine::Culture* culture;
        float progress;
        const char* text;
    };
    // The cultures differ in the space before the percent sign: a plain one for Invariant, a
    // no-break one for Russian. The percentage is rounded to a whole number, so 0.256 becomes 25.6
    // and then 26.
    const Case cases[] = {
        {&engine::Culture::Invariant(), 0.5f, "Загрузка... 50 %"},
        {&engine::Culture::RuRU(), 0.5f, "Загрузка... 50\u00a0%"},
        {&engine::Culture::RuRU(), 0.256f, "Загрузка... 26\u00a0%"},
        {&engine::Culture::Invariant(), 1, "Загрузка... 100 %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        engine::Culture::SetCurrent(*c.culture);
        screen->UpdateProgress(c.progress);
        EXPECT_FLOAT_EQ(bar->value(), c.progress);
        EXPECT_EQ(text->text(), c.text);
    }
    EXPECT_FALSE(screen->isLoading);  // works while idle too

    // With no text assigned, the bar must still follow the progress.
    screen->loadingText = nullptr;
    screen->UpdateProgress(0.1f);
    screen->UpdateProgress(1);
    EXPECT_FLOAT_EQ(bar->value(), 1);
}

TEST_F(LoadingScreenTest, ThePanelPulsesWhileLoadingAndKeepsItsLastScale) {
    screen->Show("…");
    // Twenty steps of 0.1 s cover 2 s, nearly one full period of sin(3t), which is about 2.09 s.
    // The scale therefore swings between 0.9 and 1.0, and the expected value is computed from the
    // clock after each step.
    for (int i = 0; i < 20; ++i) {
        h.Step(1, 0.1);
        const float s = panel->transform()->localScale().x;
        EXPECT_NEAR(s, 0.95f + 0.05f * std::sin(3 * static_cast<float>(engine::Time::time())),
                    1e-5);
    }
    const float last = panel->transform()->localScale().x;
    screen->Hide();
    h.Step(5, 0.1);
    EXPECT_FLOAT_EQ(panel->transform()->localScale().x, last);
}

TEST_F(LoadingScreenTest, WithoutAPanelOnlyTheStateChanges) {
    screen->loadingPanel = nullptr;
    screen->Show("Загрузка");
    EXPECT_TRUE(screen->isLoading);
    // The text widget is still assigned, but without a panel the message is not written to it.
    EXPECT_EQ(text->text(), "");
    h.Step(3);
    screen->Hide();
    EXPECT_FALSE(screen->isLoading);
}

}  // namespace
}  // namespace Vyr::testing
