// The treasures, on the fake transport.
#include <gtest/gtest.h>

#include "engine/runtime/format.h"
#include "engine/ui/text.h"
#include "game/core/notification_manager.h"
#include "game/items/inventory_manager.h"
#include "game/spirits/treasure_manager.h"
#include "tests/game/spirits/spirits_fixture.h"

namespace Vyr::UI::testing {
namespace {

using Core::testing::FakeBackendTest;

// Each test here starts from the state of the shared fake-transport fixture: Respond scripts a
// reply, Run drives a routine, BodyOf reads back what was sent.
class TreasureTest : public FakeBackendTest {};

TEST_F(TreasureTest, NearbyQueryListAndClaimIntoTheStackStore) {
    // Russian formatting writes decimals with a comma. A query built with the current culture
    // would say lat=56,01 and miss the scripted URL, so the fetch has to format its numbers
    // independently of the culture.
    engine::Culture::SetCurrent(engine::Culture::RuRU());
    auto* tm = Core::TreasureManager::EnsureInstance();
    auto* stacks = Core::InventoryManager::EnsureInstance();
    Respond("GET", "/treasures/nearby?lat=56.01&lng=92.87&radius=500.5&playerId=0", 200,
            R"([{"type":"CHEST","latitude":56.0,"state":"ACTIVE"},{"id":2,"reward":"x"}])");
    ASSERT_TRUE(Run(tm->FetchNearbyTreasures(56.01, 92.87, 500.5)));
    engine::Culture::SetCurrent(engine::Culture::Invariant());
    ASSERT_EQ(tm->nearbyTreasures.size(), 2u);
    // An entry without an id is kept and reads as 0, so both entries count.
    EXPECT_EQ(tm->nearbyTreasures[0].Id, 0);
    EXPECT_TRUE(LogHas("[TreasureManager] Fetched 2 treasures"));

    Respond("POST", "/treasures/5/claim", 200,
            R"({"reward":{"items":["feather","feather",7],"coins":10}})");
    ASSERT_TRUE(Run(tm->ClaimTreasure(5)));
    EXPECT_EQ(BodyOf("POST", "/treasures/5/claim"), R"({"playerId":0})");
    // Repeated items add up to a stack of two, and the bare number 7 is stored under the text key
    // "7".
    EXPECT_EQ(stacks->GetItemCount(std::string("feather")), 2);
    EXPECT_EQ(stacks->GetItemCount(std::string("7")), 1);
    EXPECT_TRUE(LogHas("[TreasureManager] Claimed treasure: 5"));

    Respond("POST", "/treasures/6/claim", 200, R"({"reward":{"items":[]}})");
    ASSERT_TRUE(Run(tm->ClaimTreasure(6)));
    Respond("POST", "/treasures/7/claim", 409, "");
    // Run is true here although the server refused: it tells that the routine ended, not that the
    // claim succeeded. The refusal shows only in the log.
    ASSERT_TRUE(Run(tm->ClaimTreasure(7)));
    EXPECT_TRUE(LogHas("[TreasureManager] Failed: "));
    // Still the two from the first claim; neither the empty reward nor the refused one changed the
    // stacks.
    EXPECT_EQ(stacks->GetItemCount(std::string("feather")), 2);
}

TEST_F(TreasureTest, RiddlePanelSubmitLogsAndCloses) {
    auto* go = engine::GameObject::Create("TreasureUI");
    auto* panel = engine::GameObject::Create("Panel");
    auto* t = go->AddComponent<TreasureUI>();
    t->panel = panel;
    // By the end of one frame the panel, active until then, has been hidden.
    h.Step();
    EXPECT_FALSE(panel->activeSelf());
    t->ShowTreasure(4, "Загадка", "Что зимой и летом одним цветом?");
    EXPECT_TRUE(panel->activeSelf());
    // No input field is wired to the component, and the answer then reads as empty text.
    // Submitting still logs the id and hides the panel.
    EXPECT_EQ(t->GetAnswer(), "");
    t->OnSubmitClicked();
    EXPECT_TRUE(LogHas("[TreasureUI] Submit answer for treasure: 4"));
    EXPECT_FALSE(panel->activeSelf());
}

}  // namespace
}  // namespace Vyr::UI::testing
