/*
 * Plays the market screen the way a player would: it opens the window over canned server replies,
 * taps buttons, types into fields and reads back texts, colours and positions by object path.
 * Opening or switching a tab sends requests, so replies are registered first and a few frames are
 * stepped before anything is checked. The listing cards and the offer panel get their contents
 * from those replies, and the status line shows how the last load or action ended. Registering a
 * reply again for the same address changes what the next load sees.
 */
#include "game/trading/market_ui.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "game/core/ui_builders.h"
#include "game/items/inventory_manager.h"
#include "game/items/item_info_ui.h"
#include "game/items/item_manager.h"
#include "game/trading/market_manager.h"
#include "game/trading/wallet_manager.h"
#include "tests/game/trading/trading_fixture.h"

namespace Vyr::Core::testing {
namespace {

using engine::net::FakeTransport;
using UI::MarketUI;

// Each entry covers one kind of card: 11 is complete, 12 has no name and an icon that does not
// exist, and 13 belongs to the signed-in player, whose id in these tests is 0.
constexpr const char* kListings = R"([
  {"id":11,"sellerId":7,"sellerName":"Анна","itemId":1,"itemCode":"amber","itemName":"Янтарь",
   "icon":"amber","quantity":2,"price":300,"status":"ACTIVE","description":"Тёплый янтарь"},
  {"id":12,"sellerId":8,"sellerName":"Гость 8","itemId":2,"itemCode":"bell","icon":"no_such_icon",
   "quantity":1,"price":1250,"status":"ACTIVE"},
  {"id":13,"sellerId":0,"sellerName":"Вы","itemId":3,"itemCode":"candle","itemName":"Свеча",
   "icon":"candle","quantity":5,"price":40,"status":"ACTIVE"}])";
// One listing for each way the own tab can look: active with a cancel button, sold without one,
// and a status that has no translation.
constexpr const char* kMine = R"([
  {"id":13,"sellerId":0,"itemId":3,"itemName":"Свеча","icon":"candle","quantity":5,"price":40,
   "status":"ACTIVE"},
  {"id":9,"sellerId":0,"itemId":1,"itemName":"Янтарь","quantity":1,"price":99,"status":"SOLD"},
  {"id":8,"sellerId":0,"itemId":1,"itemName":"Янтарь","quantity":1,"price":99,"status":"EXPIRED"}])";
// The amber stack of 3 sets the limit for the quantity checks, and the single key is the second
// card needed to see which one is marked as chosen.
constexpr const char* kInventory = R"([
  {"id":1,"code":"amber","name":"Янтарь","icon":"amber","quantity":3,"rarity":"COMMON"},
  {"id":4,"code":"key","name":"Старый ключ","icon":"key","quantity":1,"rarity":"QUEST"}])";

class MarketUiTest : public FakeTradingTest {
protected:
    // The replies are in place before the window exists, because showing it loads the lists and
    // the balance at once. A test that needs another answer registers it over these.
    MarketUiTest() {
        h.SetScreenSize(1080, 1920);
        net.On("GET", Url("/market"), FakeTransport::Reply(200, kListings));
        net.On("GET", Url("/market/mine"), FakeTransport::Reply(200, kMine));
        net.On("GET", Url("/wallet"), FakeTransport::Reply(200, R"({"balance":1234567})"));
        net.On("GET", Url("/items/inventory"), FakeTransport::Reply(200, kInventory));
    }
    // Six frames give the replies time to arrive and the cards time to be built and laid out;
    // right after Show the paths below would find little.
    MarketUI* Open() {
        MarketUI* ui = MarketUI::EnsureInstance();
        ui->Show();
        h.Step(6);
        return ui;
    }
    // Looks the field up under the offer panel on each call, so tests need not hold a pointer
    // across a reopening of the panel.
    engine::ui::InputField* Field(const char* name) {
        return h.Find<engine::ui::InputField>(std::string(kOffer) + "/" + name);
    }
    // These paths hold while the window makes its own canvas. When the scene already has a layer
    // the panel hangs under that one instead, and the test for it spells out its own path.
    static constexpr const char* kPanel = "MarketCanvas/MarketPanel";
    static constexpr const char* kList = "MarketCanvas/MarketPanel/ScrollArea/Viewport/Content";
    static constexpr const char* kOffer = "MarketCanvas/OfferPanel";
};

