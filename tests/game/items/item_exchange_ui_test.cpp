// The item return screen against the dev server, and against scripted answers for the late and
// unreadable ones.
#include "game/items/item_exchange_ui.h"

#include <gtest/gtest.h>

#include "engine/runtime/format.h"
#include "engine/runtime/text.h"
#include "engine/ui/selectable.h"
#include "game/core/notification_manager.h"
#include "game/items/camera_scene_link.h"
#include "tests/game/core/core_ui_test.h"
#include "tests/game/items/items_fixture.h"

namespace Vyr::Core::testing {
namespace {

using UI::ItemExchangeUI;
using Vyr::testing::ColorNear;
using Vyr::testing::ShotPath;

// Rows live under the content path and are rebuilt after a give. The status text sits outside it,
// so a pointer to the status label outlasts the rebuild.
constexpr const char* kPanel = "ItemExchangeCanvas/ItemExchangePanel";
constexpr const char* kContent = "ItemExchangeCanvas/ItemExchangePanel/ScrollArea/Viewport/Content";
constexpr const char* kStatus = "ItemExchangeCanvas/ItemExchangePanel/StatusBar/StatusText";

// Records what the camera scene's display is told.
struct FakeHud {
    // The hooks are static and capture this object's address, so the destructor must reset them or
    // later calls would reach a dead object. For the same reason an instance must not be copied or
    // moved while its hooks are installed.
    int updates = 0, walletRefreshes = 0;
    std::int32_t experience = 0;
    double reputation = 0;
    std::string location;

