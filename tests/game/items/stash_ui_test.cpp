// The stash screen and the item details popup, against the dev server and, for shapes a real
// server does not give, against scripted answers.
#include "game/items/stash_ui.h"

#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "engine/runtime/text.h"
#include "engine/testing/screen_harness.h"
#include "game/items/item_info_ui.h"
#include "game/trading/wallet_manager.h"
#include "tests/game/core/core_ui_test.h"
#include "tests/game/items/items_fixture.h"

namespace Vyr::Core::testing {
namespace {

using UI::ItemInfoUI;
using UI::StashUI;
using Vyr::testing::ColorNear;
using Vyr::testing::RectNear;
using Vyr::testing::ShotPath;

constexpr const char* kContent = "StashCanvas/StashPanel/ScrollArea/Viewport/Content";
// Present when the loaded stash holds something; an empty stash has an EmptyText under the content
// instead, and a failed load has no EmptyText either.
constexpr const char* kTiles = "StashCanvas/StashPanel/ScrollArea/Viewport/Content/Tiles";

class StashServerTest : public ItemsServerTest {
protected:
    // Picks `count` of the seeded item and puts them all into the stash.
    void Stash(const std::string& code, int count) {
        // A copy, so the picks below do not depend on the service's list of nearby spawns. The
        // same spawn is picked each time, from its own coordinates.
        const ItemManager::SpawnInfo spawn = SpawnOf(code);
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(Pick(spawn, spawn.Latitude, spawn.Longitude).ok);
        Outcome put;
        // The stash takes the item's id, not the spawn's, and the whole count in one call.
        ASSERT_TRUE(h->Run(items->PutToStash(spawn.ItemId, count, put.Callback())));
        ASSERT_TRUE(put.ok) << put.text.value_or("");
    }
    // Both conditions matter: a failed load leaves a message in the status line and an empty
    // count, so the wait then ends false instead of passing.
    bool Loaded(StashUI* stash) {
        return h->Pump([&] {
            return stash->IsOpen() &&
                   TextAt(*h, "StashCanvas/StashPanel/StatusBar/StatusText").empty() &&
                   !TextAt(*h, "StashCanvas/StashPanel/Header/TitleBlock/Count").empty();
        });
    }
};

// One account goes through the whole sequence and each part builds on the last: the feathers are
// taken out as a stack, and the bell that stays behind serves for the details popup and for the
// failed take.
TEST_F(StashServerTest, ShowsTheStashWithTheBalanceTakesAStackOutAndOpensTheDetails) {
    Register("stash@vyr.test");
    Stash("feather", 2);
    Stash("bell", 1);
    InventoryManager* store = InventoryManager::Instance.get();
    // Both picked feathers have left the inventory, which gives the take below a baseline of 0.
    EXPECT_EQ(store->GetItemCount("feather"), 0);

    StashUI* stash = StashUI::EnsureInstance();
    stash->Show();
    ASSERT_TRUE(Loaded(stash));
    EXPECT_EQ(TextAt(*h, "StashCanvas/StashPanel/Header/TitleBlock/Title"), "Чулан");
    EXPECT_EQ(TextAt(*h, "StashCanvas/StashPanel/Header/TitleBlock/Money"),
              "Деньги: 1000 ₽");
    // Counts stacks, not pieces: two feathers and one bell make 2.
    EXPECT_EQ(TextAt(*h, "StashCanvas/StashPanel/Header/TitleBlock/Count"), "Предметов: 2");
    EXPECT_EQ(TextAt(*h, std::string(kTiles) + "/Item_feather/Name"), "Перо");
    EXPECT_EQ(TextAt(*h, std::string(kTiles) + "/Item_feather/Count"), "x2");
    EXPECT_EQ(TextAt(*h, std::string(kTiles) + "/Item_bell/ActionButton/Text"), "Взять");
    EXPECT_NE(h->Find(std::string(kTiles) + "/Item_bell/IconWrap"), nullptr);
    h->Step();
    // A frame follows each change of size before the picture is taken, so that the layout can
    // adapt to the new screen.
    h->SetScreenSize(540, 960);
    h->Step();
    h->RenderToPng(ShotPath("stash_540x960.png"));
    h->SetScreenSize(1080, 1920);
    h->Step();
    h->RenderToPng(ShotPath("stash_1080x1920.png"));

    // "Взять" takes the whole stack into the inventory.
    ASSERT_TRUE(h->Tap(std::string(kTiles) + "/Item_feather/ActionButton"));
    // This pointer is used to the end of the test, across a reload and a close and reopen, so the
    // screen has to keep the same status object rather than rebuild it.
    auto* status = h->Find<engine::ui::Text>("StashCanvas/StashPanel/StatusBar/StatusText");
    // The real server answers in its own time, so the test pumps until the message appears instead
    // of stepping a fixed number of frames.
    ASSERT_TRUE(h->Pump([&] { return status->text() == "Взято из чулана"; }));
    EXPECT_TRUE(ColorNear(status->color(), StashUI::SuccessColor));
    // There is no further wait: once the success message shows, the inventory, the tiles and the
    // count must already be up to date.
    EXPECT_EQ(store->GetItemCount("feather"), 2);
    EXPECT_EQ(h->Find(std::string(kTiles) + "/Item_feather"), nullptr);
    EXPECT_EQ(TextAt(*h, "StashCanvas/StashPanel/Header/TitleBlock/Count"), "Предметов: 1");

    // A tile opens the details above the stash; one Escape closes both.
    ASSERT_TRUE(h->Tap(std::string(kTiles) + "/Item_bell"));
    ItemInfoUI* info = ItemInfoUI::Instance.get();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->IsOpen());
    EXPECT_EQ(TextAt(*h, "ItemInfoCanvas/ItemInfoPanel/Card/Title"), "Колокольчик");
    EXPECT_EQ(TextAt(*h, "ItemInfoCanvas/ItemInfoPanel/Card/Meta"), "Количество: x1");
    EXPECT_TRUE(h->Find("ItemInfoCanvas/ItemInfoPanel/Card/Icon")->activeSelf());
    h->Step();
    h->SetScreenSize(540, 960);
    h->Step();
    h->RenderToPng(ShotPath("item_info_540x960.png"));
    h->SetScreenSize(1080, 1920);
    h->Step();
    h->RenderToPng(ShotPath("item_info_1080x1920.png"));
    h->Key(engine::KeyCode::Escape);
    EXPECT_FALSE(info->IsOpen());
    EXPECT_FALSE(stash->IsOpen());