// Compares the cards of both tabs with the canned listings, field by field, including the
// fallbacks for missing data.
TEST_F(MarketUiTest, ListingCards) {
    MarketUI* ui = Open();
    EXPECT_TRUE(ui->IsOpen());
    EXPECT_EQ(TextOf(std::string(kPanel) + "/Header/TitleBlock/Title"), "Рынок");
    EXPECT_EQ(TextOf(std::string(kPanel) + "/Header/TitleBlock/Money"), "Выриков: 1234567");
    // The dot after the label marks the open tab; it moves to the other label once that tab is
    // tapped below.
    EXPECT_EQ(TextOf(std::string(kPanel) + "/Tabs/BuyTabButton/Text"), "Купить  ●");
    EXPECT_EQ(TextOf(std::string(kPanel) + "/Tabs/MineTabButton/Text"), "Мои лоты");
    const std::string lot = std::string(kList) + "/Lot_11/Top";
    EXPECT_EQ(TextOf(lot + "/Info/Name"), "Янтарь");
    EXPECT_EQ(TextOf(lot + "/Info/Seller"), "Продавец: Анна");
    EXPECT_EQ(TextOf(lot + "/Info/Price"), "x2 · 300 выриков");
    EXPECT_EQ(TextOf(lot + "/Action/BuyButton/Text"), "Купить");
    // A listing without a name shows its code; a missing icon the tinted circle.
    EXPECT_EQ(TextOf(std::string(kList) + "/Lot_12/Top/Info/Name"), "bell");
    // The tint belongs to the wrapper and not to a picture, so the card keeps a visible icon area
    // even when no image can be found.
    auto* circle = h.Find<engine::ui::Image>(std::string(kList) + "/Lot_12/Top/IconWrap");
    EXPECT_EQ(circle->color(), MarketUI::IconCircleColor);
    // The signed-in player's own listing cannot be bought.
    auto* own = h.Find<engine::ui::Button>(std::string(kList) + "/Lot_13/Top/Action/BuyButton");
    EXPECT_EQ(TextOf(std::string(kList) + "/Lot_13/Top/Action/BuyButton/Text"), "Ваш лот");
    EXPECT_FALSE(own->interactable());
    EXPECT_NEAR(h.ReferenceRect(std::string(kList) + "/Lot_11").height, 200, 0.5);

    ASSERT_TRUE(h.Tap(std::string(kPanel) + "/Tabs/MineTabButton"));
    h.Step(6);
    EXPECT_TRUE(ui->showMine());
    EXPECT_EQ(TextOf(std::string(kPanel) + "/Tabs/MineTabButton/Text"), "Мои лоты  ●");
    EXPECT_EQ(TextOf(std::string(kList) + "/Lot_13/Top/Info/Seller"), "Ваш лот · Активен");
    EXPECT_TRUE(h.Find(std::string(kList) + "/Lot_13/Top/Action/CancelButton"));
    EXPECT_EQ(TextOf(std::string(kList) + "/Lot_9/Top/Info/Seller"), "Ваш лот · Продан");
    // A finished listing keeps its action area but gets no button in it, so the count of children
    // is checked here and not the absence of one name.
    EXPECT_EQ(h.Find(std::string(kList) + "/Lot_9/Top/Action")->children().size(), 0u);
    // A status without a translation is shown just as the server sent it.
    EXPECT_EQ(TextOf(std::string(kList) + "/Lot_8/Top/Info/Seller"), "Ваш лот · EXPIRED");
}

// Covers two failures in a row on the same open window: no token at all, then one of the two list
// loads failing while the other succeeds.
TEST_F(MarketUiTest, WithoutTokenAndTheFirstFailure) {
    HttpClient::AuthToken.clear();
    Open();
    auto* status = h.Find<engine::ui::Text>(std::string(kPanel) + "/StatusBar/StatusText");
    EXPECT_EQ(status->text(), "Нет авторизации");
    EXPECT_EQ(status->color(), MarketUI::ErrorColor);
    // Lists and a balance that were never read are not shown as empty and as 0.
    EXPECT_EQ(h.Find(std::string(kList) + "/EmptyText"), nullptr);
    EXPECT_EQ(TextOf(std::string(kPanel) + "/Header/TitleBlock/Money"), "Выриков: —");

    // The all-listings load fails, the own one succeeds: the failure stays on the line.
    HttpClient::AuthToken = "t";
    // Just the list of all listings is broken; the own list keeps its good reply from the fixture.
    // A status line that merely followed the last load to finish would lose the error.
    net.On("GET", Url("/market"), FakeTransport::ConnectionFailure("market down"));
    ASSERT_TRUE(h.Tap(std::string(kPanel) + "/Tabs/BuyTabButton"));
    h.Step(6);
    EXPECT_EQ(status->text(), "Нет соединения с сервером");
}

