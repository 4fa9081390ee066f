/*
 * Checks the achievements screen from the loaded list to the badge grid, the status line and the
 * detail popup. The scene test signs in on a development server, opens the screen from the menu
 * and compares the widgets with the list that the server gives for the same token. The other tests
 * put the UI component alone on the fake transport, where the answer can be chosen: mixed records,
 * an empty list, a wrong shape or a failed connection. Widgets are found by their path in the
 * object tree, so the paths and tile names are part of what is tested.
 */
#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "engine/net/fake_transport.h"
#include "engine/storage/preferences.h"
#include "game/account/achievements_ui.h"
#include "game/account/onboarding_ui.h"
#include "game/core/json_utils.h"
#include "tests/game/account/account_fixture.h"
#include "tests/game/account/menu_fixture.h"

namespace Vyr::UI::testing {
namespace {

using engine::KeyCode;
using engine::net::FakeTransport;

// The longer path is built from this one, so the order of these definitions matters: constants in
// one file are initialised from top to bottom.
const std::string kPanel = "AchievementsCanvas/AchievementsPanel";
const std::string kGrid = kPanel + "/ScrollArea/Viewport/Content/BadgeGrid";
const std::string kDetail = "AchievementsCanvas/AchievementDetail";

class AchievementsSceneTest : public MenuSceneTest {};

TEST_F(AchievementsSceneTest, GridFromTheServerAndItsDetailPopup) {
    RegisterOnServer("anna@vyr.test", "password1", "Анна");
    engine::storage::Preferences::SetInt(OnboardingUI::PrefsKey, 1);
    SignInAndReturnToMenu("anna@vyr.test", "password1");
    // The same token is used below to fetch the list directly, so the expected values belong to
    // the same player.
    const std::string token = Core::HttpClient::AuthToken;
    ASSERT_TRUE(h().Tap(kMenu + "/AchievementsButton"));
    ASSERT_TRUE(Pump([this] { return ActiveScene() == Scenes::kAchievementsScene; }));
    ASSERT_TRUE(Pump([this] { return h().Find(kGrid) != nullptr; }));
    Settle();

    // Expected values come from the server rather than from constants, so the test holds for
    // whatever achievements it offers, as long as there is at least one.
    auto expected =
        Core::JsonUtils::ParseObjectArray(server.Request("GET", "/achievements", token).body);
    ASSERT_TRUE(expected && !expected->empty());
    engine::GameObject* grid = h().Find(kGrid);
    ASSERT_EQ(grid->children().size(), expected->size());
    EXPECT_EQ(TextAt(kPanel + "/Header/TitleBlock/Count"),
              "Открыто: 0 из " + std::to_string(expected->size()));
    EXPECT_EQ(TextAt(kPanel + "/StatusBar/StatusText"), "");
    EXPECT_EQ(h().Find("AchievementsCanvas/AchievementsPanel/LoadingSpinner"), nullptr);

    // A new player: every badge is locked with its progress.
    const std::string code = *Core::JsonUtils::GetString((*expected)[0], "code");
    // Tiles are named after the achievement's code, so a code "first" is found at "Ach_first".
    const std::string tile = kGrid + "/Ach_" + code;
    ASSERT_NE(h().Find(tile), nullptr);
    EXPECT_EQ(TextAt(tile + "/Badge/Glyph"), "🔒");
    EXPECT_EQ(TextAt(tile + "/Status"),
              "Прогресс: 0 / " + std::to_string(Core::JsonUtils::GetInt((*expected)[0], "target")));
    EXPECT_EQ(TextAt(tile + "/Name"), *Core::JsonUtils::GetString((*expected)[0], "title"));
    // Every tile holds its badge, name and status line inside its own frame.
    for (const auto& child : grid->children()) {
        const std::string at = kGrid + "/" + child->name();
        // Only the vertical extent is compared, with half a pixel of tolerance for rounding in the
        // layout.
        const engine::Rect frame = h().ScreenRect(at);
        for (const char* part : {"/Badge", "/Name", "/Status"}) {
            const engine::Rect r = h().ScreenRect(at + part);
            EXPECT_GE(r.y, frame.y - 0.5f) << at << part;
            EXPECT_LE(r.y + r.height, frame.y + frame.height + 0.5f) << at << part;
        }
    }

    ASSERT_TRUE(h().Tap(tile));
    ASSERT_TRUE(Active(kDetail));
    EXPECT_EQ(TextAt(kDetail + "/Card/Title"), TextAt(tile + "/Name"));
    EXPECT_EQ(TextAt(kDetail + "/Card/Status"), "Не открыто");
    EXPECT_EQ(TextAt(kDetail + "/Card/Progress"), TextAt(tile + "/Status"));
    // A reward of 0 leaves the line empty instead of announcing zero.
    const auto reward = Core::JsonUtils::GetLong((*expected)[0], "rewardVyriks");
    EXPECT_EQ(TextAt(kDetail + "/Card/Reward"),
              reward > 0 ? "Награда: " + std::to_string(reward) + " выриков" : "");

    // Escape closes the popup only; the second Escape goes back to the menu.
    h().Key(KeyCode::Escape);
    EXPECT_FALSE(Active(kDetail));
    EXPECT_EQ(ActiveScene(), Scenes::kAchievementsScene);
    h().Key(KeyCode::Escape);
    // The log line is there right after the key press, but the scene change takes further frames
    // and has to be pumped.
    EXPECT_TRUE(h().log().Contains("[Achievements] Back to menu"));
    ASSERT_TRUE(Pump([this] { return ActiveScene() == Scenes::kMainMenu; }));
}

class AchievementsFakeTest : public Core::testing::AccountTest {
protected:
    // The token has to be there before the UI is created, because a refresh without one sends no
    // request.
    AchievementsFakeTest() {
        h.SetScreenSize(1080, 1920);
        Core::HttpClient::AuthToken = "tok";
    }
    // The answer is registered before the component exists, since the component asks for the list
    // by itself once it starts. The four frames cover the start, the reply and the building of the
    // widgets.
    void Load(const std::string& body) {
        net.On("GET", Url("/achievements"), FakeTransport::Reply(200, body));
        engine::GameObject::Create("AchievementsUI")->AddComponent<AchievementsUI>();
        h.Step(4);
    }
    // The marker keeps a missing widget apart from one whose text is empty, which several checks
    // expect.
    std::string Text(const std::string& path) {
        auto* t = h.Find<engine::ui::Text>(path);
        return t ? t->text() : "<none>";
    }
};

// Unlocked tiles come first and each group is sorted by sortOrder: d (1) and b (5), then a (0), c
// (9) and e (10). So a follows b although its number is the lowest.
TEST_F(AchievementsFakeTest, UnlockedFirstThenBySortOrder) {
    Load(R"([{"code":"a","sortOrder":0},{"code":"b","unlocked":true,"sortOrder":5},
             {"code":"c","sortOrder":9},{"code":"d","unlocked":true,"sortOrder":1,
              "title":"Первый","rewardVyriks":50,"description":"Сделано"},
             {"code":"e","progress":12,"target":10,"sortOrder":10}])");
    std::vector<std::string> order;
    for (auto* tile : h.Find(kGrid)->children()) order.push_back(tile->name());
    EXPECT_EQ(order, (std::vector<std::string>{"Ach_d", "Ach_b", "Ach_a", "Ach_c", "Ach_e"}));
    EXPECT_EQ(Text(kPanel + "/Header/TitleBlock/Count"), "Открыто: 2 из 5");
    // Progress is capped at the target for display: 12 of 10 is shown as 10 / 10.
    EXPECT_EQ(Text(kGrid + "/Ach_e/Status"), "Прогресс: 10 / 10");
    EXPECT_EQ(Text(kGrid + "/Ach_d/Status"), "Открыто");
    EXPECT_EQ(Text(kGrid + "/Ach_d/Badge/Glyph"), "★");
    // Without a title the tile shows the code.
    EXPECT_EQ(Text(kGrid + "/Ach_a/Name"), "a");

