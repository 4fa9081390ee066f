// The trading screens against a real dev server, two players taking turns on one device.
#include <gtest/gtest.h>

#include <string>

#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "game/items/inventory_manager.h"
#include "game/items/item_manager.h"
#include "game/trading/exchange_ui.h"
#include "game/trading/market_ui.h"
#include "game/trading/wallet_manager.h"
#include "tests/game/trading/trading_fixture.h"

namespace Vyr::Core::testing {
namespace {

// Adds path-based helpers for driving the screens to the server fixture. The base constructor has
// built the harness by the time SetUp runs, so the size is set before a test opens its screen.
class TradingScreensServerTest : public ServerTradingTest {
protected:
    void SetUp() override { h->SetScreenSize(1080, 1920); }

    std::string TextOf(const std::string& path) { return TextAt(*h, path); }
    // Taps and waits until the status line leaves its working text.
    bool TapAndSettle(const std::string& path, const std::string& status) {
        // False means that the tap failed, that the status kept its ellipsis until the pump gave
        // up, or that requests did not settle. The last wait matters because the status can change
        // while chained loads are still under way.
        if (!h->Tap(path)) return false;
        return h->Pump([&] {
            const std::string s = TextOf(status);
            return s != "Загрузка…" && s.find("…") == std::string::npos;
        }) && Settle();
    }
    void SetField(const std::string& path, const std::string& text) {
        auto* f = h->Find<engine::ui::InputField>(path);
        // A fatal assertion in a helper leaves the helper and not the calling test; here it guards
        // the dereference below.
        ASSERT_NE(f, nullptr) << path;
        f->SetText(text);
    }
};

// Follows five pieces through the exchange: all five are offered at 120, two are bought, and three
// return on cancellation. Both players start with 1000, so the buyer ends at 1000 - 2 * 120 = 760
// and the seller at 1000 + 240 = 1240.
TEST_F(TradingScreensServerTest, ExchangeLimitSellMarketBuyAndCancel) {
    const Player seller = NewGuest();
    const Player buyer = NewGuest();
    const std::int64_t amber = ItemIdOf("amber");
    Grant(seller, amber, 5);
    const std::string panel = "ExchangeCanvas/ExchangePanel";
    const std::string status = panel + "/StatusBar/StatusText";
    const std::string book = panel + "/BookArea/Viewport/Content";
    const std::string order = "ExchangeCanvas/OrderPanel";
    const std::string amberButton =
        panel + "/ItemArea/Viewport/Content/Item_" + std::to_string(amber);

    // The token is switched before the screen opens, so its first requests go out as the seller.
    Use(seller);
    UI::ExchangeUI* ui = UI::ExchangeUI::EnsureInstance();
    ui->Show();
    ASSERT_TRUE(h->Pump([&] { return TextOf(status) != "Загрузка…"; }));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(TextOf(status), "");
    EXPECT_EQ(TextOf(panel + "/Header/TitleBlock/Money"), "Выриков: 1000");
    ASSERT_TRUE(h->Tap(amberButton));
    ASSERT_TRUE(h->Pump([&] { return TextOf(book + "/BookHeader/Title") == "Янтарь"; }));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ui->selectedItemId(), amber);
    EXPECT_EQ(TextOf(book + "/BookHeader/Last"), "Сделок ещё нет");
    EXPECT_TRUE(h->Find(book + "/Empty")->activeSelf());

    // A limit sell of five at 120 rests in the book.
    ASSERT_TRUE(h->Tap(book + "/MarketRow/SellMarket"));
    // The panel was opened from the market row, so it has to be turned to a limit order before a
    // price is entered.
    ASSERT_TRUE(h->Tap(order + "/ModeRow/SellLimit"));
    SetField(order + "/QuantityInput", "5");
    SetField(order + "/PriceInput", "120");
    // The order's answer, then the own orders, then the book: the level is the last to show.
    ASSERT_TRUE(h->Tap(order + "/SubmitOrderButton"));
    ASSERT_TRUE(h->Pump([&] { return TextOf(book + "/Asks/Ask_120/Q") == "5 шт."; }));
    EXPECT_EQ(TextOf(status), "Ордер исполнен: размещён в стакане");
    EXPECT_FALSE(h->Find(order)->activeSelf());
    EXPECT_EQ(TextOf(book + "/Asks/Ask_120/Q"), "5 шт.");
    EXPECT_FALSE(h->Find(book + "/Empty")->activeSelf());
    // The pieces leave the inventory when the order is placed, before anyone has bought them.
    EXPECT_EQ(ServerHeld(seller, amber), 0);

