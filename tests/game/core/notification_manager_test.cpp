/*
 * Tests the toast bar that NotificationManager builds and shows. EnsureInstance creates the
 * manager with its own canvas or returns the existing one, while a manager added under a scene's
 * canvas builds its bar there. Show sets the text, reveals the panel and starts a timer that hides
 * it again; a later Show restarts that timer. The tests step time in quarter seconds, follow the
 * state through isShowing and the panel's visibility, and also cover missing widgets, duplicates,
 * scene changes and overlong text.
 */
#include "game/core/notification_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/sprite.h"
#include "engine/runtime/scene_manager.h"
#include "engine/ui/canvas.h"
#include "game/core/loading_spinner.h"
#include "tests/game/core/core_ui_test.h"

namespace Vyr::testing {
namespace {

namespace ui = engine::ui;
using Type = UI::NotificationManager::NotificationType;
using UI::NotificationManager;

class NotificationManagerTest : public ::testing::Test {
protected:
    engine::testing::Harness h;

    // Both helpers go through the static Instance, so a manager with its text and panel has to
    // exist before they are called.
    ui::Text* ToastText() const { return NotificationManager::Instance->notificationText.get(); }
    bool Showing() const {
        return NotificationManager::Instance->notificationPanel->activeInHierarchy();
    }
};

TEST_F(NotificationManagerTest, EnsureInstanceBuildsOneBarOnItsOwnLayerAboveTheScreens) {
    NotificationManager* n = NotificationManager::EnsureInstance();
    EXPECT_EQ(NotificationManager::EnsureInstance(), n);
    EXPECT_EQ(engine::FindObjectsByType<NotificationManager>(true).size(), 1u);
    EXPECT_EQ(n->name(), "NotificationManager");

    auto* layer = h.Find<ui::Canvas>("NotificationManager/NotificationCanvas");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->sortingOrder(), 300);
    EXPECT_EQ(engine::FindObjectsByType<ui::Canvas>(true).size(), 1u);
    engine::GameObject* panel = n->notificationPanel.get();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parent(), layer->gameObject());
    EXPECT_FALSE(panel->activeSelf());
    EXPECT_EQ(n->notificationIcon, nullptr);

    // The panel is inactive until a toast is shown, so the layout is measured after this call.
    n->Show("Карточка сохранена");
    // The bar is 900 wide with 90 on either side, centred in a 1080 reference width. The text
    // keeps 24 clear at each end: 90 + 24 = 114 and 900 - 48 = 852.
    EXPECT_TRUE(
        RectNear(h.ReferenceRect("NotificationManager/NotificationCanvas/NotificationPanel"),
                 {90, 90, 900, 92}));
    EXPECT_TRUE(
        RectNear(h.ReferenceRect("NotificationManager/NotificationCanvas/NotificationPanel/Text"),
                 {114, 90, 852, 92}));
    auto* img = panel->GetComponent<ui::Image>();
    EXPECT_FALSE(img->raycastTarget());
    EXPECT_EQ(img->sprite(), engine::render::LoadSprite("UI/btn_card"));
    EXPECT_TRUE(ColorNear(img->color(), {0.02f, 0.04f, 0.08f, 0.92f}));
    ui::Text* t = ToastText();
    EXPECT_EQ(t->fontSize(), 30);
    EXPECT_EQ(t->alignment(), ui::TextAnchor::MiddleCenter);
    EXPECT_FALSE(t->raycastTarget());
    EXPECT_EQ(t->horizontalOverflow(), ui::HorizontalWrapMode::Wrap);
    EXPECT_EQ(t->verticalOverflow(), ui::VerticalWrapMode::Truncate);
}

TEST_F(NotificationManagerTest, ANewToastReplacesTheOldOneAndRestartsTheFullTime) {
    NotificationManager* n = NotificationManager::EnsureInstance();
    n->Show("Камера недоступна", Type::Error);
    h.StepSeconds(1, 0.25);
    n->ShowSuccess("Найден предмет: Ледяное перо");
    EXPECT_EQ(ToastText()->text(), "Найден предмет: Ледяное перо");
    // This is 3.75 s after the first toast, whose 3 s would have run out, but 2.75 s after the
    // second. A first timer left running would have hidden the bar by now. Steps of 0.25 are exact
    // in binary, so the sums land on the limits without drift.
    h.StepSeconds(2.75, 0.25);
    EXPECT_TRUE(Showing());
    EXPECT_TRUE(n->isShowing);
    h.Step(1, 0.25);  // 3 s after the second toast
    EXPECT_FALSE(Showing());
    EXPECT_FALSE(n->isShowing);

    n->ShowWarning("Осторожно");
    n->Hide();
    EXPECT_FALSE(Showing());
}

TEST_F(NotificationManagerTest, OnTheBuiltBarEveryTypeLooksTheSame) {
    NotificationManager* n = NotificationManager::EnsureInstance();
    auto* img = n->notificationPanel->GetComponent<ui::Image>();
    // The built bar has no icon, and the type affects neither the background nor the text colour.
    for (Type t : {Type::Info, Type::Success, Type::Error, Type::Warning}) {
        n->Show("x", t);
        EXPECT_TRUE(ColorNear(img->color(), {0.02f, 0.04f, 0.08f, 0.92f}));
        EXPECT_TRUE(ColorNear(ToastText()->color(), {0.95f, 0.96f, 0.98f, 1}));
    }
}

