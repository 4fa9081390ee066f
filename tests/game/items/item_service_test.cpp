// The item service's loads and actions against scripted answers: request shapes, local effects,
// failures, late and malformed answers.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/runtime/format.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/text.h"
#include "game/core/json_utils.h"
#include "tests/game/items/items_fixture.h"

namespace Vyr::Core::testing {
namespace {

using engine::net::FakeTransport;

// Runs the service on a scripted transport: Answer sets the reply for a route, Run drives the
// routine to its end, and the test then compares the service's lists, the inventory store, the log
// and the request bodies. Loads replace lists, while actions edit the store and the stash list
// locally from the answer. The store is a singleton held apart from the service, which lets a test
// look at it even after the service is destroyed.
class ItemServiceTest : public ItemsFakeTest {
protected:
    InventoryManager* store = InventoryManager::EnsureInstance();
};

TEST_F(ItemServiceTest, InventoryLoadKeepsObjectElementsAndRebuildsTheStore) {
    // The bare 7 is no object and is dropped, which leaves two entries. The second has no code,
    // yet it still gets a stack of its own in the store.
    Answer("GET", "/items/inventory", 200, R"([{"id":5,"code":"a","quantity":2},7,{"id":6}])");
    int done = 0;
    // Adding 1 for true and 100 for false lets one number check both things: a total of 1 means
    // exactly one call, made with true.
    ASSERT_TRUE(Run(items->FetchInventory([&](bool flag) { done += flag ? 1 : 100; })));
    EXPECT_EQ(done, 1);
    ASSERT_EQ(items->InventoryItems.size(), 2u);
    EXPECT_EQ(items->InventoryItems[0].Code, "a");
    EXPECT_EQ(items->InventoryItems[0].Quantity, 2);
    EXPECT_EQ(items->InventoryItems[1].Id, 6);
    EXPECT_EQ(items->InventoryItems[1].Code, std::nullopt);
    EXPECT_EQ(store->StackCount(), 2u);
    EXPECT_EQ(store->GetItemCount("a"), 2);
    EXPECT_TRUE(h.log().Contains(engine::LogLevel::Info, "[ItemManager] Inventory synced: 2"));
    EXPECT_EQ(items->FindInInventoryByCode("a").Id, 5);
    // Codes are matched with case, and an empty code does not match the entry that has none. A
    // miss returns a default item, with id 0 and no name, so callers must test the id.
    EXPECT_EQ(items->FindInInventoryByCode("A").Id, 0);
    EXPECT_EQ(items->FindInInventoryByCode("").Id, 0);
    EXPECT_EQ(items->FindInInventory(6).Id, 6);
    EXPECT_EQ(items->FindInInventory(9).Name, std::nullopt);
}

TEST_F(ItemServiceTest, FailedOrUnreadableLoadsKeepTheListAndStillEnd) {
    Answer("GET", "/items/inventory", 200, R"([{"id":5,"code":"a","quantity":2}])");
    ASSERT_TRUE(Run(items->FetchInventory()));
    // Both rows start from the list loaded above and must leave it as it was, whether the request
    // failed or the body could not be read.
    struct Case {
        const char* what;
        long status;
        const char* body;
        const char* error;
    };
    for (const Case& c :
         {Case{"HTTP error", 500, "", "HTTP/1.1 500 Internal Server Error"},
          Case{"a count that is no number", 200, R"([{"id":9,"code":"b","quantity":"many"}])",
               "Некорректный ответ сервера"}}) {
        SCOPED_TRACE(c.what);
        // Cleared for each row so that the error line found below comes from this load and not
        // from the one before.
        h.log().Clear();
        Answer("GET", "/items/inventory", c.status, c.body);
        int done = 0;
        // The callback gets true after a failed load as well. The flag therefore says that the
        // load has ended, not that it brought new data.
        ASSERT_TRUE(Run(items->FetchInventory([&](bool flag) { done += flag ? 1 : 100; })));
        EXPECT_EQ(done, 1);
        ASSERT_EQ(items->InventoryItems.size(), 1u);
        EXPECT_EQ(store->GetItemCount("a"), 2);
        // One bad quantity rejects the whole answer, although its id and code are readable.
        // Nothing of a half-read list reaches the store.
        EXPECT_EQ(store->GetItemCount("b"), 0);
        EXPECT_TRUE(
            h.log().Contains(engine::LogLevel::Error,
                             std::string("[ItemManager] Inventory fetch failed: ") + c.error))
            << ::testing::PrintToString(h.log().Lines());
    }
    // A successful answer that is no array empties the list (and the stash the same way).
    Answer("GET", "/items/inventory", 200, "{}");
    // The body is valid JSON but no array, so it counts as an empty inventory and not as a
    // failure; the store is rebuilt to match.
    ASSERT_TRUE(Run(items->FetchInventory()));
    EXPECT_TRUE(items->InventoryItems.empty());
    EXPECT_EQ(store->StackCount(), 0u);
    // Placeholder entries, put there so that the emptying can be seen.
    items->StashItems.resize(2);
    Answer("GET", "/stash", 200, "{}");
    ASSERT_TRUE(Run(items->FetchStash()));
    EXPECT_TRUE(items->StashItems.empty());
}

TEST_F(ItemServiceTest, AdminAndExchangeListsEmptyAtStartAndOverlappingLoadsNeverAddUp) {
    Answer("GET", "/items/admin/spawns", 200,
           R"([{"id":1,"itemId":3,"quantity":4,"state":"ACTIVE"},{"id":2,"state":"PICKED"}])");
    Answer("GET", "/items/exchanges/7", 200, R"([{"itemId":3,"itemCode":"bell","reward":"{}"}])");
    // Stale entries that must be gone while the answers are still held, so that an old list is not
    // shown during a load.
    items->AdminSpawns.resize(5);
    items->CurrentExchanges.resize(5);
    // Holding the answers makes two loads of each list overlap: all four have cleared their lists
    // before the first answer comes in.
    net.Hold();
    auto first = runner->StartRoutine(items->FetchAdminSpawns());
    auto second = runner->StartRoutine(items->FetchAdminSpawns());
    auto x1 = runner->StartRoutine(items->FetchExchanges(7));
    auto x2 = runner->StartRoutine(items->FetchExchanges(7));
    h.Step();
    EXPECT_TRUE(items->AdminSpawns.empty());
    EXPECT_TRUE(items->CurrentExchanges.empty());
    net.ReleaseAll();
    ASSERT_TRUE(h.StepUntil([&] { return !first && !second && !x1 && !x2; }));
    // Each of the two answers has two entries. Had the second load appended to what the first one
    // left, there would be four.
    ASSERT_EQ(items->AdminSpawns.size(), 2u);
    // The administrator's list carries each point's quantity.
    EXPECT_EQ(items->AdminSpawns[0].Quantity, 4);
    EXPECT_EQ(items->AdminSpawns[1].State, "PICKED");
    ASSERT_EQ(items->CurrentExchanges.size(), 1u);
    EXPECT_EQ(items->CurrentExchanges[0].Reward, "{}");

    net.Hold(false);
    Answer("GET", "/items/admin/spawns", 503, "");
    // Because the list is emptied at the start of a load, a failure leaves it empty here, whereas
    // the inventory keeps its previous entries.
    ASSERT_TRUE(Run(items->FetchAdminSpawns()));
    EXPECT_TRUE(items->AdminSpawns.empty());
    EXPECT_TRUE(
        h.log().Contains(engine::LogLevel::Error, "[ItemManager] Admin spawns fetch failed: "));
}

TEST_F(ItemServiceTest, NearbyQueryIsInvariantAndReadsQuantity) {
    // Russian formatting writes a decimal comma, which would spoil the query. Both loads run under
    // it so that the URLs below prove the numbers are written with a point.
    engine::Culture::SetCurrent(engine::Culture::RuRU());
    // Matched by prefix because the query string differs from one load to the next.
    net.OnPrefix("GET", Url("/items/nearby"),
                 FakeTransport::Reply(200, R"([{"id":4,"itemCode":"herb","quantity":8,)"
                                           R"("latitude":56.01,"radius":60}])"));
    ASSERT_TRUE(Run(items->FetchNearbyItems(10.5, 20.25, 800)));
    // Coordinates are written with six decimals, so -1.0000004 becomes -1.000000. The radius goes
    // without padding: 800 stays 800 and 800.5 keeps its fraction.
    ASSERT_TRUE(Run(items->FetchNearbyItems(-1.0000004, 2, 800.5)));
    engine::Culture::SetCurrent(engine::Culture::Invariant());
    ASSERT_GE(net.Requests().size(), 2u);
    EXPECT_EQ(net.Requests()[0].request.url,
              Url("/items/nearby?lat=10.500000&lng=20.250000&radius=800"));
    EXPECT_EQ(net.Requests()[1].request.url,
              Url("/items/nearby?lat=-1.000000&lng=2.000000&radius=800.5"));
    // Both loads returned the same single spawn, so one entry means that the second load replaced
    // the first one's result.
    ASSERT_EQ(items->NearbySpawns.size(), 1u);
    EXPECT_EQ(items->NearbySpawns[0].Quantity, 8);
    EXPECT_EQ(items->NearbySpawns[0].Radius, 60);
    EXPECT_TRUE(h.log().Contains("[ItemManager] Nearby items: 1"));

    // A failed nearby load keeps what the last one found.
    net.OnPrefix("GET", Url("/items/nearby"), FakeTransport::ConnectionFailure());
    ASSERT_TRUE(Run(items->FetchNearbyItems(1, 2, 3)));
    EXPECT_EQ(items->NearbySpawns.size(), 1u);
    EXPECT_TRUE(h.log().Contains(engine::LogLevel::Error, "[ItemManager] Nearby fetch failed: "));
}

TEST_F(ItemServiceTest, WithoutRestClientLoadsEndSilentlyAndActionsReportOnce) {
    // The step lets the destruction take effect before the service looks for its client.
    engine::Destroy(client);
    h.Step();
    items->StashItems.resize(1);
    int done = 0;
    ASSERT_TRUE(Run(items->FetchStash([&](bool) { ++done; })));
    ASSERT_TRUE(Run(items->FetchInventory([&](bool) { ++done; })));
    // Without a client a load does not call back at all, unlike a load whose request fails, and
    // the list it would have filled stays as it was. A caller waiting on the callback must allow
    // for this.
    EXPECT_EQ(done, 0);
    EXPECT_EQ(items->StashItems.size(), 1u);

    Outcome pick, use, give, put, take, place, remove;
    ASSERT_TRUE(Run(items->PickItem(1, 0, 0, pick.Callback())));
    ASSERT_TRUE(Run(items->UseItem(1, use.Callback())));
    ASSERT_TRUE(Run(items->ExchangeItem(1, 2, give.Callback())));
    ASSERT_TRUE(Run(items->PutToStash(1, 1, put.Callback())));
    ASSERT_TRUE(Run(items->TakeFromStash(1, 1, take.Callback())));
    ASSERT_TRUE(Run(items->PlaceItem(1, 0, 0, 1, 1, "x", place.Callback())));
    ASSERT_TRUE(Run(items->RemoveSpawn(1, remove.Callback())));
    // Actions differ from loads here: each one reports a failure with a text, exactly once, so a
    // screen waiting for the outcome is not left hanging.
    for (const Outcome* o : {&pick, &use, &give, &put, &take, &place, &remove}) {
        EXPECT_EQ(o->calls, 1);
        EXPECT_FALSE(o->ok);
        EXPECT_EQ(o->text, "Нет соединения с сервером");
    }
    EXPECT_TRUE(net.Requests().empty());
}

TEST_F(ItemServiceTest, BodiesKeepKeyOrderAndThePlacementTextIsFullyEscaped) {
    // With no player signed in, the bodies below carry playerId 0.
    PlayerManager::ResetStaticsForTesting();
    net.SetDefault(FakeTransport::Reply(200, "{}"));
    // The bodies are compared as whole strings, so the order of the keys and the six decimals of
    // the coordinates are part of what is checked.
    ASSERT_TRUE(Run(items->PickItem(34, 10.5, 20.25)));
    EXPECT_EQ(BodyOf("POST", "/items/34/pick"),
              R"({"playerId":0,"latitude":10.500000,"longitude":20.250000})");
    ASSERT_TRUE(Run(items->UseItem(8)));
    EXPECT_EQ(BodyOf("POST", "/items/8/use"), "{}");
    ASSERT_TRUE(Run(items->ExchangeItem(3, 4)));
    EXPECT_EQ(BodyOf("POST", "/items/exchange"), R"({"playerId":0,"spiritId":3,"itemId":4})");
    // A negative stash quantity is sent unchanged, in contrast to a placement, where 0 and -5 are
    // raised to 1 before sending.
    ASSERT_TRUE(Run(items->PutToStash(4, -2)));
    EXPECT_EQ(BodyOf("POST", "/stash/put"), R"({"playerId":0,"itemId":4,"quantity":-2})");
    ASSERT_TRUE(Run(items->TakeFromStash(4, 5)));
    EXPECT_EQ(BodyOf("POST", "/stash/take"), R"({"playerId":0,"itemId":4,"quantity":5})");

    Outcome placed;
    ASSERT_TRUE(Run(
        items->PlaceItem(2, 56.01, 92.87, 0, -5, "Под \"мостом\"\\\n\tу\x01", placed.Callback())));
    EXPECT_EQ(BodyOf("POST", "/items/admin/place"),
              "{\"itemId\":2,\"latitude\":56.010000,\"longitude\":92.870000,\"quantity\":1,"
              "\"radius\":1,\"description\":\"Под \\\"мостом\\\"\\\\\\n\\tу\\u0001\"}");
    EXPECT_EQ(placed.text, "Предмет оставлен на улице");
    EXPECT_TRUE(h.log().Contains("[ItemManager] Item placed: {}"));
    // A missing description is sent as an empty string, so the key is present in both placements.
    // Quantity 3 and radius 4 are in range and pass through.
    ASSERT_TRUE(Run(items->PlaceItem(2, 1, 2, 3, 4, std::nullopt)));
    EXPECT_TRUE(engine::text::EndsWith(BodyOf("POST", "/items/admin/place"),
                                       R"("quantity":3,"radius":4,"description":""})"));

    Outcome removed;
    ASSERT_TRUE(Run(items->RemoveSpawn(12, removed.Callback())));
    EXPECT_NE(net.FindRequest("DELETE", Url("/items/admin/spawns/12")), nullptr);
    EXPECT_TRUE(removed.ok);
    EXPECT_EQ(removed.text, "Предмет возвращён в чулан");
    EXPECT_TRUE(h.log().Contains("[ItemManager] Spawn removed: 12"));
}

TEST_F(ItemServiceTest, PickAddsOneByCodeOrEmptiesTheStashList) {
    Answer("POST", "/items/1/pick", 200,
           R"({"itemName":"Перо","itemCode":"feather","stash":false})");
    Answer("POST", "/items/2/pick", 200,
           R"({"itemName":"Перо","itemCode":"feather","stash":true})");
    Answer("POST", "/items/3/pick", 200, "not json");
    Answer("POST", "/items/4/pick", 409, "");
    Answer("POST", "/items/5/pick", 200, R"({"itemCode":"feather","stash":"maybe"})");
    Outcome o;
    ASSERT_TRUE(Run(items->PickItem(1, 0, 0, o.Callback())));
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.text, "Перо");
    EXPECT_EQ(store->GetItemCount("feather"), 1);
    EXPECT_TRUE(h.log().Contains(
        R"([ItemManager] Picked item spawn=1: {"itemName":"Перо","itemCode":"feather","stash":false})"));

