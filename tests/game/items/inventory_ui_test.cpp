// The inventory screen against the dev server, and against scripted answers.
#include "game/items/inventory_ui.h"

#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "engine/runtime/format.h"
#include "engine/runtime/text.h"
#include "tests/game/core/core_ui_test.h"
#include "tests/game/items/items_fixture.h"

namespace Vyr::Core::testing {
namespace {

using UI::InventoryUI;
using Vyr::testing::ShotPath;

// Object paths from the canvas down. Renaming an object in the screen's hierarchy breaks the
// lookups built on these.
constexpr const char* kPanel = "InventoryCanvas/InventoryPanel";
constexpr const char* kContent = "InventoryCanvas/InventoryPanel/ScrollArea/Viewport/Content";
constexpr const char* kStatus = "InventoryCanvas/InventoryPanel/StatusBar/StatusText";
constexpr const char* kEffects = "InventoryCanvas/InventoryPanel/EffectsBar/EffectsText";

using InventoryServerTest = ItemsServerTest;

// Follows one item from pickup to active effect. Three picked items fill the server's inventory,
// the screen loads and lists them, and using the tea must remove its row, lower the count and fill
// the effects line.
TEST_F(InventoryServerTest, ListsTheInventoryUsesAnItemAndShowsItsEffect) {
    Register("holder@vyr.test");
    for (const char* code : {"tea", "herb", "feather"}) {
        const ItemManager::SpawnInfo s = SpawnOf(code);
        ASSERT_TRUE(Pick(s, s.Latitude, s.Longitude).ok) << code;
    }
    InventoryUI* screen = InventoryUI::EnsureInstance();
    screen->Show();
    // The loading text is set within Show itself, before any answer can arrive. Its disappearance
    // is then the sign that the load has ended.
    EXPECT_EQ(TextAt(*h, kStatus), "Загрузка…");
    ASSERT_TRUE(h->Pump([&] { return TextAt(*h, kStatus).empty(); }));
    EXPECT_EQ(TextAt(*h, std::string(kPanel) + "/Header/TitleBlock/Title"), "Инвентарь");
    EXPECT_EQ(TextAt(*h, std::string(kPanel) + "/Header/TitleBlock/Count"), "Предметов: 3");
    // Sorted by name: Перо, Трава, Чай.
    std::vector<std::string> rows;
    // Rows are named "Item_" plus the item's code, so the child order shows the sort order without
    // reading labels.
    for (engine::GameObject* row : h->Find(kContent)->children()) rows.push_back(row->name());
    EXPECT_EQ(rows, (std::vector<std::string>{"Item_feather", "Item_herb", "Item_tea"}));
    const std::string tea = std::string(kContent) + "/Item_tea/Inner";
    EXPECT_EQ(TextAt(*h, tea + "/TextBlock/Name"), "Чай");
    EXPECT_EQ(TextAt(*h, tea + "/TextBlock/Desc"), "Травяной чай из самовара. Мысли светлеют.");
    EXPECT_EQ(TextAt(*h, tea + "/Count"), "x1");
    EXPECT_EQ(TextAt(*h, tea + "/UseButton/Text"), "Использовать");
    // The word stays on one line inside its 210-wide button.
    auto* useLabel = h->Find<engine::ui::Text>(tea + "/UseButton/Text");
    // The label may take 210 - 24 = 186 units at most. The font size check after it keeps the text
    // from fitting merely by being shrunk until it is hard to read.
    EXPECT_LE(useLabel->preferredWidth(), 210 - 24);
    EXPECT_GE(useLabel->fontSize(), 16);
    // An item that cannot be used has no button object at all, rather than a disabled one.
    EXPECT_EQ(h->Find(std::string(kContent) + "/Item_feather/Inner/UseButton"), nullptr);
    EXPECT_EQ(TextAt(*h, kEffects), "");
    // Rows of at least 110 that hold their texts (the tea's description wraps to two lines);
    // the count at the right edge of a row without a use button.
    EXPECT_GE(h->ReferenceRect(std::string(kContent) + "/Item_feather").height, 110);
    const engine::Rect teaRow = h->ReferenceRect(std::string(kContent) + "/Item_tea");
    const engine::Rect teaDesc = h->ReferenceRect(tea + "/TextBlock/Desc");
    // The description's far edge must lie within the row's, so wrapped text cannot spill into the
    // next row. The tea's row must also be taller than the feather's, which shows that heights
    // follow the content.
    EXPECT_LE(teaDesc.y + teaDesc.height, teaRow.y + teaRow.height);
    EXPECT_GT(teaRow.height, h->ReferenceRect(std::string(kContent) + "/Item_feather").height);
    const engine::Rect row = h->ReferenceRect(std::string(kContent) + "/Item_feather");
    const engine::Rect count =
        h->ReferenceRect(std::string(kContent) + "/Item_feather/Inner/Count");
    // The count ends 24 units short of the row's right edge. Half a unit of tolerance absorbs
    // rounding in the layout.
    EXPECT_NEAR(count.x + count.width, row.x + row.width - 24, 0.5);
    EXPECT_NEAR(count.width, 110, 0.5);

    h->Step();
    // A step follows each size change so the layout can settle before the picture is taken. The
    // size returns to 1080x1920 before the tap below.
    h->SetScreenSize(540, 960);
    h->Step();
    h->RenderToPng(ShotPath("inventory_540x960.png"));
    h->SetScreenSize(1080, 1920);
    h->Step();
    h->RenderToPng(ShotPath("inventory_1080x1920.png"));

    ASSERT_TRUE(h->Tap(tea + "/UseButton"));
    EXPECT_EQ(TextAt(*h, kStatus), "Используем…");
    // The effects line starts empty, so its first text marks the end of the whole use. The status,
    // the list and the count are checked right after and must be up to date by then.
    ASSERT_TRUE(h->Pump([&] { return !TextAt(*h, kEffects).empty(); }));
    EXPECT_EQ(TextAt(*h, kStatus), "Опыт x1.50 на 30 мин!");
    // Only the beginning is compared because the line ends with the time left, which depends on
    // when the server answered.
    EXPECT_TRUE(engine::text::StartsWith(TextAt(*h, kEffects), "Активны: Чай — опыт x1.50 · "))
        << TextAt(*h, kEffects);
    EXPECT_EQ(h->Find(std::string(kContent) + "/Item_tea"), nullptr);
    EXPECT_EQ(TextAt(*h, std::string(kPanel) + "/Header/TitleBlock/Count"), "Предметов: 2");
    h->SetScreenSize(540, 960);
    h->Step();
    h->RenderToPng(ShotPath("inventory_used_540x960.png"));
}

// The screen is created by its member initialiser, which runs before the constructor body sets the
// size. Tests script their answers before calling Show, which starts the loading.
class InventoryFakeTest : public ItemsFakeTest {
protected:
    InventoryFakeTest() { h.SetScreenSize(1080, 1920); }
    InventoryUI* screen = InventoryUI::EnsureInstance();
};

TEST_F(InventoryFakeTest, UseIsIgnoredWhileInFlightAndAFailureKeepsTheList) {
    Answer("GET", "/items/inventory", 200,
           R"([{"id":7,"code":"herb","name":"Трава","effectType":"INSTANT_REP","quantity":2}])");
    Answer("GET", "/items/effects", 200, "[]");
    screen->Show();
    h.Step(3);
    const std::string use = std::string(kContent) + "/Item_herb/Inner/UseButton";
    Answer("POST", "/items/7/use", 500, "");
    // Holding the network keeps the first use unanswered, so the second tap really happens while
    // one is in flight. That tap still lands on the button; it is the screen that must ignore it.
    net.Hold();
    ASSERT_TRUE(h.Tap(use));
    EXPECT_TRUE(screen->UseInFlight());
    ASSERT_TRUE(h.Tap(use));
    net.ReleaseAll();
    net.Hold(false);
    h.Step(3);
    int uses = 0;
    // The request list keeps growing over the test, so uses are counted by exact URL: one after
    // the double tap, two after the later retry.
    for (const auto& r : net.Requests()) uses += r.request.url == Url("/items/7/use") ? 1 : 0;
    EXPECT_EQ(uses, 1);
    EXPECT_EQ(TextAt(h, kStatus), "HTTP/1.1 500 Internal Server Error");
    EXPECT_NE(h.Find(use), nullptr);
    EXPECT_EQ(InventoryManager::Instance->GetItemCount("herb"), 2);
    // A third tap must send again, which proves that a failed use clears the in-flight state.
    // Otherwise the button would stay dead until the screen was recreated.
    ASSERT_TRUE(h.Tap(use));
    h.Step(3);
    uses = 0;
    for (const auto& r : net.Requests()) uses += r.request.url == Url("/items/7/use") ? 1 : 0;
    EXPECT_EQ(uses, 2);
}

TEST_F(InventoryFakeTest, EmptyStoreFallbacksAndEscape) {
    Answer("GET", "/items/inventory", 200, "[]");
    Answer("GET", "/items/effects", 200, "[]");
    // Escape is pressed while the screen is still closed. It must not be remembered and close the
    // screen that opens next.
    h.Key(engine::KeyCode::Escape);
    screen->Show();
    h.Step(3);
    EXPECT_TRUE(screen->IsOpen());
    EXPECT_EQ(TextAt(h, std::string(kPanel) + "/Header/TitleBlock/Count"), "Пусто");
    EXPECT_EQ(TextAt(h, std::string(kContent) + "/EmptyText"),
              "Пока пусто. Ищи предметы в мире — они появляются в точках у духов.");
    // One line of it is wider than a phone: it wraps instead of running off both edges.
    auto* empty = h.Find<engine::ui::Text>(std::string(kContent) + "/EmptyText");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->horizontalOverflow(), engine::ui::HorizontalWrapMode::Wrap);

