/*
 * Drives the market manager through offers, purchases, cancels and list loads, first against
 * canned HTTP replies and then against a dev server with two guest players. Each step starts an
 * action and runs it to its end, then compares the callback's report, the request body, the
 * manager's lists and the changes in the inventory store and wallet. These managers are shared
 * instances, so an action on the market shows up in the store and wallet that a test already
 * holds. The fake cases register their replies before the action that needs them.
 */
#include "game/trading/market_manager.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "game/items/inventory_manager.h"
#include "game/items/item_manager.h"
#include "game/trading/wallet_manager.h"
#include "tests/game/trading/trading_fixture.h"

namespace Vyr::Core::testing {
namespace {

using engine::net::FakeTransport;

// Records what an action reported. The counter adds up over every use of the same object, while
// the flag and message hold the latest report, so a reused object tells about the last action that
// called back.
struct Reported {
    int calls = 0;
    bool ok = false;
    std::string message;
    // The returned function keeps a pointer to this object, so the object must stay in place and
    // outlive the action. That is why the tests keep it as a local and wait for the action to end
    // before reading it.
    MarketManager::ActionCallback Callback() {
        return [this](bool o, const std::string& m) {
            ++calls;
            ok = o;
            message = m;
        };
    }
};

// Starts each fake test with a single stack in the store: five pieces of item 42. The counts
// expected below (8 after a cancel, 7 after a purchase) are all worked out from that five.
class MarketFakeTest : public FakeTradingTest {
protected:
    MarketManager* market = MarketManager::EnsureInstance();
    InventoryManager* store = InventoryManager::EnsureInstance();
    WalletManager* wallet = WalletManager::EnsureInstance();

    // The members above are initialised before this body runs, so the store pointer is already set
    // when the stack is put in.
    MarketFakeTest() {
        ItemManager::ItemInfo amber;
        amber.Id = 42;
        amber.Code = "amber";
        amber.Name = "Янтарь";
        amber.Quantity = 5;
        store->SyncFromServer(std::vector<ItemManager::ItemInfo>{amber});
    }
};

// Checks the exact JSON of an offer and that an accepted offer starts an inventory reload without
// being asked.
TEST_F(MarketFakeTest, OfferBodyAndTheStore) {
    net.On("POST", Url("/market/offer"), FakeTransport::Reply(200, R"({"id":3})"));
    net.On("GET", Url("/items/inventory"), FakeTransport::Reply(200, "[]"));
    Reported r;
    // Quantity 0 is sent as 1, as the body below shows. The description carries a backslash,
    // quotes, a line break and a tab so that each kind of escaping is exercised.
    ASSERT_TRUE(Run(market->Offer(42, 0, 300, "Тёплый \\ \"янтарь\"\n\tс моста", r.Callback())));
    // The expected text is a raw string, so its backslashes are the very characters of the
    // request: the line break travels as a backslash and an n, while the Cyrillic letters go
    // unescaped.
    EXPECT_EQ(
        BodyOf("POST", "/market/offer"),
        R"({"itemId":42,"quantity":1,"price":300,"description":"Тёплый \\ \"янтарь\"\n\tс моста"})");
    EXPECT_EQ(r.calls, 1);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, "Товар выставлен на рынок");
    EXPECT_TRUE(h.log().Contains("[MarketManager] Offered item=42: {\"id\":3}"));
    // One piece left the store at once; the inventory reload went out on its own.
    h.Step(3);
    EXPECT_NE(net.FindRequest("GET", Url("/items/inventory")), nullptr);

    // A missing description is sent as an empty string; the key stays in the body.
    ASSERT_TRUE(Run(market->Offer(42, 2, 10, std::nullopt)));
    EXPECT_EQ(BodyOf("POST", "/market/offer"),
              R"({"itemId":42,"quantity":2,"price":10,"description":""})");
}