    items->StashItems.resize(3);
    // With stash set to true the item went to the stash on the server, so the store stays at one
    // feather. The local stash list is emptied because it no longer matches the server.
    ASSERT_TRUE(Run(items->PickItem(2, 0, 0, o.Callback())));
    EXPECT_TRUE(items->StashItems.empty());
    EXPECT_EQ(store->GetItemCount("feather"), 1);

    // A 200 with a body that is not JSON still counts as a successful pick, reported under the
    // general name. Without a code nothing is added to the store, so the count stays at 1.
    ASSERT_TRUE(Run(items->PickItem(3, 0, 0, o.Callback())));
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.text, "Предмет");
    // Spawn 4 is refused by the server. Spawn 5 gets a 200 whose stash field is no boolean, and
    // that fails the pick before the feather is added.
    for (std::int64_t refused : {4, 5}) {
        Outcome r;
        ASSERT_TRUE(Run(items->PickItem(refused, 0, 0, r.Callback())));
        EXPECT_EQ(r.calls, 1);
        EXPECT_FALSE(r.ok);
    }
    EXPECT_EQ(store->GetItemCount("feather"), 1);
    EXPECT_TRUE(h.log().Contains(engine::LogLevel::Error,
                                 "[ItemManager] Pick failed: HTTP/1.1 409 Conflict"));
    EXPECT_TRUE(h.log().Contains(engine::LogLevel::Error,
                                 "[ItemManager] Pick failed: Некорректный ответ сервера"));
}

