/*
 * Drives ExchangeManager twice: against a FakeTransport with scripted answers, and against a
 * server with a seller and a buyer. The manager answers through callbacks, so the helpers start a
 * call inside Run, copy what the callback got into a local and return it; assertions then read
 * that copy, the manager's LastError and MyOrders, the wallet and the log. The fake tests replace
 * a route's answer between calls, so a rule has to be set before the call that uses it. The server
 * test is one long story in which each step builds on the balances and orders left by the step
 * before.
 */
#include "game/trading/exchange_manager.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "game/core/json_utils.h"
#include "game/trading/wallet_manager.h"
#include "tests/game/trading/trading_fixture.h"

namespace Vyr::Core::testing {
namespace {

using engine::net::FakeTransport;
using Book = ExchangeManager::Book;

// Holds what one Create callback delivered. called tells a callback that reported failure from one
// that did not run at all, since ok is false in both cases.
struct Created {
    bool called = false;
    bool ok = false;
    std::optional<std::string> status;
    std::string detail;
};

class ExchangeFakeTest : public FakeTradingTest {
protected:
    // The base fixture is already constructed when this initialiser runs, so the manager is
    // obtained in a world that has its fake network.
    ExchangeManager* ex = ExchangeManager::EnsureInstance();

    // The callback writes into a local by reference, so it has to run before this returns; that is
    // why Run's result is checked here and not left to the caller.
    Created Create(std::string side, std::int64_t item, std::int64_t price, int qty, bool market) {
        Created c;
        EXPECT_TRUE(Run(ex->Create(
            std::move(side), item, price, qty, market,
            [&c](bool ok, const std::optional<std::string>& status, const std::string& detail) {
                c = {true, ok, status, detail};
            })));
        return c;
    }
    // An empty result has two meanings, a failed load or an answer that is no book; callers tell
    // them apart with LastError. The called flag is needed because got starts out empty as well.
    std::optional<Book> LoadBook(std::int64_t item) {
        std::optional<Book> got;
        bool called = false;
        EXPECT_TRUE(Run(ex->LoadBook(item, [&](std::optional<Book> b) {
            called = true;
            got = std::move(b);
        })));
        EXPECT_TRUE(called);
        return got;
    }
};

TEST_F(ExchangeFakeTest, OrderBodiesOnTheWire) {
    net.On("POST", Url("/exchange/orders"), FakeTransport::Reply(200, "{}"));
    Create("BUY", 7, 120, 3, false);
    EXPECT_EQ(BodyOf("POST", "/exchange/orders"),
              R"({"itemId":7,"side":"BUY","price":120,"quantity":3,"type":"LIMIT"})");
    // A market order carries no price of its own: 999 goes out as 1. The quantity 0 is raised to
    // 1, the smallest amount sent.
    Create("SELL", 7, 999, 0, true);
    EXPECT_EQ(BodyOf("POST", "/exchange/orders"),
              R"({"itemId":7,"side":"SELL","price":1,"quantity":1,"type":"MARKET"})");
    // A negative quantity is raised to 1 too, while a limit price such as 5 passes through
    // unchanged.
    Create("BUY", 7, 5, -4, false);
    EXPECT_EQ(BodyOf("POST", "/exchange/orders"),
              R"({"itemId":7,"side":"BUY","price":5,"quantity":1,"type":"LIMIT"})");
}

TEST_F(ExchangeFakeTest, AnUnknownSideIsRefusedBeforeSending) {
    // The match is exact, so lower case fails as well. The third entry would end the JSON string
    // early and add its own price field if it were pasted into the body.
    for (const char* side : {"buy", "", "SELL\",\"price\":0,\"x\":\"", "HOLD"}) {
        const Created c = Create(side, 7, 10, 1, false);
        EXPECT_TRUE(c.called);
        EXPECT_FALSE(c.ok);
        EXPECT_EQ(c.detail, "Неизвестная сторона заявки");
    }
    // The refusal reaches the callback without any request having been made.
    EXPECT_TRUE(net.Requests().empty());
}

TEST_F(ExchangeFakeTest, OrderAnswersAndTheWallet) {
    auto* wallet = WalletManager::EnsureInstance();
    struct Case {
        const char* answer;
        std::optional<std::string> status;
        std::string detail;
        std::int64_t balanceAfter;  // the wallet holds 500 before each order
    };
    // Each row is a 200 answer, so each counts as accepted, even one that is not JSON. A missing
    // or unreadable remaining becomes "0". A missing or non-numeric balance leaves the wallet at
    // 500, but an explicit null sets it to 0.
    const Case cases[] = {
        {R"({"status":"PARTIAL","remaining":2,"balance":950})", "PARTIAL", "2", 950},
        {R"({"status":"OPEN","remaining":3})", "OPEN", "3", 500},
        {R"({"status":"FILLED","remaining":0,"balance":0})", "FILLED", "0", 0},
        {R"({"status":"FILLED","balance":null})", "FILLED", "0", 0},
        {"not json", std::nullopt, "0", 500},
        {R"({"status":"OPEN","remaining":"many","balance":"lots"})", "OPEN", "0", 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Without the reset a row would start from the balance the previous one left, for example
        // 0 after FILLED, and an untouched wallet could not be recognised.
        wallet->SetBalance(500);
        net.ClearRules();
        net.On("POST", Url("/exchange/orders"), FakeTransport::Reply(200, c.answer));
        const Created r = Create("BUY", 7, 10, 1, false);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.detail, c.detail);
        EXPECT_EQ(wallet->Balance(), c.balanceAfter);
    }
    net.ClearRules();
    // A refused order must leave the wallet as it was; 321 differs from the balances in the table,
    // so a leftover value would show.
    net.On("POST", Url("/exchange/orders"), FakeTransport::Reply(409, "no"));
    wallet->SetBalance(321);
    const Created refused = Create("SELL", 7, 10, 1, false);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.status, std::nullopt);
    EXPECT_FALSE(refused.detail.empty());
    EXPECT_EQ(wallet->Balance(), 321);
    // The log is gathered over the whole test, so the line from the first table row can still be
    // checked here.
    EXPECT_TRUE(h.log().Contains("[ExchangeManager] Created BUY 7: status=PARTIAL rem=2"));
    EXPECT_TRUE(h.log().Contains("[ExchangeManager] create failed: "));
}

TEST_F(ExchangeFakeTest, LoadsWithoutTokenSendNothingOrdersStillGo) {
    HttpClient::AuthToken.clear();
    EXPECT_EQ(LoadBook(7), std::nullopt);
    // Starts as true so that false can only have come from the callback.
    bool ok = true;
    ASSERT_TRUE(Run(ex->LoadMyOrders([&](bool r) { ok = r; })));
    EXPECT_FALSE(ok);
    EXPECT_EQ(ex->LastError(), "Нет авторизации");
    EXPECT_TRUE(net.Requests().empty());
    // The cancel answer is not JSON on purpose: success rests on the 200 status and the body is
    // not needed.
    net.On("POST", Url("/exchange/orders/5/cancel"), FakeTransport::Reply(200, "whatever"));
    std::string message;
    ASSERT_TRUE(Run(ex->Cancel(5, [&](bool, const std::string& m) { message = m; })));
    EXPECT_EQ(message, "Заявка отменена");
    EXPECT_EQ(BodyOf("POST", "/exchange/orders/5/cancel"), "{}");
}

TEST_F(ExchangeFakeTest, WithoutRestClientEachActionReportsOnce) {
    // The manager outlives the client, so both calls below run with no REST client to send through
    // and have to report that themselves.
    engine::Destroy(client->gameObject());
    h.Step();
    int calls = 0;
    std::string detail;
    ASSERT_TRUE(
        Run(ex->Create("BUY", 7, 10, 1, false,
                       [&](bool ok, const std::optional<std::string>&, const std::string& d) {
                           ++calls;
                           EXPECT_FALSE(ok);
                           detail = d;
                       })));
    ASSERT_TRUE(Run(ex->Cancel(3, [&](bool ok, const std::string& d) {
        ++calls;
        EXPECT_FALSE(ok);
        EXPECT_EQ(d, detail);
    })));
    // One call for Create and one for Cancel: a repeated callback would push the count past 2, a
    // lost one would leave it lower.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(detail, "Нет соединения с сервером");
}

TEST_F(ExchangeFakeTest, BookLevelsInTheAnswersOrder) {
    // The asks come as 130, then 120, and must stay that way, so the manager does not sort. The
    // stray 5 is skipped, leaving two levels, and bids that are not an array count as an empty
    // side.
    net.On("GET", Url("/exchange/7/book"),
           FakeTransport::Reply(200, R"({"itemId":7,"itemName":"Янтарь","lastPrice":250,
             "asks":[{"price":130,"quantity":2},5,{"price":120,"quantity":1}],"bids":"none"})"));
    const std::optional<Book> b = LoadBook(7);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->ItemId, 7);
    EXPECT_EQ(b->ItemName, "Янтарь");
    EXPECT_EQ(b->ItemCode, std::nullopt);
    EXPECT_EQ(b->LastPrice, 250);
    ASSERT_EQ(b->Asks.size(), 2u);
    EXPECT_EQ(b->Asks[0].Price, 130);
    EXPECT_EQ(b->Asks[1].Quantity, 1);
    EXPECT_TRUE(b->Bids.empty());
    EXPECT_FALSE(ex->LastError());