// A purchase is followed by a reload, and the reload must not wipe the outcome from the status
// line.
TEST_F(MarketUiTest, BuyingShowsTheOutcomeAfterTheReload) {
    Open();
    net.On(
        "POST", Url("/market/11/buy"),
        FakeTransport::Reply(200, R"({"balance":950,"itemId":1,"itemCode":"amber","quantity":2})"));
    // The wallet's answer changes along with the purchase. With the old rule left in place, a
    // balance read after it would bring 1234567 back over the 950.
    net.On("GET", Url("/wallet"), FakeTransport::Reply(200, R"({"balance":950})"));
    ASSERT_TRUE(h.Tap(std::string(kList) + "/Lot_11/Top/Action/BuyButton"));
    h.Step(8);
    auto* status = h.Find<engine::ui::Text>(std::string(kPanel) + "/StatusBar/StatusText");
    EXPECT_EQ(status->text(), "Покупка совершена");
    EXPECT_EQ(status->color(), MarketUI::SuccessColor);
    EXPECT_EQ(TextOf(std::string(kPanel) + "/Header/TitleBlock/Money"), "Выриков: 950");

    net.On("POST", Url("/market/12/buy"), FakeTransport::Reply(409, "Недостаточно выриков"));
    ASSERT_TRUE(h.Tap(std::string(kList) + "/Lot_12/Top/Action/BuyButton"));
    h.Step(8);
    // A result of 0 from this search means that the text begins with the prefix. The rest of the
    // line is left open, since it carries the reason.
    EXPECT_EQ(status->text().rfind("Не удалось: ", 0), 0u);
    EXPECT_EQ(status->color(), MarketUI::ErrorColor);
}

// Follows the offer panel from its first opening through a choice to a second opening with nothing
// left to sell, where the earlier choice must be gone.
TEST_F(MarketUiTest, OfferPanelListAndChoice) {
    MarketUI* ui = Open();
    ASSERT_TRUE(h.Tap(std::string(kPanel) + "/Tabs/SellButton"));
    h.Step(4);
    EXPECT_TRUE(ui->IsOfferPanelOpen());
    const std::string items = std::string(kOffer) + "/ItemsArea/Viewport/Content";
    EXPECT_EQ(TextOf(items + "/Inv_Item_1/Name"), "Янтарь  x3");
    EXPECT_EQ(TextOf(std::string(kOffer) + "/SelectedText"), "Выберите предмет из списка");
    EXPECT_EQ(Field("QuantityInput")->text(), "1");
    EXPECT_EQ(TextOf(std::string(kOffer) + "/OfferStatus"), "");
    ASSERT_TRUE(h.Tap(items + "/Inv_Item_4/SelectButton"));
    h.Step(2);
    EXPECT_EQ(TextOf(std::string(kOffer) + "/SelectedText"), "Предмет: Старый ключ  (x1)");
    // The choice is shown by tinting its card; the other card must stay white, so that one card at
    // most looks chosen.
    EXPECT_EQ(h.Find<engine::ui::Image>(items + "/Inv_Item_4")->color(), MarketUI::ChosenCardColor);
    EXPECT_EQ(h.Find<engine::ui::Image>(items + "/Inv_Item_1")->color(), engine::Color::white());
    // A long inventory scrolls above the fields, never under them.
    const engine::Rect area = h.ReferenceRect(std::string(kOffer) + "/ItemsArea");
    // Rectangles are measured downwards from the top, so the bottom edge of the list is y plus
    // height and may at most touch the top of the field.
    EXPECT_LE(area.y + area.height, h.ReferenceRect(std::string(kOffer) + "/QuantityInput").y);

    // Changed before the panel is reopened, because opening it reads the inventory again.
    net.On("GET", Url("/items/inventory"), FakeTransport::Reply(200, "[]"));
    ASSERT_TRUE(h.Tap(std::string(kOffer) + "/CancelOfferButton"));
    ASSERT_TRUE(h.Tap(std::string(kPanel) + "/Tabs/SellButton"));
    h.Step(4);
    EXPECT_EQ(TextOf(items + "/EmptyText"), "Инвентарь пуст");
    EXPECT_EQ(TextOf(std::string(kOffer) + "/OfferStatus"),
              "Инвентарь пуст. Сначала найдите предметы.");
    // Id 0 stands for no choice. The key chosen earlier was dropped and cannot be offered from an
    // empty inventory.
    EXPECT_EQ(ui->selectedItem().Id, 0);
}