    // The buyer takes two at the market.
    Use(buyer);
    // Use changes the token and leaves the open screen as it is; going back to the book tab lets
    // the screen settle under the buyer before the order.
    ASSERT_TRUE(TapAndSettle(panel + "/Tabs/BookTabButton", status));
    ASSERT_TRUE(h->Tap(book + "/MarketRow/BuyMarket"));
    EXPECT_EQ(TextOf(order + "/Title"), "Купить по рынку");
    SetField(order + "/QuantityInput", "2");
    ASSERT_TRUE(h->Tap(order + "/SubmitOrderButton"));
    // The wait is on the level falling from 5 to 3, because the status text may be ready before
    // the book has been loaded again.
    ASSERT_TRUE(h->Pump([&] { return TextOf(book + "/Asks/Ask_120/Q") == "3 шт."; }));
    EXPECT_EQ(TextOf(status), "Ордер исполнен: исполнен полностью");
    EXPECT_EQ(TextOf(panel + "/Header/TitleBlock/Money"), "Выриков: 760");
    EXPECT_EQ(TextOf(book + "/BookHeader/Last"), "Последняя: 120");
    EXPECT_EQ(TextOf(book + "/Asks/Ask_120/Q"), "3 шт.");
    EXPECT_EQ(ServerHeld(buyer, amber), 2);
    ASSERT_TRUE(TapAndSettle(panel + "/Tabs/TradesTabButton", status));
    // Fatal on purpose: the row's path below is built from the first trade, which must exist.
    ASSERT_EQ(ui->LastTrades.size(), 1u);
    const std::string trade =
        panel + "/TradesArea/Viewport/Content/Trades/Trade_" + std::to_string(ui->LastTrades[0].Id);
    EXPECT_EQ(TextOf(trade + "/Price"), "120");
    EXPECT_EQ(TextOf(trade + "/Qty"), "2 шт.");