TEST_F(MarketFakeTest, AFailedOfferTouchesNothing) {
    net.On("POST", Url("/market/offer"), FakeTransport::Reply(409, "Недостаточно предметов"));
    Reported r;
    ASSERT_TRUE(Run(market->Offer(42, 2, 10, std::nullopt, r.Callback())));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.message.empty());
    // Still the five pieces from the fixture: the two offered ones leave the store on a successful
    // answer, not when the request is sent.
    EXPECT_EQ(store->GetItemCount(42), 5);
    EXPECT_TRUE(h.log().Contains("[MarketManager] Offer failed: "));
}

// An accepted purchase succeeds whatever its body holds; the body decides only what changes
// locally. Each row drops or zeroes some fields to show which of them the wallet and the store
// depend on.
TEST_F(MarketFakeTest, PurchaseAnswersAndWhatTheyChange) {
    struct Case {
        const char* answer;
        std::int64_t balance;  // 700 before each purchase
        std::int32_t amber;    // pieces of item 42 after it (5 before each)
    };
    // A missing balance leaves the 700 alone, but a balance of 0 is taken as a real value.
    // Quantity 0 with an item named counts as one piece, 5 + 1 = 6, and the item may be named by
    // code alone or by id alone, as in 5 + 3 = 8. With no item, or with text that is no JSON
    // object, the store keeps its 5.
    const Case cases[] = {
        {R"({"balance":950,"itemId":42,"itemCode":"amber","quantity":2})", 950, 7},
        {R"({"itemId":42,"itemCode":"amber","quantity":2})", 700, 7},
        {R"({"balance":0,"itemCode":"amber","quantity":0})", 0, 6},
        {R"({"balance":650,"itemId":42,"quantity":3})", 650, 8},
        {R"({"balance":650})", 650, 5},
        {"not an object", 700, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        wallet->SetBalance(700);
        // Asks for far more than a row can leave behind (8 at most), so that the stack set up next
        // starts again from 5 and no row builds on the one before.
        store->RemoveItem(42, 100);
        ItemManager::ItemInfo amber;
        amber.Id = 42;
        amber.Code = "amber";
        amber.Quantity = 5;
        store->SyncFromServer(std::vector<ItemManager::ItemInfo>{amber});
        net.ClearRules();
        net.On("POST", Url("/market/8/buy"), FakeTransport::Reply(200, c.answer));
        Reported r;
        ASSERT_TRUE(Run(market->Buy(8, r.Callback())));
        EXPECT_EQ(r.calls, 1);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.message, "Покупка совершена");
        EXPECT_EQ(wallet->Balance(), c.balance);
        EXPECT_EQ(store->GetItemCount(42), c.amber);
    }
    EXPECT_EQ(BodyOf("POST", "/market/8/buy"), "{}");
}

// A cancel's answer carries just the listing's id, so the number of pieces to give back comes from
// the own listings loaded beforehand. Without that load there is nothing to look the id up in.
TEST_F(MarketFakeTest, CancelReturnsTheListedPiecesToTheirStack) {
    net.On("GET", Url("/market/mine"),
           FakeTransport::Reply(200, R"([{"id":4,"itemId":42,"quantity":3,"status":"ACTIVE"},
                                         {"id":5,"itemId":42,"quantity":0,"status":"ACTIVE"}])"));
    ASSERT_TRUE(Run(market->RefreshMine()));
    // Listing 6 is missing from the loaded list on purpose, while 5 is in it with quantity 0. Both
    // cancels succeed on the server and must add nothing to the store.
    net.On("POST", Url("/market/4/cancel"), FakeTransport::Reply(200, R"({"id":4})"));
    net.On("POST", Url("/market/5/cancel"), FakeTransport::Reply(200, R"({"id":5})"));
    net.On("POST", Url("/market/6/cancel"), FakeTransport::Reply(200, R"({"id":6})"));
    Reported r;
    ASSERT_TRUE(Run(market->Cancel(4, r.Callback())));
    EXPECT_EQ(r.message, "Лот отменён, предмет возвращён");
    // The id joins the stack of that item; no second stack appears.
    EXPECT_EQ(store->GetItemCount(42), 8);
    EXPECT_EQ(store->StackCount(), 1u);
    ASSERT_TRUE(Run(market->Cancel(5)));
    ASSERT_TRUE(Run(market->Cancel(6, r.Callback())));
    EXPECT_EQ(store->GetItemCount(42), 8);
    EXPECT_EQ(r.message, "Лот отменён, предмет возвращён");
    // The withdrawn listing stays listed until the next reload.
    EXPECT_EQ(market->MyListings.size(), 2u);
}

