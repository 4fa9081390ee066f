/*
 * Runs the exchange screen on a fake network and a simulated display, and reads the result back
 * through object paths, texts, colours and rectangles. The fixture scripts a complete set of
 * healthy answers; a test overrides the routes it cares about, opens the screen, taps or types,
 * then steps the harness so that answers arrive and the layout settles before it looks. Row names
 * carry the price or id they show, as in Ask_121 or Order_5, so finding a name proves which data a
 * row is bound to. The order panel tests build on the same fixture and also check what is posted.
 */
#include "game/trading/exchange_ui.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/ui/canvas.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "game/items/item_manager.h"
#include "game/trading/exchange_manager.h"
#include "game/trading/virtual_rows.h"
#include "game/trading/wallet_manager.h"
#include "tests/game/trading/trading_fixture.h"

namespace Vyr::Core::testing {
namespace {

using engine::net::FakeTransport;
using UI::ExchangeUI;

// Builds an item list with ids 1 to n. The first two names are fixed: a short one that fits its
// button and a long one that has to be cut. n = 0 gives an empty array.
std::string Catalog(int n) {
    std::string s = "[";
    for (int i = 1; i <= n; ++i) {
        if (i > 1) s += ",";
        const std::string id = std::to_string(i);
        s += R"({"id":)" + id + R"(,"code":"item)" + id + R"(","name":")" +
             (i == 1   ? std::string("Янтарь")
              : i == 2 ? "Серебряный колокольчик"
                       : "Оберег №" + id) +
             R"(","rarity":"COMMON"})";
    }
    return s + "]";
}

// Builds a book with levels / 2 rows on each side, asks rising from 121 and bids falling from 120.
// With 12 levels the asks run from 121 to 126 and the bids from 120 to 115; with 1000 the last bid
// is 120 - 499 = -379. Quantities cycle so that neighbouring rows differ: the bid at 115 has i = 5
// and so 2 + 5 % 5 = 2.
std::string DeepBook(int levels, std::int64_t item = 1) {
    std::string asks, bids;
    for (int i = 0; i < levels / 2; ++i) {
        if (i) {
            asks += ",";
            bids += ",";
        }
        asks += R"({"price":)" + std::to_string(121 + i) + R"(,"quantity":)" +
                std::to_string(1 + i % 7) + "}";
        bids += R"({"price":)" + std::to_string(120 - i) + R"(,"quantity":)" +
                std::to_string(2 + i % 5) + "}";
    }
    return R"({"itemId":)" + std::to_string(item) +
           R"(,"itemCode":"amber","itemName":"Янтарь","icon":"amber","lastPrice":120,"asks":[)" +
           asks + R"(],"bids":[)" + bids + "]}";
}

class ExchangeUiTest : public FakeTradingTest {
protected:
    // These answers are in place before a test body runs. A test that calls net.On again for the
    // same address gets its own answer from then on, so overrides belong before Open or before the
    // tap that reloads.
    ExchangeUiTest() {
        h.SetScreenSize(1080, 1920);
        net.On("GET", Url("/items"), FakeTransport::Reply(200, Catalog(9)));
        net.On("GET", Url("/wallet"), FakeTransport::Reply(200, R"({"balance":1500})"));
        net.On("GET", Url("/exchange/mine?active=true"),
               FakeTransport::Reply(200, R"([{"id":5,"itemId":1,"itemName":"Янтарь","side":"BUY",
                   "price":110,"quantity":10,"filled":4,"status":"PARTIAL"},
                   {"id":6,"itemId":2,"itemName":"Колокольчик","side":"SELL","price":300,
                   "quantity":1,"status":"OPEN"}])"));
        net.On("GET", Url("/exchange/1/book"), FakeTransport::Reply(200, DeepBook(12)));
        net.On("GET", Url("/exchange/1/trades"),
               FakeTransport::Reply(200, R"([{"id":9,"price":120,"quantity":2,
                   "buyerName":"Гость 4","sellerName":"Анна","createdAt":"2025-03-01T18:45:12Z"}])"));
    }

    // The condition is never met, so StepUntil runs to its limit of 8; in that time the opening
    // requests are answered and the rows laid out.
    ExchangeUI* Open() {
        ExchangeUI* ui = ExchangeUI::EnsureInstance();
        ui->Show();
        h.StepUntil([] { return false; }, 8);
        return ui;
    }
    // Counts active children only, because a row list may keep unused rows as inactive children.
    // The path has to exist, since the result of Find is used unchecked.
    int ActiveChildren(const std::string& path) {
        int n = 0;
        for (auto* c : h.Find(path)->children()) n += c->activeSelf();
        return n;
    }
    static constexpr const char* kPanel = "ExchangeCanvas/ExchangePanel";
};