    // The seller withdraws what is left; the three pieces come back.
    Use(seller);
    ASSERT_TRUE(TapAndSettle(panel + "/Tabs/OrdersTabButton", status));
    auto* ex = ExchangeManager::Instance.get();
    ASSERT_EQ(ex->MyOrders.size(), 1u);
    const std::string row =
        panel + "/OrdersArea/Viewport/Content/Orders/Order_" + std::to_string(ex->MyOrders[0].Id);
    EXPECT_EQ(TextOf(row + "/Side"), "Продажа");
    // The last part is what remains over what was ordered: two of the five are sold, so 3/5.
    EXPECT_EQ(TextOf(row + "/Info"), "Янтарь @ 120 · 3/5");
    ASSERT_TRUE(TapAndSettle(row + "/Cancel", status));
    EXPECT_EQ(TextOf(status), "Заявка отменена");
    EXPECT_TRUE(h->Find(panel + "/OrdersArea/Viewport/Content/Empty")->activeSelf());
    EXPECT_EQ(ServerHeld(seller, amber), 3);
    // Cancelling returns pieces and moves no money, so the balance shows just the sale of two at
    // 120.
    EXPECT_EQ(ServerBalance(seller), 1240);
}

// A lot is sold whole and its price is for the whole lot. The seller lists four pieces as two lots
// of two, sells the one at 300 and withdraws the one at 50, ending with two pieces and 1300.
TEST_F(TradingScreensServerTest, MarketOfferBuyAndWithdraw) {
    const Player seller = NewGuest();
    const Player buyer = NewGuest();
    const std::int64_t amber = ItemIdOf("amber");
    Grant(seller, amber, 4);
    const std::string panel = "MarketCanvas/MarketPanel";
    const std::string status = panel + "/StatusBar/StatusText";
    const std::string list = panel + "/ScrollArea/Viewport/Content";
    const std::string offer = "MarketCanvas/OfferPanel";
    const std::string offerStatus = offer + "/OfferStatus";
    const std::string card =
        offer + "/ItemsArea/Viewport/Content/Inv_Item_" + std::to_string(amber);

    Use(seller);
    ASSERT_TRUE(Run(ItemManager::EnsureInstance()->FetchCatalogue()));
    UI::MarketUI* ui = UI::MarketUI::EnsureInstance();
    ui->Show();
    ASSERT_TRUE(h->Pump([&] { return TextOf(status) != "Загрузка…"; }));
    EXPECT_EQ(TextOf(list + "/EmptyText"), "На рынке пока нет лотов.");

    // Two listings: one to sell, one to withdraw.
    std::size_t listed = 0;
    // The order of the prices matters: the lot at 50 is listed last and so comes first in the list
    // read below.
    for (const char* price : {"300", "50"}) {
        ASSERT_TRUE(h->Tap(panel + "/Tabs/SellButton"));
        // A missing status text would read as a marker and not as empty, so this waits for both
        // the card and a status line that exists and has nothing to say.
        ASSERT_TRUE(
            h->Pump([&] { return h->Find(card) != nullptr && TextOf(offerStatus).empty(); }));
        ASSERT_TRUE(h->Tap(card + "/SelectButton"));
        SetField(offer + "/QuantityInput", "2");
        SetField(offer + "/PriceInput", price);
        ASSERT_TRUE(h->Tap(offer + "/SubmitOfferButton"));
        // In the second round the status may still hold the same success text from the first, so
        // the growing count is what proves that the new lot has arrived.
        ++listed;
        ASSERT_TRUE(h->Pump([&] {
            return TextOf(status) == "Товар выставлен на рынок" &&
                   MarketManager::Instance->ActiveListings.size() == listed;
        }));
        ASSERT_TRUE(Settle());
    }
    // Listing takes the pieces out at once: 4 - 2 * 2 = 0, on the server and in the client's own
    // inventory alike.
    EXPECT_EQ(ServerHeld(seller, amber), 0);
    EXPECT_EQ(InventoryManager::Instance->GetItemCount(amber), 0);
    const auto& active = MarketManager::Instance->ActiveListings;
    ASSERT_EQ(active.size(), 2u);
    // The ids are copied here because active refers to the manager's own list, which later loads
    // may change.
    const std::int64_t cheap = active[0].Id;  // the newest first
    const std::int64_t dear = active[1].Id;
    EXPECT_EQ(TextOf(list + "/Lot_" + std::to_string(dear) + "/Top/Info/Price"),
              "x2 · 300 выриков");

    Use(buyer);
    ASSERT_TRUE(TapAndSettle(panel + "/Tabs/BuyTabButton", status));
    ASSERT_TRUE(
        TapAndSettle(list + "/Lot_" + std::to_string(dear) + "/Top/Action/BuyButton", status));
    EXPECT_EQ(TextOf(status), "Покупка совершена");
    // The buyer pays 300 once for the two pieces, not 300 for each: 1000 - 300 = 700.
    EXPECT_EQ(TextOf(panel + "/Header/TitleBlock/Money"), "Выриков: 700");
    EXPECT_EQ(WalletManager::Instance->Balance(), 700);
    EXPECT_EQ(InventoryManager::Instance->GetItemCount(amber), 2);
    EXPECT_EQ(ServerHeld(buyer, amber), 2);
    EXPECT_EQ(ServerBalance(seller), 1300);

    Use(seller);
    ASSERT_TRUE(TapAndSettle(panel + "/Tabs/MineTabButton", status));
    // A sold lot stays among the seller's own with its state, and so does the cancelled one below.
    EXPECT_EQ(TextOf(list + "/Lot_" + std::to_string(dear) + "/Top/Info/Seller"),
              "Ваш лот · Продан");
    const std::string withdraw =
        list + "/Lot_" + std::to_string(cheap) + "/Top/Action/CancelButton";
    ASSERT_TRUE(TapAndSettle(withdraw, status));
    EXPECT_EQ(TextOf(status), "Лот отменён");
    // Two of the four pieces were sold; the withdrawn lot brings back the other two.
    EXPECT_EQ(ServerHeld(seller, amber), 2);
    EXPECT_EQ(TextOf(list + "/Lot_" + std::to_string(cheap) + "/Top/Info/Seller"),
              "Ваш лот · Отменён");
}

}  // namespace
}  // namespace Vyr::Core::testing
