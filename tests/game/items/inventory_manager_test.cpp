/*
 * Checks how the inventory store finds, merges, counts, removes, syncs and lists item stacks. The
 * fixture gives the tests an engine harness, whose log shows what the store reported, and the
 * store itself. Tests that need item details first fill a two-item catalogue, which the store
 * consults when it turns text into a stack. Expected values are mostly read back through a key
 * lookup that mirrors the store's own rule of id first, code hash otherwise.
 */
#include "game/items/inventory_manager.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"
#include "game/items/item_manager.h"
#include "tests/game/items/items_fixture.h"

namespace Vyr::Core::testing {
namespace {

using Stack = InventoryManager::ItemStack;

class InventoryStoreTest : public ::testing::Test {
protected:
    // Declared before the store because members are initialised in declaration order: the harness
    // must exist by the time EnsureInstance runs.
    engine::testing::Harness h;
    InventoryManager* store = InventoryManager::EnsureInstance();

    // The catalogue that the store reads codes from.
    ItemManager* WithCatalog() {
        ItemManager* items = ItemManager::EnsureInstance();
        // Assigning the whole list discards whatever an earlier call left, so repeated calls give
        // the same two items. Index 1 below is therefore the tea, id 30.
        items->Catalogue = {CatalogueItem(12, "a", "Альфа"), CatalogueItem(30, "tea", "Чай")};
        items->Catalogue[1].Icon = "tea";
        items->Catalogue[1].EffectType = "EXP_MULTIPLIER";
        return items;
    }
    // The name "held" marks a stack that came from a sync. A case can then tell a joined stack,
    // which keeps "held", from one built out of the catalogue, which would be called "Альфа".
    static ItemManager::ItemInfo Held(std::int64_t id, std::optional<std::string> code, int qty) {
        ItemManager::ItemInfo i;
        i.Id = id;
        i.Code = std::move(code);
        i.Quantity = qty;
        i.Name = "held";
        return i;
    }
    // Scans the listing for the key and returns null when it is absent. The pointer refers to a
    // stack owned by the store, so it must not be used after that stack is removed or replaced by
    // a sync.
    const Stack* At(std::int64_t key) const {
        for (const auto& s : store->GetAllStacks()) {
            if (KeyOf(*s) == key) return s.get();
        }
        return nullptr;
    }
    // A stack's key is its id, or its code's hash when it has none.
    static std::int64_t KeyOf(const Stack& s) {
        return s.Id != 0 ? s.Id : InventoryManager::HashCode(s.Code.value_or(""));
    }
};

TEST_F(InventoryStoreTest, HashKeysStayWhatTheyAre) {
    // The hash starts at 5381 and for each unit multiplies by 33, then XORs the unit in. For "a":
    // 5381 * 33 = 177573, XOR 97 = 177604. Text without units leaves the start value 5381.
    EXPECT_EQ(InventoryManager::HashCode("a"), 177604);
    EXPECT_EQ(InventoryManager::HashCode("abc"), 193409669);
    EXPECT_EQ(InventoryManager::HashCode(""), 5381);
    // UTF-16 units, not bytes: "ё" is one unit 0x0451.
    EXPECT_EQ(InventoryManager::HashCode("ё"), (5381 * 33) ^ 0x451);
}

// One row of the table: what is held before, the AddItem call, and the single stack expected
// afterwards. The key says where to look, while id is what the stack itself holds, so a stack
// filed under a hash has a non-zero key and id 0.
struct AddCase {
    const char* what;
    bool catalog;
    std::vector<ItemManager::ItemInfo> synced;
    std::optional<std::string> text;
    int quantity;
    std::int64_t key;  // 0: nothing added
    std::int64_t id;
    std::optional<std::string> code;
    std::optional<std::string> name;
    int total;
    std::size_t stacks;
};

// Each row pins one step of the lookup order. With bell held under id 40, "bell" matches by code
// and "40" by id, both giving 1 + 2 = 3. With nothing held, "77" matches neither the catalogue nor
// a stack and becomes a code filed under its hash.
TEST_F(InventoryStoreTest, AddItemResolvesCodeThenCatalogueThenIdThenHash) {
    const std::vector<AddCase> cases = {
        {"existing stack by code",
         true,
         {Held(40, "bell", 1)},
         "bell",
         2,
         40,
         40,
         "bell",
         "held",
         3,
         1},
        {"catalogue code makes the catalogue's stack",
         true,
         {},
         "a",
         2,
         12,
         12,
         "a",
         "Альфа",
         2,
         1},
        {"catalogue code joins the synced stack of that id",
         true,
         {Held(12, std::nullopt, 3)},
         "a",
         1,
         12,
         12,
         "a",
         "held",
         4,
         1},
        {"decimal id of a held stack",
         true,
         {Held(40, "bell", 1)},
         "40",
         2,
         40,
         40,
         "bell",
         "held",
         3,
         1},
        {"decimal id with blanks and a sign",
         true,
         {Held(40, "bell", 1)},
         " +40 ",
         1,
         40,
         40,
         "bell",
         "held",
         2,
         1},
        {"decimal id of a catalogue item", true, {}, "30", 1, 30, 30, "tea", "Чай", 1, 1},
        {"unknown code goes under its hash", true, {}, "abc", 1, 193409669, 0, "abc", "abc", 1, 1},
        {"unknown id text goes under its hash",
         true,
         {},
         "77",
         1,
         InventoryManager::HashCode("77"),
         0,
         "77",
         "77",
         1,
         1},
        {"no item service: the hash", false, {}, "a", 1, 177604, 0, "a", "a", 1, 1},
        {"quantity 0 adds nothing",
         true,
         {Held(40, "bell", 1)},
         "bell",
         0,
         40,
         40,
         "bell",
         "held",
         1,
         1},
        {"negative quantity adds nothing",
         true,
         {},
         "a",
         -2,
         0,
         0,
         std::nullopt,
         std::nullopt,
         0,
         0},
        {"empty text adds nothing", true, {}, "", 1, 0, 0, std::nullopt, std::nullopt, 0, 0},
        {"missing text adds nothing",
         true,
         {},
         std::nullopt,
         1,
         0,
         0,
         std::nullopt,
         std::nullopt,
         0,
         0},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.catalog) {
            WithCatalog();
        } else if (ItemManager::Instance) {
            // Rows without a catalogue need the item service gone, since an earlier row has
            // created it. WithCatalog brings it back for the rows that follow.
            engine::Destroy(ItemManager::Instance.get());
        }
        // The sync replaces the stacks left by the previous row, which keeps the rows independent.
        // It also writes to the log, so the log is cleared before the call under test.
        store->SyncFromServer(c.synced);
        h.log().Clear();
        store->AddItem(c.text, c.quantity);
        EXPECT_EQ(store->StackCount(), c.stacks);
        // Key 0 rows expect silence as well as no stack. The quantity 0 row has key 40 instead,
        // because its held stack must still be found with quantity 1.
        if (c.key == 0) {
            EXPECT_TRUE(h.log().Lines().empty());
            continue;
        }
        const Stack* s = At(c.key);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Id, c.id);
        EXPECT_EQ(s->Code, c.code);
        EXPECT_EQ(s->Name, c.name);
        EXPECT_EQ(s->Quantity, c.total);
    }
}