TEST_F(ExchangeUiTest, OpensOnTheBookOfTheFirstItem) {
    ExchangeUI* ui = Open();
    EXPECT_TRUE(ui->IsOpen());
    EXPECT_EQ(TextOf(std::string(kPanel) + "/Header/TitleBlock/Title"), "Биржа");
    EXPECT_EQ(TextOf(std::string(kPanel) + "/Header/TitleBlock/Money"), "Выриков: 1500");
    // The dot marks the selected tab; the title of the other tab is plain.
    EXPECT_EQ(TextOf(std::string(kPanel) + "/Tabs/BookTabButton/Text"), "Стакан  ●");
    EXPECT_EQ(TextOf(std::string(kPanel) + "/Tabs/OrdersTabButton/Text"), "Мои заявки");
    // Nothing was tapped: the screen picks the first catalogue item by itself.
    EXPECT_EQ(ui->selectedItemId(), 1);
    EXPECT_EQ(ui->selectedItemName(), "Янтарь");
    // Eight of nine items, long names cut to twelve characters.
    const std::string strip = std::string(kPanel) + "/ItemArea/Viewport/Content";
    EXPECT_EQ(h.Find(strip)->children().size(), 8u);
    // The cut counts characters, not bytes: ten letters, a space and one more letter make twelve,
    // then the ellipsis follows. A cut by bytes would fall much earlier in Cyrillic text.
    EXPECT_EQ(TextOf(strip + "/Item_2/Text"), "Серебряный к…");
    EXPECT_EQ(TextOf(strip + "/Item_1/Text"), "Янтарь");
    EXPECT_EQ(h.Find(strip + "/Item_9"), nullptr);

    const std::string book = std::string(kPanel) + "/BookArea/Viewport/Content";
    EXPECT_EQ(TextOf(book + "/BookHeader/Title"), "Янтарь");
    EXPECT_EQ(TextOf(book + "/BookHeader/Last"), "Последняя: 120");
    EXPECT_EQ(TextOf(book + "/AsksTitle"), "Продажа  ▲");
    EXPECT_EQ(TextOf(book + "/Asks/Ask_121/P"), "121");
    EXPECT_EQ(TextOf(book + "/Asks/Ask_121/Q"), "1 шт.");
    EXPECT_EQ(TextOf(book + "/Bids/Bid_115/Q"), "2 шт.");
    EXPECT_EQ(TextOf(book + "/MarketRow/BuyMarket/Text"), "Купить по рынку");
    // Rows follow each other down the column: asks, the bids title, bids, the market row.
    EXPECT_GT(h.ScreenRect(book + "/Asks/Ask_121").y, h.ScreenRect(book + "/Asks/Ask_126").y);
    // In ScreenRect y grows upwards, so the greater value is the higher row.
    EXPECT_GT(h.ScreenRect(book + "/Asks/Ask_126").y, h.ScreenRect(book + "/BidsTitle").y);
    EXPECT_GT(h.ScreenRect(book + "/Bids/Bid_115").y, h.ScreenRect(book + "/MarketRow").y);
    EXPECT_EQ(TextOf(std::string(kPanel) + "/StatusBar/StatusText"), "");

    const std::string orders = std::string(kPanel) + "/OrdersArea/Viewport/Content/Orders";
    EXPECT_EQ(TextOf(orders + "/Order_5/Side"), "Покупка");
    // The fraction is what remains over the whole quantity: 10 - 4 = 6 of 10.
    EXPECT_EQ(TextOf(orders + "/Order_5/Info"), "Янтарь @ 110 · 6/10");
    EXPECT_EQ(TextOf(orders + "/Order_6/Side"), "Продажа");
    // The order rows are already filled although their tab is hidden, so switching tabs has
    // something to show at once.
    EXPECT_FALSE(h.Find(std::string(kPanel) + "/OrdersArea")->activeSelf());
    const std::string trades = std::string(kPanel) + "/TradesArea/Viewport/Content/Trades";
    // The timestamp loses its seconds and zone, and the T becomes a space.
    EXPECT_EQ(TextOf(trades + "/Trade_9/Time"), "2025-03-01 18:45");
    // The buyer stands before the arrow and the seller after it.
    EXPECT_EQ(TextOf(trades + "/Trade_9/Who"), "Гость 4 → Анна");
}