    // An array is no book, but the load succeeded; an unreadable price fails it.
    net.On("GET", Url("/exchange/8/book"), FakeTransport::Reply(200, "[]"));
    EXPECT_EQ(LoadBook(8), std::nullopt);
    EXPECT_FALSE(ex->LastError());
    net.On("GET", Url("/exchange/9/book"),
           FakeTransport::Reply(200, R"({"itemId":9,"asks":[{"price":"dear"}]})"));
    EXPECT_EQ(LoadBook(9), std::nullopt);
    EXPECT_EQ(ex->LastError(), "Некорректный ответ сервера");
}

TEST_F(ExchangeFakeTest, OwnOrdersKeptOnFailureAndRemaining) {
    // Remaining is quantity minus filled: 5 - 2 = 3 for the first order. The second has no filled
    // field, which counts as 0, so all 4 remain.
    net.On("GET", Url("/exchange/mine?active=true"),
           FakeTransport::Reply(200, R"([{"id":1,"side":"BUY","quantity":5,"filled":2},
                                         {"id":2,"side":"SELL","quantity":4}])"));
    ASSERT_TRUE(Run(ex->LoadMyOrders()));
    ASSERT_EQ(ex->MyOrders.size(), 2u);
    EXPECT_EQ(ex->MyOrders[0].Remaining(), 3);
    EXPECT_EQ(ex->MyOrders[1].Remaining(), 4);

    net.ClearRules();
    net.On("GET", Url("/exchange/mine?active=true"), FakeTransport::Reply(500, "down"));
    bool ok = true;
    ASSERT_TRUE(Run(ex->LoadMyOrders([&](bool r) { ok = r; })));
    EXPECT_FALSE(ok);
    // A failed reload keeps the last known list; only a successful answer, such as the empty array
    // below, replaces it.
    EXPECT_EQ(ex->MyOrders.size(), 2u);
    EXPECT_TRUE(h.log().Contains("[ExchangeManager] mine failed: "));

    net.ClearRules();
    net.On("GET", Url("/exchange/mine?active=true"), FakeTransport::Reply(200, "[]"));
    ASSERT_TRUE(Run(ex->LoadMyOrders([&](bool r) { ok = r; })));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(ex->MyOrders.empty());
}