TEST_F(ItemServiceTest, UseRemovesOneAndDescribesTheEffect) {
    store->SyncFromServer(std::vector{CatalogueItem(7, "herb", "Трава")});
    // The stacks are reached by pointer, so this edits the store itself. From 3, the first two
    // uses bring the count to 2 and then 1, and the last two leave it there.
    store->GetAllStacks()[0]->Quantity = 3;
    Answer("POST", "/items/7/use", 200,
           R"({"itemCode":"herb","effectType":"INSTANT_REP","reputationGain":2})");
    Outcome o;
    ASSERT_TRUE(Run(items->UseItem(7, o.Callback())));
    EXPECT_EQ(o.text, "Бонус: +2.0 репутации!");
    EXPECT_EQ(store->GetItemCount("herb"), 2);

    // No code in the answer: by the id in decimal. An empty code removes nothing.
    Answer("POST", "/items/7/use", 200, R"({"effectType":"INSTANT_EXP","experienceGain":15})");
    ASSERT_TRUE(Run(items->UseItem(7, o.Callback())));
    EXPECT_EQ(o.text, "Бонус: 15 опыта!");
    EXPECT_EQ(store->GetItemCount("herb"), 1);
    // An empty code is not the same as a missing one: only the missing code falls back to the id.
    Answer("POST", "/items/7/use", 200, R"({"itemCode":""})");
    ASSERT_TRUE(Run(items->UseItem(7, o.Callback())));
    EXPECT_EQ(o.text, "Предмет использован.");
    EXPECT_EQ(store->GetItemCount("herb"), 1);

    Answer("POST", "/items/7/use", 200,
           R"({"itemCode":"herb","effectType":"INSTANT_EXP","experienceGain":"lots"})");
    // The unreadable gain turns the whole use into a failure before anything is removed, even
    // though the code in the answer is good.
    ASSERT_TRUE(Run(items->UseItem(7, o.Callback())));
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.text, "Некорректный ответ сервера");
    EXPECT_EQ(store->GetItemCount("herb"), 1);
}