TEST_F(ExchangeUiTest, AThousandLevelsMakeOnlyAScreenfulOfRows) {
    net.On("GET", Url("/exchange/1/book"), FakeTransport::Reply(200, DeepBook(1000)));
    Open();
    const std::string content = std::string(kPanel) + "/BookArea/Viewport/Content";
    auto* asks = h.Find(content + "/Asks")->GetComponent<UI::VirtualRows>();
    auto* bids = h.Find(content + "/Bids")->GetComponent<UI::VirtualRows>();
    ASSERT_TRUE(asks && bids);
    // count is the number of levels in the data, while the children are only the rows now in view;
    // the gap between 500 and fewer than 50 is what is being tested.
    EXPECT_EQ(asks->count(), 500);
    EXPECT_LT(ActiveChildren(content + "/Asks"), 50);
    // The asks stand above the bids, and 500 of them push the bids far below the visible part, so
    // no bid row is needed yet.
    EXPECT_EQ(ActiveChildren(content + "/Bids"), 0);
    EXPECT_EQ(TextOf(content + "/Asks/Ask_121/P"), "121");

    // Scrolled to the end, the last bids are there, bound to the rows the asks gave up.
    auto* scroll = h.Find<engine::ui::ScrollRect>(std::string(kPanel) + "/BookArea");
    // Position 0 is the bottom of the content. The steps after it give both lists time to rebind
    // their rows.
    scroll->SetVerticalNormalizedPosition(0);
    h.Step(2);
    EXPECT_EQ(TextOf(content + "/Bids/Bid_-379/P"), "-379");
    // A row that leaves the view can no longer be found under its old level's name.
    EXPECT_EQ(h.Find(content + "/Asks/Ask_121"), nullptr);
    EXPECT_TRUE(h.Find(content + "/MarketRow/SellMarket"));
    EXPECT_LT(ActiveChildren(content + "/Bids"), 50);
    EXPECT_EQ(ActiveChildren(content + "/Asks"), 0);
    // The last level's row sits right above the market row.
    const engine::Rect last = h.ScreenRect(content + "/Bids/Bid_-379");
    const engine::Rect market = h.ScreenRect(content + "/MarketRow");
    // With y growing upwards, last.y is the bottom edge of the row and market.y plus its height
    // the top edge of the market row. They stand 8 apart, with 1.5 allowed for rounding. A wrong
    // total height for the virtual list would show here.
    EXPECT_NEAR(last.y, market.y + market.height + 8, 1.5);
}

TEST_F(ExchangeUiTest, TheStatusLineShowsTheFirstFailureOfARefresh) {
    // The wallet, catalogue and book still answer, so the error has to survive the parts of the
    // refresh that succeed. The raw transport texts must not reach the screen.
    net.On("GET", Url("/exchange/mine?active=true"), FakeTransport::ConnectionFailure("mine down"));
    net.On("GET", Url("/exchange/1/trades"), FakeTransport::ConnectionFailure("trades down"));
    Open();
    auto* status = h.Find<engine::ui::Text>(std::string(kPanel) + "/StatusBar/StatusText");
    EXPECT_EQ(status->text(), "Нет соединения с сервером");
    EXPECT_EQ(status->color(), ExchangeUI::ErrorColor);
}

TEST_F(ExchangeUiTest, WithoutTokenTheRefreshEndsOnNoAuthorisation) {
    // Has to be cleared before Open, as opening already starts the refresh.
    HttpClient::AuthToken.clear();
    Open();
    auto* status = h.Find<engine::ui::Text>(std::string(kPanel) + "/StatusBar/StatusText");
    EXPECT_EQ(status->text(), "Нет авторизации");
    EXPECT_EQ(TextOf(std::string(kPanel) + "/OrdersArea/Viewport/Content/Empty"),
              "У вас нет активных заявок");
    // The wallet needs a token and is not even asked for, while the catalogue is public and still
    // loads.
    EXPECT_EQ(net.FindRequest("GET", Url("/wallet")), nullptr);
    EXPECT_NE(net.FindRequest("GET", Url("/items")), nullptr);
}

