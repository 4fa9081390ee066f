// The item service against a real development backend through the real HTTP transport.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/net/curl_transport.h"
#include "game/account/player_manager.h"
#include "game/core/default_city.h"
#include "game/core/http_client.h"
#include "tests/game/items/items_fixture.h"

namespace Vyr::Core::testing {
namespace {

using vyr::testsupport::DevServer;

using ItemServiceServerTest = ItemsServerTest;

// Follows one tea from the street to its effect on the live backend, where every step builds on
// the state the last one left. The client's store is checked after each action without a reload,
// so the service itself must apply the result; the spawn and effect lists are read from the server
// again.
TEST_F(ItemServiceServerTest, PickWithinRangeRefusedBeyondItThenUseAndSeeTheEffect) {
    Register("picker@vyr.test");
    ASSERT_TRUE(h->Run(items->FetchCatalogue()));
    EXPECT_GE(items->Catalogue.size(), 11u);
    ASSERT_TRUE(h->Run(items->FetchInventory()));
    EXPECT_TRUE(items->InventoryItems.empty());

    const ItemManager::SpawnInfo tea = SpawnOf("tea");
    // The picks below address the spawn by this id, so the test stops here if no real spawn came
    // back.
    ASSERT_GT(tea.SpawnId, 0);
    EXPECT_EQ(tea.ItemName, "Чай");
    EXPECT_EQ(tea.Quantity, 4);
    EXPECT_EQ(tea.State, "ACTIVE");

    // The city centre lies some 600 m from the tea: too far.
    const Outcome far = Pick(tea, DefaultCity::Latitude, DefaultCity::Longitude);
    EXPECT_FALSE(far.ok);
    EXPECT_EQ(InventoryManager::EnsureInstance()->GetItemCount("tea"), 0);

    const Outcome near = Pick(tea, tea.Latitude, tea.Longitude);
    ASSERT_TRUE(near.ok) << near.text.value_or("");
    EXPECT_EQ(near.text, "Чай");
    EXPECT_EQ(InventoryManager::Instance->GetItemCount("tea"), 1);
    // Two picks were tried and the count went from 4 to 3, so the refused one took nothing from
    // the spawn.
    EXPECT_EQ(SpawnOf("tea").Quantity, 3);

    ASSERT_TRUE(h->Run(items->FetchInventory()));
    ASSERT_EQ(items->InventoryItems.size(), 1u);
    EXPECT_EQ(items->InventoryItems[0].EffectType, "EXP_MULTIPLIER");

    Outcome used;
    ASSERT_TRUE(h->Run(items->UseItem(items->InventoryItems[0].Id, used.Callback())));
    ASSERT_TRUE(used.ok) << used.text.value_or("");
    EXPECT_EQ(used.text, "Опыт x1.50 на 30 мин!");
    EXPECT_EQ(InventoryManager::Instance->GetItemCount("tea"), 0);

    ASSERT_TRUE(h->Run(items->FetchActiveEffects()));
    ASSERT_EQ(items->ActiveEffects.size(), 1u);
    EXPECT_EQ(items->ActiveEffects[0].ItemName, "Чай");
    EXPECT_EQ(items->ActiveEffects[0].EffectType, "EXP_MULTIPLIER");
    EXPECT_DOUBLE_EQ(items->ActiveEffects[0].EffectValue, 1.5);
    // A 30 minute effect starts at 1800 s. The bound leaves nearly ten seconds for the time that
    // passes between using the tea and loading the effects.
    EXPECT_GT(items->ActiveEffects[0].RemainingSec, 1790);

    // Nothing left to use: the refusal reaches the caller.
    Outcome again;
    ASSERT_TRUE(h->Run(items->UseItem(tea.ItemId, again.Callback())));
    EXPECT_FALSE(again.ok);
}

// The feather count runs 3 after the picks, 2 after the gift, 0 after stashing two and 1 after
// taking one back. An exchange can be made once, so the spirit's list shrinks from two entries to
// one.
TEST_F(ItemServiceServerTest, GiveToASpiritForItsRewardAndMoveStacksThroughTheStash) {
    Register("giver@vyr.test");
    ASSERT_TRUE(h->Run(items->FetchCatalogue()));
    const ItemManager::SpawnInfo feather = SpawnOf("feather");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Pick(feather, feather.Latitude, feather.Longitude).ok);
    InventoryManager* store = InventoryManager::Instance.get();
    EXPECT_EQ(store->GetItemCount("feather"), 3);

    const std::int64_t sofia = SpiritId("София");
    ASSERT_TRUE(h->Run(items->FetchExchanges(sofia)));
    ASSERT_EQ(items->CurrentExchanges.size(), 2u);
    EXPECT_EQ(items->CurrentExchanges[0].ItemCode, "feather");