// Every input error must be caught in the panel, before a request is sent. A missing item is
// reported ahead of a bad quantity, and a bad quantity ahead of a bad price.
TEST_F(MarketUiTest, OfferInputChecks) {
    Open();
    net.On("POST", Url("/market/offer"), FakeTransport::Reply(200, R"({"id":20})"));
    ASSERT_TRUE(h.Tap(std::string(kPanel) + "/Tabs/SellButton"));
    h.Step(4);
    const std::string items = std::string(kOffer) + "/ItemsArea/Viewport/Content";
    ASSERT_TRUE(h.Tap(std::string(kOffer) + "/SubmitOfferButton"));
    EXPECT_EQ(TextOf(std::string(kOffer) + "/OfferStatus"), "Сначала выберите предмет");
    ASSERT_TRUE(h.Tap(items + "/Inv_Item_1/SelectButton"));
    h.Step(2);
    struct Case {
        const char* quantity;
        const char* price;
        const char* status;
    };
    // The rows with a bad quantity carry a good price and the other way round, so each message has
    // a single cause. The twelve nines as a quantity get the message about the minimum and not the
    // one about having 3, although the price field accepts that same number further down. Quantity
    // 4 is readable but one more than the stack.
    const Case cases[] = {
        {"0", "10", "Введите количество (минимум 1)"},
        {"-3", "10", "Введите количество (минимум 1)"},
        {"", "10", "Введите количество (минимум 1)"},
        {"999999999999", "10", "Введите количество (минимум 1)"},
        {"4", "10", "У вас только 3"},
        {"2", "0", "Введите цену в выриках (минимум 1)"},
        {"2", "", "Введите цену в выриках (минимум 1)"},
        {"2", "-1", "Введите цену в выриках (минимум 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("q=") + c.quantity + " p=" + c.price);
        Field("QuantityInput")->SetText(c.quantity);
        Field("PriceInput")->SetText(c.price);
        ASSERT_TRUE(h.Tap(std::string(kOffer) + "/SubmitOfferButton"));
        EXPECT_EQ(TextOf(std::string(kOffer) + "/OfferStatus"), c.status);
        EXPECT_EQ(h.Find<engine::ui::Text>(std::string(kOffer) + "/OfferStatus")->color(),
                  MarketUI::ErrorColor);
    }
    // None of the nine refused submits, the one without an item included, reached the server.
    EXPECT_EQ(Posts(), 0);
    // The field holds twelve characters: the thirteenth digit is not taken.
    Field("PriceInput")->SetText("9999999999999");
    EXPECT_EQ(Field("PriceInput")->text(), "999999999999");
    Field("QuantityInput")->SetText("2");
    // Replies are held back so that the first submit is still under way when the second tap comes.
    // The second must be ignored, or the same pieces would be offered twice.
    net.Hold();
    ASSERT_TRUE(h.Tap(std::string(kOffer) + "/SubmitOfferButton"));
    ASSERT_TRUE(h.Tap(std::string(kOffer) + "/SubmitOfferButton"));
    EXPECT_EQ(Posts(), 1);
    EXPECT_EQ(TextOf(std::string(kOffer) + "/OfferStatus"), "Выставляю на рынок…");
    // Stop holding first, then let the waiting reply go; the requests that follow the offer are
    // answered without delay.
    net.Hold(false);
    net.ReleaseAll();
    h.Step(10);
    // The twelve-digit price arrives whole, which a 32-bit number could not carry.
    EXPECT_EQ(BodyOf("POST", "/market/offer"),
              R"({"itemId":1,"quantity":2,"price":999999999999,"description":""})");
    // The panel is hidden and not destroyed, so it can still be found by its path. The success
    // message goes to the main window, which is what the player sees now.
    EXPECT_FALSE(h.Find(kOffer)->activeSelf());
    EXPECT_EQ(TextOf(std::string(kPanel) + "/StatusBar/StatusText"), "Товар выставлен на рынок");
}

// Escape and Backspace both act as a back press, and one press must close the topmost layer alone:
// the popup, then the offer panel, then the market.
TEST_F(MarketUiTest, OneBackPressClosesOneLayer) {
    MarketUI* ui = Open();
    // The item details popup above the market takes the first press alone.
    ASSERT_TRUE(h.Tap(std::string(kList) + "/Lot_11"));
    h.Step();
    // The popup's instance is tested before it is used, and a failure ends the test here, since
    // the lines below go through the same pointer.
    ASSERT_TRUE(UI::ItemInfoUI::Instance && UI::ItemInfoUI::Instance->IsOpen());
    h.Key(engine::KeyCode::Escape);
    h.Step();
    EXPECT_FALSE(UI::ItemInfoUI::Instance->IsOpen());
    EXPECT_TRUE(ui->IsOpen());

    ASSERT_TRUE(h.Tap(std::string(kPanel) + "/Tabs/SellButton"));
    h.Step(4);
    // Typing leaves the price field in focus, so the Backspace that follows belongs to the text
    // and must not close the panel. Once the panel is gone, the same key closes the market.
    ASSERT_TRUE(h.Type(std::string(kOffer) + "/PriceInput", "55"));
    h.Key(engine::KeyCode::Backspace);
    h.Step();
    EXPECT_TRUE(ui->IsOfferPanelOpen());
    h.Key(engine::KeyCode::Escape);
    h.Step();
    EXPECT_FALSE(ui->IsOfferPanelOpen());
    EXPECT_TRUE(ui->IsOpen());
    h.Key(engine::KeyCode::Backspace);
    h.Step();
    EXPECT_FALSE(ui->IsOpen());
}

// The layer has to exist before the window opens. The market then joins it as its last child and
// makes no canvas of its own.
TEST_F(MarketUiTest, DrawsOnTheLayerTheSceneHas) {
    engine::GameObject* layer = UI::CreateOverlayLayer("MenuCanvas", 20)->gameObject();
    Open();
    EXPECT_EQ(h.Find("MarketCanvas"), nullptr);
    EXPECT_TRUE(h.Find("MenuCanvas/MarketPanel"));
    EXPECT_EQ(layer->children().back()->name(), "MarketPanel");
}

// Saves pictures at full and half size for looking at; what is checked by itself is that no label
// runs past its button. Each change of size gets two frames to settle before the next picture.
TEST_F(MarketUiTest, Renders) {
    Open();
    ASSERT_TRUE(h.RenderToPng(ShotPath("market_1080.png")));
    EXPECT_EQ(LabelsPastTheirButtons(h.Find("MarketCanvas")), "");
    h.SetScreenSize(540, 960);
    h.Step(2);
    ASSERT_TRUE(h.RenderToPng(ShotPath("market_540.png")));
    ASSERT_TRUE(h.Tap(std::string(kPanel) + "/Tabs/SellButton"));
    h.Step(4);
    ASSERT_TRUE(h.Tap(std::string(kOffer) + "/ItemsArea/Viewport/Content/Inv_Item_1/SelectButton"));
    h.Step(2);
    ASSERT_TRUE(h.RenderToPng(ShotPath("market_offer_540.png")));
    EXPECT_EQ(LabelsPastTheirButtons(h.Find(kOffer)), "");
    h.SetScreenSize(1080, 1920);
    h.Step(2);
    ASSERT_TRUE(h.RenderToPng(ShotPath("market_offer_1080.png")));
}

// At every phone size the offer panel's buttons stay on the screen and every label fits its button
// ("Выбрать" in the item cards included).
TEST_F(MarketUiTest, OfferPanelAtEveryPhoneSize) {
    Open();
    ASSERT_TRUE(h.Tap(std::string(kPanel) + "/Tabs/SellButton"));
    h.Step(4);
    ASSERT_TRUE(h.Tap(std::string(kOffer) + "/ItemsArea/Viewport/Content/Inv_Item_1/SelectButton"));
    // The helper calls back once per size, with the size in the last argument for the failure
    // message. The height is called hgt because h is the harness.
    AtEveryPhoneSize(h, "market_offer_", [&](int w, int hgt, const std::string& at) {
        EXPECT_EQ(ButtonsOffScreen(h.Find(kOffer), w, hgt), "") << at;
        EXPECT_EQ(LabelsPastTheirButtons(h.Find(kOffer)), "") << at;
    });
}

}  // namespace
}  // namespace Vyr::Core::testing