TEST_F(InventoryStoreTest, AddingNothingOfAnItemNotHeldCreatesNoStack) {
    WithCatalog();
    // One text for each way of resolving: an unknown code, a catalogue code, a catalogue id, and
    // an unknown id. A stack created before the quantity check would show up here as an empty
    // entry.
    for (const char* text : {"ghost", "a", "12", "77"}) {
        store->AddItem(std::string(text), 0);
        store->AddItem(std::string(text), -2);
    }
    EXPECT_TRUE(store->GetAllStacks().empty());
    EXPECT_FALSE(h.log().Contains("[Inventory] Added"));
}

TEST_F(InventoryStoreTest, AddedCatalogueStackCarriesTheDetailsAndLogs) {
    WithCatalog();
    store->AddItem("tea", 2);
    // The second call must join the stack made by the first. The log line reports the 1 just added
    // along with the new total, 2 + 1 = 3.
    store->AddItem("tea", 1);
    ASSERT_EQ(store->StackCount(), 1u);
    const Stack* s = At(30);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Icon, "tea");
    EXPECT_EQ(s->EffectType, "EXP_MULTIPLIER");
    EXPECT_EQ(store->GetItemCount("tea"), 3);
    EXPECT_TRUE(h.log().Contains("[Inventory] Added 1x tea (total 3)"));
}