// Walks one list through a good load and three odd ones. The loads share the manager, so each
// check also tells whether the earlier contents were kept or replaced.
TEST_F(MarketFakeTest, ListLoadsAndTheirFailures) {
    net.On("GET", Url("/market"),
           FakeTransport::Reply(200, R"([{"id":1,"sellerId":2,"itemName":"Янтарь","quantity":2,
                                          "price":300,"status":"ACTIVE"},7,{"id":2}])"));
    bool ok = false;
    ASSERT_TRUE(Run(market->RefreshActive([&](bool r) { ok = r; })));
    EXPECT_TRUE(ok);
    // The bare 7 in the array is skipped, and the entry with nothing but an id is kept: its price
    // reads as 0 and its name stays unset. Three elements therefore give two listings.
    ASSERT_EQ(market->ActiveListings.size(), 2u);
    EXPECT_EQ(market->ActiveListings[0].ItemName, "Янтарь");
    EXPECT_EQ(market->ActiveListings[1].Price, 0);
    EXPECT_EQ(market->ActiveListings[1].ItemName, std::nullopt);
    EXPECT_TRUE(h.log().Contains("[MarketManager] /market: 2 listings"));

    HttpClient::AuthToken.clear();
    ASSERT_TRUE(Run(market->RefreshActive([&](bool r) { ok = r; })));
    EXPECT_FALSE(ok);
    EXPECT_EQ(market->LastError(), "Нет авторизации");
    // A load refused for want of a token leaves the two listings in place; the same holds below
    // when an id of the wrong type makes the load fail.
    EXPECT_EQ(market->ActiveListings.size(), 2u);

    HttpClient::AuthToken = "t";
    net.ClearRules();
    net.On("GET", Url("/market"), FakeTransport::Reply(200, R"([{"id":"first"}])"));
    ASSERT_TRUE(Run(market->RefreshActive([&](bool r) { ok = r; })));
    EXPECT_FALSE(ok);
    EXPECT_EQ(market->ActiveListings.size(), 2u);
    // The newer rule for the same address takes over from the one before. An object in place of an
    // array counts as a successful load of nothing, so here the old listings do go.
    net.On("GET", Url("/market"), FakeTransport::Reply(200, "{}"));
    ASSERT_TRUE(Run(market->RefreshActive([&](bool r) { ok = r; })));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(market->ActiveListings.empty());
}

// With the client gone no request can be sent, yet each action must still finish and call back
// exactly once, or a screen waiting for the answer would hang.
TEST_F(MarketFakeTest, WithoutRestClientEachActionReportsOnce) {
    engine::Destroy(client->gameObject());
    h.Step();
    Reported offer, buy, cancel;
    ASSERT_TRUE(Run(market->Offer(42, 1, 5, std::nullopt, offer.Callback())));
    ASSERT_TRUE(Run(market->Buy(1, buy.Callback())));
    ASSERT_TRUE(Run(market->Cancel(1, cancel.Callback())));
    for (const Reported* r : {&offer, &buy, &cancel}) {
        EXPECT_EQ(r->calls, 1);
        EXPECT_FALSE(r->ok);
        EXPECT_EQ(r->message, "Нет соединения с сервером");
    }
    EXPECT_EQ(store->GetItemCount(42), 5);
}

// Two players on a real dev server.
class MarketServerTest : public ServerTradingTest {};