    ASSERT_TRUE(h.Tap(kGrid + "/Ach_d"));
    EXPECT_EQ(Text(kDetail + "/Card/Status"), "Открыто");
    EXPECT_EQ(Text(kDetail + "/Card/Progress"), "Прогресс выполнен");
    EXPECT_EQ(Text(kDetail + "/Card/Reward"), "Награда: 50 выриков");
    EXPECT_EQ(Text(kDetail + "/Card/Desc"), "Сделано");
    ASSERT_TRUE(h.Tap(kDetail + "/CloseButton"));
    // The popup is used again for another record, so each line must be rewritten: the reward and
    // description of d may not remain when a has neither.
    ASSERT_TRUE(h.Tap(kGrid + "/Ach_a"));
    EXPECT_EQ(Text(kDetail + "/Card/Reward"), "");
    EXPECT_EQ(Text(kDetail + "/Card/Desc"), "Описание не добавлено.");
    EXPECT_EQ(Text(kDetail + "/Card/Icon/Glyph"), "🔒");
}

// The answer has status 200 but is an object, not an array. It counts as a failed load: the reason
// goes to the status line, no grid is built and the spinner is gone.
TEST_F(AchievementsFakeTest, AnswerThatIsNotAListSaysSo) {
    Load(R"({"error":"maintenance"})");
    EXPECT_EQ(Text(kPanel + "/StatusBar/StatusText"),
              "Не удалось загрузить: Некорректный ответ сервера");
    EXPECT_EQ(h.Find(kGrid), nullptr);
    EXPECT_EQ(h.Find(kPanel + "/LoadingSpinner"), nullptr);
}

// An empty array is a successful load, so the header still counts and a hint takes the place of
// the badges.
TEST_F(AchievementsFakeTest, EmptyListAndFailures) {
    Load("[]");
    EXPECT_EQ(Text(kPanel + "/Header/TitleBlock/Count"), "Открыто: 0 из 0");
    EXPECT_EQ(Text(kPanel + "/ScrollArea/Viewport/Content/EmptyText"),
              "Достижений пока нет. Они появятся, когда сервер пополнит список.");
}

TEST_F(AchievementsFakeTest, TransportFailureInRussian) {
    // Load() would register a 200 answer, so this test sets the failure and creates the component
    // itself.
    net.On("GET", Url("/achievements"), FakeTransport::ConnectionFailure());
    engine::GameObject::Create("AchievementsUI")->AddComponent<AchievementsUI>();
    h.Step(4);
    EXPECT_EQ(Text(kPanel + "/StatusBar/StatusText"),
              "Не удалось загрузить: Нет соединения с сервером");
}

}  // namespace
}  // namespace Vyr::UI::testing