    // A stack without a name shows its code, and with no icon sprite a "?" in the circle.
    Answer("GET", "/items/inventory", 200,
           R"([{"id":3,"code":"odd","icon":"missing","quantity":1}])");
    // Show on a screen that is already open loads again and replaces the empty text with the new
    // row.
    screen->Show();
    h.Step(3);
    const std::string odd = std::string(kContent) + "/Item_odd/Inner";
    EXPECT_EQ(TextAt(h, odd + "/TextBlock/Name"), "odd");
    EXPECT_EQ(TextAt(h, odd + "/IconWrap/IconLetter"), "?");
    EXPECT_EQ(TextAt(h, odd + "/TextBlock/Desc"), "");
    EXPECT_EQ(TextAt(h, std::string(kPanel) + "/Header/TitleBlock/Count"), "Предметов: 1");
    h.Key(engine::KeyCode::Backspace);
    EXPECT_FALSE(screen->IsOpen());
}

TEST_F(InventoryFakeTest, EffectsLineAndTimesLeft) {
    // Russian formatting writes a decimal comma, yet the expected text has "x1.50", so the line
    // must not follow the current culture. The culture is a global setting and is put back before
    // the checks, so it cannot leak into other tests.
    engine::Culture::SetCurrent(engine::Culture::RuRU());
    Answer("GET", "/items/inventory", 200, "[]");
    Answer(
        "GET", "/items/effects", 200,
        R"([{"itemName":"Чай","effectType":"EXP_MULTIPLIER","effectValue":1.5,"remainingSec":3900},)"
        R"({"itemName":"Чай","effectType":"ODD","effectValue":2,"remainingSec":180}])");
    screen->Show();
    h.Step(3);
    engine::Culture::SetCurrent(engine::Culture::Invariant());
    // 3900 s is one hour plus 300 s, hence "1 ч 5 мин". The unknown type "ODD" gets no label, only
    // its value, and the prefix appears once however many effects are listed.
    EXPECT_EQ(TextAt(h, kEffects), "Активны: Чай — опыт x1.50 · 1 ч 5 мин\nЧай — x2.00 · 3 мин");
    struct Case {
        std::int64_t sec;
        const char* text;
    };
    // The cases sit on both sides of each unit change. Parts are cut off, not rounded: 3599 / 60
    // gives 59 minutes. Below 60 the value is printed as seconds, and a negative one keeps its
    // sign.
    for (const Case& c : {Case{3600, "1 ч 0 мин"}, Case{3599, "59 мин"}, Case{60, "1 мин"},
                          Case{59, "59 с"}, Case{0, "0 с"}, Case{-5, "-5 с"}}) {
        EXPECT_EQ(InventoryUI::TimeLeft(c.sec), c.text);
    }
    // Left at its defaults apart from the type, the effect has no name, value 0 and no time left.
    // The line therefore starts directly with the dash and shows "0.00 · 0 с".
    ItemManager::EffectInfo e;
    for (const auto& [type, label] : {std::pair{"REP_MULTIPLIER", "репутация x"},
                                      std::pair{"PICK_RADIUS_MULTIPLIER", "радиус подбора x"},
                                      std::pair{"NEARBY_RADIUS_MULTIPLIER", "обзор x"}}) {
        e.EffectType = type;
        EXPECT_EQ(InventoryUI::EffectLine(e), std::string(" — ") + label + "0.00 · 0 с");
    }
    // Effects loaded again without any: the line empties, without "Активны: ".
    Answer("GET", "/items/effects", 200, "[]");
    // Called directly, without Show, to check that a refresh on its own also clears old text.
    screen->RefreshEffectsAsync();
    h.Step(3);
    EXPECT_EQ(TextAt(h, kEffects), "");
}

}  // namespace
}  // namespace Vyr::Core::testing