TEST(ItemServiceTexts, UseDescriptionsAndRemainingTimes) {
    // The multipliers must read x1.50 with a point although the current culture would write a
    // comma.
    engine::Culture::SetCurrent(engine::Culture::RuRU());
    struct Case {
        const char* answer;
        const char* text;
    };
    // Multipliers take two decimals and the remaining time goes through the same wording as below:
    // 1800 s is 30 minutes, and a missing time becomes "некоторое время". Effect types are matched
    // with case, so the lower-case one falls to the general text, as do an empty object and an
    // answer that is no object.
    for (const Case& c : {
             Case{R"({"effectType":"INSTANT_COINS","coinsGain":50})", "Бонус: +50 выриков!"},
             Case{R"({"effectType":"EXP_MULTIPLIER","effectValue":1.5,"remainingSec":1800})",
                  "Опыт x1.50 на 30 мин!"},
             Case{R"({"effectType":"REP_MULTIPLIER","effectValue":1.25,"remainingSec":59})",
                  "Репутация x1.25 на 59 с!"},
             Case{R"({"effectType":"PICK_RADIUS_MULTIPLIER","effectValue":2})",
                  "Радиус подбора x2.00 на некоторое время!"},
             Case{
                 R"({"effectType":"NEARBY_RADIUS_MULTIPLIER","effectValue":2,"remainingSec":7260})",
                 "Обзор предметов x2.00 на 2 ч 1 мин!"},
             Case{R"({"effectType":"exp_multiplier"})", "Предмет использован."},
             Case{R"({})", "Предмет использован."},
             Case{"[1]", "Предмет использован."},
         }) {
        EXPECT_EQ(ItemManager::DescribeUseResult(JsonUtils::ParseObject(c.answer)), c.text)
            << c.answer;
    }
    engine::Culture::SetCurrent(engine::Culture::Invariant());
    struct Time {
        std::int64_t sec;
        const char* text;
    };
    // The values sit on the edges between units. Minutes are cut and not rounded, so 3599 s gives
    // 59 minutes. From 3600 s on hours come first and zero minutes are still written; 7260 s is 2
    // hours and 60 s, hence "2 ч 1 мин".
    for (const Time& t : {Time{-3, "некоторое время"}, Time{0, "некоторое время"}, Time{59, "59 с"},
                          Time{60, "1 мин"}, Time{3599, "59 мин"}, Time{3600, "1 ч 0 мин"},
                          Time{7260, "2 ч 1 мин"}}) {
        EXPECT_EQ(ItemManager::FormatRemaining(t.sec), t.text) << t.sec;
    }
}