TEST_F(ExchangeUiTest, ALateOrFailedBookNeverShowsAnotherItemsLevels) {
    ExchangeUI* ui = Open();
    const std::string strip = std::string(kPanel) + "/ItemArea/Viewport/Content";
    const std::string book = std::string(kPanel) + "/BookArea/Viewport/Content";
    net.On(
        "GET", Url("/exchange/2/book"),
        FakeTransport::Reply(
            200, R"({"itemId":2,"itemName":"Колокольчик","asks":[{"price":900,"quantity":1}]})"));
    net.On("GET", Url("/exchange/2/trades"), FakeTransport::Reply(200, "[]"));
    net.On("GET", Url("/exchange/3/book"), FakeTransport::ConnectionFailure("no book"));
    net.On("GET", Url("/exchange/3/trades"), FakeTransport::Reply(200, "[]"));
    // Item 2's answer comes late, after item 3 was chosen: it is dropped.
    net.Hold();
    ASSERT_TRUE(h.Tap(strip + "/Item_2"));
    ASSERT_TRUE(h.Tap(strip + "/Item_3"));
    net.ReleaseAll();
    // Later requests in this test are answered without a release again.
    net.Hold(false);
    h.Step(6);
    EXPECT_EQ(ui->selectedItemId(), 3);
    EXPECT_EQ(h.Find(book + "/Asks/Ask_900"), nullptr);
    // Item 3's book failed: item 1's levels are not passed off as item 3's.
    EXPECT_EQ(h.Find(book + "/Asks/Ask_121"), nullptr);
    // The stored book is dropped as well, so nothing else can read the old item's levels from it.
    EXPECT_FALSE(ui->LastBook.has_value());
    EXPECT_EQ(TextOf(std::string(kPanel) + "/StatusBar/StatusText"), "Нет соединения с сервером");

    // A book without an id stays the book of the item asked for.
    net.On("GET", Url("/exchange/2/book"),
           FakeTransport::Reply(
               200, R"({"itemName":"Колокольчик","asks":[{"price":900,"quantity":1}]})"));
    ASSERT_TRUE(h.Tap(strip + "/Item_2"));
    h.Step(6);
    EXPECT_EQ(ui->selectedItemId(), 2);
    ASSERT_TRUE(ui->LastBook);
    // The id comes from the request here, as the answer has none.
    EXPECT_EQ(ui->LastBook->ItemId, 2);
    EXPECT_TRUE(h.Find(book + "/Asks/Ask_900"));
    EXPECT_EQ(TextOf(std::string(kPanel) + "/StatusBar/StatusText"), "");  // the failure is over
}

// Rows of levels and orders that are gone leave the lists: nothing drawn, nothing to tap.
TEST_F(ExchangeUiTest, ABoughtOutLevelAndAFilledOrderLeaveNoRows) {
    Open();
    const std::string book = std::string(kPanel) + "/BookArea/Viewport/Content";
    // Makes sure there are rows to lose; otherwise the zero expected later would prove nothing.
    ASSERT_GT(ActiveChildren(book + "/Asks"), 0);
    // Every ask was bought out; one bid is left.
    net.On("GET", Url("/exchange/1/book"),
           FakeTransport::Reply(200, R"({"itemId":1,"itemName":"Янтарь","asks":[],
               "bids":[{"price":120,"quantity":2}]})"));
    // Tapping the item that is already selected still reloads its book.
    ASSERT_TRUE(h.Tap(std::string(kPanel) + "/ItemArea/Viewport/Content/Item_1"));
    h.Step(6);
    EXPECT_EQ(ActiveChildren(book + "/Asks"), 0);
    EXPECT_EQ(h.Find(book + "/Asks/Ask_121"), nullptr);
    EXPECT_EQ(ActiveChildren(book + "/Bids"), 1);
    EXPECT_EQ(TextOf(book + "/Bids/Bid_120/Q"), "2 шт.");

    // The order was filled meanwhile: its cancel is refused, the list reloads without it.
    ASSERT_TRUE(h.Tap(std::string(kPanel) + "/Tabs/OrdersTabButton"));
    h.Step(6);
    const std::string orders = std::string(kPanel) + "/OrdersArea/Viewport/Content";
    ASSERT_TRUE(h.Find(orders + "/Orders/Order_5"));
    net.On("POST", Url("/exchange/orders/5/cancel"), FakeTransport::Reply(409));
    // Set only after the orders tab was opened: that tap reloads the list, and an empty answer by
    // then would have removed the row whose cancel button is tapped next.
    net.On("GET", Url("/exchange/mine?active=true"), FakeTransport::Reply(200, "[]"));
    ASSERT_TRUE(h.Tap(orders + "/Orders/Order_5/Cancel"));
    h.Step(6);
    // The 409 is turned into a sentence about the order, and it must still stand after the list
    // has been reloaded successfully.
    EXPECT_EQ(TextOf(std::string(kPanel) + "/StatusBar/StatusText"),
              "Не удалось: заявка уже исполнена или снята");
    EXPECT_TRUE(h.Find(orders + "/Empty")->activeSelf());
    EXPECT_EQ(ActiveChildren(orders + "/Orders"), 0);
    EXPECT_EQ(h.Find(orders + "/Orders/Order_5"), nullptr);
}