// The active list must hold exactly one entry later on, so this needs a server without other
// active listings. The guests' sums rest on a starting balance of 1000 each: 1000 - 300 = 700 for
// the buyer and 1000 + 300 = 1300 for the seller.
TEST_F(MarketServerTest, OfferedByOneBoughtByTheOtherAndAWithdrawal) {
    const Player seller = NewGuest();
    const Player buyer = NewGuest();
    const std::int64_t amber = ItemIdOf("amber");
    Grant(seller, amber, 5);
    auto* market = MarketManager::EnsureInstance();
    auto* items = ItemManager::EnsureInstance();
    auto* store = InventoryManager::EnsureInstance();
    auto* wallet = WalletManager::EnsureInstance();

    Use(seller);
    // With the catalogue known, an item named by its code or id finds its stack by id.
    ASSERT_TRUE(Run(items->FetchCatalogue()));
    ASSERT_TRUE(Run(items->FetchInventory()));
    EXPECT_EQ(store->GetItemCount(amber), 5);
    Reported r;
    ASSERT_TRUE(Run(market->Offer(amber, 2, 300, "Тёплый \"янтарь\"", r.Callback())));
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(store->GetItemCount(amber), 3);
    // The offer starts an inventory reload of its own; let it finish before comparing with what
    // the server holds.
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ServerHeld(seller, amber), 3);
    ASSERT_TRUE(Run(market->RefreshMine()));
    ASSERT_EQ(market->MyListings.size(), 1u);
    EXPECT_EQ(market->MyListings[0].Description, "Тёплый \"янтарь\"");
    // Kept in a variable because the next player's actions and later reloads work on the same
    // manager.
    const std::int64_t listing = market->MyListings[0].Id;

    // The seller cannot buy it; the buyer can.
    ASSERT_TRUE(Run(market->Buy(listing, r.Callback())));
    // The flag was true after the offer, so false here also proves that the refusal was reported.
    EXPECT_FALSE(r.ok);
    Use(buyer);
    ASSERT_TRUE(Run(items->FetchInventory()));
    EXPECT_EQ(store->GetItemCount(amber), 0);
    ASSERT_TRUE(Run(market->RefreshActive()));
    ASSERT_EQ(market->ActiveListings.size(), 1u);
    EXPECT_EQ(market->ActiveListings[0].SellerId, seller.id);
    EXPECT_EQ(market->ActiveListings[0].Quantity, 2);
    EXPECT_EQ(market->ActiveListings[0].Price, 300);
    ASSERT_TRUE(Run(market->Buy(listing, r.Callback())));
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(wallet->Balance(), 700);
    EXPECT_EQ(store->GetItemCount(amber), 2);
    EXPECT_EQ(ServerBalance(buyer), 700);
    EXPECT_EQ(ServerHeld(buyer, amber), 2);
    EXPECT_EQ(ServerBalance(seller), 1300);
    ASSERT_TRUE(Run(market->RefreshActive()));
    EXPECT_TRUE(market->ActiveListings.empty());

    // A withdrawn listing gives its pieces back, on the server and in the store.
    Use(seller);
    // The store still shows the buyer's two pieces; this reload brings back the seller's three,
    // all of which are offered next.
    ASSERT_TRUE(Run(items->FetchInventory()));
    ASSERT_TRUE(Run(market->Offer(amber, 3, 50, std::nullopt, r.Callback())));
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_TRUE(Settle());
    EXPECT_EQ(store->GetItemCount(amber), 0);
    ASSERT_TRUE(Run(market->RefreshMine()));
    ASSERT_EQ(market->MyListings.size(), 2u);
    // The newer listing comes first, and the cancel below relies on that order when it takes the
    // first entry's id.
    EXPECT_EQ(market->MyListings[0].Status, "ACTIVE");
    EXPECT_EQ(market->MyListings[1].Status, "SOLD");
    ASSERT_TRUE(Run(market->Cancel(market->MyListings[0].Id, r.Callback())));
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(store->GetItemCount(amber), 3);
    EXPECT_EQ(ServerHeld(seller, amber), 3);
    ASSERT_TRUE(Run(market->RefreshMine()));
    EXPECT_EQ(market->MyListings[0].Status, "CANCELLED");
}

}  // namespace
}  // namespace Vyr::Core::testing