TEST_F(ItemServiceTest, ExchangeAddsGainsTakesTheGivenItemAndAddsRewards) {
    auto* pm = engine::GameObject::Create("Player")->AddComponent<PlayerManager>();
    h.Step();
    // Known starting values, so the gains can be traced: 100 + 10 gives 110 experience and 1.0 +
    // 0.5 gives 1.5 reputation.
    pm->UpdateProfileValues(100, 1.0);
    store->AddItem("feather", 2);
    // Of the four rewards one is usable: the bell, whose quantity 0 is counted as one. The empty
    // code, the bare string and the entry without a code are skipped, which leaves two stacks,
    // feather and bell.
    Answer("POST", "/items/exchange", 200,
           R"({"message":"Спасибо","itemCode":"feather","experienceGain":10,"reputationGain":0.5,)"
           R"("items":[{"itemCode":"bell","quantity":0},{"itemCode":""},"Весть",{"quantity":3}]})");
    Outcome o;
    ASSERT_TRUE(Run(items->ExchangeItem(3, 4, o.Callback())));
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.text, "Спасибо");
    EXPECT_EQ(pm->Experience(), 110);
    EXPECT_DOUBLE_EQ(pm->Reputation(), 1.5);
    EXPECT_EQ(store->GetItemCount("feather"), 1);
    EXPECT_EQ(store->GetItemCount("bell"), 1);
    EXPECT_EQ(store->StackCount(), 2u);

    // Without a code the given item goes by its id in decimal; no message, no text.
    store->SyncFromServer(std::vector{CatalogueItem(4, "feather", "Перо")});
    Answer("POST", "/items/exchange", 200, R"({"experienceGain":1})");
    ASSERT_TRUE(Run(items->ExchangeItem(3, 4, o.Callback())));
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.text, std::nullopt);
    EXPECT_EQ(store->StackCount(), 0u);
    EXPECT_EQ(pm->Experience(), 111);

    // An unreadable body still counts as a completed exchange and gets a general thank-you. It
    // brings no gains, so the experience stays at 111.
    Answer("POST", "/items/exchange", 200, "oops");
    ASSERT_TRUE(Run(items->ExchangeItem(3, 4, o.Callback())));
    EXPECT_EQ(o.text, "Дух поблагодарил вас.");
    EXPECT_EQ(pm->Experience(), 111);
}