// With the backend down the screen says so in Russian and claims no balance; once it is back,
// the next refresh (a tab) clears the error and shows what the server holds.
TEST_F(ExchangeUiTest, OfflineTheBalanceIsUnknownAndTheErrorRussianUntilTheBackendReturns) {
    for (const char* path : {"/items", "/wallet", "/exchange/mine?active=true", "/exchange/1/book",
                             "/exchange/1/trades"})
        net.On("GET", Url(path), FakeTransport::ConnectionFailure("Couldn't connect to server"));
    Open();
    // A dash and not 0, which would read as a real, empty balance.
    EXPECT_EQ(TextOf(std::string(kPanel) + "/Header/TitleBlock/Money"), "Выриков: —");
    EXPECT_EQ(TextOf(std::string(kPanel) + "/StatusBar/StatusText"), "Нет соединения с сервером");
    h.RenderToPng(ShotPath("exchange_offline_1080x1920.png"));

    // The backend is back.
    net.On("GET", Url("/items"), FakeTransport::Reply(200, Catalog(9)));
    net.On("GET", Url("/wallet"), FakeTransport::Reply(200, R"({"balance":1130})"));
    net.On("GET", Url("/exchange/mine?active=true"), FakeTransport::Reply(200, "[]"));
    net.On("GET", Url("/exchange/1/book"), FakeTransport::Reply(200, DeepBook(12)));
    net.On("GET", Url("/exchange/1/trades"), FakeTransport::Reply(200, "[]"));
    // The book tab is already the selected one; tapping it again still starts a full refresh,
    // wallet and catalogue included.
    ASSERT_TRUE(h.Tap(std::string(kPanel) + "/Tabs/BookTabButton"));
    h.Step(8);
    EXPECT_EQ(TextOf(std::string(kPanel) + "/Header/TitleBlock/Money"), "Выриков: 1130");
    EXPECT_EQ(TextOf(std::string(kPanel) + "/StatusBar/StatusText"), "");
    EXPECT_EQ(TextOf(std::string(kPanel) + "/BookArea/Viewport/Content/Asks/Ask_121/P"), "121");
}

// Inherits the healthy answers and Open, and adds short access to the fields of the order panel.
class OrderPanelTest : public ExchangeUiTest {
protected:
    static constexpr const char* kOrder = "ExchangeCanvas/OrderPanel";
    // Looks the field up on each call, so it can be used before and after the panel is reopened.
    // The caller must have opened the panel first.
    engine::ui::InputField* Field(const char* name) {
        return h.Find<engine::ui::InputField>(std::string(kOrder) + "/" + name);
    }
};

TEST_F(OrderPanelTest, OpeningFromALevelAndTheModes) {
    ExchangeUI* ui = Open();
    const std::string book = std::string(kPanel) + "/BookArea/Viewport/Content";
    // Buying from an ask opens a limit buy at that level's price with a quantity of 1, ready to
    // send.
    ASSERT_TRUE(h.Tap(book + "/Asks/Ask_123/Buy"));
    h.Step();
    EXPECT_TRUE(ui->IsOrderPanelOpen());
    EXPECT_EQ(TextOf(std::string(kOrder) + "/Title"), "Лимитная покупка");
    EXPECT_EQ(TextOf(std::string(kOrder) + "/Selected"), "Предмет: Янтарь");
    EXPECT_EQ(Field("PriceInput")->text(), "123");
    EXPECT_EQ(Field("QuantityInput")->text(), "1");
    // The active mode's button takes the colour of its side and the others stay white, so colour
    // is how the chosen mode is read.
    auto colour = [&](const char* b) {
        return h.Find<engine::ui::Image>(std::string(kOrder) + "/ModeRow/" + b)->color();
    };
    EXPECT_EQ(colour("BuyLimit"), ExchangeUI::BuyColor);
    EXPECT_EQ(colour("SellMarket"), engine::Color::white());
    // The 76-high mode buttons stand between the item line's letters and the quantity label.
    const engine::Rect item = h.ReferenceRect(std::string(kOrder) + "/Selected");
    // In ReferenceRect y grows downwards. The text sits in the middle of its box, so the letters
    // end half a letter height below the centre: a box at y 100 and 40 high gives 100 + 20 + 13 =
    // 133. Comparing with the box edge would reject buttons that only overlap empty space.
    const float itemLetters = item.y + item.height / 2 + 26.0f / 2;
    for (const char* b : {"BuyLimit", "SellLimit", "BuyMarket", "SellMarket"}) {
        const engine::Rect r = h.ReferenceRect(std::string(kOrder) + "/ModeRow/" + b);
        EXPECT_NEAR(r.height, 76, 0.5f) << b;
        EXPECT_GE(r.y, itemLetters) << b;
        EXPECT_LE(r.y + r.height, h.ReferenceRect(std::string(kOrder) + "/QtyLabel").y) << b;
    }
    // Down the panel nothing covers the next: a label's letters (size 26), then its field, then
    // the two buttons.
    float above = 0;
    for (const char* name : {"QtyLabel", "QuantityInput", "PriceLabel", "PriceInput",
                             "SubmitOrderButton", "CancelOrderButton"}) {
        engine::Rect r = h.ReferenceRect(std::string(kOrder) + "/" + name);
        // A label's box may be taller than its text, so it is narrowed to the 26 high strip around
        // its centre before the comparison.
        if (std::string(name).find("Label") != std::string::npos) {
            r = {r.x, r.y + r.height / 2 - 13, r.width, 26};
        }
        EXPECT_GE(r.y, above) << name;
        above = r.y + r.height;
    }

    ASSERT_TRUE(h.Tap(std::string(kOrder) + "/ModeRow/SellMarket"));
    EXPECT_EQ(TextOf(std::string(kOrder) + "/Title"), "Продать по рынку");
    // A market order has no price, so the field is emptied; the 123 taken from the level must not
    // come back with a later limit mode.
    EXPECT_EQ(Field("PriceInput")->text(), "");
    EXPECT_EQ(colour("SellMarket"), ExchangeUI::SellColor);
    EXPECT_EQ(colour("BuyLimit"), engine::Color::white());
    // Back to a limit mode, the price must be typed again.
    ASSERT_TRUE(h.Tap(std::string(kOrder) + "/ModeRow/SellLimit"));
    ASSERT_TRUE(h.Tap(std::string(kOrder) + "/SubmitOrderButton"));
    EXPECT_EQ(TextOf(std::string(kOrder) + "/OrderStatus"), "Введите цену за штуку (минимум 1)");
    // The check happens in the panel, before anything is sent.
    EXPECT_EQ(Posts(), 0);
}