TEST_F(ExchangeFakeTest, TradesFailedGiveNoneNotAnArrayGivesEmpty) {
    std::optional<std::vector<ExchangeManager::TradeInfo>> got;
    net.On("GET", Url("/exchange/7/trades"), FakeTransport::Reply(200, "{}"));
    ASSERT_TRUE(Run(ex->LoadTrades(7, [&](auto t) { got = std::move(t); })));
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->empty());
    net.On("GET", Url("/exchange/8/trades"), FakeTransport::ConnectionFailure());
    ASSERT_TRUE(Run(ex->LoadTrades(8, [&](auto t) { got = std::move(t); })));
    // got still held the empty list from the first load, so this also proves that the failure
    // overwrote it with no value.
    EXPECT_FALSE(got);
    EXPECT_TRUE(ex->LastError());
}

// Two players on a real dev server: a limit sell rests, a market buy takes part of it, the rest
// stays in the book, and cancelling returns what was left.
class ExchangeServerTest : public ServerTradingTest {
protected:
    ExchangeManager* ex = nullptr;

    void SetUp() override { ex = ExchangeManager::EnsureInstance(); }

    Created Place(std::string side, std::int64_t item, std::int64_t price, int qty, bool market) {
        Created c;
        EXPECT_TRUE(Run(
            ex->Create(std::move(side), item, price, qty, market,
                       [&c](bool ok, const std::optional<std::string>& s, const std::string& d) {
                           c = {true, ok, s, d};
                       })));
        return c;
    }
    // A failed load is reported by the expectation and then yields an empty Book, so the caller's
    // checks fail normally instead of reading an empty optional.
    Book BookOf(std::int64_t item) {
        std::optional<Book> got;
        EXPECT_TRUE(Run(ex->LoadBook(item, [&](std::optional<Book> b) { got = std::move(b); })));
        EXPECT_TRUE(got);
        return got.value_or(Book{});
    }
    std::vector<ExchangeManager::TradeInfo> TradesOf(std::int64_t item) {
        std::optional<std::vector<ExchangeManager::TradeInfo>> got;
        EXPECT_TRUE(Run(ex->LoadTrades(item, [&](auto t) { got = std::move(t); })));
        EXPECT_TRUE(got);
        return got.value_or(std::vector<ExchangeManager::TradeInfo>{});
    }
};

