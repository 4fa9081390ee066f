/*
 * Taps through the signed-in main menu and checks where each button leads, what Back closes, how
 * the entries are laid out and what the progress card shows. The fixture signs in and loads the
 * menu scene again before each test, so a test begins with the secondary panel closed. Results are
 * read from three places: the objects on screen, the harness log for the "[MainMenu]" messages,
 * and the DebugLog file for the traces of startup and of the map button. Scene changes and
 * requests take frames, so the tests step, pump or settle before they look.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/storage/preferences.h"
#include "engine/ui/selectable.h"
#include "game/account/general_chat_ui.h"
#include "game/account/main_menu_ui.h"
#include "game/account/onboarding_ui.h"
#include "game/account/progression_ui.h"
#include "game/core/debug_log.h"
#include "game/items/stash_ui.h"
#include "game/trading/exchange_ui.h"
#include "game/trading/market_ui.h"
#include "tests/game/account/menu_fixture.h"

namespace Vyr::UI::testing {
namespace {

class MainMenuTest : public MenuSceneTest {
protected:
    void SetUp() override { SignedInMenu(); }
    // Reads the file from disk anew at each call, so lines written since the last call are
    // included. A file that cannot be opened gives an empty string, and the searches in it then
    // fail.
    std::string DebugLogText() {
        std::ifstream in(Core::DebugLog::Main().Path());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(MainMenuTest, SceneButtonsSwitchScenes) {
    struct Case {
        const char* button;
        std::string_view scene;
        const char* log;
    };
    const Case cases[] = {
        {"ARButton", Scenes::kARScene, "[MainMenu] Switching to scanner (AR)..."},
        {"MapButton", Scenes::kMapScene, "[MainMenu] Opening map..."},
        {"AchievementsButton", Scenes::kAchievementsScene, "[MainMenu] Opening achievements..."},
    };
    for (const Case& c : cases) {
        // The tap in the round before left the menu scene, so it is loaded again, with a few
        // frames to start and lay out before the next tap.
        engine::SceneLoader::LoadScene(std::string(Scenes::kMainMenu));
        h().Step(3);
        ASSERT_TRUE(h().Tap(kMenu + "/" + c.button)) << c.button;
        EXPECT_TRUE(h().log().Contains(c.log)) << c.button;
        // The log line is there right after the tap, but the new scene becomes active some frames
        // later, hence the pump.
        EXPECT_TRUE(Pump([&] { return ActiveScene() == c.scene; })) << c.button;
    }
    EXPECT_NE(DebugLogText().find("OnMapButtonClicked fired | SceneManager.Instance=True | t="),
              std::string::npos);
}

TEST_F(MainMenuTest, StartHidesTouristAndExitAndLogsTheButtons) {
    EXPECT_FALSE(Active(kMenu + "/TouristModeButton"));
    EXPECT_FALSE(Active(kMenu + "/ExitButton"));
    const std::string log = DebugLogText();
    EXPECT_NE(log.find("MainMenuUI.Start() begin | mapButton=True arButton=True ach=True"),
              std::string::npos);
    EXPECT_NE(log.find("MainMenuUI.Start() listeners added | mapListener=True arListener=True "
                       "achListener=True"),
              std::string::npos);
    // Only the fixed parts of the line are matched, since the coordinates between them depend on
    // the layout.
    EXPECT_NE(log.find("ARButton min=("), std::string::npos);
    EXPECT_NE(log.find(") active=True interactable=True"), std::string::npos);
}

TEST_F(MainMenuTest, MorePanelOpensOverTheMenuAndCollapses) {
    const std::string panel = kMenu + "/SecondaryPanel";
    EXPECT_FALSE(Active(panel));
    EXPECT_EQ(TextAt(kMenu + "/MoreButton/Text"), "Ещё");
    ASSERT_TRUE(h().Tap(kMenu + "/MoreButton"));
    EXPECT_TRUE(Active(panel));
    EXPECT_EQ(TextAt(kMenu + "/MoreButton/Text"), "Назад");
    // The panel covers the menu: a tap where "Сканер духов" is lands on the panel.
    EXPECT_FALSE(h().Tap(kMenu + "/ARButton"));
    // Gives a scene change time to happen, in case the tap did reach the button below.
    h().Step(3);
    EXPECT_EQ(ActiveScene(), Scenes::kMainMenu);

    // The general chat opens above the panel and closes back onto it.
    ASSERT_TRUE(h().Tap(panel + "/GeneralChatButton"));
    ASSERT_NE(GeneralChatUI::Instance.get(), nullptr);
    EXPECT_TRUE(GeneralChatUI::Instance->IsOpen());
    Settle();
    ASSERT_TRUE(h().Tap("GeneralChatCanvas/GeneralChatPanel/Card/Header/CloseButton"));
    EXPECT_FALSE(GeneralChatUI::Instance->IsOpen());
    // Closing the chat must take away the chat alone; the panel it was opened from is still needed
    // for CollapseButton.
    EXPECT_TRUE(Active(panel));

    ASSERT_TRUE(h().Tap(panel + "/CollapseButton"));
    EXPECT_FALSE(Active(panel));
    EXPECT_EQ(TextAt(kMenu + "/MoreButton/Text"), "Ещё");
}

// Back (Escape, or Backspace outside a field) closes the open panel, one press one panel, and
// does nothing to the menu beneath.
TEST_F(MainMenuTest, BackClosesTheMoreAndProfilePanels) {
    const std::string more = kMenu + "/SecondaryPanel";
    const std::string profile = kMenu + "/ProfilePanel";
    ASSERT_TRUE(h().Tap(kMenu + "/MoreButton"));
    ASSERT_TRUE(Active(more));
    h().Key(engine::KeyCode::Escape);
    EXPECT_FALSE(Active(more));
    // Back has to restore the button's label as well as hide the panel, just as CollapseButton
    // does.
    EXPECT_EQ(TextAt(kMenu + "/MoreButton/Text"), "Ещё");

    ASSERT_TRUE(h().Tap(kMenu + "/ProfileButton"));
    ASSERT_TRUE(Active(profile));
    h().Key(engine::KeyCode::Backspace);
    EXPECT_FALSE(Active(profile));

    // No panel is open by now, so this press has nothing to close and must leave both the menu and
    // the scene as they are.
    h().Key(engine::KeyCode::Escape);
    h().Step(2);
    EXPECT_TRUE(Active(kMenu));
    EXPECT_EQ(ActiveScene(), Scenes::kMainMenu);
}

// The panel's entries open the stash, market and exchange above it; closing one (Escape) comes
// back to the still-open panel.
TEST_F(MainMenuTest, PanelEntriesOpenTheirScreensAbove) {
    ASSERT_TRUE(h().Tap(kMenu + "/MoreButton"));
    struct Case {
        const char* button;
        const char* log;
        std::function<bool()> open;
    };
    // Each check tests Instance before using it, so a screen that was never created counts as
    // closed. They are stored as functions because each runs twice, after the tap and after
    // Escape.
    const Case cases[] = {
        {"StashButton", "[MainMenu] Open stash",
         [] { return StashUI::Instance && StashUI::Instance->IsOpen(); }},
        {"MarketButton", "[MainMenu] Open market",
         [] { return MarketUI::Instance && MarketUI::Instance->IsOpen(); }},
        {"ExchangeButton", "[MainMenu] Open exchange",
         [] { return ExchangeUI::Instance && ExchangeUI::Instance->IsOpen(); }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(h().Tap(kMenu + "/SecondaryPanel/" + c.button)) << c.button;
        EXPECT_TRUE(h().log().Contains(c.log)) << c.button;
        EXPECT_TRUE(c.open()) << c.button;
        // Lets the opened screen finish its requests before Escape, so that no load is still
        // running when it closes.
        Settle();
        h().Key(engine::KeyCode::Escape);
        h().Step(2);
        EXPECT_FALSE(c.open()) << c.button;
        // One Escape closes one layer. If it took the panel too, the next entry in the loop could
        // not be tapped.
        EXPECT_TRUE(Active(kMenu + "/SecondaryPanel")) << c.button;
    }
}

// The visible entries stand in one evenly spaced column, in this order, below the progress card.
TEST_F(MainMenuTest, EntriesFormOneColumnWithoutHoles) {
    const char* order[] = {"ARButton", "MapButton", "AchievementsButton", "ProfileButton",
                           "MoreButton"};
    std::vector<engine::Rect> rects;
    for (const char* name : order) rects.push_back(h().ScreenRect(kMenu + "/" + name));
    // Screen rectangles count y upwards: each entry stands lower than the one before.
    const float step = rects[0].y - rects[1].y;
    EXPECT_GT(step, rects[0].height);
    for (std::size_t i = 1; i < rects.size(); ++i) {
        // A hidden entry that still kept its place in the column would show up here as a distance
        // of about two steps.
        EXPECT_NEAR(rects[i - 1].y - rects[i].y, step, 1.0f) << order[i];
        // Centres are compared rather than left edges, so entries of different widths still count
        // as one column.
        EXPECT_NEAR(rects[i].x + rects[i].width / 2, rects[0].x + rects[0].width / 2, 1.0f)
            << order[i];
    }
    const engine::Rect card = h().ScreenRect(kMenu + "/ProgressCard");
    // y is the lower edge, so the card's bottom must lie above the top of the first entry, which
    // is y plus height.
    EXPECT_GT(card.y, rects[0].y + rects[0].height);
}

TEST_F(MainMenuTest, ProgressLinesFollowTheSession) {
    // The expected values fit 1000 experience per level, counted from level 1: 2250 is two full
    // levels, so level 3, with 250 of 1000 left over, so the level bar stands at 0.25.
    Player()->UpdateProfileValues(2250, 12.25);
    // The card takes up the new values in the next frame, not inside the call.
    h().Step();
    const std::string card = kMenu + "/ProgressCard";
    EXPECT_EQ(TextAt(card + "/LevelText"), "Уровень 3");
    EXPECT_FLOAT_EQ(h().Find<engine::ui::Slider>(card + "/LevelBar")->value(), 0.25f);
    EXPECT_EQ(TextAt(card + "/ExperienceText"), "Опыт: 2250");
    EXPECT_FLOAT_EQ(h().Find<engine::ui::Slider>(card + "/ExperienceBar")->value(), 1.0f);
    // Only the whole part of 12.25 is looked for, which leaves the rounding and the wording of the
    // line open.
    EXPECT_NE(TextAt(card + "/ReputationText").find("12"), std::string::npos);
}

}  // namespace
}  // namespace Vyr::UI::testing