TEST_F(ItemServiceTest, StashMovesEditTheStoreAndTheStashList) {
    // The catalogue links id 4 with the code "bell", which is needed further down when an answer
    // names no code.
    items->Catalogue = {CatalogueItem(4, "bell", "Колокольчик")};
    ItemManager::ItemInfo other = CatalogueItem(9, "key", "Ключ");
    ItemManager::ItemInfo bell = CatalogueItem(4, "bell", "Колокольчик");
    bell.Quantity = 5;
    items->StashItems = {bell, other};

    // Part of the stack: the entry moves to the end with the new count.
    Answer("POST", "/stash/take", 200,
           R"({"id":4,"code":"bell","name":"Колокольчик","quantity":3})");
    Outcome o;
    // The two sides are updated from different numbers: the store grows by the 2 that were asked
    // for, while the stash entry takes the remaining 3 from the answer.
    ASSERT_TRUE(Run(items->TakeFromStash(4, 2, o.Callback())));
    EXPECT_EQ(o.text, "Взято из чулана");
    EXPECT_EQ(store->GetItemCount("bell"), 2);
    ASSERT_EQ(items->StashItems.size(), 2u);
    EXPECT_EQ(items->StashItems[1].Id, 4);
    EXPECT_EQ(items->StashItems[1].Quantity, 3);

    // The whole stack: the entry is gone for good.
    Answer("POST", "/stash/take", 200, R"({"id":4,"code":"bell","quantity":0})");
    // The store goes from 2 to 5. A remaining quantity of 0 drops the entry instead of keeping an
    // empty one, so only the key is left in the stash.
    ASSERT_TRUE(Run(items->TakeFromStash(4, 3, o.Callback())));
    EXPECT_EQ(store->GetItemCount("bell"), 5);
    ASSERT_EQ(items->StashItems.size(), 1u);
    EXPECT_EQ(items->StashItems[0].Id, 9);

    // An answer without a code: the id in decimal finds the catalogue's stack.
    Answer("POST", "/stash/put", 200, "[]");
    // The store still gives up the 4 that were asked for, 5 down to 1. The answer describes no
    // stash entry, so the stash list stays unchanged until it is loaded again.
    ASSERT_TRUE(Run(items->PutToStash(4, 4, o.Callback())));
    EXPECT_EQ(o.text, "Положено в чулан");
    EXPECT_EQ(store->GetItemCount("bell"), 1);
    EXPECT_EQ(items->StashItems.size(), 1u);

    Answer("POST", "/stash/put", 200, R"({"id":4,"code":"bell","quantity":4})");
    ASSERT_TRUE(Run(items->PutToStash(4, 1, o.Callback())));
    // Taking the last bell removes the stack itself and does not leave one with a count of 0. The
    // stash gains the entry from the answer, at the end of the list.
    EXPECT_EQ(store->StackCount(), 0u);
    ASSERT_EQ(items->StashItems.size(), 2u);
    EXPECT_EQ(items->StashItems[1].Quantity, 4);

    // A refusal or an unreadable answer changes nothing.
    Answer("POST", "/stash/take", 409, "");
    // The bell in the stash has 4 and exactly 4 are asked for, so either a store or a stash edit
    // made in spite of the 409 would show in the counts below.
    ASSERT_TRUE(Run(items->TakeFromStash(4, 4, o.Callback())));
    Answer("POST", "/stash/put", 200, R"({"id":"four"})");
    // The id is no number, so the answer is rejected as a whole although the status is 200.
    ASSERT_TRUE(Run(items->PutToStash(4, 1, o.Callback())));
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(store->StackCount(), 0u);
    EXPECT_EQ(items->StashItems.size(), 2u);
}

TEST_F(ItemServiceTest, AnAnswerAfterTheServiceWentEndsTheLoadWithoutTouchingIt) {
    Answer("GET", "/items/inventory", 200, R"([{"id":5,"code":"a","quantity":2}])");
    // The answer has to be in flight while the service is destroyed, so it is held until after the
    // step that completes the destruction.
    net.Hold();
    int done = 0;
    auto handle = runner->StartRoutine(items->FetchInventory([&](bool) { ++done; }));
    h.Step();
    engine::Destroy(items);
    h.Step();
    net.ReleaseAll();
    ASSERT_TRUE(h.StepUntil([&] { return !handle; }));
    // The caller is still told that the load has ended, but the answer is thrown away: the store,
    // which outlives the service, stays empty.
    EXPECT_EQ(done, 1);
    EXPECT_EQ(store->StackCount(), 0u);
}

}  // namespace
}  // namespace Vyr::Core::testing