// Runs each input through the whole path from the book row to the request, so a row covers both
// parsing and sending. A row with a body expects the order to go out and the panel to close; one
// without expects a message, an open panel and no request.
TEST_F(OrderPanelTest, InputChecks) {
    Open();
    net.On("POST", Url("/exchange/orders"),
           FakeTransport::Reply(200, R"({"status":"OPEN","remaining":1,"balance":1400})"));
    struct Case {
        const char* mode;  // the mode button pressed after opening
        const char* quantity;
        const char* price;
        const char* status;  // panel status after the press; "" when the order went out
        const char* body;
    };
    // 3000000000 is above 2147483647, the largest 32-bit int, and is refused like a missing
    // quantity instead of wrapping round. The price is 64 bits wide, so 999999999999 goes through
    // whole. Spaces around a number are ignored, and a market order needs no price and sends 1.
    const Case cases[] = {
        {"BuyLimit", "", "120", "Введите количество (минимум 1)", nullptr},
        {"BuyLimit", "0", "120", "Введите количество (минимум 1)", nullptr},
        {"BuyLimit", "-3", "120", "Введите количество (минимум 1)", nullptr},
        {"BuyLimit", "3000000000", "120", "Введите количество (минимум 1)", nullptr},
        {"BuyMarket", "0", "", "Введите количество (минимум 1)", nullptr},
        {"SellLimit", "2", "", "Введите цену за штуку (минимум 1)", nullptr},
        {"SellLimit", "2", "0", "Введите цену за штуку (минимум 1)", nullptr},
        {"SellLimit", "2", "-5", "Введите цену за штуку (минимум 1)", nullptr},
        {"SellLimit", " 2 ", "999999999999", "",
         R"({"itemId":1,"side":"SELL","price":999999999999,"quantity":2,"type":"LIMIT"})"},
        {"BuyMarket", "4", "", "",
         R"({"itemId":1,"side":"BUY","price":1,"quantity":4,"type":"MARKET"})"},
    };
    const std::string book = std::string(kPanel) + "/BookArea/Viewport/Content";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " q=" + c.quantity + " p=" + c.price);
        // Forgets the previous row's order; otherwise a refused row would find that old request
        // and fail.
        net.ClearRequests();
        // A refused row leaves the panel open and a sent one closes it, so it is closed here if
        // needed and each row starts from the book. Before the first row the panel may not exist
        // yet, hence the null check.
        if (h.Find(kOrder) && h.Find(kOrder)->activeSelf()) {
            ASSERT_TRUE(h.Tap(std::string(kOrder) + "/CancelOrderButton"));
        }
        ASSERT_TRUE(h.Tap(book + "/Asks/Ask_121/Buy"));
        ASSERT_TRUE(h.Tap(std::string(kOrder) + "/ModeRow/" + c.mode));
        // Written after the mode button was pressed, because changing the mode may alter what the
        // fields hold.
        Field("QuantityInput")->SetText(c.quantity);
        // In the market modes the price field is left alone, as the order does not use it.
        if (std::string(c.mode).find("Limit") != std::string::npos)
            Field("PriceInput")->SetText(c.price);
        ASSERT_TRUE(h.Tap(std::string(kOrder) + "/SubmitOrderButton"));
        h.Step(4);
        if (c.body) {
            EXPECT_EQ(BodyOf("POST", "/exchange/orders"), c.body);
            EXPECT_FALSE(h.Find(kOrder)->activeSelf());
            EXPECT_EQ(TextOf(std::string(kPanel) + "/StatusBar/StatusText"),
                      "Ордер исполнен: размещён в стакане");
            // 1400 comes from the order's own answer; the wallet route still says 1500, so a
            // balance fetched again would show the wrong number here.
            EXPECT_EQ(TextOf(std::string(kPanel) + "/Header/TitleBlock/Money"), "Выриков: 1400");
        } else {
            EXPECT_EQ(TextOf(std::string(kOrder) + "/OrderStatus"), c.status);
            EXPECT_EQ(net.FindRequest("POST", Url("/exchange/orders")), nullptr);
            EXPECT_TRUE(h.Find(kOrder)->activeSelf());
        }
    }
}