    // A failed take names the reason and reloads all the same.
    stash->Show();
    ASSERT_TRUE(Loaded(stash));
    // The feathers are gone, so the bell is the first and only stack left. at() throws if the list
    // is unexpectedly empty.
    const std::int64_t bell = items->StashItems.at(0).Id;
    // The button asks for the whole stack, which is 1 here, so a quantity the server refuses has
    // to be passed to MoveItem directly.
    stash->StartRoutine(stash->MoveItem(bell, 5));
    ASSERT_TRUE(h->Pump([&] { return engine::text::StartsWith(status->text(), "Не удалось: "); }));
    // The wait above needs just the prefix; comparing the full text separately makes a changed
    // reason show up in the failure output instead of as a timeout.
    EXPECT_EQ(status->text(), "Не удалось: HTTP/1.1 409 Conflict");
    EXPECT_TRUE(ColorNear(status->color(), StashUI::ErrorColor));
    // The refused take of 5 left the single bell in the stash.
    EXPECT_EQ(TextAt(*h, std::string(kTiles) + "/Item_bell/Count"), "x1");
}

}  // namespace
}  // namespace Vyr::Core::testing

namespace Vyr::Core::testing {
namespace {

class StashFakeTest : public ItemsFakeTest {
protected:
    // The base class has already built the engine, so the size is in place before a test opens the
    // screen.
    StashFakeTest() { h.SetScreenSize(1080, 1920); }
    // Opens the stash as the main menu does and lets the refresh end.
    StashUI* Open() {
        // Answers must be scripted before this call, because the refresh gets three frames.
        // Calling it again loads the stash anew, which the failed-load check below relies on.
        StashUI* stash = StashUI::EnsureInstance();
        stash->Show();
        h.Step(3);
        return stash;
    }
};

// Three stacks fill the first row, so the fourth has to wrap. The fourth also lacks a name and
// names an icon that does not load, which makes it the fallback case.
TEST_F(StashFakeTest, GridOfThreeColumnsFallbackTileAndBalanceWithoutGrouping) {
    Answer("GET", "/wallet", 200, R"({"balance":1500})");
    Answer("GET", "/stash", 200,
           R"([{"id":1,"code":"a","name":"Альфа","icon":"feather","quantity":5},)"
           R"({"id":2,"code":"b","name":"Бета","icon":"bell","quantity":1},)"
           R"({"id":3,"code":"c","name":"Гамма","icon":"herb","quantity":2},)"
           R"({"id":4,"code":"nameless","icon":"no-such-icon","quantity":3}])");
    StashUI* stash = Open();
    // Opened on demand in its first frame, it stays open when it starts.
    EXPECT_TRUE(stash->IsOpen());
    EXPECT_EQ(TextAt(h, "StashCanvas/StashPanel/Header/TitleBlock/Money"),
              "Деньги: 1500 ₽");
    EXPECT_EQ(TextAt(h, "StashCanvas/StashPanel/StatusBar/StatusText"), "");

    const std::string tiles = kTiles;
    const engine::Rect first = h.ReferenceRect(tiles + "/Item_a");
    EXPECT_FLOAT_EQ(first.width, 300);
    EXPECT_FLOAT_EQ(first.height, 300);
    const engine::Rect second = h.ReferenceRect(tiles + "/Item_b");
    const engine::Rect third = h.ReferenceRect(tiles + "/Item_c");
    const engine::Rect fourth = h.ReferenceRect(tiles + "/Item_nameless");
    // The step of 314 is the 300-wide tile plus a gap of 14, and the rows below use the same step.
    EXPECT_FLOAT_EQ(second.x - first.x, 314);
    EXPECT_FLOAT_EQ(third.x - second.x, 314);
    EXPECT_FLOAT_EQ(second.y, first.y);
    EXPECT_FLOAT_EQ(fourth.x, first.x);
    // y grows downwards in these rectangles: the second row lies 314 further on, not less.
    EXPECT_FLOAT_EQ(fourth.y - first.y, 314);

    // No name and no icon that loads: the code as the name, "?" in the circle.
    EXPECT_EQ(TextAt(h, tiles + "/Item_nameless/Name"), "nameless");
    EXPECT_EQ(TextAt(h, tiles + "/Item_nameless/IconWrap/IconLetter"), "?");
    EXPECT_EQ(TextAt(h, tiles + "/Item_nameless/Count"), "x3");
    // A tile whose icon loads gets no letter at all.
    EXPECT_EQ(h.Find(tiles + "/Item_a/IconWrap/IconLetter"), nullptr);

    // "Взять" asks for the whole stack.
    Answer("POST", "/stash/take", 200, R"({"id":1,"code":"a","quantity":0})");
    ASSERT_TRUE(h.Tap(tiles + "/Item_a/ActionButton"));
    h.Step(3);
    // 5 is the full quantity of stack 1. Nobody has signed in under this fixture, so playerId is
    // 0.
    EXPECT_EQ(BodyOf("POST", "/stash/take"), R"({"playerId":0,"itemId":1,"quantity":5})");
    h.SetScreenSize(540, 960);
    h.Step();
    h.RenderToPng(ShotPath("stash_grid_540x960.png"));
}

TEST_F(StashFakeTest, EmptyStashShowsTheEmptyTextAndNoGrid) {
    Answer("GET", "/stash", 200, "[]");
    // The balance fails while the stash loads, which shows that one request's failure does not
    // spoil the other's result.
    Answer("GET", "/wallet", 500, "");
    Open();
    EXPECT_EQ(TextAt(h, "StashCanvas/StashPanel/Header/TitleBlock/Count"), "Пусто");
    EXPECT_EQ(TextAt(h, std::string(kContent) + "/EmptyText"),
              "В чулане пока пусто. Предметы появляются здесь, когда их передают или оставляют.");
    EXPECT_EQ(h.Find(kTiles), nullptr);
    // A balance that failed to load is unknown, not 0.
    EXPECT_EQ(TextAt(h, "StashCanvas/StashPanel/Header/TitleBlock/Money"), "Деньги: —");
    // The wrapped empty-stash text fits its 220-high line on a narrow screen.
    h.SetScreenSize(540, 960);
    h.Step();
    auto* empty = h.Find<engine::ui::Text>(std::string(kContent) + "/EmptyText");
    EXPECT_LE(empty->preferredHeight(),
              h.ReferenceRect(std::string(kContent) + "/EmptyText").height);
    h.RenderToPng(ShotPath("stash_empty_540x960.png"));
    h.SetScreenSize(1080, 1920);
    h.Step();
    EXPECT_TRUE(h.Tap("StashCanvas/StashPanel/Header/CloseButton"));
    EXPECT_FALSE(StashUI::Instance->IsOpen());

    // A stash that failed to load is not called empty: the status line says it failed.
    Answer("GET", "/stash", 500, "");
    Open();
    EXPECT_EQ(TextAt(h, "StashCanvas/StashPanel/StatusBar/StatusText"),
              "Не удалось загрузить чулан. Ошибка сервера (500)");
    // "Пусто" from the first load must not linger: with the load failed, the number of items is
    // unknown.
    EXPECT_EQ(TextAt(h, "StashCanvas/StashPanel/Header/TitleBlock/Count"), "");
    EXPECT_EQ(h.Find(std::string(kContent) + "/EmptyText"), nullptr);
    h.RenderToPng(ShotPath("stash_failed_1080x1920.png"));
}

TEST_F(StashFakeTest, DetailsMetaLineTitleFallbacksAndTaps) {
    struct Case {
        const char* rarity;
        int quantity;
        const char* meta;
        engine::Color color;
    };
    // Quantity 0 drops the count and an unmatched rarity drops its label, and the dot appears when
    // both parts are there. The match is exact: "quest" in lower case gets no label and the dim
    // colour, so with quantity 0 the line is empty.
    for (const Case& c : {Case{"QUEST", 3, "Количество: x3  ·  Квестовый", ItemInfoUI::GoldColor},
                          Case{"UNIQUE", 0, "Уникальный", ItemInfoUI::UniqueColor},
                          Case{"quest", 0, "", ItemInfoUI::DimColor},
                          Case{"", 2, "Количество: x2", ItemInfoUI::DimColor}}) {
        SCOPED_TRACE(c.rarity);
        // Title, description and icon are left blank for the fallback checks after the loop. Show
        // fills the card at once, so the texts are read without stepping a frame.
        ItemInfoUI::EnsureInstance()->Show("", "", std::nullopt, c.rarity, c.quantity);
        auto* meta = h.Find<engine::ui::Text>("ItemInfoCanvas/ItemInfoPanel/Card/Meta");
        EXPECT_EQ(meta->text(), c.meta);
        EXPECT_TRUE(ColorNear(meta->color(), c.color));
    }
    EXPECT_EQ(TextAt(h, "ItemInfoCanvas/ItemInfoPanel/Card/Title"), "Предмет");
    EXPECT_EQ(TextAt(h, "ItemInfoCanvas/ItemInfoPanel/Card/Desc"), "Описание пока не добавлено.");
    // Without an icon name the default icon shows; a name that leaves the folder shows none.
    EXPECT_TRUE(h.Find("ItemInfoCanvas/ItemInfoPanel/Card/Icon")->activeSelf());
    ItemInfoUI* info = ItemInfoUI::Instance.get();
    info->Show("Ключ", "", "../UI/btn_card", "QUEST", 1);
    EXPECT_FALSE(h.Find("ItemInfoCanvas/ItemInfoPanel/Card/Icon")->activeSelf());
    h.Step();
    // A tap near the corner of the screen must not dismiss the popup; Backspace, below, does.
    h.TapAt({20, 20});
    EXPECT_TRUE(info->IsOpen());
    h.Key(engine::KeyCode::Backspace);
    EXPECT_FALSE(info->IsOpen());
    // A closed popup ignores the key; the close mark closes an open one.
    h.Key(engine::KeyCode::Escape);
    info->Show("Ключ", "", "key", "QUEST", 1);
    h.Step();
    EXPECT_TRUE(h.Tap("ItemInfoCanvas/ItemInfoPanel/CloseButton"));
    EXPECT_FALSE(info->IsOpen());
}

TEST_F(StashFakeTest, WidgetsThatOutliveTheirScreenDoNothing) {
    Answer("GET", "/stash", 200, R"([{"id":1,"code":"a","name":"Альфа","quantity":5}])");
    StashUI* stash = Open();
    // The canvas is not destroyed along with this object, so its buttons stay tappable with their
    // screen gone. `stash` must not be used from here on.
    engine::Destroy(stash->gameObject());
    h.Step();
    // Without surviving widgets the taps below would prove nothing.
    ASSERT_NE(h.Find(kTiles), nullptr);
    // Drops the requests made by opening the stash, so an empty list at the end means that the
    // taps sent none.
    net.ClearRequests();
    EXPECT_TRUE(h.Tap(std::string(kTiles) + "/Item_a/ActionButton"));
    EXPECT_TRUE(h.Tap(std::string(kTiles) + "/Item_a"));
    EXPECT_TRUE(h.Tap("StashCanvas/StashPanel/Header/CloseButton"));
    h.Step(2);
    EXPECT_TRUE(net.Requests().empty());
    // Tapping the tile is the one step here that would bring up the popup, so null shows that it
    // did nothing.
    EXPECT_EQ(ItemInfoUI::Instance.get(), nullptr);
}

TEST(ItemIcons, NamesThatLeaveTheFolderAreRefused) {
    // "a..b" names no other folder and is refused all the same: two dots in a row are enough.
    for (const char* bad :
         {"", "../UI/btn_card", "..", "sub/feather", "\\feather", "/etc/passwd", "a..b"}) {
        EXPECT_FALSE(UI::IsSafeIconName(bad)) << bad;
        EXPECT_EQ(UI::LoadItemIcon(std::string(bad)), nullptr) << bad;
    }
    // The explicit length of 8 keeps the zero byte and what follows it. Built from a plain C
    // string, the view would stop at "fea" and the case would be lost.
    EXPECT_FALSE(UI::IsSafeIconName(std::string_view("fea\0ther", 8)));
    EXPECT_NE(UI::LoadItemIcon(std::string("feather")), nullptr);
    // No name at all gives the default icon, unlike the empty name above, which gives none.
    EXPECT_NE(UI::LoadItemIcon(std::nullopt), nullptr);
    // "ё" takes two bytes in UTF-8, so the first letter must be cut by character, not by byte. Its
    // case is kept.
    EXPECT_EQ(UI::FirstLetter(std::string("ёлка")), "ё");
    EXPECT_EQ(UI::FirstLetter(std::string("")), "?");
    EXPECT_EQ(UI::FirstLetter(std::nullopt), "?");
}

}  // namespace
}  // namespace Vyr::Core::testing