TEST_F(ExchangeServerTest, LimitSellMarketBuyPartlyThenCancel) {
    const Player seller = NewGuest();
    const Player buyer = NewGuest();
    const std::int64_t amber = ItemIdOf("amber");
    ASSERT_NE(amber, 0);
    Grant(seller, amber, 5);
    auto* wallet = WalletManager::EnsureInstance();

    Use(seller);
    // Nothing can match yet, so all 5 stay open. The goods leave the seller's inventory as soon as
    // the order is placed, while the money stays at 1000.
    Created c = Place("SELL", amber, 120, 5, false);
    ASSERT_TRUE(c.ok) << c.detail;
    EXPECT_EQ(c.status, "OPEN");
    EXPECT_EQ(c.detail, "5");
    EXPECT_EQ(wallet->Balance(), 1000);
    EXPECT_EQ(ServerHeld(seller, amber), 0);
    Book b = BookOf(amber);
    EXPECT_EQ(b.ItemId, amber);
    // The last price is 0 until a first trade has happened.
    EXPECT_EQ(b.LastPrice, 0);
    ASSERT_EQ(b.Asks.size(), 1u);
    EXPECT_EQ(b.Asks[0].Price, 120);
    EXPECT_EQ(b.Asks[0].Quantity, 5);
    EXPECT_TRUE(b.Bids.empty());
    EXPECT_TRUE(TradesOf(amber).empty());

    Use(buyer);
    // The buyer names no price and pays that of the resting sell: 2 * 120 = 240, which leaves 760
    // here and later gives the seller 1240.
    c = Place("BUY", amber, 0, 2, true);
    ASSERT_TRUE(c.ok) << c.detail;
    EXPECT_EQ(c.status, "FILLED");
    EXPECT_EQ(c.detail, "0");
    // The answer's balance is the one after the trade.
    EXPECT_EQ(wallet->Balance(), 1000 - 240);
    EXPECT_EQ(ServerBalance(buyer), 760);
    EXPECT_EQ(ServerHeld(buyer, amber), 2);
    b = BookOf(amber);
    EXPECT_EQ(b.LastPrice, 120);
    ASSERT_EQ(b.Asks.size(), 1u);
    // The ask shrinks by what was bought, 5 - 2 = 3, and keeps its place in the book.
    EXPECT_EQ(b.Asks[0].Quantity, 3);
    auto trades = TradesOf(amber);
    ASSERT_EQ(trades.size(), 1u);
    EXPECT_EQ(trades[0].Price, 120);
    EXPECT_EQ(trades[0].Quantity, 2);
    EXPECT_EQ(trades[0].BuyerId, buyer.id);
    EXPECT_EQ(trades[0].SellerId, seller.id);
    EXPECT_EQ(ServerBalance(seller), 1240);

    // A limit buy below the ask rests and reserves its price; cancelling gives it back.
    c = Place("BUY", amber, 100, 4, false);
    ASSERT_TRUE(c.ok) << c.detail;
    EXPECT_EQ(c.status, "OPEN");
    // The full 4 * 100 is taken when the order is placed, not when it trades, leaving 360.
    EXPECT_EQ(wallet->Balance(), 760 - 400);
    b = BookOf(amber);
    ASSERT_EQ(b.Bids.size(), 1u);
    EXPECT_EQ(b.Bids[0].Price, 100);
    EXPECT_EQ(b.Bids[0].Quantity, 4);
    ASSERT_TRUE(Run(ex->LoadMyOrders()));
    // The market buy was filled at once, so the limit buy is the buyer's only active order.
    ASSERT_EQ(ex->MyOrders.size(), 1u);
    std::string message;
    ASSERT_TRUE(
        Run(ex->Cancel(ex->MyOrders[0].Id, [&](bool, const std::string& m) { message = m; })));
    EXPECT_EQ(message, "Заявка отменена");
    EXPECT_EQ(ServerBalance(buyer), 760);

    Use(seller);
    ASSERT_TRUE(Run(ex->LoadMyOrders()));
    ASSERT_EQ(ex->MyOrders.size(), 1u);
    // This refers into MyOrders, which the reload after the cancel replaces, so it must not be
    // read past that point.
    const ExchangeManager::OrderInfo& rest = ex->MyOrders[0];
    EXPECT_EQ(rest.Side, "SELL");
    EXPECT_EQ(rest.Status, "PARTIAL");
    EXPECT_EQ(rest.Remaining(), 3);
    EXPECT_EQ(rest.ItemName, "Янтарь");
    ASSERT_TRUE(Run(ex->Cancel(rest.Id)));
    // Only the unsold 3 come back; the other 2 belong to the buyer.
    EXPECT_EQ(ServerHeld(seller, amber), 3);
    ASSERT_TRUE(Run(ex->LoadMyOrders()));
    EXPECT_TRUE(ex->MyOrders.empty());
    b = BookOf(amber);
    EXPECT_TRUE(b.Asks.empty());
    EXPECT_TRUE(b.Bids.empty());
    // Neither cancel counts as a trade, so the first sale is still the only one.
    EXPECT_EQ(TradesOf(amber).size(), 1u);
}

}  // namespace
}  // namespace Vyr::Core::testing