    const std::int32_t expBefore = pm->Experience();
    Outcome given;
    ASSERT_TRUE(h->Run(items->ExchangeItem(sofia, feather.ItemId, given.Callback())));
    ASSERT_TRUE(given.ok) << given.text.value_or("");
    EXPECT_EQ(given.text, "Перо вернулось домой. Возьми колокольчик — позвони, и я услышу.");
    // Compared with the value read just before the exchange, so the check does not depend on what
    // a new account starts with.
    EXPECT_EQ(pm->Experience(), expBefore + 10);
    EXPECT_EQ(store->GetItemCount("feather"), 2);
    EXPECT_EQ(store->GetItemCount("bell"), 1);
    ASSERT_TRUE(h->Run(items->FetchExchanges(sofia)));
    EXPECT_EQ(items->CurrentExchanges.size(), 1u);

    Outcome put;
    ASSERT_TRUE(h->Run(items->PutToStash(feather.ItemId, 2, put.Callback())));
    ASSERT_TRUE(put.ok) << put.text.value_or("");
    EXPECT_EQ(store->GetItemCount("feather"), 0);
    ASSERT_TRUE(h->Run(items->FetchStash()));
    ASSERT_EQ(items->StashItems.size(), 1u);
    EXPECT_EQ(items->StashItems[0].Quantity, 2);

    Outcome take;
    ASSERT_TRUE(h->Run(items->TakeFromStash(feather.ItemId, 1, take.Callback())));
    ASSERT_TRUE(take.ok);
    EXPECT_EQ(store->GetItemCount("feather"), 1);
    // The stash is not fetched again after the take: the service has to bring its own list from 2
    // to 1 out of the answer.
    ASSERT_EQ(items->StashItems.size(), 1u);
    EXPECT_EQ(items->StashItems[0].Quantity, 1);

    // More than the stash holds is refused and changes nothing.
    Outcome greedy;
    ASSERT_TRUE(h->Run(items->TakeFromStash(feather.ItemId, 5, greedy.Callback())));
    EXPECT_FALSE(greedy.ok);
    EXPECT_EQ(store->GetItemCount("feather"), 1);

    // Loading the inventory rebuilds the store from the server, so equal counts here show that the
    // local edits had not drifted from it.
    ASSERT_TRUE(h->Run(items->FetchInventory()));
    EXPECT_EQ(store->GetItemCount("feather"), 1);
    EXPECT_EQ(store->GetItemCount("bell"), 1);
}

TEST_F(ItemServiceServerTest, AnAdministratorPlacesAndRemovesASpawn) {
    Register("player@vyr.test");
    Outcome refused;
    ASSERT_TRUE(h->Run(items->PlaceItem(1, 56.0, 92.0, 1, 10, "x", refused.Callback())));
    EXPECT_FALSE(refused.ok);
    pm->Logout();

    SignInAdmin();
    ASSERT_TRUE(h->Run(items->FetchCatalogue()));
    // at() throws if the catalogue is shorter than expected. The reference points into the
    // catalogue's storage and holds only while the list is not reloaded.
    const ItemManager::ItemInfo& bell = items->Catalogue.at(3);
    Outcome placed;
    // Quantity 0 and radius -5 are both raised to 1, as the radius check below and the stash
    // quantity at the end show. The quotes and the line break must survive the round trip, since
    // the spawn is found again by this text.
    ASSERT_TRUE(h->Run(
        items->PlaceItem(bell.Id, 56.02, 92.88, 0, -5, "Под \"мостом\"\n", placed.Callback())));
    ASSERT_TRUE(placed.ok) << placed.text.value_or("");
    ASSERT_TRUE(h->Run(items->FetchAdminSpawns()));
    const ItemManager::SpawnInfo* mine = nullptr;
    for (const auto& s : items->AdminSpawns) {
        if (s.Description == "Под \"мостом\"\n") mine = &s;
    }
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->ItemId, bell.Id);
    EXPECT_EQ(mine->Radius, 1);
    EXPECT_EQ(mine->State, "ACTIVE");
    // Copied out because mine points into AdminSpawns, and the next fetch rebuilds that list.
    const std::int64_t spawnId = mine->SpawnId;

    Outcome removed;
    ASSERT_TRUE(h->Run(items->RemoveSpawn(spawnId, removed.Callback())));
    EXPECT_TRUE(removed.ok);
    ASSERT_TRUE(h->Run(items->FetchAdminSpawns()));
    for (const auto& s : items->AdminSpawns) EXPECT_NE(s.SpawnId, spawnId);
    // Taken off the street, it waits in the administrator's stash.
    ASSERT_TRUE(h->Run(items->FetchStash()));
    ASSERT_EQ(items->StashItems.size(), 1u);
    EXPECT_EQ(items->StashItems[0].Code, "bell");
    EXPECT_EQ(items->StashItems[0].Quantity, 1);
    // The spawn is already off the street, so a second removal of the same id has to be refused
    // and not put another bell in the stash.
    Outcome twice;
    ASSERT_TRUE(h->Run(items->RemoveSpawn(spawnId, twice.Callback())));
    EXPECT_FALSE(twice.ok);
}

}  // namespace
}  // namespace Vyr::Core::testing
