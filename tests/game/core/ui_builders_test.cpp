/*
 * Checks the shared builders that the screens use for buttons, texts, fields, layers, layouts,
 * list screens and chat cards. Tests build widgets under a canvas supplied by the common fixture,
 * then compare the rectangles after layout in reference pixels, on a 1080 x 1920 area whose y
 * grows downwards, whereas offsets passed to the builders grow upwards. A ScreenStyle value
 * carries what differs between screens, and the same builder calls are repeated for each style.
 * Larger pieces, the list screen and the chat card, return structs of handles, which the tests use
 * along with object paths to tap, drag and type.
 */
#include "game/core/ui_builders.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/ui/input_field.h"
#include "engine/ui/layout.h"
#include "engine/ui/text.h"
#include "tests/game/core/core_ui_test.h"

namespace Vyr::testing {
namespace {

namespace ui = engine::ui;
using engine::GameObject;
using engine::Rect;
using UI::CardWidthForm;
using UI::LayerForm;
using UI::ScreenStyle;
using UI::TextForm;
using UI::TintSet;

// Adds a centred parent of known size to the common canvas, so expected rectangles can be worked
// out by hand: (1080 - 600) / 2 = 240 and (1920 - 300) / 2 = 810.
class UiBuildersTest : public CoreUiTest {
protected:
    GameObject* parent = nullptr;
    // The parent's rectangle: 600 x 300 in the middle of the screen.
    const Rect parentRect{240, 810, 600, 300};

    void SetUp() override {
        // Has to come first, since it provides the canvas that the parent is attached to.
        CoreUiTest::SetUp();
        parent = ui::CreateUIObject("Parent", canvas);
        ui::RectOf(parent)->SetSizeDelta({600, 300});
    }
};

TEST(TintColors, SetsOneToThreeAgainstTheToolkitDefaults) {
    // The toolkit's own colours are read rather than written out, so the cases state only where a
    // set departs from them.
    const ui::ColorBlock d = ui::ColorBlock::defaultColorBlock();
    // The highlight's components exceed 1, so it brightens the image instead of merely leaving it
    // untinted.
    const engine::Color hi{1.10f, 1.12f, 1.16f, 1}, pressed{0.78f, 0.84f, 0.94f, 1},
        white{1, 1, 1, 1}, disabled{0.55f, 0.60f, 0.70f, 0.55f};
    struct Case {
        TintSet set;
        engine::Color normal, highlighted, pressed, selected, disabled;
        float fade;
    };
    // T1 keeps the default disabled colour, T2 overrides that as well, T3 keeps the default
    // selected colour and fade time, and None changes nothing.
    const Case cases[] = {
        {TintSet::T1, white, hi, pressed, white, d.disabledColor, 0.1f},
        {TintSet::T2, white, hi, pressed, white, disabled, 0.1f},
        {TintSet::T3, white, hi, pressed, d.selectedColor, disabled, d.fadeDuration},
        {TintSet::None, d.normalColor, d.highlightedColor, d.pressedColor, d.selectedColor,
         d.disabledColor, d.fadeDuration},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.set));
        const ui::ColorBlock b = UI::TintColors(c.set);
        EXPECT_TRUE(ColorNear(b.normalColor, c.normal));
        EXPECT_TRUE(ColorNear(b.highlightedColor, c.highlighted));
        EXPECT_TRUE(ColorNear(b.pressedColor, c.pressed));
        EXPECT_TRUE(ColorNear(b.selectedColor, c.selected));
        EXPECT_TRUE(ColorNear(b.disabledColor, c.disabled));
        EXPECT_FLOAT_EQ(b.fadeDuration, c.fade);
        // None of the sets touches the multiplier, so it is compared with the default in each
        // case.
        EXPECT_FLOAT_EQ(b.colorMultiplier, d.colorMultiplier);
    }
}