TEST_F(InventoryStoreTest, RemovalFindsByCodeThenIdTextAndTakesEmptyStacksOut) {
    WithCatalog();
    store->AddItem("a", 2);
    EXPECT_EQ(store->GetItemCount("a"), 2);
    // No stack has the code "12": the text is read as the id.
    store->RemoveItem("12", 2);
    EXPECT_EQ(store->StackCount(), 0u);
    // The log repeats the text the caller passed, "12", although the stack's code is "a".
    EXPECT_TRUE(h.log().Contains("[Inventory] Removed 2x 12"));

    store->AddItem("abc", 1);
    store->RemoveItem("abc", 1);
    EXPECT_TRUE(store->GetAllStacks().empty());

    store->SyncFromServer(std::vector{Held(5, "x", 3)});
    h.log().Clear();
    // The explicit int64 type selects removal by id rather than by text. These four calls cover an
    // id and a code that are not held, then a zero and a negative quantity on a held stack; the
    // count must stay 3.
    store->RemoveItem(std::int64_t{99}, 1);
    store->RemoveItem("nothing", 1);
    store->RemoveItem("x", 0);
    store->RemoveItem(std::int64_t{5}, -1);
    EXPECT_TRUE(h.log().Lines().empty());
    EXPECT_EQ(store->GetItemCount(std::int64_t{5}), 3);
    // A count by text looks at codes only.
    EXPECT_EQ(store->GetItemCount("5"), 0);
    // Taking more than is held empties the stack and removes it, with no negative remainder. The
    // log shows the 7 requested, not the 3 that were there.
    store->RemoveItem(std::int64_t{5}, 7);
    EXPECT_EQ(store->StackCount(), 0u);
    EXPECT_TRUE(h.log().Contains("[Inventory] Removed 7x id=5"));
}

TEST_F(InventoryStoreTest, SyncReplacesTheStoreAndNoneEmptiesItSilently) {
    store->AddItem("loose", 1);
    // Id 5 comes twice and the later entry wins, so its count is 9, not 2 or 11. The entry with
    // quantity 0 is kept, which makes two stacks, and the stack added locally is gone.
    store->SyncFromServer(std::vector{Held(5, "a", 2), Held(6, std::nullopt, 0), Held(5, "b", 9)});
    EXPECT_EQ(store->StackCount(), 2u);
    EXPECT_EQ(store->GetItemCount(std::int64_t{5}), 9);
    EXPECT_TRUE(h.log().Contains("[Inventory] Synced 2 stacks"));
    h.log().Clear();
    store->SyncFromServer(nullptr);
    EXPECT_EQ(store->StackCount(), 0u);
    EXPECT_TRUE(h.log().Lines().empty());
}

// Code unit order puts "Banana" (B is 0x42) before "apple" (a is 0x61), and "яблоко" (0x044F)
// before "ёлка" (0x0451). A dictionary order would swap both pairs, so the result must not depend
// on locale.
TEST_F(InventoryStoreTest, ListingSortsByCodeUnitsWithUnnamedFirst) {
    auto named = [](std::int64_t id, std::optional<std::string> name) {
        ItemManager::ItemInfo i;
        i.Id = id;
        i.Name = std::move(name);
        i.Quantity = 1;
        return i;
    };
    store->SyncFromServer(std::vector{named(1, "ёлка"), named(2, "яблоко"), named(3, "apple"),
                                      named(4, "Banana"), named(5, std::nullopt), named(6, "")});
    std::vector<std::int64_t> order;
    for (const auto& s : store->GetAllStacks()) order.push_back(s->Id);
    EXPECT_EQ(order, (std::vector<std::int64_t>{5, 6, 4, 3, 2, 1}));
    // The listing hands out the store's own stacks.
    store->GetAllStacks().front()->Quantity = 8;
    EXPECT_EQ(store->GetItemCount(std::int64_t{5}), 8);
}

}  // namespace
}  // namespace Vyr::Core::testing