// Cutting 1234567890123 to twelve digits would give 123456789012, about a tenth of the price and
// here also the price of the other level. An empty field forces the user to type a price instead.
TEST_F(OrderPanelTest, APriceTooLongForTheFieldIsNotCutIntoAnother) {
    net.On("GET", Url("/exchange/1/book"),
           FakeTransport::Reply(200, R"({"itemId":1,"itemName":"Янтарь","asks":[
               {"price":123456789012,"quantity":1},{"price":1234567890123,"quantity":1}]})"));
    Open();
    const std::string asks = std::string(kPanel) + "/BookArea/Viewport/Content/Asks/";
    // The field holds 12 digits: a price of exactly 12 is filled in whole...
    ASSERT_TRUE(h.Tap(asks + "Ask_123456789012/Buy"));
    EXPECT_EQ(Field("PriceInput")->text(), "123456789012");
    // Closes only the order panel, so the book underneath can be tapped again.
    h.Key(engine::KeyCode::Escape);
    ASSERT_FALSE(h.Find(kOrder)->activeSelf());
    // ...a longer one not at all.
    ASSERT_TRUE(h.Tap(asks + "Ask_1234567890123/Buy"));
    EXPECT_EQ(Field("PriceInput")->text(), "");
    ASSERT_TRUE(h.Tap(std::string(kOrder) + "/SubmitOrderButton"));
    EXPECT_EQ(TextOf(std::string(kOrder) + "/OrderStatus"), "Введите цену за штуку (минимум 1)");
    EXPECT_EQ(Posts(), 0);
}

TEST_F(OrderPanelTest, ADoubleTapPlacesOneOrder) {
    Open();
    // The refusal keeps the panel open, which is what makes a third press possible at the end.
    net.On("POST", Url("/exchange/orders"), FakeTransport::Reply(409, "Недостаточно выриков"));
    ASSERT_TRUE(h.Tap(std::string(kPanel) + "/BookArea/Viewport/Content/Asks/Ask_121/Buy"));
    // Keeps the first order unanswered, so the second press falls into the time when it is still
    // under way.
    net.Hold();
    ASSERT_TRUE(h.Tap(std::string(kOrder) + "/SubmitOrderButton"));
    ASSERT_TRUE(h.Tap(std::string(kOrder) + "/SubmitOrderButton"));
    EXPECT_EQ(Posts(), 1);
    EXPECT_EQ(TextOf(std::string(kOrder) + "/OrderStatus"), "Выставляю…");
    net.ReleaseAll();
    net.Hold(false);
    h.Step(3);
    // rfind with position 0 tests for a prefix; the reason after it is left open.
    EXPECT_EQ(TextOf(std::string(kOrder) + "/OrderStatus").rfind("Не удалось: ", 0), 0u);
    // Once the answer is in, the next press goes out again.
    ASSERT_TRUE(h.Tap(std::string(kOrder) + "/SubmitOrderButton"));
    h.Step(3);
    // The total includes the first order: a panel that stayed locked after the failure would leave
    // it at 1.
    EXPECT_EQ(Posts(), 2);
}