    FakeHud() {
        CameraSceneLink::hudPresent = [] { return true; };
        CameraSceneLink::hudUpdatePlayerInfo = [this](std::int32_t e, double r,
                                                      const std::string& l) {
            ++updates;
            experience = e;
            reputation = r;
            location = l;
        };
        CameraSceneLink::hudRefreshWalletBalance = [this] { ++walletRefreshes; };
    }
    ~FakeHud() { CameraSceneLink::Reset(); }
};

using ExchangeServerTest = ItemsServerTest;

// Runs a whole exchange with the server. The feather is picked so that one request can be met,
// while the herb is left missing to show the disabled row. After the give, the player's totals,
// the display, the list, the status line, the toast and the store must all agree.
TEST_F(ExchangeServerTest, GivesAnAskedItemForTheRewardAndRefreshesTheDisplay) {
    FakeHud hud;
    Register("returner@vyr.test");
    const ItemManager::SpawnInfo feather = SpawnOf("feather");
    ASSERT_TRUE(Pick(feather, feather.Latitude, feather.Longitude).ok);
    const std::int64_t sofia = SpiritId("София");

    ItemExchangeUI* screen = ItemExchangeUI::EnsureInstance();
    screen->Show(sofia, "София");
    auto* status = h->Find<engine::ui::Text>(kStatus);
    // The prompt replaces the loading state once the list is ready, so the rows can be read after
    // this wait.
    ASSERT_TRUE(h->Pump([&] { return status->text() == "Что вы вернёте духу?"; }));
    EXPECT_EQ(TextAt(*h, std::string(kPanel) + "/Header/TitleBlock/Title"), "Вернуть духу · София");
    const std::string row = std::string(kContent) + "/Exchange_feather";
    EXPECT_EQ(TextAt(*h, row + "/Name"), "Перо");
    // Reputation is written with one decimal, even for whole values: 0.5 here and 1.0 in the
    // herb's row.
    EXPECT_EQ(TextAt(*h, row + "/Reward"), "Награда: +10 опыта, +0.5 репутации, +1 Колокольчик");
    EXPECT_EQ(TextAt(*h, row + "/StatusRow/HaveText"), "У вас: 1");
    EXPECT_TRUE(ColorNear(h->Find<engine::ui::Text>(row + "/StatusRow/HaveText")->color(),
                          ItemExchangeUI::SuccessColor));
    const std::string herb = std::string(kContent) + "/Exchange_herb";
    EXPECT_EQ(TextAt(*h, herb + "/Reward"), "Награда: +5 опыта, +1.0 репутации");
    EXPECT_EQ(TextAt(*h, herb + "/StatusRow/HaveText"), "У вас: 0");
    EXPECT_EQ(TextAt(*h, herb + "/StatusRow/GiveButton/Text"), "НЕТ ПРЕДМЕТА");
    // A missing item disables the button as well as changing its label, so a tap cannot send a
    // give that is bound to fail.
    EXPECT_FALSE(h->Find<engine::ui::Button>(herb + "/StatusRow/GiveButton")->interactable());
    // Both labels stay on one line inside their 210 x 84 buttons.
    for (const std::string& button :
         {row + "/StatusRow/GiveButton", herb + "/StatusRow/GiveButton"}) {
        auto* label = h->Find<engine::ui::Text>(button + "/Text");
        ASSERT_NE(label, nullptr);
        EXPECT_LE(label->preferredWidth(), 210 - 24) << button;
        EXPECT_LE(label->preferredHeight(), 84) << button;
        EXPECT_GE(label->fontSize(), 16) << button;
    }
    // The row grows to what its texts and button need.
    EXPECT_GE(h->ReferenceRect(row).height, 228 - 0.5f);
    h->Step();
    h->SetScreenSize(540, 960);
    h->Step();
    h->RenderToPng(ShotPath("item_exchange_540x960.png"));
    h->SetScreenSize(1080, 1920);
    h->Step();
    h->RenderToPng(ShotPath("item_exchange_1080x1920.png"));

    // Read before the tap so that the check below measures only this exchange's gain of 10,
    // whatever the player had before.
    const std::int32_t expBefore = pm->Experience();
    ASSERT_TRUE(h->Tap(row + "/StatusRow/GiveButton"));
    // The pending flag and the progress text must be set within the tap itself, before any answer,
    // because the flag is what stops a second give.
    EXPECT_TRUE(screen->pending());
    EXPECT_EQ(status->text(), "Возвращаю…");
    // The display update serves as the end marker. The wallet refresh, the cleared flag and the
    // rebuilt list are checked without further waiting, so they must be done by then.
    ASSERT_TRUE(h->Pump([&] { return hud.updates == 1; }));
    EXPECT_EQ(hud.experience, expBefore + 10);
    // The display receives the player's new total, not the 0.5 gained by this exchange.
    EXPECT_DOUBLE_EQ(hud.reputation, pm->Reputation());
    EXPECT_EQ(hud.location, "Зимогорск");
    EXPECT_EQ(hud.walletRefreshes, 1);
    EXPECT_FALSE(screen->pending());
    // Only the herb is still asked for.
    EXPECT_EQ(h->Find(row), nullptr);
    EXPECT_NE(h->Find(herb), nullptr);
    // The thanks and the reward stay on the line after the rebuild, and come as a toast.
    const std::string thanks = status->text();
    EXPECT_TRUE(
        engine::text::EndsWith(thanks, "Награда: +10 опыта, +0.5 репутации, +1 Колокольчик"))
        << thanks;
    // The line must be longer than the reward alone, which shows that a thank-you text comes
    // before it without fixing the wording.
    EXPECT_GT(thanks.size(),
              std::string("Награда: +10 опыта, +0.5 репутации, +1 Колокольчик").size());
    EXPECT_TRUE(ColorNear(status->color(), ItemExchangeUI::SuccessColor));
    auto* toast = UI::NotificationManager::Instance.get();
    ASSERT_TRUE(toast && toast->isShowing);
    EXPECT_EQ(toast->notificationText->text(), thanks);
    h->RenderToPng(ShotPath("item_exchange_thanks_1080x1920.png"));
    // The store must match the exchange as well: the bell has come in and the feather is gone.
    EXPECT_EQ(InventoryManager::Instance->GetItemCount("bell"), 1);
    EXPECT_EQ(InventoryManager::Instance->GetItemCount("feather"), 0);
}

class ExchangeFakeTest : public ItemsFakeTest {
protected:
    // Spirit 1 asks for a feather, of which the player has two, and spirit 2 asks for nothing. The
    // different lists show whose answer is on the screen. The reward is a string holding JSON, not
    // a nested object.
    ExchangeFakeTest() {
        Answer("GET", "/items", 200, R"([{"id":4,"code":"bell","name":"Колокольчик"}])");
        Answer("GET", "/items/inventory", 200, R"([{"id":1,"code":"feather","quantity":2}])");
        Answer("GET", "/items/exchanges/1", 200,
               R"([{"itemId":1,"itemCode":"feather","itemName":"Перо","reward":"{}"}])");
        Answer("GET", "/items/exchanges/2", 200, "[]");
    }
    ItemExchangeUI* screen = ItemExchangeUI::EnsureInstance();
    // Counts every request so far whose URL matches exactly. A prefix match would count
    // "/items/exchanges/1" as a give to "/items/exchange".
    int Sent(std::string_view url) const {
        int n = 0;
        for (const auto& r : net.Requests()) n += r.request.url == Url(url) ? 1 : 0;
        return n;
    }
};

// The network is held so both taps fall before the answer. One request must go out, and the 409
// must show its status line in the error colour and clear the pending flag so that a retry can be
// sent. Without a spirit name the title falls back to "Дух".
TEST_F(ExchangeFakeTest, TwoQuickTapsSendOneGiveAndAFailureNamesTheReason) {
    screen->Show(1, std::nullopt);
    h.Step(5);
    EXPECT_EQ(TextAt(h, std::string(kPanel) + "/Header/TitleBlock/Title"), "Вернуть духу · Дух");
    Answer("POST", "/items/exchange", 409, "");
    net.Hold();
    const std::string give = std::string(kContent) + "/Exchange_feather/StatusRow/GiveButton";
    ASSERT_TRUE(h.Tap(give));
    ASSERT_TRUE(h.Tap(give));
    net.ReleaseAll();
    net.Hold(false);
    h.Step(3);
    EXPECT_EQ(Sent("/items/exchange"), 1);
    auto* status = h.Find<engine::ui::Text>(kStatus);
    EXPECT_EQ(status->text(), "Не удалось: HTTP/1.1 409 Conflict");
    EXPECT_TRUE(ColorNear(status->color(), ItemExchangeUI::ErrorColor));
    EXPECT_FALSE(screen->pending());
    // The rows stay, and the player can tap again.
    ASSERT_TRUE(h.Tap(give));
    h.Step(3);
    EXPECT_EQ(Sent("/items/exchange"), 2);
}

TEST_F(ExchangeFakeTest, ALoadForAnEarlierSpiritArrivingLateIsDropped) {
    net.Hold();
    screen->Show(1, "Первый");
    h.Step();
    // Lifting the hold affects only new requests; the one already caught stays held until
    // ReleaseAll. That lets the second spirit finish loading while the first is still waiting.
    net.Hold(false);
    screen->Show(2, "Второй");
    h.Step(5);
    EXPECT_EQ(TextAt(h, std::string(kContent) + "/EmptyText"), "Этот дух пока ничего не просит.");
    EXPECT_EQ(TextAt(h, kStatus), "");
    // The first spirit's load now ends; the screen still shows the second.
    net.ReleaseAll();
    h.Step(6);
    // The first spirit's list was requested once, so its answer did exist and was dropped. Without
    // this check the test could pass because nothing had been loaded.
    EXPECT_EQ(Sent("/items/exchanges/1"), 1);
    EXPECT_EQ(h.Find(std::string(kContent) + "/Exchange_feather"), nullptr);
    EXPECT_NE(h.Find(std::string(kContent) + "/EmptyText"), nullptr);
    EXPECT_EQ(screen->currentSpiritName(), "Второй");
}

TEST_F(ExchangeFakeTest, AGiveForAnEarlierSpiritEndingLateLeavesTheNewScreenAlone) {
    FakeHud hud;
    // These tests start without a player, so one is created here to receive the gain. Its
    // experience starts at 0, which is why the total checked at the end is simply 7.
    auto* pm = engine::GameObject::Create("Player")->AddComponent<PlayerManager>();
    h.Step();
    screen->Show(1, "Первый");
    h.Step(5);
    Answer("POST", "/items/exchange", 200, R"({"message":"Спасибо","experienceGain":7})");
    net.Hold();
    ASSERT_TRUE(h.Tap(std::string(kContent) + "/Exchange_feather/StatusRow/GiveButton"));
    net.Hold(false);
    // The screen changes spirit while the give is still unanswered. When the answer comes, its
    // status text and list reload belong to a screen no longer shown, but its gains belong to the
    // player and must be applied.
    screen->Show(2, "Второй");
    h.Step(5);
    net.ReleaseAll();
    h.Step(6);
    EXPECT_NE(TextAt(h, kStatus), "Спасибо");
    EXPECT_NE(h.Find(std::string(kContent) + "/EmptyText"), nullptr);
    // Still one request, the one from the first Show: the late give must not reload the earlier
    // spirit's list.
    EXPECT_EQ(Sent("/items/exchanges/1"), 1);
    // The gains still reach the player and the display.
    EXPECT_EQ(pm->Experience(), 7);
    EXPECT_EQ(hud.updates, 1);
}

TEST_F(ExchangeFakeTest, RewardLines) {
    // Two catalogue entries drive the name fallback. "bell" has a name to look up, while
    // "nameless" has an empty one, so its code is shown instead.
    items->Catalogue = {CatalogueItem(4, "bell", "Колокольчик"), CatalogueItem(5, "nameless", "")};
    engine::Culture::SetCurrent(engine::Culture::RuRU());
    struct Case {
        std::optional<std::string> reward;
        const char* text;
    };
    // Zero parts are left out, and if no part remains the general text is used. An item's name
    // comes from itemName, then the catalogue, then its code, as with "ghost". In the items array
    // a plain string is taken as a name without a quantity, and the number 7 is skipped. Wrong
    // types, a non-object, unreadable text and a missing reward all give the general text without
    // failing.
    const Case cases[] = {
        {R"({"experience":10,"reputation":2.5,"items":[{"quantity":2,"itemName":"Свеча"}]})",
         "Награда: +10 опыта, +2.5 репутации, +2 Свеча"},
        {R"({"reputation":3})", "Награда: +3.0 репутации"},
        {R"({"items":[{"itemCode":"bell","quantity":1},{"itemCode":"nameless","quantity":1},)"
         R"({"itemCode":"ghost","quantity":3},"Ключ",7]})",
         "Награда: +1 Колокольчик, +1 nameless, +3 ghost, +Ключ"},
        {R"({"experience":0,"reputation":0,"items":[]})", "Награда от духа"},
        {R"({"experience":"many"})", "Награда от духа"},
        {R"([1,2])", "Награда от духа"},
        {"not json", "Награда от духа"},
        {"", "Награда от духа"},
        {std::nullopt, "Награда от духа"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ItemExchangeUI::FormatReward(c.reward), c.text) << c.reward.value_or("<none>");
    }
    // Restores the global culture. The loop uses EXPECT, which does not leave the test on a
    // mismatch, so this line is reached even when a case fails.
    engine::Culture::SetCurrent(engine::Culture::Invariant());
}

}  // namespace
}  // namespace Vyr::Core::testing