TEST_F(NotificationManagerTest, ASceneProvidedLayerPanelAndIconAreUsed) {
    // A scene's own manager under its overlay layer puts the built bar on that layer.
    ui::Canvas* hud = UI::CreateOverlayLayer("HudCanvas", 50);
    auto* go = ui::CreateUIObject("Toasts", hud->gameObject());
    NotificationManager* n = go->AddComponent<NotificationManager>();
    // The bar exists as soon as AddComponent returns, before a toast is shown, and no second
    // canvas is created for it.
    EXPECT_EQ(n->notificationPanel->parent(), hud->gameObject());
    EXPECT_EQ(engine::FindObjectsByType<ui::Canvas>(true).size(), 1u);

    // An icon from the scene is tinted by the type.
    n->notificationIcon =
        ui::CreateUIObject("Icon", n->notificationPanel.get())->AddComponent<ui::Image>();
    struct Case {
        Type type;
        engine::Color tint;
    };
    // The last row casts 9, which matches none of the four types used here, and expects the same
    // white tint as Info.
    const Case cases[] = {{Type::Info, {1, 1, 1, 1}},
                          {Type::Success, {0, 1, 0, 1}},
                          {Type::Error, {1, 0, 0, 1}},
                          {Type::Warning, {1, 235.0f / 255, 4.0f / 255, 1}},
                          {static_cast<Type>(9), {1, 1, 1, 1}}};
    for (const Case& c : cases) {
        n->Show("x", c.type);
        EXPECT_TRUE(ColorNear(n->notificationIcon->color(), c.tint));
    }
    // The new duration applies to the next toast: it is gone after 1 s instead of 3.
    n->displayDuration = 1;
    n->Show("коротко");
    h.StepSeconds(1, 0.25);
    EXPECT_FALSE(n->isShowing);
}

TEST_F(NotificationManagerTest, WithoutPanelOrTextTheTimerStillRuns) {
    auto* go = engine::GameObject::Create("Toasts");
    auto* n = go->AddComponent<NotificationManager>();
    // With the panel destroyed and the text cleared, Show has nothing to draw on but must still
    // set isShowing and let the timer clear it.
    engine::Destroy(n->notificationPanel.get());
    n->notificationText = nullptr;
    n->Show("нигде");
    EXPECT_TRUE(n->isShowing);
    h.StepSeconds(3, 0.25);
    EXPECT_FALSE(n->isShowing);
}

TEST_F(NotificationManagerTest, ALongMessageLosesTheLinesThatDoNotFit) {
    NotificationManager* n = NotificationManager::EnsureInstance();
    std::string longText;
    for (int i = 0; i < 12; ++i) longText += "Дух зимних вьюг появляется там, где снег кружит. ";
    n->Show(longText);
    h.Step();
    // The component keeps the complete string; shortening affects just what is drawn.
    EXPECT_EQ(ToastText()->text(), longText);
    // 852 is the width of the text area inside the bar. At that width the message needs at least
    // four lines, while the bar has room for two.
    EXPECT_GE(ToastText()->layout().LineCount(852), 4);
    EXPECT_LE(ToastText()->visibleLineCount(), 2);
}

TEST_F(NotificationManagerTest, ADuplicateRemovesItsComponentAndTheNextSceneGetsAFreshOne) {
    NotificationManager* n = NotificationManager::EnsureInstance();
    auto* other = engine::GameObject::Create("Other");
    // The second component must leave Instance pointing at the first and must not build another
    // canvas.
    other->AddComponent<NotificationManager>();
    EXPECT_EQ(NotificationManager::Instance.get(), n);
    EXPECT_EQ(engine::FindObjectsByType<ui::Canvas>(true).size(), 1u);

    // An empty scene is enough here: loading it discards the old manager, after which Instance
    // tests as null and EnsureInstance can build a new one.
    engine::SceneLoader::RegisterScene("Next", [] {});
    engine::SceneLoader::LoadScene("Next");
    h.Step();
    EXPECT_FALSE(NotificationManager::Instance);
    EXPECT_NE(NotificationManager::EnsureInstance(), nullptr);
}

// A toast longer than its two lines ends the second in "…" inside the bar; a short one is
// shown whole on one line.
TEST_F(NotificationManagerTest, AToastLongerThanItsTwoLinesEndsInAnEllipsis) {
    NotificationManager* n = NotificationManager::EnsureInstance();
    n->ShowSuccess(
        "Карточка сохранена в галерею. Её можно найти в папке «Pictures/Vyr» и отправить друзьям, "
        "когда захочется вспомнить эту встречу.");
    h.Step();
    const auto lines = ToastText()->shownLines();
    // Stops the test unless there are two lines, since both are indexed below.
    ASSERT_EQ(lines.size(), 2u);
    // The ellipsis takes three bytes in UTF-8, so the last three bytes of a line are compared. The
    // first line must not end in one, because the text continues on the second.
    EXPECT_NE(lines[0].substr(lines[0].size() - 3), "…");
    EXPECT_EQ(lines[1].substr(lines[1].size() - 3), "…") << lines[1];
    const engine::Rect text =
        h.ReferenceRect("NotificationManager/NotificationCanvas/NotificationPanel/Text");
    // The ellipsis counts towards the width, so it has to fit inside the text area too; 0.1 allows
    // for rounding.
    EXPECT_LE(ToastText()->shownWidth(), text.width + 0.1f);

    n->Show("Карточка сохранена", Type::Info);
    h.Step();
    EXPECT_EQ(ToastText()->shownLines(), std::vector<std::string>{"Карточка сохранена"});
}

}  // namespace
}  // namespace Vyr::testing
