// The trading screens' styles of the shared builders, and their word tables.
#include <gtest/gtest.h>

#include <string>

#include "engine/testing/harness.h"
#include "engine/ui/factory.h"
#include "engine/ui/layout.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/text.h"
#include "game/core/ui_builders.h"
#include "game/trading/exchange_ui.h"
#include "game/trading/market_ui.h"

namespace Vyr::Core::testing {
namespace {

namespace ui = engine::ui;
using engine::GameObject;
using engine::Rect;

// Gives each layout test a parent of known size in the middle of the screen, so that expected
// rectangles can be worked out by hand from the arguments.
class TradingBuildersTest : public ::testing::Test {
protected:
    engine::testing::Harness h;
    GameObject* parent = nullptr;

    void SetUp() override {
        h.SetScreenSize(1080, 1920);
        GameObject* canvas = UI::CreateOverlayLayer("Canvas", 0)->gameObject();
        parent = ui::CreateUIObject("Parent", canvas);
        ui::RectOf(parent)->SetSizeDelta({1000, 600});
    }
    // Allows a difference of just under 0.6 on each side, which absorbs rounding in the layout but
    // not a shift of a whole unit.
    static bool Near(const Rect& got, const Rect& want) {
        return std::abs(got.x - want.x) < 0.6f && std::abs(got.y - want.y) < 0.6f &&
               std::abs(got.width - want.width) < 0.6f && std::abs(got.height - want.height) < 0.6f;
    }
};

// Both screens take their number fields from one builder, so they must agree in size and filtering
// and differ in the style values alone.
TEST_F(TradingBuildersTest, FieldsTakeIntegersOfTwelveCharacters) {
    const UI::ScreenStyle market = UI::ScreenStyles::Market();
    const UI::ScreenStyle exchange = UI::ScreenStyles::Exchange();
    // The last argument is the offset upwards from the parent's centre, while rectangles count
    // downwards. For 120 the field's centre is at 960 - 120 = 840 and its top at 840 - 45 = 795;
    // for -40 the top is at 1000 - 45 = 955.
    ui::InputField* m = UI::CreateField(market, parent, "M", "Цена в выриках", 120);
    ui::InputField* e = UI::CreateField(exchange, parent, "E", "Цена за штуку", -40);
    h.Step();
    // The parent spans 40..1040 across and 660..1260 down; its centre is (540, 960).
    EXPECT_TRUE(Near(h.ReferenceRect("Canvas/Parent/M"), {210, 795, 660, 90}));
    // Both stand centred, under the centred buttons of their panels.
    EXPECT_TRUE(Near(h.ReferenceRect("Canvas/Parent/E"), {210, 955, 660, 90}));
    for (ui::InputField* f : {m, e}) {
        EXPECT_EQ(f->contentType(), ui::InputField::ContentType::IntegerNumber);
        EXPECT_EQ(f->characterLimit(), 12);
        // Setting the text from code passes the same filter as typing: what is no digit is
        // dropped, a leading minus stays, and the digits around a dropped letter close up.
        f->SetText("Рынок");
        EXPECT_EQ(f->text(), "");
        f->SetText("-12a3");
        EXPECT_EQ(f->text(), "-123");
    }
    EXPECT_EQ(market.labelSize, 28);
    EXPECT_EQ(exchange.labelSize, 26);
    EXPECT_EQ(market.layerName, "MarketCanvas");
    EXPECT_EQ(exchange.layerName, "ExchangeCanvas");
    EXPECT_EQ(market.layerForm, UI::LayerForm::AnyLayer);
    EXPECT_EQ(market.sortingOrder, 160);
}

// Checks how a row shares out its width, and then how a scroll column stacks such rows.
TEST_F(TradingBuildersTest, RowsAndScrollColumns) {
    const UI::ScreenStyle style = UI::ScreenStyles::Exchange();
    GameObject* row = UI::CreateRow(style, parent, "Row", 44)->gameObject();
    ui::Text* price =
        UI::CreateText(style, row, "P", "120", 24, {1, 1, 1, 1}, ui::TextAnchor::MiddleLeft);
    // The flexible width makes the text take what the fixed button leaves, which pushes the button
    // to the right end of the row.
    ui::LayoutElement* le = price->gameObject()->AddComponent<ui::LayoutElement>();
    le->SetFlexibleWidth(1);
    UI::CreateCardButton(style, row, "Buy", "Купить", 132, 52, {});
    h.Step();
    EXPECT_TRUE(Near(h.ReferenceRect("Canvas/Parent/Row"), {40, 660, 1000, 44}));
    // The button keeps its 132 at the right end; the price takes the rest.
    const Rect button = h.ReferenceRect("Canvas/Parent/Row/Buy");
    // The row ends at 1040 and keeps 12 free inside each end, so the button runs from 896 to 1028
    // and the text begins at 40 + 12 = 52.
    EXPECT_NEAR(button.width, 132, 0.6);
    EXPECT_NEAR(button.x + button.width, 1040 - 12, 0.6);
    EXPECT_NEAR(h.ReferenceRect("Canvas/Parent/Row/P").x, 52, 0.6);

    // The area is stretched over the parent and inset by the two offsets: from 40 + 20 = 60 to
    // 1040 - 20 = 1020 across, and from 660 + 300 = 960 to 1260 - 60 = 1200 down. The closing 8 is
    // the gap between rows.
    UI::ScrollContent list =
        UI::CreateScrollContent(style, parent, "Area", {0, 0}, {1, 1}, {20, 60}, {-20, -300}, 8);
    for (int i = 0; i < 3; ++i) UI::CreateRow(style, list.content, "R" + std::to_string(i), 44);
    h.Step(2);
    EXPECT_FALSE(list.scroll->horizontal);
    EXPECT_TRUE(list.scroll->vertical);
    EXPECT_EQ(list.scroll->scrollSensitivity, 40);
    EXPECT_TRUE(Near(h.ReferenceRect("Canvas/Parent/Area"), {60, 960, 960, 240}));
    // The content keeps 4 free on each side, hence 64, 964 and a width of 952. The third row lies
    // two rows and two gaps lower: 964 + 2 * (44 + 8) = 1068.
    EXPECT_TRUE(
        Near(h.ReferenceRect("Canvas/Parent/Area/Viewport/Content/R0"), {64, 964, 952, 44}));
    EXPECT_TRUE(
        Near(h.ReferenceRect("Canvas/Parent/Area/Viewport/Content/R2"), {64, 1068, 952, 44}));
    // Three rows, the two gaps between them, and 4 each at the top and bottom: 156 in all. The
    // content's height follows its rows and not the 240 of the area.
    EXPECT_NEAR(h.ReferenceRect("Canvas/Parent/Area/Viewport/Content").height, 3 * 44 + 2 * 8 + 8,
                0.6);
}

// Orders and listings have separate word tables, so the same status may be translated on one
// screen and shown raw on the other.
TEST(TradingWords, StatusesAndTimes) {
    struct Case {
        std::optional<std::string> in;
        const char* order;
        const char* listing;
    };
    // CANCELLED is in both tables with different words, as an order also returns its remainder.
    // Matching is by exact case, so "sold" comes back unchanged, and a missing status gives an
    // empty text.
    const Case cases[] = {
        {"FILLED", "исполнен полностью", "FILLED"},
        {"PARTIAL", "частично исполнен", "PARTIAL"},
        {"OPEN", "размещён в стакане", "OPEN"},
        {"CANCELLED", "отменён (остаток возвращён)", "Отменён"},
        {"ACTIVE", "ACTIVE", "Активен"},
        {"SOLD", "SOLD", "Продан"},
        {"sold", "sold", "sold"},
        {std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UI::ExchangeUI::StatusRu(c.in), c.order);
        EXPECT_EQ(UI::MarketUI::StatusRu(c.in), c.listing);
    }
    // The T becomes a space and the text ends after the minutes, at 16 characters. A bare date is
    // shorter than that and stays as it is.
    EXPECT_EQ(UI::ExchangeUI::ShortTime("2025-03-01T18:45:12Z"), "2025-03-01 18:45");
    EXPECT_EQ(UI::ExchangeUI::ShortTime("2025-03-01"), "2025-03-01");
    EXPECT_EQ(UI::ExchangeUI::ShortTime(""), "");
    EXPECT_EQ(UI::ExchangeUI::ShortTime(std::nullopt), "");
}

}  // namespace
}  // namespace Vyr::Core::testing