TEST_F(OrderPanelTest, OneBackPressClosesOneLayer) {
    ExchangeUI* ui = Open();
    ASSERT_TRUE(h.Tap(std::string(kPanel) + "/BookArea/Viewport/Content/Asks/Ask_121/Buy"));
    // Deleting a digit in a field closes nothing.
    ASSERT_TRUE(h.Type(std::string(kOrder) + "/QuantityInput", "5"));
    h.Key(engine::KeyCode::Backspace);
    h.Step();
    EXPECT_TRUE(ui->IsOrderPanelOpen());
    // Each press gets its own step. The first has to be used up by the order panel, leaving the
    // exchange open for the second.
    h.Key(engine::KeyCode::Escape);
    h.Step();
    EXPECT_FALSE(ui->IsOrderPanelOpen());
    EXPECT_TRUE(ui->IsOpen());
    h.Key(engine::KeyCode::Escape);
    h.Step();
    EXPECT_FALSE(ui->IsOpen());
}

// Saves pictures of each tab and checks the layout with helpers that return an empty string when
// no text sticks out. The screen stays open while its size changes, so this also covers a new
// layout of rows that already exist.
TEST_F(ExchangeUiTest, Renders) {
    Open();
    ASSERT_TRUE(h.RenderToPng(ShotPath("exchange_book_1080.png")));
    EXPECT_EQ(LabelsPastTheirButtons(h.Find("ExchangeCanvas")), "");
    EXPECT_EQ(TextsPastTheirCells(h.Find("ExchangeCanvas")), "");
    // Half of the usual width and height, where labels have the least room in pixels.
    h.SetScreenSize(540, 960);
    h.Step(2);
    ASSERT_TRUE(h.RenderToPng(ShotPath("exchange_book_540.png")));
    ASSERT_TRUE(h.Tap("ExchangeCanvas/ExchangePanel/Tabs/OrdersTabButton"));
    h.Step(6);
    ASSERT_TRUE(h.RenderToPng(ShotPath("exchange_orders_540.png")));
    EXPECT_EQ(LabelsPastTheirButtons(h.Find("ExchangeCanvas")), "");
    EXPECT_EQ(TextsPastTheirCells(h.Find("ExchangeCanvas")), "");
    ASSERT_TRUE(h.Tap("ExchangeCanvas/ExchangePanel/Tabs/TradesTabButton"));
    h.Step(6);
    ASSERT_TRUE(h.RenderToPng(ShotPath("exchange_trades_540.png")));
    EXPECT_EQ(LabelsPastTheirButtons(h.Find("ExchangeCanvas")), "");
    EXPECT_EQ(TextsPastTheirCells(h.Find("ExchangeCanvas")), "");
    ASSERT_TRUE(h.Tap("ExchangeCanvas/ExchangePanel/Tabs/BookTabButton"));
    h.Step(6);
    // The book tab was chosen again just before, because the ask rows can only be tapped while
    // their area is shown.
    ASSERT_TRUE(h.Tap("ExchangeCanvas/ExchangePanel/BookArea/Viewport/Content/Asks/Ask_123/Buy"));
    h.Step(2);
    ASSERT_TRUE(h.RenderToPng(ShotPath("exchange_order_540.png")));
    EXPECT_EQ(LabelsPastTheirButtons(h.Find("ExchangeCanvas")), "");
    // Back to full size with the order panel still open, so the panel itself has to adapt.
    h.SetScreenSize(1080, 1920);
    h.Step(2);
    ASSERT_TRUE(h.RenderToPng(ShotPath("exchange_order_1080.png")));
}

// At every phone size the order panel's buttons stay on the screen, every mode's label fits its
// button, and the fields stand centred under the centred buttons.
TEST_F(OrderPanelTest, AtEveryPhoneSize) {
    Open();
    ASSERT_TRUE(h.Tap("ExchangeCanvas/ExchangePanel/BookArea/Viewport/Content/Asks/Ask_123/Buy"));
    // The callback runs once for each size while the same panel stays open; at names the size in a
    // failure message.
    AtEveryPhoneSize(h, "exchange_order_", [&](int w, int hgt, const std::string& at) {
        EXPECT_EQ(ButtonsOffScreen(h.Find(kOrder), w, hgt), "") << at;
        EXPECT_EQ(LabelsPastTheirButtons(h.Find(kOrder)), "") << at;
        // The submit button gives the centre line. Fields and labels may differ from it in width,
        // so the middles are compared and not the edges, with one pixel allowed for rounding.
        const engine::Rect submit = h.ScreenRect(std::string(kOrder) + "/SubmitOrderButton");
        for (const char* name : {"QuantityInput", "PriceInput", "QtyLabel", "PriceLabel"}) {
            const engine::Rect r = h.ScreenRect(std::string(kOrder) + "/" + name);
            EXPECT_NEAR(r.x + r.width / 2, submit.x + submit.width / 2, 1.0f) << at << " " << name;
        }
    });
}

}  // namespace
}  // namespace Vyr::Core::testing