// Every screen's variation of the shared builders, side by side.
TEST_F(UiBuildersTest, ScreenStylesCoverEveryVariationOfTheBuilders) {
    // The value a layout width reads while it has not been set. It differs from 0, which is an
    // explicit request for no width.
    const float unset = -1;
    // One row per screen: first the style's own fields, then what the builders should produce from
    // that style.
    struct Case {
        const char* screen;
        ScreenStyle style;
        const char* layer;
        int order;
        LayerForm form;
        TintSet tints;
        int label;
        // A card button asked for 200 x 90: its rectangle and layout widths.
        Rect sizedRect;
        float sizedPrefWidth, sizedFlexWidth;
        // The same without a width.
        float noWidthPrefWidth, noWidthFlexWidth;
        // CreateText with its flag false, then true: wraps, and fills the parent.
        bool wrapOff, wrapOn, fillOff, fillOn;
        bool rowElement;
    };
    // Where the layout does not drive the button, three forms occur: it fills the parent, or forms
    // a 90-high strip at its top, or grows beyond it. In the last, 200 x 90 is added to the
    // stretched parent: 600 + 200 = 800 and 300 + 90 = 390, centred, so x is 240 - 100 = 140.
    const Rect fill = parentRect;
    const Rect row{240, 810, 600, 90};
    const Rect grown{140, 765, 800, 390};
    // ItemPickup ignores the requested width and stretches. Achievements writes 0 for a missing
    // width, ItemInfo leaves both widths unset, and the others become flexible.
    const Case cases[] = {
        {"Achievements", UI::ScreenStyles::Achievements(), "AchievementsCanvas", 160,
         LayerForm::AnyLayer, TintSet::None, 34, fill, 200, 0, 0, 0, false, true, true, true, true},
        {"GeneralChat", UI::ScreenStyles::GeneralChat(), "GeneralChatCanvas", 190,
         LayerForm::ByName, TintSet::T2, 30, fill, 200, 0, unset, 1, true, true, true, true, true},
        {"QuestCard", UI::ScreenStyles::QuestCard(), "QuestCardCanvas", 200, LayerForm::ByName,
         TintSet::T2, 30, fill, 200, 0, unset, 1, true, true, false, false, true},
        {"Inventory", UI::ScreenStyles::Inventory(), "InventoryCanvas", 150, LayerForm::ByName,
         TintSet::T1, 34, fill, 200, 0, unset, 1, false, true, true, true, true},
        {"ItemInfo", UI::ScreenStyles::ItemInfo(), "ItemInfoCanvas", 190, LayerForm::ByName,
         TintSet::None, 28, grown, 200, 0, unset, unset, false, true, true, true, false},
        {"ItemPickup", UI::ScreenStyles::ItemPickup(), "ItemPickupCanvas", 180, LayerForm::ByName,
         TintSet::T1, 32, row, unset, 1, unset, 1, false, true, true, true, false},
        {"ItemExchange", UI::ScreenStyles::ItemExchange(), "ItemExchangeCanvas", 190,
         LayerForm::ByName, TintSet::T2, 30, fill, 200, 0, unset, 1, true, true, true, true, true},
        {"Stash", UI::ScreenStyles::Stash(), "StashCanvas", 160, LayerForm::ByName, TintSet::T1, 34,
         fill, 200, 0, unset, 1, false, true, true, true, true},
        {"Auth", UI::ScreenStyles::Auth(), "", 0, LayerForm::AnyLayer, TintSet::T3, 34, fill, 200,
         0, unset, 1, false, false, false, true, true},
        {"MainMenu", UI::ScreenStyles::MainMenu(), "", 0, LayerForm::AnyLayer, TintSet::T3, 34,
         fill, 200, 0, unset, 1, false, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        const ScreenStyle& s = c.style;
        EXPECT_EQ(s.layerName, c.layer);
        EXPECT_EQ(s.sortingOrder, c.order);
        EXPECT_EQ(s.layerForm, c.form);
        EXPECT_EQ(s.tints, c.tints);
        // The object names repeat for each style, so the previous widgets must be gone before
        // paths such as "Canvas/Parent/Sized" are looked up again.
        UI::ClearChildren(parent);
        h.Step();

        // Width and height are both given here, while the "Free" button further down passes 0 as
        // its width.
        ui::Button* sized = UI::CreateCardButton(s, parent, "Sized", "Взять", 200, 90, [] {});
        EXPECT_TRUE(RectNear(Ref("Canvas/Parent/Sized"), c.sizedRect));
        auto* le = sized->GetComponent<ui::LayoutElement>();
        ASSERT_NE(le, nullptr);
        EXPECT_FLOAT_EQ(le->preferredHeight(), 90);
        // A minimum equal to the preferred height and a flexible height of 0 pin the button at 90,
        // so a layout neither squeezes nor stretches it.
        EXPECT_FLOAT_EQ(le->minHeight(), 90);
        EXPECT_FLOAT_EQ(le->flexibleHeight(), 0);
        EXPECT_FLOAT_EQ(le->preferredWidth(), c.sizedPrefWidth);
        // The minimum follows the preferred width in each case, including where both stay at -1.
        EXPECT_FLOAT_EQ(le->minWidth(), c.sizedPrefWidth);
        EXPECT_FLOAT_EQ(le->flexibleWidth(), c.sizedFlexWidth);
        // Compares the whole colour block, so the style's tint set must arrive on the button
        // unchanged.
        EXPECT_EQ(sized->colors(), UI::TintColors(c.tints));
        EXPECT_EQ(sized->onClick.listenerCount(), 1);
        auto* label = h.Find<ui::Text>("Canvas/Parent/Sized/Text");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->fontSize(), c.label);
        EXPECT_EQ(label->fontStyle(), ui::FontStyle::Bold);
        EXPECT_EQ(label->alignment(), ui::TextAnchor::MiddleCenter);

        // A width of 0 means that none was requested, and the null action checks that no empty
        // listener is attached.
        ui::Button* free = UI::CreateCardButton(s, parent, "Free", "Все", 0, 90, nullptr);
        auto* fle = free->GetComponent<ui::LayoutElement>();
        EXPECT_FLOAT_EQ(fle->preferredWidth(), c.noWidthPrefWidth);
        EXPECT_FLOAT_EQ(fle->flexibleWidth(), c.noWidthFlexWidth);
        EXPECT_EQ(free->onClick.listenerCount(), 0);  // no action, no listener

        // The same call is made with the flag off and on, because styles read it differently: for
        // Inventory it controls wrapping, for Auth it controls filling the parent.
        ui::Text* off = UI::CreateText(s, parent, "Off", "текст", 24, UI::UiTheme::DimColor,
                                       ui::TextAnchor::MiddleLeft, false);
        ui::Text* on = UI::CreateText(s, parent, "On", "текст", 24, UI::UiTheme::DimColor,
                                      ui::TextAnchor::MiddleLeft, true);
        // The rectangle of a new object that nobody resized: 100 x 100 in the parent's middle, so
        // x is 240 + 300 - 50 = 490 and y is 810 + 150 - 50 = 910.
        const Rect kept{490, 910, 100, 100};
        // Comparing the result of the test with the expected flag covers both directions.
        // GeneralChat, QuestCard and ItemExchange wrap even with the flag off, and Auth and
        // MainMenu do not wrap even with it on.
        EXPECT_EQ(off->horizontalOverflow() == ui::HorizontalWrapMode::Wrap, c.wrapOff);
        EXPECT_EQ(on->horizontalOverflow() == ui::HorizontalWrapMode::Wrap, c.wrapOn);
        EXPECT_EQ(off->verticalOverflow(), ui::VerticalWrapMode::Overflow);
        // The text must not catch taps, or it would block a control beneath it.
        EXPECT_FALSE(off->raycastTarget());
        EXPECT_TRUE(RectNear(Ref("Canvas/Parent/Off"), c.fillOff ? parentRect : kept));
        EXPECT_TRUE(RectNear(Ref("Canvas/Parent/On"), c.fillOn ? parentRect : kept));

        // The row spans the parent's width at its top whether or not the style also gives it a
        // layout element.
        ui::RectTransform* r = UI::CreateRect(s, parent, "Row", 70);
        EXPECT_TRUE(RectNear(Ref("Canvas/Parent/Row"), {240, 810, 600, 70}));
        EXPECT_EQ(r->GetComponent<ui::LayoutElement>() != nullptr, c.rowElement);
        // A height of 0 requests no fixed row, so even styles that normally add a layout element
        // leave it out.
        EXPECT_EQ(UI::CreateRect(s, parent, "Flat", 0)->GetComponent<ui::LayoutElement>(), nullptr);

        // The object name and the font size of 26 are the same for all styles, unlike the card
        // button, whose label size comes from the style.
        ui::Button* small = UI::CreateSmallButton(s, parent, "Положить", 0, 80, [] {});
        EXPECT_EQ(small->gameObject()->name(), "ActionButton");
        EXPECT_EQ(h.Find<ui::Text>("Canvas/Parent/ActionButton/Text")->fontSize(), 26);
        // A negative flexible width means unset, so a small button without a width does not claim
        // spare room in a row.
        EXPECT_LT(small->GetComponent<ui::LayoutElement>()->flexibleWidth(), 0);
    }
}

TEST_F(UiBuildersTest, AbsoluteRectsFullscreenAndRowsTakeTheirRectangles) {
    struct Case {
        engine::Vector2 amin, amax, omin, omax;
        Rect want;
    };
    // For the header strip both anchors lie on the parent's top edge. Left is 240 + 28 = 268, top
    // is 810 + 16 = 826, width is 600 - 56 = 544 and height is 148 - 16 = 132. The scroll area is
    // inset from all four sides, leaving 300 - 60 - 190 = 50.
    const Case cases[] = {
        {{0, 1}, {1, 1}, {28, -148}, {-28, -16}, {268, 826, 544, 132}},  // header strip
        {{0, 0}, {1, 1}, {20, 60}, {-20, -190}, {260, 1000, 560, 50}},   // scroll area
        {{0, 0}, {1, 0}, {20, 12}, {-20, 62}, {260, 1048, 560, 50}},     // status bar
        {{0.5f, 0.5f}, {0.5f, 0.5f}, {-50, -20}, {50, 20}, {490, 940, 100, 40}},
    };
    int i = 0;
    for (const Case& c : cases) {
        // A separate name per case keeps the path lookup unambiguous while the earlier rectangles
        // still exist.
        const std::string name = "R" + std::to_string(i++);
        SCOPED_TRACE(name);
        ui::RectTransform* rt =
            UI::CreateAbsoluteRect(parent, name, c.amin, c.amax, c.omin, c.omax);
        // Reads one anchor and one offset back, because different combinations of the two could
        // give the same rectangle.
        EXPECT_EQ(rt->anchorMin(), c.amin);
        EXPECT_EQ(rt->offsetMax(), c.omax);
        EXPECT_TRUE(RectNear(Ref("Canvas/Parent/" + name), c.want));
    }

    GameObject* dim = UI::CreateFullscreen(parent, "Dim", {0, 0, 0, 0.6f});
    auto* img = dim->GetComponent<ui::Image>();
    ASSERT_NE(img, nullptr);
    // The dimming layer has to be a tap target, since that is how it keeps taps from what lies
    // behind it.
    EXPECT_TRUE(img->raycastTarget());
    EXPECT_TRUE(ColorNear(img->color(), {0, 0, 0, 0.6f}));
    EXPECT_TRUE(RectNear(Ref("Canvas/Parent/Dim"), parentRect));
}

TEST_F(UiBuildersTest, PlacementsPutTheRectangleWhereTheyName) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*place)(ui::RectTransform*);
        Rect want;
    };
    // Offsets point right and up from the anchor. The strip's -60 places its centre, not its top:
    // 810 + 60 - 70 / 2 = 835.
    const Case cases[] = {
        {"TopRight",
         [](ui::RectTransform* rt) {
             // The rectangle's own top-right corner is placed, 28 in from the parent's. The right
             // edge is 840 - 28 = 812, so x is 716, and y is 810 + 28 = 838.
             UI::PlaceAt(rt, {1, 1}, {-28, -28}, {96, 96});
         },
         {716, 838, 96, 96}},
        {"BottomLeft",
         [](ui::RectTransform* rt) {
             // The lower-left corner lands at 240 + 10 = 250 and 1110 - 20 = 1090, so with a
             // height of 40 the top is 1050.
             UI::PlaceAt(rt, {0, 0}, {10, 20}, {50, 40});
         },
         {250, 1050, 50, 40}},
        {"Centre",
         [](ui::RectTransform* rt) {
             // From the parent's centre (540, 960) the rectangle's centre moves to (570, 980), and
             // half of 100 x 40 takes its corner to (520, 960).
             UI::PlaceAtCentre(rt->gameObject(), {30, -20}, {100, 40});
         },
         {520, 960, 100, 40}},
        {"Strip", [](ui::RectTransform* rt) { UI::TopStrip(rt, -60, 70); }, {240, 835, 600, 70}},
        {"LowerPart",
         [](ui::RectTransform* rt) {
             // Covers the lower 45 percent: 0.45 * 300 = 135, ending at the parent's bottom edge
             // of 1110, so the top is 975.
             UI::AnchorTo(rt, {0, 0}, {1, 0.45f});
         },
         {240, 975, 600, 135}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameObject* go = ui::CreateUIObject(c.name, parent);
        // A stale size and offset that the placement must replace.
        ui::RectOf(go)->SetSizeDelta({7, 7});
        ui::RectOf(go)->SetAnchoredPosition({3, 3});
        // The placement works on an object that has already been sized and moved, so it has to set
        // each value it depends on.
        c.place(ui::RectOf(go));
        EXPECT_TRUE(RectNear(Ref(std::string("Canvas/Parent/") + c.name), c.want));
    }
}

// Two children of preferred 100 x 40 and 50 x 40 (the first also has a 80 x 30 rectangle of its
// own), laid out by a row or a column configured in one call.
TEST_F(UiBuildersTest, StackLayoutsSetPaddingSpacingAlignmentExpansionAndControl) {
    using A = ui::TextAnchor;
    // Leaves 600 - 30 = 570 by 300 - 10 = 290 for the children. The cases copy this base before
    // adding one setting, so they do not affect each other.
    const UI::StackLayout base =
        UI::StackLayout().Padding({10, 20, 5, 5}).Spacing(10);  // left, right, top, bottom
    struct Case {
        const char* name;
        bool column;
        UI::StackLayout layout;
        Rect a, b;
    };
    // In the plain row the second child starts at 250 + 100 + 10 = 360. Expanding the width shares
    // the spare 570 - 10 - 150 = 410 equally, which gives 305 and 255. With free widths the
    // children keep their own 80 and 100 instead of the preferred ones.
    const Case cases[] = {
        {"Row", false, base, {250, 815, 100, 40}, {360, 815, 50, 40}},
        {"RowExpandHeight",
         false,
         UI::StackLayout(base).ExpandHeight(),
         {250, 815, 100, 290},
         {360, 815, 50, 290}},
        {"RowExpandWidth",
         false,
         UI::StackLayout(base).ExpandWidth(),
         {250, 815, 305, 40},
         {565, 815, 255, 40}},
        {"RowMiddleRight",
         false,
         UI::StackLayout(base).Align(A::MiddleRight),
         {660, 940, 100, 40},
         {770, 940, 50, 40}},
        {"RowFreeWidth",
         false,
         UI::StackLayout(base).FreeWidth(),
         {250, 815, 80, 40},
         {340, 815, 100, 40}},
        {"Column", true, base, {250, 815, 100, 40}, {250, 865, 50, 40}},
        {"ColumnExpandWidth",
         true,
         UI::StackLayout(base).ExpandWidth(),
         {250, 815, 570, 40},
         {250, 865, 570, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameObject* group = ui::CreateUIObject(c.name, parent);
        // Makes the group as large as the parent, which the expected positions assume.
        UI::StretchToParent(ui::RectOf(group));
        if (c.column)
            UI::AddColumnLayout(group, c.layout);
        else
            UI::AddRowLayout(group, c.layout);
        GameObject* a = ui::CreateUIObject("A", group);
        // Differs from the preferred 100 x 40, so the result shows whether the layout or the
        // rectangle decided the width.
        ui::RectOf(a)->SetSizeDelta({80, 30});
        GameObject* b = ui::CreateUIObject("B", group);
        for (auto [go, w] : {std::pair{a, 100.0f}, std::pair{b, 50.0f}}) {
            // Gives back the layout element to configure, so the loop need not care whether the
            // object had one.
            ui::LayoutElement* le = UI::EnsureLayoutElement(go);
            le->SetPreferredWidth(w);
            le->SetPreferredHeight(40);
        }
        const std::string path = std::string("Canvas/Parent/") + c.name;
        EXPECT_TRUE(RectNear(Ref(path + "/A"), c.a));
        EXPECT_TRUE(RectNear(Ref(path + "/B"), c.b));
        // Switched off once measured, so only one of the groups is active at a time.
        group->SetActive(false);
    }
}

TEST_F(UiBuildersTest, GridFillsRowsOfItsColumnCountFromTheUpperLeft) {
    GameObject* grid = ui::CreateUIObject("Grid", parent);
    UI::StretchToParent(ui::RectOf(grid));
    UI::AddGridLayout(grid, UI::GridLayout()
                                .Padding({5, 5, 5, 5})
                                .Cell({150, 100})
                                .Spacing({10, 20})
                                .Columns(3)
                                .Align(ui::TextAnchor::UpperCenter));
    // Four cells for three columns, so the last one has to open a second row.
    for (const char* name : {"C0", "C1", "C2", "C3"}) ui::CreateUIObject(name, grid);
    // Three cells and two gaps (470) centred in the 590 between the paddings.
    EXPECT_TRUE(RectNear(Ref("Canvas/Parent/Grid/C0"), {305, 815, 150, 100}));
    // Two steps of 150 + 10 to the right of C0: 305 + 320 = 625.
    EXPECT_TRUE(RectNear(Ref("Canvas/Parent/Grid/C2"), {625, 815, 150, 100}));
    // The lone cell stands under C0 and not in the middle, because the alignment centres the block
    // of columns, not each row. Its y is 815 + 100 + 20 = 935.
    EXPECT_TRUE(RectNear(Ref("Canvas/Parent/Grid/C3"), {305, 935, 150, 100}));
}

TEST_F(UiBuildersTest, FullscreenBackdropSwallowsTapsMeantForWhatLiesBehind) {
    int clicks = 0;
    UI::CreateCardButton(UI::ScreenStyles::Inventory(), parent, "Behind", "Под", 0, 90,
                         [&] { ++clicks; });
    h.Step();
    // Proves that the button can be reached, so the later failed tap must be due to the backdrop.
    EXPECT_TRUE(h.Tap("Canvas/Parent/Behind"));
    // Added to the canvas after the parent, so it is drawn later and is hit first.
    UI::CreateFullscreen(canvas, "Backdrop", {0, 0, 0, 0.5f});
    EXPECT_FALSE(h.Tap("Canvas/Parent/Behind"));
    // The count stays at the one click from before the backdrop.
    EXPECT_EQ(clicks, 1);
}

TEST_F(UiBuildersTest, ByNameLayerIsReusedOnlyWhenTheFirstFoundLayerBearsItsName) {
    // The first-found layer is "Canvas"; a layer of the screen's own name elsewhere is ignored.
    ui::Canvas* own = UI::CreateOverlayLayer("InventoryCanvas", 150);
    // Has no parent, so the new layer is expected at the scene root as well.
    GameObject* screenObj = engine::GameObject::Create("InventoryUI");
    ui::Canvas* made =
        UI::FindOrCreateCanvas(UI::ScreenStyles::Inventory(), screenObj->transform());
    ASSERT_NE(made, nullptr);
    // Neither existing layer may be returned: the one with the right name was not found first, and
    // the one found first has another name.
    EXPECT_NE(made, own);
    EXPECT_NE(made->gameObject(), canvas);
    EXPECT_EQ(made->name(), "InventoryCanvas");
    EXPECT_EQ(made->sortingOrder(), 150);
    EXPECT_EQ(made->gameObject()->parent(), nullptr);

    // Once the first-found layer bears the name, it is reused.
    engine::Destroy(canvas);
    // The newly made layer bears the right name too, so it must go as well for the result to be
    // the original one.
    engine::Destroy(made->gameObject());
    EXPECT_EQ(UI::FindOrCreateCanvas(UI::ScreenStyles::Inventory(), screenObj->transform()), own);
}

TEST_F(UiBuildersTest, AnyLayerDrawsOnTheSceneLayerOrMakesItsOwnUnderTheScreensParent) {
    ui::Canvas* existing = canvas->GetComponent<ui::Canvas>();
    // The transform can be null here because an existing layer is returned and no parent is needed
    // for a new one.
    EXPECT_EQ(UI::FindOrCreateCanvas(UI::ScreenStyles::Achievements(), nullptr), existing);
    // Borrowing the scene's layer must not raise it to the style's own order of 160.
    EXPECT_EQ(existing->sortingOrder(), 0);

    // With no layer left, the next call has to create one.
    engine::Destroy(canvas);
    GameObject* holder = engine::GameObject::Create("SceneRoot");
    GameObject* screenObj = engine::GameObject::Create("AchievementsUI", holder);
    ui::Canvas* made =
        UI::FindOrCreateCanvas(UI::ScreenStyles::Achievements(), screenObj->transform());
    ASSERT_NE(made, existing);
    EXPECT_EQ(made->name(), "AchievementsCanvas");
    // The new layer becomes a sibling of the screen object, so it lives and dies with the same
    // holder.
    EXPECT_EQ(made->gameObject()->parent(), holder);
    EXPECT_EQ(made->renderMode(), ui::RenderMode::ScreenSpaceOverlay);
    EXPECT_EQ(made->sortingOrder(), 160);
    auto* scaler = made->GetComponent<ui::CanvasScaler>();
    ASSERT_NE(scaler, nullptr);
    EXPECT_EQ(scaler->uiScaleMode(), ui::CanvasScaler::ScaleMode::ScaleWithScreenSize);
    // Both scaler values matter for the expected rectangles elsewhere: sizes are in 1080 x 1920
    // units, and 0.5 weighs width and height equally.
    EXPECT_EQ(scaler->referenceResolution(), (engine::Vector2{1080, 1920}));
    EXPECT_FLOAT_EQ(scaler->matchWidthOrHeight(), 0.5f);
    // Without a raycaster, widgets on the new layer would be drawn but could not be tapped.
    EXPECT_NE(made->GetComponent<ui::GraphicRaycaster>(), nullptr);
}

TEST_F(UiBuildersTest, FieldButtonAndCloseButtonBuilders) {
    const ScreenStyle auth = UI::ScreenStyles::Auth();
    // The last argument is the vertical offset of the field's centre: 960 - 60 = 900, less half of
    // the 90 height, gives 855.
    ui::InputField* field = UI::CreateField(auth, parent, "Login", "Логин или email", 60);
    EXPECT_TRUE(RectNear(Ref("Canvas/Parent/Login"), {300, 855, 480, 90}));
    // Text and placeholder share one rectangle, inset by 26 on the left and right: 300 + 26 = 326
    // and 480 - 52 = 428. Typed text therefore starts exactly where the hint did.
    EXPECT_TRUE(RectNear(Ref("Canvas/Parent/Login/Text"), {326, 855, 428, 90}));
    EXPECT_TRUE(RectNear(Ref("Canvas/Parent/Login/Placeholder"), {326, 855, 428, 90}));
    EXPECT_EQ(field->characterLimit(), 255);
    EXPECT_EQ(field->contentType(), ui::InputField::ContentType::Standard);
    EXPECT_EQ(field->lineType(), ui::InputField::LineType::SingleLine);
    auto* ph = h.Find<ui::Text>("Canvas/Parent/Login/Placeholder");
    EXPECT_EQ(ph->text(), "Логин или email");
    EXPECT_EQ(ph->fontSize(), 30);
    EXPECT_TRUE(ColorNear(ph->color(), auth.textDimColor));
    // The hint covers the field, so it has to let taps through.
    EXPECT_FALSE(ph->raycastTarget());
    EXPECT_EQ(field->textComponent()->alignment(), ui::TextAnchor::MiddleLeft);
    // A single line runs on past the edge instead of wrapping, unlike the multi-line field below.
    EXPECT_EQ(field->textComponent()->horizontalOverflow(), ui::HorizontalWrapMode::Overflow);
    h.Step();
    // Cyrillic letters and the at sign must come through the standard content type unchanged.
    ASSERT_TRUE(h.Type("Canvas/Parent/Login", "ирина@почта.рф"));
    EXPECT_EQ(field->text(), "ирина@почта.рф");

    // An offset of -70 moves the centre down to 1030, and half of the 130 height puts the top at
    // 965.
    ui::InputField* bio = UI::CreateField(auth, parent, "Bio", "О себе", -70, 130,
                                          ui::InputField::LineType::MultiLineNewline);
    EXPECT_TRUE(RectNear(Ref("Canvas/Parent/Bio"), {300, 965, 480, 130}));
    EXPECT_EQ(bio->lineType(), ui::InputField::LineType::MultiLineNewline);
    EXPECT_EQ(bio->textComponent()->verticalOverflow(), ui::VerticalWrapMode::Overflow);
    // A multi-line field has to wrap, or a long paragraph would leave it sideways.
    EXPECT_EQ(bio->textComponent()->horizontalOverflow(), ui::HorizontalWrapMode::Wrap);

    // The flag selects the sprite and the label colour, while the geometry, tints and label size
    // stay the same.
    for (bool card : {true, false}) {
        SCOPED_TRACE(card);
        const std::string name = card ? "Card" : "Primary";
        // The size comes before the position. The centre lies 120 below the canvas centre, at
        // 1080, so the top is 1030.
        ui::Button* b =
            UI::CreateButton(auth, parent, name, "Войти", card, {400, 100}, {0, -120}, nullptr);
        EXPECT_TRUE(RectNear(Ref("Canvas/Parent/" + name), {340, 1030, 400, 100}));
        EXPECT_TRUE(RectNear(Ref("Canvas/Parent/" + name + "/Text"), {340, 1030, 400, 100}));
        EXPECT_EQ(b->GetComponent<ui::Image>()->sprite(),
                  UI::UiSprite(card ? "btn_card" : "btn_primary"));
        EXPECT_EQ(b->colors(), UI::TintColors(TintSet::T3));
        auto* label = h.Find<ui::Text>("Canvas/Parent/" + name + "/Text");
        EXPECT_EQ(label->fontSize(), 34);
        EXPECT_TRUE(ColorNear(label->color(), card ? auth.textColor : auth.primaryTextColor));
    }

    const ScreenStyle pickup = UI::ScreenStyles::ItemPickup();
    GameObject* card = ui::CreateUIObject("Card", canvas);
    // Centred on the canvas, the card covers 160 to 920 across and 630 to 1290 down.
    ui::RectOf(card)->SetSizeDelta({760, 660});
    bool closed = false;
    ui::Button* close = UI::CreateCloseButton(pickup, card, [&] { closed = true; });
    // Sits 8 in from the card's top-right corner: 920 - 8 - 60 = 852 and 630 + 8 = 638.
    EXPECT_TRUE(RectNear(Ref("Canvas/Card/CloseButton"), {852, 638, 60, 60}));
    EXPECT_EQ(close->transition(), ui::Selectable::Transition::None);
    // Keeps the button in its corner when the card also carries a layout group for its rows.
    EXPECT_TRUE(close->GetComponent<ui::LayoutElement>()->ignoreLayout());
    EXPECT_EQ(h.Find<ui::Text>("Canvas/Card/CloseButton/Text")->text(), "✕");
    h.Step();
    EXPECT_TRUE(h.Tap("Canvas/Card/CloseButton"));
    EXPECT_TRUE(closed);

    // No width is passed: the button takes the card's full 760 and only the height of 96 is given.
    ui::Button* take = UI::CreatePrimaryButton(pickup, card, "TakeButton", "Забрать", 96, [] {});
    EXPECT_TRUE(RectNear(Ref("Canvas/Card/TakeButton"), {160, 630, 760, 96}));
    EXPECT_EQ(take->colors(), UI::TintColors(TintSet::T1));
    auto* tle = take->GetComponent<ui::LayoutElement>();
    EXPECT_FLOAT_EQ(tle->preferredHeight(), 96);
    EXPECT_FLOAT_EQ(tle->flexibleWidth(), 1);
    auto* tl = h.Find<ui::Text>("Canvas/Card/TakeButton/Text");
    // Larger than the 32 that this style uses for its card buttons, so a primary button does not
    // take its label size from there.
    EXPECT_EQ(tl->fontSize(), 34);
    EXPECT_TRUE(ColorNear(tl->color(), pickup.primaryTextColor));
}

// Records the order in which its object is destroyed.
class DestroyProbe : public engine::Component {
public:
    // Stays null until the test assigns it after the component has been added. The vector belongs
    // to the test and has to outlive the objects.
    std::vector<std::string>* order = nullptr;

protected:
    void OnDestroy() override {
        // The null check covers a probe destroyed before it was given a list.
        if (order) order->push_back(name());
    }
};

TEST_F(UiBuildersTest, ClearChildrenDestroysLastFirst) {
    std::vector<std::string> order;
    for (const char* n : {"A", "B", "C"})
        ui::CreateUIObject(n, parent)->AddComponent<DestroyProbe>()->order = &order;
    UI::ClearChildren(parent);
    // A null parent is accepted and adds nothing to the recorded order.
    UI::ClearChildren(nullptr);
    // Lets the destruction run to its end, so the record is complete and the child count is final.
    h.Step();
    EXPECT_EQ(order, (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_EQ(parent->childCount(), 0);
}

// The full-screen list skeleton with the achievements screen's values and three rows.
class ListScreenTest : public CoreUiTest {
protected:
    // Filled by Build with pointers to the title, status line, scroll view and content. They
    // belong to the canvas built for this test.
    UI::ListScreen screen;
    bool closed = false;

    // Creates the skeleton under the fixture's canvas and appends the requested number of 120-high
    // rows. The rows have neither a width nor an action, so the content's layout decides how wide
    // they become.
    void Build(const ScreenStyle& style, int rows) {
        UI::ListScreenOptions options;
        options.panelName = "ListPanel";
        // The depth is measured from the top of the panel to the header's lower edge: the header
        // starts at 16 and is 148 - 16 = 132 high.
        options.headerDepth = 148;
        options.scrollTopInset = 190;
        options.title = "Достижения";
        // Sets a flag in the fixture, so the tests can tell that the header's close button reached
        // this callback.
        options.onClose = [this] { closed = true; };
        screen = UI::BuildListScreen(style, canvas, options);
        for (int i = 0; i < rows; ++i)
            UI::CreateCardButton(style, screen.content, "Row" + std::to_string(i),
                                 "Строка " + std::to_string(i + 1), 0, 120, nullptr);
    }
};

TEST_F(ListScreenTest, SkeletonRectangles) {
    Build(UI::ScreenStyles::Achievements(), 3);
    struct Case {
        const char* path;
        Rect want;
    };
    // The content is as high as its rows, gaps and margins: 3 * 120 + 2 * 12 + 2 * 4 = 392. Rows
    // therefore start 120 + 12 = 132 apart, at 194, 326 and 458. The scroll area ends 60 above the
    // bottom: 1920 - 190 - 60 = 1670.
    const Case cases[] = {
        {"ListPanel", {0, 0, 1080, 1920}},
        {"ListPanel/Header", {28, 16, 1024, 132}},
        {"ListPanel/Header/TitleBlock", {36, 20, 896, 124}},
        {"ListPanel/Header/TitleBlock/Title", {36, 35, 896, 54}},
        {"ListPanel/Header/TitleBlock/Count", {36, 91, 896, 38}},
        {"ListPanel/Header/CloseButton", {948, 20, 96, 124}},
        {"ListPanel/ScrollArea", {20, 190, 1040, 1670}},
        {"ListPanel/ScrollArea/Viewport", {20, 190, 1040, 1670}},
        {"ListPanel/ScrollArea/Viewport/Content", {20, 190, 1040, 392}},
        {"ListPanel/ScrollArea/Viewport/Content/Row0", {24, 194, 1032, 120}},
        {"ListPanel/ScrollArea/Viewport/Content/Row1", {24, 326, 1032, 120}},
        {"ListPanel/ScrollArea/Viewport/Content/Row2", {24, 458, 1032, 120}},
        {"ListPanel/StatusBar", {20, 1858, 1040, 50}},
        {"ListPanel/StatusBar/StatusText", {20, 1858, 1040, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_TRUE(RectNear(Ref(std::string("Canvas/") + c.path), c.want))
            << engine::testing::DescribeLayout(canvas);
    }
    EXPECT_EQ(screen.title->text(), "Достижения");
    EXPECT_EQ(screen.title->fontSize(), 40);
    // The status line exists from the start but is empty until a screen writes to it.
    EXPECT_EQ(screen.status->text(), "");
    EXPECT_FALSE(screen.scroll->horizontal);
    EXPECT_TRUE(screen.scroll->vertical);
    // Clamping stops the content at its ends, which the long-list test relies on for its final
    // position.
    EXPECT_EQ(screen.scroll->movementType, ui::ScrollRect::MovementType::Clamped);
    EXPECT_TRUE(screen.scroll->inertia);
    EXPECT_FLOAT_EQ(screen.scroll->scrollSensitivity, 40);
    // The mask clips rows that have been scrolled outside the viewport.
    EXPECT_NE(screen.viewport->GetComponent<ui::RectMask2D>(), nullptr);

    h.Step();
    EXPECT_TRUE(h.Tap("Canvas/ListPanel/Header/CloseButton"));
    EXPECT_TRUE(closed);
}

TEST_F(ListScreenTest, ALongListScrollsWithinTheViewportAndStopsAtItsEnds) {
    Build(UI::ScreenStyles::Inventory(), 20);
    h.Step();
    const float contentHeight = Ref("Canvas/ListPanel/ScrollArea/Viewport/Content").height;
    // Comes to 2636, against a viewport of 1670, so 966 remain to scroll.
    EXPECT_FLOAT_EQ(contentHeight, 8 + 20 * 120 + 19 * 12);
    // 5000 is far more than the 966 available, so the drag would overshoot if the list did not
    // stop at its end.
    h.Drag("Canvas/ListPanel/ScrollArea", {0, 5000}, 10);
    // Gives the inertia time to die down before the position is read.
    h.Step(60);
    // Clamped: the last row ends at the viewport's bottom edge, no further.
    const Rect last = Ref("Canvas/ListPanel/ScrollArea/Viewport/Content/Row19");
    // The 4 is the content's lower margin, which stays visible below the last row at the
    // viewport's end, 1860.
    EXPECT_NEAR(last.y + last.height + 4, 190 + 1670, 1.0);
    // A tap on a row that has scrolled out of the viewport does not reach it.
    EXPECT_FALSE(h.Tap("Canvas/ListPanel/ScrollArea/Viewport/Content/Row0"));
}

// The ellipsis takes three bytes in UTF-8, so the last three bytes are compared. The size check
// comes first because the subtraction would wrap around for a shorter string.
bool EndsWithEllipsis(const std::string& s) {
    return s.size() >= 3 && s.compare(s.size() - 3, 3, "…") == 0;
}

// A label that does not wrap and is longer than its button or header ends in "…" inside its
// rectangle, on every kind of button the builders make; a short one is shown whole.
TEST_F(ListScreenTest, LongLabelsEndInAnEllipsisInsideTheirRectangles) {
    Build(UI::ScreenStyles::Inventory(), 0);
    const std::string longTitle = "Достижения и награды Зимогорска за всё время игры";
    // The title is replaced after the screen has been built, so shortening has to follow a changed
    // text as well as an initial one.
    screen.title->SetText(longTitle);
    const std::string longLabel = "Друг Мостового и всех духов старого города у реки и моста";
    UI::CreateCardButton(UI::ScreenStyles::Inventory(), screen.content, "Long", longLabel, 0, 132,
                         nullptr);
    // The counterexample: it fits, so it must not be shortened.
    UI::CreateCardButton(UI::ScreenStyles::Inventory(), screen.content, "Short", "Собиратель", 0,
                         132, nullptr);
    UI::CreateSmallButton(UI::ScreenStyles::Stash(), screen.content, longLabel + ", " + longLabel,
                          200, 80, nullptr);
    UI::CreatePrimaryButton(UI::ScreenStyles::ItemPickup(), screen.content, "Primary", longLabel,
                            110, nullptr);
    UI::CreateButton(UI::ScreenStyles::Auth(), canvas, "Centred", longLabel, true, {420, 100},
                     {0, -600}, nullptr);
    // Both sizes have the same 9:16 shape, so the reference rectangles agree while the text is
    // drawn at full and at half scale.
    for (auto [w, hgt] : {std::pair{1080, 1920}, {540, 960}}) {
        h.SetScreenSize(w, hgt);
        h.Step();
        const std::string content = "Canvas/ListPanel/ScrollArea/Viewport/Content/";
        for (const std::string& label :
             {content + "Long/Text", content + "ActionButton/Text", content + "Primary/Text",
              std::string("Canvas/Centred/Text"),
              std::string("Canvas/ListPanel/Header/TitleBlock/Title")}) {
            auto* text = h.Find<ui::Text>(label);
            ASSERT_NE(text, nullptr) << label;
            // Reads what is actually displayed, which differs from the stored text once a label
            // has been cut.
            const auto lines = text->shownLines();
            // Exactly one line shows that the label was shortened rather than wrapped.
            ASSERT_EQ(lines.size(), 1u) << label;
            EXPECT_TRUE(EndsWithEllipsis(lines[0])) << label << ": " << lines[0];
            const Rect r = Ref(label);
            // The small allowance covers rounding in the measured glyph widths.
            EXPECT_LE(text->shownWidth(), r.width + 0.1f) << label;
        }
        const auto whole = h.Find<ui::Text>(content + "Short/Text")->shownLines();
        ASSERT_EQ(whole.size(), 1u);
        EXPECT_EQ(whole[0], "Собиратель");
    }
}

// A disabled button dims its label with its image; enabled again, both come back.
TEST_F(ListScreenTest, ADisabledButtonDimsItsLabelWithItsImage) {
    Build(UI::ScreenStyles::Inventory(), 0);
    // These are the three sets that define tints of their own. T1 dims with the toolkit's disabled
    // colour, T2 and T3 with the custom one.
    for (TintSet set : {TintSet::T1, TintSet::T2, TintSet::T3}) {
        // Starts from a copy of the inventory style and replaces only the tints, so differences
        // between rounds come from the tint set.
        ScreenStyle style = UI::ScreenStyles::Inventory();
        style.tints = set;
        ui::Button* b =
            UI::CreateCardButton(style, screen.content, "Row", "Ночной путник", 0, 120, nullptr);
        auto* label = b->GetComponentInChildren<ui::Text>();
        ASSERT_NE(label, nullptr);
        h.Step();
        // Remembered so that the end of the round can check for a full return and not just for a
        // brighter label.
        const float before = label->tint().a;
        b->SetInteractable(false);
        h.Step(10);  // past the fade
        // The image's tint after the fade is the reference for the label, so the check holds
        // whichever disabled colour the set uses.
        const engine::Color image = b->targetGraphic()->tint();
        EXPECT_LT(image.a, 1) << "the image dims";
        EXPECT_FLOAT_EQ(label->tint().a, image.a) << "and so does its label";
        EXPECT_FLOAT_EQ(label->tint().r, image.r);
        b->SetInteractable(true);
        h.Step(10);
        // The label must follow the image on the way back too, not only when it is dimmed.
        EXPECT_FLOAT_EQ(label->tint().a, before);
        // Removes the row before the next round adds another of the same name.
        engine::Destroy(b->gameObject());
        h.Step();
    }
}

// A chat card on the general chat's style, counting what its controls call.
class ChatCardTest : public CoreUiTest {
protected:
    // Filled by Build with pointers into the built card, so it is usable only after that call.
    UI::ChatCard card;
    // Counters rather than flags, so a control that fires twice for one tap is noticed.
    int closed = 0;
    int sent = 0;

    // Returns a fresh description each time, which lets a test change single fields before it
    // passes the result to Build.
    UI::ChatCardSpec Spec() {
        UI::ChatCardSpec spec;
        spec.panelName = "ChatPanel";
        spec.size = {760, 1200};
        spec.title = "Чат";
        spec.placeholder = "Напишите…";
        // Both callbacks capture the fixture, whose counters they raise.
        spec.onClose = [this] { ++closed; };
        spec.onSend = [this] { ++sent; };
        return spec;
    }
    void Build(const UI::ChatCardSpec& spec) {
        card = UI::BuildChatCard(UI::ScreenStyles::GeneralChat(), canvas, spec);
        // One frame lets the new card start before a test measures or taps it.
        h.Step();
    }
};

// The card (760 x 1200 at 160, 360; margin 26, rows 14 apart): the rows stack in order, a line
// sits where its ChatCardSpec puts it, and the list takes what the other rows leave.
TEST_F(ChatCardTest, RowsStackInOrderAndTheListTakesTheSpareHeight) {
    struct Case {
        const char* name;
        bool lineAbove;
        // Paths are relative to the card, and a case lists only the rows it wants to check.
        std::vector<std::pair<const char*, Rect>> rects;
    };
    // Asked for 68, the header is as high as its 72 x 72 close button.
    const std::pair<const char*, Rect> header{"Header", {186, 386, 708, 72}},
        title{"Header/TitleBlock/Title", {186, 386, 624, 72}},
        close{"Header/CloseButton", {822, 386, 72, 72}}, input{"InputRow", {186, 1442, 708, 92}},
        wrap{"InputRow/InputWrap", {186, 1442, 604, 92}},
        send{"InputRow/SendButton", {802, 1442, 92, 92}};
    // Inside the margins 1200 - 52 = 1148 are left. Taking off 72 for the header, 30 for the line,
    // 92 for the input row and three gaps of 14 leaves 912 for the list. With the line above, the
    // list keeps its height and starts 44 lower, at 516.
    const Case cases[] = {
        {"status line below the list",
         false,
         {header,
          title,
          close,
          {"MessageArea", {186, 472, 708, 912}},
          {"Line", {186, 1398, 708, 30}},
          input,
          wrap,
          send}},
        {"quest text above the list",
         true,
         {header, {"Line", {186, 472, 708, 30}}, {"MessageArea", {186, 516, 708, 912}}, input}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The conditional picks one of the two line fields and the assignment fills that one,
        // while the other keeps its default.
        UI::ChatCardSpec spec = Spec();
        (c.lineAbove ? spec.aboveList : spec.belowList) = {
            "Line", "…", 22, UI::UiTheme::DimColor, ui::TextAnchor::MiddleLeft, 30};
        Build(spec);
        for (const auto& [path, want] : c.rects)
            EXPECT_TRUE(RectNear(Ref(std::string("Canvas/ChatPanel/Card/") + path), want))
                << path << "\n"
                << engine::testing::DescribeLayout(card.card);
        // The handle for the chosen position must be the very text object found in the tree.
        EXPECT_EQ(c.lineAbove ? card.aboveList : card.belowList,
                  h.Find<ui::Text>("Canvas/ChatPanel/Card/Line"));
        // Both cases use the same object names, so the first card must be gone before the second
        // is looked up by path.
        engine::Destroy(card.panel);
        h.Step();
    }
}

TEST_F(ChatCardTest, BackdropAndCloseCloseItSendAndTheKeyboardSend) {
    UI::ChatCardSpec spec = Spec();
    // Switches off the tint of the backdrop button, so tapping beside the card causes no colour
    // change.
    spec.backdropTint = false;
    Build(spec);
    // The backdrop's button is the first one found in the panel, ahead of the close and send
    // buttons inside the card.
    EXPECT_EQ(card.panel->GetComponentInChildren<ui::Button>()->transition(),
              ui::Selectable::Transition::None);

    // The screen's centre falls within the card, which must swallow the tap instead of letting the
    // backdrop close the chat.
    h.TapAt({1080 / 2, 1920 / 2});  // on the card: nothing
    EXPECT_EQ(closed, 0);
    // The card begins at x = 160, so 80 is on the backdrop, level with the card's middle.
    h.TapAt({80, 960});  // beside it, on the dimmed backdrop
    EXPECT_EQ(closed, 1);
    ASSERT_TRUE(h.Tap("Canvas/ChatPanel/Card/Header/CloseButton"));
    EXPECT_EQ(closed, 2);

    ASSERT_TRUE(h.Tap("Canvas/ChatPanel/Card/InputRow/SendButton"));
    EXPECT_EQ(sent, 1);
    // The path names the wrapper around the field, and the typed text still has to arrive in
    // card.input.
    ASSERT_TRUE(h.Type("Canvas/ChatPanel/Card/InputRow/InputWrap", "привет"));
    EXPECT_EQ(card.input->text(), "привет");
    // The field still has the focus from typing, so Return triggers the same callback as the send
    // button.
    h.Key(engine::KeyCode::Return);
    EXPECT_EQ(sent, 2);
    // Sending by either route must leave the card open.
    EXPECT_EQ(closed, 2);
}

}  // namespace
}  // namespace Vyr::testing
