/*
 * Builds the widgets of the code-made screens from small pieces: placed rectangles, sliced images,
 * texts, buttons, fields and layout groups, which larger builders assemble into list screens,
 * popups and chat cards. A ScreenStyle is handed down through many of the builders and decides the
 * layer, the tints, how texts wrap or fill and how card buttons take their width. The returned
 * pointers refer to components on the new scene objects, which live in the scene tree under the
 * given parent. Siblings created later draw over earlier ones, and several builders depend on that
 * order.
 */
#include "game/core/ui_builders.h"

#include "engine/input/input.h"

#include <algorithm>
#include <utility>

#include "engine/runtime/game_object.h"
#include "engine/ui/event_system.h"
#include "engine/ui/factory.h"
#include "engine/ui/layout.h"

namespace Vyr::UI {

using engine::GameObject;
namespace ui = engine::ui;

namespace ScreenStyles {

namespace {
// Sets what the styles differ in most. Fields not named here keep the defaults of ScreenStyle, so
// a style with further wishes changes them on the returned value.
ScreenStyle Make(std::string layer, int order, LayerForm form, TintSet tints, TextForm text,
                 int label, CardWidthForm width) {
    ScreenStyle s;
    s.layerName = std::move(layer);
    s.sortingOrder = order;
    s.layerForm = form;
    s.tints = tints;
    s.textForm = text;
    s.labelSize = label;
    s.cardWidth = width;
    return s;
}
}  // namespace

ScreenStyle Achievements() {
    // With AnyLayer the name and the order count only when FindOrCreateCanvas finds no canvas and
    // has to make one.
    return Make("AchievementsCanvas", 160, LayerForm::AnyLayer, TintSet::None, TextForm::WrapFlag,
                34, CardWidthForm::AlwaysFixed);
}
ScreenStyle GeneralChat() {
    return Make("GeneralChatCanvas", 190, LayerForm::ByName, TintSet::T2, TextForm::AlwaysWrap, 30,
                CardWidthForm::Standard);
}
ScreenStyle QuestCard() {
    return Make("QuestCardCanvas", 200, LayerForm::ByName, TintSet::T2, TextForm::AlwaysWrapKeep,
                30, CardWidthForm::Standard);
}
ScreenStyle Inventory() {
    return Make("InventoryCanvas", 150, LayerForm::ByName, TintSet::T1, TextForm::WrapFlag, 34,
                CardWidthForm::Standard);
}
ScreenStyle ItemInfo() {
    ScreenStyle s = Make("ItemInfoCanvas", 190, LayerForm::ByName, TintSet::None,
                         TextForm::WrapFlag, 28, CardWidthForm::UnsetFlex);
    // Makes CreateCardButton write a given width and height into the rectangle too, beside the
    // layout element.
    s.cardSizesRect = true;
    // Makes CreateRect leave out the layout element that would otherwise fix a row's height.
    s.rowLayoutElement = false;
    return s;
}
ScreenStyle ItemPickup() {
    // The TopRow form pins a card button to the top edge of its parent at full width; the width
    // passed to CreateCardButton then has no effect.
    ScreenStyle s = Make("ItemPickupCanvas", 180, LayerForm::ByName, TintSet::T1,
                         TextForm::WrapFlag, 32, CardWidthForm::TopRow);
    s.rowLayoutElement = false;
    return s;
}
ScreenStyle ItemExchange() {
    return Make("ItemExchangeCanvas", 190, LayerForm::ByName, TintSet::T2, TextForm::AlwaysWrap, 30,
                CardWidthForm::Standard);
}
ScreenStyle Stash() {
    return Make("StashCanvas", 160, LayerForm::ByName, TintSet::T1, TextForm::WrapFlag, 34,
                CardWidthForm::Standard);
}
// The sign-in card and the main menu live on their scene's layer and build no layer of their own.
ScreenStyle Auth() {
    // The empty name is harmless as long as a canvas exists: AnyLayer accepts the first one found
    // without comparing names.
    ScreenStyle s = Make("", 0, LayerForm::AnyLayer, TintSet::T3, TextForm::FillFlag, 34,
                         CardWidthForm::Standard);
    // The palette the sign-in card and the main menu share.
    s.textColor = UiTheme::TextColor;
    s.textDimColor = UiTheme::MenuDimColor;
    s.primaryTextColor = UiTheme::MenuPrimaryTextColor;
    return s;
}
ScreenStyle MainMenu() {
    return Auth();
}
ScreenStyle Tourist() {
    return Make("TouristCanvas", 10, LayerForm::ByName, TintSet::T1, TextForm::WrapFlag, 34,
                CardWidthForm::Standard);
}
ScreenStyle Market() {
    ScreenStyle s = Make("MarketCanvas", 160, LayerForm::AnyLayer, TintSet::None,
                         TextForm::WrapFlag, 28, CardWidthForm::Standard);
    s.cardSizesRect = true;
    // The field width and content type are read by CreateField; the character limit is read by
    // CreateStretchedField as well.
    s.fieldWidth = 660;
    s.fieldContent = engine::ui::InputField::ContentType::IntegerNumber;
    s.fieldCharLimit = 12;
    return s;
}
ScreenStyle Exchange() {
    // Starts from the market's style, so a change to its field or sizing settings reaches this
    // screen too.
    ScreenStyle s = Market();
    s.layerName = "ExchangeCanvas";
    s.labelSize = 26;
    return s;
}
ScreenStyle SpiritChat() {
    return Make("SpiritChatCanvas", 170, LayerForm::ByName, TintSet::T2, TextForm::WrapFlag, 30,
                CardWidthForm::Standard);
}
ScreenStyle SpiritCard() {
    return Make("SpiritCardCanvas", 165, LayerForm::ByName, TintSet::T2, TextForm::WrapFlag, 30,
                CardWidthForm::Standard);
}
ScreenStyle MapCard() {
    return Make("MapSpiritCardCanvas", 180, LayerForm::ByName, TintSet::T1, TextForm::WrapFlag, 32,
                CardWidthForm::Standard);
}

ScreenStyle Calibration() {
    ScreenStyle s = Make("CalibrationCanvas", 200, LayerForm::ByName, TintSet::T1,
                         TextForm::WrapFlag, 32, CardWidthForm::Standard);
    // The limit goes to the fields built by CreateField and CreateStretchedField.
    s.fieldCharLimit = 60;
    s.textColor = UiTheme::TextColor;
    s.textDimColor = UiTheme::DimColor;
    s.primaryTextColor = UiTheme::PrimaryTextColor;
    return s;
}

ScreenStyle CameraScene() {
    return Make("HUDCanvas", 100, LayerForm::AnyLayer, TintSet::OverlayRound, TextForm::WrapFlag,
                30, CardWidthForm::Standard);
}

}  // namespace ScreenStyles

// Starts from the engine's default block and overwrites what a set defines, so what a branch does
// not mention keeps the engine's value. The overlay sets return early and leave the disabled
// colour at its default; T1, T2 and T3 share their normal, highlighted and pressed colours and
// differ below.
ui::ColorBlock TintColors(TintSet set) {
    ui::ColorBlock c = ui::ColorBlock::defaultColorBlock();
    if (set == TintSet::None) return c;
    if (set == TintSet::OverlayFlip || set == TintSet::OverlayRound ||
        set == TintSet::OverlayCalibration) {
        c.normalColor = {1, 1, 1, 1};
        c.selectedColor = {1, 1, 1, 1};
        if (set == TintSet::OverlayFlip) {
            c.highlightedColor = {1.1f, 1.1f, 1.1f, 1};
            c.pressedColor = {0.78f, 0.82f, 0.88f, 1};
            c.fadeDuration = 0.08f;
        } else if (set == TintSet::OverlayRound) {
            c.highlightedColor = {1.08f, 1.1f, 1.12f, 1};
            c.pressedColor = {0.78f, 0.82f, 0.88f, 1};
            c.fadeDuration = 0.08f;
        } else {
            c.highlightedColor = {1.12f, 1.14f, 1.18f, 1};
            c.pressedColor = {0.78f, 0.84f, 0.94f, 1};
            c.fadeDuration = 0.12f;
        }
        return c;
    }
    c.normalColor = {1, 1, 1, 1};
    c.highlightedColor = {1.10f, 1.12f, 1.16f, 1};
    c.pressedColor = {0.78f, 0.84f, 0.94f, 1};
    // T3 keeps the engine's own selected colour and fade time.
    if (set != TintSet::T3) {
        c.selectedColor = {1, 1, 1, 1};
        c.fadeDuration = 0.1f;
    }
    // T1 keeps the engine's disabled colour. T2 is thus the one set of the three that takes both
    // this colour and the selected colour and fade above.
    if (set != TintSet::T1) c.disabledColor = {0.55f, 0.60f, 0.70f, 0.55f};
    return c;
}

void StretchToParent(ui::RectTransform* rt) {
    AnchorTo(rt, {0, 0}, {1, 1});
}

// Reuses the element an object already has, so repeated sizing calls adjust one element instead of
// adding a second.
ui::LayoutElement* EnsureLayoutElement(GameObject* go) {
    auto* le = go->GetComponent<ui::LayoutElement>();
    return le ? le : go->AddComponent<ui::LayoutElement>();
}

// Equal preferred and minimum heights with no flexibility leave a layout group no room to shrink
// or stretch the object.
void FixLayoutHeight(ui::LayoutElement* le, float height) {
    le->SetPreferredHeight(height);
    le->SetMinHeight(height);
    le->SetFlexibleHeight(0);
}

// A null object is ignored, and a missing layout element is added on the way.
void FixLayoutHeight(GameObject* go, float height) {
    if (go) FixLayoutHeight(EnsureLayoutElement(go), height);
}

void FixLayoutHeight(engine::Component* c, float height) {
    if (c) FixLayoutHeight(c->gameObject(), height);
}

// The same idea for width: no shrinking below it, no share of spare space.
void FixLayoutWidth(ui::LayoutElement* le, float width) {
    le->SetPreferredWidth(width);
    le->SetMinWidth(width);
    le->SetFlexibleWidth(0);
}

// Unlike the height version for objects, this one needs a non-null object.
void FixLayoutWidth(GameObject* go, float width) {
    FixLayoutWidth(EnsureLayoutElement(go), width);
}

// Widens a button's preferred width to suit its label while the minimum stays at `width`, so a
// crowded row can still squeeze it back. At width 120, a label 110 wide asks for 134 and one 80
// wide stays at 120. The button must already carry a layout element, and the label is looked up as
// its first child; without a text the label counts as 0 wide.
void FitLabel(ui::Button* button, float width) {
    auto* le = button->gameObject()->GetComponent<ui::LayoutElement>();
    ui::Text* text = ChildComponent<ui::Text>(button->gameObject(), 0);
    const float labelWidth = text ? text->preferredWidth() : 0;
    // 12 clear on each side: letters that reach the rounded ends look spilled.
    le->SetPreferredWidth(std::max(width, labelWidth + 24));
    le->SetMinWidth(width);
}

// Replaces whatever the button did before. Adding without removing would run the old action as
// well when a reused button is clicked.
void Rebind(ui::Button* button, std::function<void()> action) {
    if (!button) return;
    button->onClick.RemoveAllListeners();
    button->onClick.AddListener(std::move(action));
}

// For buttons whose block carries the colours themselves instead of factors near 1. The multiplier
// of 1 leaves them as given, and the selected colour equals the normal one, so a button does not
// stay tinted after a tap.
ui::ColorBlock SolidTints(Color normal, Color highlighted, Color pressed) {
    ui::ColorBlock c;
    c.normalColor = normal;
    c.highlightedColor = highlighted;
    c.pressedColor = pressed;
    c.selectedColor = normal;
    c.disabledColor = {0.3f, 0.3f, 0.3f, 1};
    c.colorMultiplier = 1;
    c.fadeDuration = 0.08f;
    return c;
}

namespace {
// Rows and columns share this base class, so one routine serves both. It writes each of these
// settings whether or not it has the default value, so MakeRow can apply it to a group that was
// set up differently before.
void Configure(ui::HorizontalOrVerticalLayoutGroup* g, const StackLayout& s) {
    g->SetPadding(s.padding);
    g->SetSpacing(s.spacing);
    g->SetChildAlignment(s.align);
    g->SetChildControlWidth(s.controlWidth);
    g->SetChildControlHeight(s.controlHeight);
    g->SetChildForceExpandWidth(s.expandWidth);
    g->SetChildForceExpandHeight(s.expandHeight);
}
}  // namespace

// Adds a new group each time; use it once per object. MakeRow is the one that reuses an existing
// group.
ui::HorizontalLayoutGroup* AddRowLayout(GameObject* go, const StackLayout& layout) {
    auto* row = go->AddComponent<ui::HorizontalLayoutGroup>();
    Configure(row, layout);
    return row;
}

ui::VerticalLayoutGroup* AddColumnLayout(GameObject* go, const StackLayout& layout) {
    auto* column = go->AddComponent<ui::VerticalLayoutGroup>();
    Configure(column, layout);
    return column;
}

ui::GridLayoutGroup* AddGridLayout(GameObject* go, const GridLayout& layout) {
    auto* grid = go->AddComponent<ui::GridLayoutGroup>();
    grid->SetPadding(layout.padding);
    grid->SetCellSize(layout.cell);
    grid->SetSpacing(layout.spacing);
    grid->SetStartCorner(ui::GridLayoutGroup::Corner::UpperLeft);
    grid->SetStartAxis(ui::GridLayoutGroup::StartAxis::Horizontal);
    grid->SetChildAlignment(layout.align);
    // The column count is fixed and rows follow from the number of children: 7 children in 3
    // columns fill rows of 3, 3 and 1.
    grid->SetConstraint(ui::GridLayoutGroup::Constraint::FixedColumnCount);
    grid->SetConstraintCount(layout.columns);
    return grid;
}

namespace {

// Spans the parent's top edge. The pivot is on the rectangle's own top edge, so position 0 touches
// the parent's top and a change of height grows downwards. A size delta of 0 across means exactly
// the parent's width.
void TopRow(ui::RectTransform* rt, float height) {
    rt->SetAnchors({0, 1}, {1, 1});
    rt->SetPivot({0.5f, 1});
    rt->SetAnchoredPosition({0, 0});
    rt->SetSizeDelta({0, height});
}

// A text in the UI font, not a tap target, overflowing vertically; its rectangle is the caller's.
ui::Text* NewText(GameObject* parent, std::string name, std::string content, int size,
                  const Color& color, ui::TextAnchor align) {
    GameObject* go = ui::CreateUIObject(std::move(name), parent);
    auto* t = go->AddComponent<ui::Text>();
    t->SetText(std::move(content));
    t->SetFont(UiFont());
    t->SetFontSize(size);
    t->SetColor(color);
    t->SetAlignment(align);
    // Labels sit on top of buttons and fields; as tap targets they would take the tap meant for
    // the image beneath.
    t->SetRaycastTarget(false);
    t->SetVerticalOverflow(ui::VerticalWrapMode::Overflow);
    return t;
}

// The target graphic is what the button tints on hover and press. An empty action adds no
// listener, so a builder can pass {} and leave the caller to attach one to the returned button.
ui::Button* ButtonOn(GameObject* go, ui::Graphic* target, std::function<void()> action) {
    auto* btn = go->AddComponent<ui::Button>();
    btn->SetTargetGraphic(target);
    if (action) btn->onClick.AddListener(std::move(action));
    return btn;
}

}  // namespace

// The image is created first because the button needs it as its target graphic.
ui::Button* AddCardButton(GameObject* go, std::function<void()> action) {
    return ButtonOn(go, AddSlicedImage(go, "btn_card"), std::move(action));
}

// Makes a self-contained screen-space layer; a higher sorting order puts it above other layers.
// The scaler fits sizes to the reference resolution, so the numbers in these builders are
// reference units, not pixels.
ui::Canvas* CreateOverlayLayer(std::string name, int sortingOrder, GameObject* parent) {
    GameObject* go = ui::CreateUIObject(std::move(name), parent);
    auto* canvas = go->AddComponent<ui::Canvas>();
    canvas->SetRenderMode(ui::RenderMode::ScreenSpaceOverlay);
    canvas->SetSortingOrder(sortingOrder);
    auto* scaler = go->AddComponent<ui::CanvasScaler>();
    scaler->SetUiScaleMode(ui::CanvasScaler::ScaleMode::ScaleWithScreenSize);
    scaler->SetReferenceResolution(kReferenceResolution);
    scaler->SetScreenMatchMode(ui::CanvasScaler::ScreenMatchMode::MatchWidthOrHeight);
    scaler->SetMatchWidthOrHeight(kMatchWidthOrHeight);
    // Without a raycaster nothing on this canvas would receive taps.
    go->AddComponent<ui::GraphicRaycaster>();
    return canvas;
}

ui::Canvas* FindOrCreateCanvas(const ScreenStyle& style, const engine::Component* screen) {
    // Just the first canvas returned by the search is looked at. A ByName style makes its own
    // layer when that one has another name.
    if (auto* found = engine::FindFirstObjectByType<ui::Canvas>()) {
        if (style.layerForm == LayerForm::AnyLayer || found->name() == style.layerName)
            return found;
    }
    // A new layer becomes a sibling of the screen's object; without a screen or a scene object it
    // gets no parent.
    GameObject* parent = screen && screen->gameObject() ? screen->gameObject()->parent() : nullptr;
    return CreateOverlayLayer(style.layerName, style.sortingOrder, parent);
}

// A plain coloured image over the whole parent. It takes taps, which keeps them from what lies
// behind; callers that use it for decoration, such as CreateProgressBar, switch that off again.
GameObject* CreateFullscreen(GameObject* parent, std::string name, const Color& color) {
    GameObject* go = ui::CreateUIObject(std::move(name), parent);
    StretchToParent(ui::RectOf(go));
    auto* img = go->AddComponent<ui::Image>();
    img->SetColor(color);
    img->SetRaycastTarget(true);
    return go;
}

// The lower left corner is measured from anchorMin and the upper right from anchorMax, so insets
// at the right and top are negative. Anchors {0, 0} and {1, 1} with offsets {20, 60} and {-20,
// -100} leave 20 free at the sides, 60 below and 100 above.
ui::RectTransform* CreateAbsoluteRect(GameObject* parent, std::string name, Vector2 anchorMin,
                                      Vector2 anchorMax, Vector2 offsetMin, Vector2 offsetMax) {
    GameObject* go = ui::CreateUIObject(std::move(name), parent);
    ui::RectTransform* rt = ui::RectOf(go);
    rt->SetAnchors(anchorMin, anchorMax);
    rt->SetOffsetMin(offsetMin);
    rt->SetOffsetMax(offsetMax);
    return rt;
}

// A full-width row at the parent's top. Height 0 is for objects that get their size later from a
// layout group, a fitter or the caller.
ui::RectTransform* CreateRect(const ScreenStyle& style, GameObject* parent, std::string name,
                              float height) {
    GameObject* go = ui::CreateUIObject(std::move(name), parent);
    ui::RectTransform* rt = ui::RectOf(go);
    TopRow(rt, height);
    // A zero height must not be fixed here: it would become the row's minimum and preferred height
    // and flatten it in a layout.
    if (height > 0 && style.rowLayoutElement) FixLayoutHeight(EnsureLayoutElement(go), height);
    return rt;
}

// The meaning of `flag` depends on the style's text form: it decides wrapping under WrapFlag,
// filling under FillFlag and nothing under the two always-wrapping forms. Callers that need a
// certain rectangle whatever the style set it after this call.
ui::Text* CreateText(const ScreenStyle& style, GameObject* parent, std::string name,
                     std::string text, int size, const Color& color, ui::TextAnchor anchor,
                     bool flag) {
    ui::Text* t = NewText(parent, std::move(name), std::move(text), size, color, anchor);
    GameObject* go = t->gameObject();
    bool wrap = false;
    bool fill = true;
    switch (style.textForm) {
        case TextForm::WrapFlag:
            wrap = flag;
            break;
        case TextForm::AlwaysWrap:
            wrap = true;
            break;
        case TextForm::AlwaysWrapKeep:
            wrap = true;
            // This form leaves the rectangle unstretched, so the caller or a layout has to place
            // the text.
            fill = false;
            break;
        case TextForm::FillFlag:
            fill = flag;
            break;
    }
    t->SetHorizontalOverflow(wrap ? ui::HorizontalWrapMode::Wrap
                                  : ui::HorizontalWrapMode::Overflow);
    // Otherwise the text keeps a new rectangle's 100 x 100 at the parent's centre.
    if (fill) StretchToParent(ui::RectOf(go));
    return t;
}

// Sprites for these builders live under "UI/", so callers pass the bare name. The result can be
// null, which UiSprite checks for.
std::shared_ptr<engine::render::Sprite> FindUiSprite(std::string_view name) {
    std::string path = "UI/";
    path += name;
    return engine::render::LoadSprite(path);
}

std::shared_ptr<engine::render::Sprite> UiSprite(std::string_view name) {
    auto sprite = FindUiSprite(name);
    // A missing sprite falls back to the plain rounded shape, so a button or card still has a
    // visible body.
    return sprite ? sprite : FindUiSprite("rounded_button");
}

std::shared_ptr<const ui::Font> UiFont() {
    return ui::Font::BuiltIn();
}

// Needs no style: it sets wrapping, weight and effects from its own arguments. The 700 x 34
// rectangle is a starting place; lines wider than it run over the edge instead of breaking, and
// callers are free to move or resize it.
ui::Text* CreateCentredText(GameObject* parent, std::string name, std::string content, int size,
                            const Color& color, ui::TextAnchor align, bool bold, bool shadow,
                            bool outline) {
    ui::Text* text = NewText(parent, std::move(name), std::move(content), size, color, align);
    text->SetFontStyle(bold ? ui::FontStyle::Bold : ui::FontStyle::Normal);
    text->SetHorizontalOverflow(ui::HorizontalWrapMode::Overflow);
    PlaceAtCentre(text->gameObject(), {0, 0}, {700, 34});
    // Shadow before outline: an outline also counts as a shadow, so in the other order the shadow
    // would be refused and the text would get just the outline.
    if (shadow) AddShadow(text);
    if (outline) AddOutline(text, UiTheme::kOutlineColor, Vector2{1.2f, -1.2f});
    return text;
}

// A rounded backing plate for texts. It ignores taps, so whatever it lies over stays clickable.
ui::Image* CreateChip(GameObject* parent, std::string name, float width, float height,
                      std::optional<Color> color) {
    GameObject* go = ui::CreateUIObject(std::move(name), parent);
    PlaceAtCentre(go, {0, 0}, {width, height});
    auto* img = go->AddComponent<ui::Image>();
    img->SetSprite(FindUiSprite("rounded_button"));
    img->SetType(ui::ImageType::Sliced);
    // Takes the theme's chip colour when none is given.
    img->SetColor(color.value_or(UiTheme::ChipColor));
    img->SetRaycastTarget(false);
    return img;
}

ui::Button* CreateCentredCardButton(GameObject* parent, std::string name, std::string label,
                                    float width, float height, std::function<void()> action,
                                    int fontSize) {
    GameObject* go = ui::CreateUIObject(std::move(name), parent);
    // A zero or negative width means fill the parent; the height is then not used.
    if (width > 0)
        PlaceAtCentre(go, {0, 0}, {width, height});
    else
        StretchToParent(ui::RectOf(go));
    ui::Button* btn = AddCardButton(go, std::move(action));
    btn->SetColors(TintColors(TintSet::T1));
    CreateCentredText(go, "Text", std::move(label), fontSize, UiTheme::TextColor,
                      ui::TextAnchor::MiddleCenter, true, true, false);
    return btn;
}

namespace {
// Adds one `Effect` to a graphic that has none of its kind yet.
template <class Effect>
void AddEffectOnce(ui::Graphic* g, const Color& color, Vector2 distance) {
    // An effect already present keeps its colour and distance, so repeated calls neither stack
    // effects nor restyle them.
    if (!g || g->GetComponent<Effect>()) return;
    auto* e = g->gameObject()->AddComponent<Effect>();
    e->SetEffectColor(color);
    e->SetEffectDistance(distance);
    // Lets the effect fade together with a graphic that turns transparent.
    e->SetUseGraphicAlpha(true);
}
}  // namespace

void AddShadow(ui::Graphic* g, std::optional<Color> color, std::optional<Vector2> distance) {
    // An Outline is a kind of Shadow, so an outlined graphic gets no shadow.
    AddEffectOnce<ui::Shadow>(g, color.value_or(UiTheme::kShadowColor),
                              distance.value_or(UiTheme::kShadowDistance));
}

// A graphic with a plain shadow still gets its outline, because the check here looks for an
// outline in particular.
void AddOutline(ui::Graphic* g, std::optional<Color> color, std::optional<Vector2> distance) {
    AddEffectOnce<ui::Outline>(g, color.value_or(UiTheme::kOutlineColor),
                               distance.value_or(UiTheme::kOutlineDistance));
}

void SetButtonColors(const ScreenStyle& style, ui::Button* btn) {
    if (btn) btn->SetColors(TintColors(style.tints));
}

// The common button of the screens: image, button, bold label and layout element on one new
// object, with the style choosing tints, label size and sizing. Its rectangle and its layout
// element are both set up, so it works in a plain slot, where it fills the parent, as well as in a
// layout group, which goes by the element.
ui::Button* CreateCardButton(const ScreenStyle& style, GameObject* parent, std::string name,
                             std::string label, float width, float height,
                             std::function<void()> action) {
    GameObject* go = ui::CreateUIObject(std::move(name), parent);
    ui::RectTransform* rt = ui::RectOf(go);
    if (style.cardWidth == CardWidthForm::TopRow) {
        TopRow(rt, height);
    } else {
        StretchToParent(rt);
        // A width of 0 keeps the button stretched even when the style sizes rectangles.
        if (style.cardSizesRect && width > 0) rt->SetSizeDelta({width, height});
    }
    auto* img = AddSlicedImage(go, "btn_card");
    auto* btn = ButtonOn(go, img, std::move(action));
    SetButtonColors(style, btn);

    // Where the text form takes a wrap flag, the label does not wrap; where it takes a fill flag,
    // it fills the button.
    ui::Text* text =
        CreateText(style, go, "Text", std::move(label), style.labelSize, style.textColor,
                   ui::TextAnchor::MiddleCenter, style.textForm == TextForm::FillFlag);
    text->SetFontStyle(ui::FontStyle::Bold);
    // A label longer than its button ends in "…" inside it.
    text->SetEllipsis(true);

    ui::LayoutElement* le = EnsureLayoutElement(go);
    FixLayoutHeight(le, height);
    // Standard fixes a positive width and otherwise lets the button share spare space. AlwaysFixed
    // fixes the width even at 0. UnsetFlex fixes a positive width and otherwise leaves the
    // element's width settings alone. TopRow ignores the width and always shares spare space.
    switch (style.cardWidth) {
        case CardWidthForm::Standard:
            if (width > 0)
                FixLayoutWidth(le, width);
            else
                le->SetFlexibleWidth(1);
            break;
        case CardWidthForm::AlwaysFixed:
            FixLayoutWidth(le, width);
            break;
        case CardWidthForm::UnsetFlex:
            if (width > 0) FixLayoutWidth(le, width);
            break;
        case CardWidthForm::TopRow:
            le->SetFlexibleWidth(1);
            break;
    }
    return btn;
}

ui::Button* CreateSmallButton(const ScreenStyle& style, GameObject* parent, std::string label,
                              float width, float height, std::function<void()> action) {
    // A copy, so the smaller label and the width form do not leak into the caller's style.
    ScreenStyle small = style;
    small.labelSize = 26;
    // With width 0 the button claims no flexible width of its own, unlike under Standard.
    small.cardWidth = CardWidthForm::UnsetFlex;
    return CreateCardButton(small, parent, "ActionButton", std::move(label), width, height,
                            std::move(action));
}

// The main action of a card, as wide as its parent allows. It takes the T1 tints and a label size
// of 34 in each style; from the style come just the label's colour and its text form.
ui::Button* CreatePrimaryButton(const ScreenStyle& style, GameObject* parent, std::string name,
                                std::string label, float height, std::function<void()> action) {
    GameObject* go = ui::CreateUIObject(std::move(name), parent);
    TopRow(ui::RectOf(go), height);
    auto* img = AddSlicedImage(go, "btn_primary");
    auto* btn = ButtonOn(go, img, std::move(action));
    btn->SetColors(TintColors(TintSet::T1));
    ui::Text* text = CreateText(style, go, "Text", std::move(label), 34, style.primaryTextColor,
                                ui::TextAnchor::MiddleCenter, style.textForm == TextForm::FillFlag);
    text->SetFontStyle(ui::FontStyle::Bold);
    text->SetEllipsis(true);
    ui::LayoutElement* le = EnsureLayoutElement(go);
    FixLayoutHeight(le, height);
    le->SetFlexibleWidth(1);
    return btn;
}

// Puts a close mark in the card's corner, over the card's own content rather than among it.
ui::Button* CreateCloseButton(const ScreenStyle& style, GameObject* card,
                              std::function<void()> onClose) {
    GameObject* go = ui::CreateUIObject("CloseButton", card);
    PlaceAt(ui::RectOf(go), {1, 1}, {-8, -8}, {60, 60});
    auto* img = AddSlicedImage(go, "btn_card");
    auto* btn = ButtonOn(go, img, std::move(onClose));
    // No tint change on press; the mark looks the same in each state.
    btn->SetTransition(ui::Selectable::Transition::None);
    ui::Text* text = CreateText(style, go, "Text", "✕", 34, style.textColor,
                                ui::TextAnchor::MiddleCenter, style.textForm == TextForm::FillFlag);
    text->SetFontStyle(ui::FontStyle::Bold);
    // Cards often stack their children in a column; without this the mark would be moved into that
    // column as one more line.
    go->AddComponent<ui::LayoutElement>()->SetIgnoreLayout(true);
    return btn;
}

// A button at a fixed place and size, for screens that are not laid out by groups. It gets no
// layout element, so a layout group would not know its size. `card` picks both the sprite and the
// matching label colour.
ui::Button* CreateButton(const ScreenStyle& style, GameObject* parent, std::string name,
                         std::string label, bool card, Vector2 size, Vector2 position,
                         std::function<void()> action) {
    GameObject* go = ui::CreateUIObject(std::move(name), parent);
    PlaceAtCentre(go, position, size);
    auto* img = AddSlicedImage(go, card ? "btn_card" : "btn_primary");
    auto* btn = ButtonOn(go, img, std::move(action));
    btn->SetColors(TintColors(TintSet::T3));
    ui::Text* text = CreateText(style, go, "Text", std::move(label), 34,
                                card ? style.textColor : style.primaryTextColor,
                                ui::TextAnchor::MiddleCenter, false);
    text->SetFontStyle(ui::FontStyle::Bold);
    text->SetEllipsis(true);
    // Gives the label the button's exact rectangle in all text forms, since some stretch it and
    // others do not; the ellipsis is measured against this rectangle.
    PlaceAt(text->rectTransform(), {0.5f, 0.5f}, {0, 0}, size);
    return btn;
}

// Builds an input field of three parts: the image that takes the tap, the typed text and the
// placeholder. Width, horizontal place, content type and character limit come from the style,
// while height and line type are the caller's.
ui::InputField* CreateField(const ScreenStyle& style, GameObject* parent, std::string name,
                            std::string placeholder, float y, float height,
                            ui::InputField::LineType lineType) {
    GameObject* go = ui::CreateUIObject(std::move(name), parent);
    PlaceAtCentre(go, {style.fieldX, y}, {style.fieldWidth, height});
    auto* img = AddSlicedImage(go, "field_input");

    const bool multiLine = lineType != ui::InputField::LineType::SingleLine;
    // Brings text and placeholder to the same rectangle, so typed letters start where the hint
    // stood. The 26 on each side keep them off the rounded ends: a field 660 wide leaves 608 for
    // text.
    auto inset = [&](ui::Text* t) {
        ui::RectTransform* r = t->rectTransform();
        r->SetAnchors({0, 0}, {1, 1});
        r->SetOffsetMin({26, 0});
        r->SetOffsetMax({-26, 0});
        t->SetRaycastTarget(false);
        t->SetVerticalOverflow(ui::VerticalWrapMode::Overflow);
        // Lines of a multi-line field break at the field's width.
        if (multiLine) t->SetHorizontalOverflow(ui::HorizontalWrapMode::Wrap);
    };
    ui::Text* text =
        CreateText(style, go, "Text", "", 30, style.textColor, ui::TextAnchor::MiddleLeft, true);
    inset(text);
    ui::Text* ph = CreateText(style, go, "Placeholder", std::move(placeholder), 30,
                              style.textDimColor, ui::TextAnchor::MiddleLeft, true);
    inset(ph);

    auto* field = go->AddComponent<ui::InputField>();
    field->SetTargetGraphic(img);
    field->SetContentType(style.fieldContent);
    field->SetLineType(lineType);
    field->SetCharacterLimit(style.fieldCharLimit);
    // The field draws into these two texts, so they are created and placed before it is given
    // them.
    field->SetTextComponent(text);
    field->SetPlaceholder(ph);
    return field;
}

// Anchor and pivot are the same point, so the position is the distance between that point of the
// parent and the same point of the element. Anchor {1, 1} with {-8, -8} puts the element's upper
// right corner 8 left of and 8 below the parent's.
void PlaceAt(ui::RectTransform* rt, Vector2 anchor, Vector2 position, Vector2 size) {
    rt->SetAnchors(anchor, anchor);
    rt->SetPivot(anchor);
    rt->SetAnchoredPosition(position);
    rt->SetSizeDelta(size);
}

void PlaceAtCentre(GameObject* go, Vector2 position, Vector2 size) {
    PlaceAt(ui::RectOf(go), {0.5f, 0.5f}, position, size);
}

// Like TopRow in width, but y gives the strip's middle line: with y -40 and height 80 it covers
// the top 80 of the parent.
void TopStrip(ui::RectTransform* rt, float y, float height) {
    rt->SetAnchors({0, 1}, {1, 1});
    rt->SetPivot({0.5f, 0.5f});
    rt->SetAnchoredPosition({0, y});
    rt->SetSizeDelta({0, height});
}

ui::Text* CreateTextAt(const ScreenStyle& style, GameObject* parent, std::string name,
                       std::string text, int size, const Color& color, Vector2 position,
                       Vector2 rectSize, bool bold) {
    ui::Text* t = CreateText(style, parent, std::move(name), std::move(text), size, color,
                             ui::TextAnchor::MiddleCenter, false);
    if (bold) t->SetFontStyle(ui::FontStyle::Bold);
    // Comes after CreateText, whose text form may have stretched the rectangle over the parent.
    PlaceAtCentre(t->gameObject(), position, rectSize);
    return t;
}

// Looks at the selected object itself, not at its parents or children. No event system, nothing
// selected or a selection without a field each count as not focused.
bool AnyInputFieldFocused() {
    auto* events = ui::EventSystem::current();
    GameObject* selected = events ? events->currentSelectedGameObject() : nullptr;
    auto* field = selected ? selected->GetComponent<ui::InputField>() : nullptr;
    return field && field->isFocused();
}

// True in the frame the key goes down. Escape works while typing too, but Backspace is left to a
// focused field, where it would otherwise close the screen as the user deletes a letter.
bool BackPressed() {
    return engine::Input::GetKeyDown(engine::KeyCode::Escape) ||
           (engine::Input::GetKeyDown(engine::KeyCode::Backspace) && !AnyInputFieldFocused());
}

void ClearChildren(GameObject* parent) {
    if (!parent) return;
    auto children = parent->children();
    // Goes from the last child to the first, so a removal does not shift those still to come.
    for (auto it = children.rbegin(); it != children.rend(); ++it) engine::Destroy(*it);
}

ui::RectTransform* CreateRow(const ScreenStyle&, GameObject* parent, std::string name,
                             float height) {
    GameObject* go = ui::CreateUIObject(std::move(name), parent);
    ui::RectTransform* rt = ui::RectOf(go);
    TopRow(rt, height);
    // Fixed for each style, even those that tell CreateRect to leave out the layout element.
    FixLayoutHeight(EnsureLayoutElement(go), height);
    // Widths come from the children's layout sizes: texts their own, flexible ones the rest.
    AddRowLayout(
        go, StackLayout().Padding({12, 12, 6, 6}).Spacing(12).Align(ui::TextAnchor::MiddleLeft));
    return rt;
}

// Makes the scrolling area from anchors and offsets and hands it to AddScrollContent, which
// callers with an existing rectangle use directly.
ScrollContent CreateScrollContent(const ScreenStyle& style, GameObject* parent, std::string name,
                                  Vector2 anchorMin, Vector2 anchorMax, Vector2 offsetMin,
                                  Vector2 offsetMax, float spacing, bool column) {
    ui::RectTransform* area =
        CreateAbsoluteRect(parent, std::move(name), anchorMin, anchorMax, offsetMin, offsetMax);
    return AddScrollContent(style, area->gameObject(), spacing, column);
}

// Turns an object into a vertical list: the scroll view on the object, a clipping viewport filling
// it and a content object inside that moves. Callers add rows to `content`. `style` matters just
// for the content's rectangle, which is created with no height.
ScrollContent AddScrollContent(const ScreenStyle& style, GameObject* area, float spacing,
                               bool column) {
    ScrollContent s;
    s.scroll = area->AddComponent<ui::ScrollRect>();
    s.scroll->horizontal = false;
    s.scroll->vertical = true;
    s.scroll->movementType = ui::ScrollRect::MovementType::Clamped;
    s.scroll->inertia = true;
    s.scroll->scrollSensitivity = 40;

    s.viewport = ui::CreateUIObject("Viewport", area);
    StretchToParent(ui::RectOf(s.viewport));
    // Cuts off rows that have scrolled past the viewport's edge.
    s.viewport->AddComponent<ui::RectMask2D>();
    // Invisible, so that a drag between the rows still reaches the scroll view.
    auto* catcher = s.viewport->AddComponent<ui::Image>();
    catcher->SetColor(Color::clear());
    catcher->SetRaycastTarget(true);

    // Hangs from the viewport's top edge with its pivot there, so as rows are added it grows
    // downwards and the first row stays on top.
    ui::RectTransform* content = CreateRect(style, s.viewport, "Content", 0);
    s.content = content->gameObject();
    s.scroll->SetViewport(ui::RectOf(s.viewport));
    s.scroll->SetContent(content);
    // Without a column the content keeps height 0 and has no layout group, so the caller must
    // place the rows and size it.
    if (!column) return s;
    AddColumnLayout(s.content, StackLayout()
                                   .Padding({4, 4, 4, 4})
                                   .Spacing(spacing)
                                   .Align(ui::TextAnchor::UpperCenter)
                                   .ExpandWidth());
    // Sets the content's height to what the column asks for. Without it the height would stay 0
    // and the view would find nothing to scroll.
    s.content->AddComponent<ui::ContentSizeFitter>()->SetVerticalFit(
        ui::ContentSizeFitter::FitMode::PreferredSize);
    return s;
}

// A slider used purely as a display: it runs from 0 to 1, takes no input and shows no press tint.
// Callers report progress through its value.
ui::Slider* CreateProgressBar(GameObject* parent, std::string name, Vector2 position,
                              Vector2 size) {
    GameObject* go = ui::CreateUIObject(std::move(name), parent);
    PlaceAtCentre(go, position, size);
    GameObject* track = CreateFullscreen(go, "Background", kProgressTrackColor);
    auto* trackImg = track->GetComponent<ui::Image>();
    trackImg->SetSprite(UiSprite("rounded_button"));
    trackImg->SetType(ui::ImageType::Sliced);
    // CreateFullscreen makes its image a tap target; a bar must not swallow taps, so both track
    // and fill switch that off.
    trackImg->SetRaycastTarget(false);
    GameObject* area =
        CreateAbsoluteRect(go, "Fill Area", {0, 0}, {1, 1}, {0, 0}, {0, 0})->gameObject();
    // The slider moves the edges of the fill within this area, so the fill needs a parent of its
    // own that spans the whole bar.
    GameObject* fill = CreateFullscreen(area, "Fill", kProgressFillColor);
    auto* fillImg = fill->GetComponent<ui::Image>();
    fillImg->SetSprite(UiSprite("rounded_button"));
    fillImg->SetType(ui::ImageType::Sliced);
    fillImg->SetRaycastTarget(false);
    auto* slider = go->AddComponent<ui::Slider>();
    slider->SetFillRect(ui::RectOf(fill));
    slider->SetMinValue(0);
    slider->SetMaxValue(1);
    // Sets the start value without calling listeners.
    slider->SetValueWithoutNotify(0);
    slider->SetInteractable(false);
    slider->SetTransition(ui::Selectable::Transition::None);
    return slider;
}

// Lays out a full-screen list: a header row with title and close button at the top, an optional
// scrolling list in the middle and a status line at the bottom. The insets in the options are
// measured from the panel's edges, so a deeper header needs a larger scrollTopInset to keep the
// list below it.
ListScreen BuildListScreen(const ScreenStyle& style, GameObject* parent,
                           const ListScreenOptions& options) {
    ListScreen s;
    s.panel = CreateFullscreen(parent, options.panelName, options.background);

    // The header starts 16 below the top and ends at headerDepth: a depth of 140 leaves it 124
    // high.
    ui::RectTransform* header = CreateAbsoluteRect(s.panel, "Header", {0, 1}, {1, 1},
                                                   {28, -options.headerDepth}, {-28, -16});
    s.header = header->gameObject();
    AddRowLayout(s.header, StackLayout()
                               .Padding({8, 8, 4, 4})
                               .Spacing(16)
                               .Align(ui::TextAnchor::MiddleCenter)
                               .ExpandHeight());

    ui::RectTransform* block = CreateRect(style, s.header, "TitleBlock", 0);
    s.titleBlock = block->gameObject();
    // The title block takes the row's spare width, which pushes the fixed-width close button to
    // the right end.
    EnsureLayoutElement(s.titleBlock)->SetFlexibleWidth(1);
    AddColumnLayout(s.titleBlock,
                    StackLayout().Spacing(2).Align(ui::TextAnchor::MiddleLeft).ExpandWidth());

    s.title = CreateText(style, s.titleBlock, "Title", options.title, 40, options.titleColor,
                         ui::TextAnchor::MiddleLeft);
    s.title->SetFontStyle(ui::FontStyle::Bold);
    s.title->SetEllipsis(true);
    FixLayoutHeight(s.title, 54);
    // A size of 0 means no count line; `count` is not assigned then, so callers should test it.
    if (options.countSize > 0) {
        s.count = CreateText(style, s.titleBlock, options.countName, "", options.countSize,
                             options.countColor, ui::TextAnchor::MiddleLeft);
        FixLayoutHeight(s.count, options.countHeight);
    }
    s.closeButton = CreateCardButton(style, s.header, "CloseButton", "✕", 96, 96, options.onClose);

    // Without the option the scroll, viewport and content members are not assigned either, and the
    // middle is the caller's to fill.
    if (options.scrollArea) {
        ScrollContent list = CreateScrollContent(style, s.panel, "ScrollArea", {0, 0}, {1, 1},
                                                 {20, 60}, {-20, -options.scrollTopInset}, 12);
        s.scroll = list.scroll;
        s.viewport = list.viewport;
        s.content = list.content;
    }

    // Anchored to the bottom edge, from 12 to 62 above it, independent of the list's size.
    ui::RectTransform* bar =
        CreateAbsoluteRect(s.panel, "StatusBar", {0, 0}, {1, 0}, {20, 12}, {-20, 62});
    s.status = CreateText(style, bar->gameObject(), "StatusText", "", options.statusSize,
                          options.statusColor, ui::TextAnchor::MiddleLeft);
    FixLayoutHeight(s.status, 48);
    return s;
}

// Sliced drawing keeps the sprite's corners in shape while the middle stretches, so one sprite
// serves widgets of many sizes. White leaves the sprite's own colours unchanged.
ui::Image* AddSlicedImage(GameObject* go, std::string_view sprite) {
    auto* img = go->AddComponent<ui::Image>();
    img->SetSprite(UiSprite(sprite));
    img->SetType(ui::ImageType::Sliced);
    img->SetColor(Color::white());
    return img;
}

ui::VerticalLayoutGroup* AddCardColumn(GameObject* go, const ui::RectOffset& padding, float spacing,
                                       ui::TextAnchor alignment) {
    return AddColumnLayout(
        go, StackLayout().Padding(padding).Spacing(spacing).Align(alignment).ExpandWidth());
}

// A centred card whose children are stacked from the top. Children need layout heights to be
// spaced, as CreateCardText gives them; CreateCloseButton opts out of the column.
GameObject* CreatePopupCard(GameObject* parent, Vector2 size, const ui::RectOffset& padding,
                            float spacing) {
    GameObject* card = CreatePanelCard(parent, "Card", size);
    AddCardColumn(card, padding, spacing, ui::TextAnchor::UpperCenter);
    return card;
}

// `wrap` is handed on as CreateText's flag, so it decides wrapping just in styles with the
// WrapFlag form. The height is fixed: longer text runs over it and does not push the next line
// down.
ui::Text* CreateCardText(const ScreenStyle& style, GameObject* card, std::string name,
                         std::string text, int size, const Color& color, bool wrap, float height) {
    ui::Text* t = CreateText(style, card, std::move(name), std::move(text), size, color,
                             ui::TextAnchor::MiddleCenter, wrap);
    FixLayoutHeight(t, height);
    return t;
}

// Shrinks the label a point at a time until it fits between the insets or reaches size 16. A width
// of 120 leaves 96 for the letters. It never enlarges, so a later call with a wider button or
// shorter label keeps the smaller size unless the caller resets it first.
void FitLabelOnOneLine(ui::Button* button, float width) {
    constexpr float kInset = 12;
    constexpr int kSmallest = 16;
    auto* label = button ? button->GetComponentInChildren<ui::Text>() : nullptr;
    if (!label) return;
    while (label->fontSize() > kSmallest && label->preferredWidth() > width - 2 * kInset)
        label->SetFontSize(label->fontSize() - 1);
}

// With both offsets at zero the edges lie exactly on the anchors, so the rectangle follows the
// parent when that changes size.
void AnchorTo(ui::RectTransform* rt, Vector2 anchorMin, Vector2 anchorMax) {
    rt->SetAnchors(anchorMin, anchorMax);
    rt->SetOffsetMin({0, 0});
    rt->SetOffsetMax({0, 0});
}

GameObject* CreatePanelCard(GameObject* parent, std::string name, Vector2 size) {
    GameObject* card = ui::CreateUIObject(std::move(name), parent);
    PlaceAtCentre(card, {0, 0}, size);
    AddSlicedImage(card, "panel_card");
    return card;
}

// Makes a new layer with each call and fills it from back to front: root, panel, dark overlay,
// card. The card comes last so that it draws over the overlay and gets the taps that land on it.
Popup BuildPopup(const ScreenStyle& style, GameObject* parent, std::string rootName,
                 Vector2 cardSize) {
    Popup p;
    ui::Canvas* canvas = CreateOverlayLayer(style.layerName, style.sortingOrder, parent);
    p.root = ui::CreateUIObject(std::move(rootName), canvas->gameObject());
    StretchToParent(ui::RectOf(p.root));
    p.panel = ui::CreateUIObject("Panel", p.root);
    StretchToParent(ui::RectOf(p.panel));
    GameObject* overlay = CreateFullscreen(p.panel, "Overlay", {0, 0, 0, 0.55f});
    // The overlay is a button without a listener; the caller attaches one if a tap beside the card
    // should close the popup.
    p.overlay = overlay->AddComponent<ui::Button>();
    p.overlay->SetTransition(ui::Selectable::Transition::None);
    p.card = CreatePanelCard(p.panel, "Popup", cardSize);
    return p;
}

// Builds the band along the card's top: avatar on the left, close button on the right, text in
// between. The title starts empty and the close button without an action, both for the caller to
// set. With a height and an avatar of 96, the text block begins 124 from the left and ends 116
// from the right.
PopupHeader BuildPopupHeader(const ScreenStyle& style, GameObject* card, float height,
                             float avatarSize, std::string closeLabel) {
    PopupHeader h;
    // Starts 24 below the card's top and is `height` tall, with 32 free at each side.
    h.row = CreateAbsoluteRect(card, "Header", {0, 1}, {1, 1}, {32, -height - 24}, {-32, -24})
                ->gameObject();

    h.avatarFrame = CreateAbsoluteRect(h.row, "AvatarFrame", {0, 0.5f}, {0, 0.5f},
                                       {0, -avatarSize / 2}, {avatarSize, avatarSize / 2})
                        ->gameObject();
    auto* ring = h.avatarFrame->AddComponent<ui::Image>();
    ring->SetSprite(FindUiSprite("circle"));
    ring->SetColor(UiTheme::AccentDarkColor);
    ring->SetRaycastTarget(false);
    // A placeholder sign scaled to the avatar: at size 96 it is 44.
    h.avatarLetter =
        CreateText(style, h.avatarFrame, "AvatarLetter", "❉", static_cast<int>(avatarSize * 0.46f),
                   style.textColor, ui::TextAnchor::MiddleCenter);
    h.avatarLetter->SetFontStyle(ui::FontStyle::Bold);
    // Created after the letter, so a picture covers it. The inset of 5 leaves the frame visible as
    // a ring around it.
    GameObject* picture =
        CreateAbsoluteRect(h.avatarFrame, "AvatarImage", {0, 0}, {1, 1}, {5, 5}, {-5, -5})
            ->gameObject();
    h.avatarImage = picture->AddComponent<ui::Image>();
    h.avatarImage->SetPreserveAspect(true);
    h.avatarImage->SetRaycastTarget(false);

    // The button follows the header's height but stops at 96, so a taller header does not get a
    // huge one.
    const float closeSize = std::min(height, 96.0f);
    h.textBlock = CreateAbsoluteRect(h.row, "TextBlock", {0, 0}, {1, 1}, {avatarSize + 28, 0},
                                     {-closeSize - 20, 0})
                      ->gameObject();
    h.title =
        CreateText(style, h.textBlock, "Title", "", 40, style.textColor, ui::TextAnchor::LowerLeft);
    h.title->SetFontStyle(ui::FontStyle::Bold);

    // A card button fills its parent in plain slots, so this square slot in the corner is what
    // gives it its size and place.
    GameObject* slot =
        CreateAbsoluteRect(h.row, "CloseSlot", {1, 1}, {1, 1}, {-closeSize, -closeSize}, {0, 0})
            ->gameObject();
    h.close = CreateCardButton(style, slot, "CloseButton", std::move(closeLabel), closeSize,
                               closeSize, {});
    return h;
}

// Places a message field and a square send button along the card's bottom edge. Neither the field
// nor the button has a listener yet; the caller attaches them through the returned row.
InputRow BuildInputRow(const ScreenStyle& style, GameObject* card, std::string placeholder,
                       ui::InputField::LineType lineType, float height, float sendSize) {
    InputRow row;
    GameObject* fieldGo = ui::CreateUIObject("MessageInput", card);
    ui::RectTransform* frt = ui::RectOf(fieldGo);
    frt->SetAnchors({0, 0}, {1, 0});
    frt->SetPivot({0.5f, 0});
    frt->SetOffsetMin({28, 28});
    // The right edge leaves room for the button, its margin of 28 and a gap of 20: with sendSize
    // 96 the field ends 144 from the card's right edge and the button starts at 124.
    frt->SetOffsetMax({-(sendSize + 48), 28 + height});
    auto* bg = fieldGo->AddComponent<ui::Image>();
    bg->SetSprite(UiSprite("field_input"));
    bg->SetType(ui::ImageType::Sliced);
    auto* field = fieldGo->AddComponent<ui::InputField>();
    field->SetTargetGraphic(bg);
    field->SetLineType(lineType);
    ui::Text* text = CreateText(style, fieldGo, "Text", "", 30, style.textColor,
                                ui::TextAnchor::UpperLeft, true);
    ui::Text* hint = CreateText(style, fieldGo, "Placeholder", std::move(placeholder), 30,
                                style.textDimColor, ui::TextAnchor::UpperLeft, true);
    // Moves the offsets alone, so it counts on a text form that has stretched both texts over the
    // field. Both get the same inset, so the hint and the typed text line up.
    for (ui::Text* t : {text, hint}) {
        ui::RectTransform* rt = ui::RectOf(t->gameObject());
        rt->SetOffsetMin({24, 16});
        rt->SetOffsetMax({-24, -18});
    }
    field->SetTextComponent(text);
    field->SetPlaceholder(hint);
    row.field = field;

    GameObject* slot = CreateAbsoluteRect(card, "SendSlot", {1, 0}, {1, 0}, {-(sendSize + 28), 28},
                                          {-28, 28 + sendSize})
                           ->gameObject();
    row.send = CreateCardButton(style, slot, "SendButton", "➤", sendSize, sendSize, {});
    return row;
}

// A single-line field for a layout row: 96 high and as wide as the row lets it be. `password`
// decides the content type, and the style's own fieldContent is not read.
ui::InputField* CreateStretchedField(const ScreenStyle& style, GameObject* parent, std::string name,
                                     std::string placeholder, bool password) {
    GameObject* go = ui::CreateUIObject(std::move(name), parent);
    StretchToParent(ui::RectOf(go));
    auto* img = AddSlicedImage(go, "field_input");
    ui::LayoutElement* le = EnsureLayoutElement(go);
    FixLayoutHeight(le, 96);
    le->SetFlexibleWidth(1);
    // Sets the anchors itself because not each text form has stretched the text by now.
    auto inset = [](ui::Text* t) {
        ui::RectTransform* r = t->rectTransform();
        r->SetAnchors({0, 0}, {1, 1});
        r->SetOffsetMin({26, 0});
        r->SetOffsetMax({-26, 0});
    };
    ui::Text* text =
        CreateText(style, go, "Text", "", 30, style.textColor, ui::TextAnchor::MiddleLeft);
    inset(text);
    ui::Text* ph = CreateText(style, go, "Placeholder", std::move(placeholder), 30,
                              style.textDimColor, ui::TextAnchor::MiddleLeft);
    inset(ph);
    auto* field = go->AddComponent<ui::InputField>();
    field->SetTargetGraphic(img);
    field->SetContentType(password ? ui::InputField::ContentType::Password
                                   : ui::InputField::ContentType::Standard);
    field->SetLineType(ui::InputField::LineType::SingleLine);
    field->SetCharacterLimit(style.fieldCharLimit);
    field->SetTextComponent(text);
    field->SetPlaceholder(ph);
    return field;
}

// The width and height are fixed in the layout element as well, so a layout group gives the circle
// the same square as the rectangle has here.
ui::Button* CreateCircleButton(const ScreenStyle& style, GameObject* parent, std::string name,
                               std::string label, float size, std::function<void()> action) {
    GameObject* go = ui::CreateUIObject(std::move(name), parent);
    PlaceAtCentre(go, {0, 0}, {size, size});
    auto* img = go->AddComponent<ui::Image>();
    img->SetSprite(UiSprite("circle"));
    img->SetType(ui::ImageType::Simple);
    img->SetColor(UiTheme::IconCircleColor);
    // A row that stretches the button leaves it round.
    img->SetPreserveAspect(true);
    auto* btn = ButtonOn(go, img, std::move(action));
    SetButtonColors(style, btn);
    ui::Text* text = CreateText(style, go, "Text", std::move(label), 42, style.textColor,
                                ui::TextAnchor::MiddleCenter);
    text->SetFontStyle(ui::FontStyle::Bold);
    ui::LayoutElement* le = EnsureLayoutElement(go);
    FixLayoutWidth(le, size);
    FixLayoutHeight(le, size);
    return btn;
}

// Safe to repeat on one row, since an existing group is set up anew instead of doubled. A null row
// gives null. Children share the row's width and take its full height.
ui::HorizontalLayoutGroup* MakeRow(ui::RectTransform* row, float spacing) {
    if (!row) return nullptr;
    GameObject* go = row->gameObject();
    auto* h = go->GetComponent<ui::HorizontalLayoutGroup>();
    if (!h) h = go->AddComponent<ui::HorizontalLayoutGroup>();
    Configure(h, StackLayout()
                     .Spacing(spacing)
                     .Align(ui::TextAnchor::MiddleCenter)
                     .ExpandWidth()
                     .ExpandHeight());
    return h;
}

// --- The camera scene's overlay and radar ---

void ApplyTints(ui::Button* btn, TintSet set) {
    if (!btn) return;
    // Only the four colours and the fade change; the disabled colour and the multiplier stay.
    const ui::ColorBlock set_ = TintColors(set);
    ui::ColorBlock c = btn->colors();
    c.normalColor = set_.normalColor;
    c.highlightedColor = set_.highlightedColor;
    c.pressedColor = set_.pressedColor;
    c.selectedColor = set_.selectedColor;
    c.fadeDuration = set_.fadeDuration;
    btn->SetColors(c);
}

// Sets where the rectangle hangs and leaves its size and position to the caller.
ui::RectTransform* CreateAnchoredRect(GameObject* parent, std::string name, Vector2 anchorMin,
                                      Vector2 anchorMax, Vector2 pivot) {
    GameObject* go = ui::CreateUIObject(std::move(name), parent);
    ui::RectTransform* rt = ui::RectOf(go);
    rt->SetAnchors(anchorMin, anchorMax);
    rt->SetPivot(pivot);
    return rt;
}

ui::Text* CreateShadowedText(GameObject* parent, std::string name, std::string text, int size,
                             const Color& color) {
    return CreateCentredText(parent, std::move(name), std::move(text), size, color,
                             ui::TextAnchor::MiddleCenter, true, true, false);
}

ui::Image* CreateChipBehind(GameObject* parent, std::string name, ui::Text* text, float w, float h,
                            float y) {
    ui::Image* chip = CreateChip(parent, std::move(name), w, h);
    ui::RectOf(chip->gameObject())->SetAnchoredPosition({0, y});
    if (text) {
        ui::RectOf(text->gameObject())->SetAnchoredPosition({0, y});
        // The new chip was added after the text and would cover it; as last sibling the text draws
        // on top. This works when the text has the same parent as the chip.
        text->gameObject()->SetAsLastSibling();
    }
    return chip;
}

// Puts a chip exactly behind a text that is already placed, by copying its anchors, pivot and
// position, and adds shadow and outline for contrast over the camera picture. A text without a
// parent has nowhere to put the chip and gives null. Each call creates another chip while the
// effects are added once, so call it once per text.
ui::Image* DecorateTopText(ui::Text* text, Vector2 size) {
    if (!text || !text->gameObject()->parent()) return nullptr;
    GameObject* go = text->gameObject();
    ui::RectTransform* trt = ui::RectOf(go);
    const int index = go->siblingIndex();
    ui::Image* chip = CreateChip(go->parent(), go->name() + "Chip", size.x, size.y);
    ui::RectTransform* crt = ui::RectOf(chip->gameObject());
    crt->SetAnchors(trt->anchorMin(), trt->anchorMax());
    crt->SetPivot(trt->pivot());
    crt->SetAnchoredPosition(trt->anchoredPosition());
    crt->SetSizeDelta(size);
    // At the text's own place: the text moves one up and draws over its chip.
    chip->gameObject()->SetSiblingIndex(index);
    AddShadow(text);
    AddOutline(text, Color{0, 0, 0, 0.6f}, Vector2{1.4f, -1.4f});
    return chip;
}

ui::Image* AddGlyphIcon(GameObject* parent, std::string_view sprite, float size) {
    if (!parent) return nullptr;
    for (GameObject* c : parent->children()) {
        if (c->name() == "Glyph") {
            // Out of the way at once: the new glyph is the only one a lookup by name finds.
            c->SetName("GlyphOld");
            c->SetActive(false);
            engine::Destroy(c);
            // Stops after the first match, since destroying a child may change the list being
            // walked.
            break;
        }
    }
    GameObject* go = ui::CreateUIObject("Glyph", parent);
    PlaceAtCentre(go, {0, 0}, {size, size});
    auto* img = go->AddComponent<ui::Image>();
    // The sprite's full resource path is expected here, without the "UI/" prefix that FindUiSprite
    // adds.
    img->SetSprite(engine::render::LoadSprite(std::string(sprite)));
    img->SetType(ui::ImageType::Simple);
    img->SetColor(Color::white());
    img->SetRaycastTarget(false);
    return img;
}

// Gives an existing button a dark disc, a thin blue ring and a glyph. It can be run again on the
// same button to change the glyph: the image and the ring are reused and AddGlyphIcon replaces the
// old glyph.
void RestyleArButton(ui::Button* btn, std::string_view glyph) {
    if (!btn) return;
    GameObject* go = btn->gameObject();
    auto* img = go->GetComponent<ui::Image>();
    if (!img) {
        img = go->AddComponent<ui::Image>();
        // A button without an image had nothing to tint, so the new one becomes its target; an
        // image that was there keeps whatever target the button has.
        btn->SetTargetGraphic(img);
    }
    img->SetSprite(FindUiSprite("circle"));
    img->SetType(ui::ImageType::Simple);
    img->SetColor({0.05f, 0.07f, 0.1f, 0.55f});
    GameObject* ring = nullptr;
    for (GameObject* c : go->children())
        if (c->name() == "Ring") ring = c;
    if (!ring) {
        ring = ui::CreateUIObject("Ring", go);
        PlaceAtCentre(ring, {0, 0}, {66, 66});
        auto* r = ring->AddComponent<ui::Image>();
        r->SetSprite(FindUiSprite("circle"));
        r->SetType(ui::ImageType::Simple);
        r->SetColor({0.55f, 0.85f, 1, 0.5f});
        r->SetRaycastTarget(false);
    }
    // Lowest among the children, so the glyph and other content draw over the ring.
    ring->SetAsFirstSibling();
    AddGlyphIcon(go, glyph, 40);
}

ui::Image* CreateArrowPart(GameObject* parent, std::string name, Vector2 pos, Vector2 size,
                           float rotation) {
    GameObject* go = ui::CreateUIObject(std::move(name), parent);
    ui::RectTransform* rt = ui::RectOf(go);
    PlaceAtCentre(go, pos, size);
    // Turns the part about its own centre, which PlaceAtCentre has made its pivot.
    rt->SetLocalEulerAngles({0, 0, rotation});
    auto* img = go->AddComponent<ui::Image>();
    img->SetSprite(FindUiSprite("circle"));
    img->SetType(ui::ImageType::Simple);
    img->SetColor({0.98f, 0.99f, 1, 1});
    img->SetRaycastTarget(false);
    return img;
}

// Built from circle sprites in layers: a pale disc that takes the tap, a blue dot and then a shaft
// and a head that form the arrow. Those parts ignore taps, so the disc is the whole target. The
// position is measured from the middle of the panel's bottom edge.
ui::Button* CreateRoundButton(GameObject* panel, std::string name, Vector2 anchoredPos, bool isUp) {
    GameObject* go = ui::CreateUIObject(std::move(name), panel);
    PlaceAt(ui::RectOf(go), {0.5f, 0}, anchoredPos, {96, 96});
    auto* img = go->AddComponent<ui::Image>();
    img->SetSprite(FindUiSprite("circle"));
    img->SetType(ui::ImageType::Simple);
    img->SetColor({1, 1, 1, 0.35f});
    auto* btn = go->AddComponent<ui::Button>();
    btn->SetTargetGraphic(img);
    ApplyTints(btn, TintSet::OverlayRound);
    GameObject* icon = ui::CreateUIObject("Icon", go);
    PlaceAtCentre(icon, {0, 0}, {38, 38});
    auto* iimg = icon->AddComponent<ui::Image>();
    iimg->SetSprite(FindUiSprite("circle"));
    iimg->SetColor({0.18f, 0.5f, 0.9f, 1});
    iimg->SetRaycastTarget(false);
    CreateArrowPart(go, "Shaft", {0, 0}, {9, 30}, 0);
    // The head sits 16 from the centre at the end the arrow points to.
    if (isUp)
        CreateArrowPart(go, "Head", {0, 16}, {18, 18}, 45);
    else
        CreateArrowPart(go, "Head", {0, -16}, {18, 18}, 135);
    return btn;
}

// --- The chat cards ---

namespace {

// Widths go by the children's own flexibility: the title and the field take the row, the buttons
// keep theirs.
const StackLayout kChatCardRow =
    StackLayout().Spacing(12).Align(ui::TextAnchor::MiddleCenter).ExpandHeight();

// A row of the card `height` high by preference; its buttons' own heights are its minimum.
GameObject* AddChatCardRow(const ScreenStyle& style, GameObject* card, std::string name,
                           float height) {
    // Height 0 keeps CreateRect from fixing a minimum; the height is then set as preferred alone,
    // so the row can still give way when the card is short of space.
    GameObject* row = CreateRect(style, card, std::move(name), 0)->gameObject();
    AddRowLayout(row, kChatCardRow);
    ui::LayoutElement* le = EnsureLayoutElement(row);
    le->SetPreferredHeight(height);
    le->SetFlexibleHeight(0);
    return row;
}

ui::Text* AddChatCardLine(const ScreenStyle& style, GameObject* card, const ChatCardLine& line) {
    // An empty name means the card has no such line; the caller gets null and must test for it.
    if (line.name.empty()) return nullptr;
    ui::Text* t = CreateText(style, card, line.name, line.text, line.size, line.color, line.anchor);
    FixLayoutHeight(t, line.height);
    return t;
}

// A one-line text filling its parent, inset 20 left and right.
ui::Text* AddFieldText(const ScreenStyle& style, GameObject* field, std::string name,
                       std::string text, const Color& color) {
    // Made with the style's text form first and then brought to one fixed shape below, so the
    // field looks the same in each style.
    ui::Text* t = CreateText(style, field, std::move(name), std::move(text), 28, color,
                             ui::TextAnchor::MiddleLeft);
    ui::RectTransform* rt = t->rectTransform();
    rt->SetAnchors({0, 0}, {1, 1});
    rt->SetOffsetMin({20, 0});
    rt->SetOffsetMax({-20, 0});
    // A single-line field must not break its text, even when the style's text form wraps.
    t->SetHorizontalOverflow(ui::HorizontalWrapMode::Overflow);
    return t;
}

}  // namespace

// Builds a complete chat popup under `parent`. The card is a column, so the order of creation is
// the order on screen: header, optional line, message list, optional line, input row. The lines
// around the list are null when the spec leaves their names empty.
ChatCard BuildChatCard(const ScreenStyle& style, GameObject* parent, const ChatCardSpec& spec) {
    ChatCard c;
    c.panel = ui::CreateUIObject(spec.panelName, parent);
    StretchToParent(ui::RectOf(c.panel));

    GameObject* backdrop = CreateFullscreen(c.panel, "Overlay", {0, 0, 0, 0.55f});
    // A tap beside the card closes it through the same callback as the close button.
    ui::Button* dim = ButtonOn(backdrop, backdrop->GetComponent<ui::Image>(), spec.onClose);
    if (!spec.backdropTint) dim->SetTransition(ui::Selectable::Transition::None);

    const int p = spec.padding;
    // Comes after the backdrop, so it draws above it and its own area does not close the popup.
    c.card = CreatePopupCard(c.panel, spec.size, {p, p, p, p}, spec.spacing);

    GameObject* header = AddChatCardRow(style, c.card, "Header", spec.headerHeight);
    GameObject* block = CreateRect(style, header, "TitleBlock", 0)->gameObject();
    EnsureLayoutElement(block)->SetFlexibleWidth(1);
    c.title = CreateText(style, block, "Title", spec.title, spec.titleSize, style.textColor,
                         ui::TextAnchor::MiddleLeft);
    c.title->SetFontStyle(ui::FontStyle::Bold);
    c.title->SetHorizontalOverflow(ui::HorizontalWrapMode::Overflow);
    // Needed for the text form that leaves the rectangle alone; the title then fills its block in
    // each style.
    StretchToParent(c.title->rectTransform());
    c.closeButton = CreateCardButton(style, header, "CloseButton", "✕", 72, 72, spec.onClose);

    c.aboveList = AddChatCardLine(style, c.card, spec.aboveList);
    GameObject* area = CreateRect(style, c.card, "MessageArea", 0)->gameObject();
    // Only the list takes the card's spare height.
    EnsureLayoutElement(area)->SetFlexibleHeight(1);
    // With listColumn off, the messages are not stacked or measured here, and the caller lays them
    // out in `content`.
    const ScrollContent list = AddScrollContent(style, area, spec.listSpacing, spec.listColumn);
    c.scroll = list.scroll;
    c.content = list.content;
    c.belowList = AddChatCardLine(style, c.card, spec.belowList);

    GameObject* row = AddChatCardRow(style, c.card, "InputRow", spec.inputHeight);
    GameObject* wrap = CreateRect(style, row, "InputWrap", 0)->gameObject();
    // The field takes the width that the send button leaves.
    EnsureLayoutElement(wrap)->SetFlexibleWidth(1);
    ui::Image* wrapImage = AddSlicedImage(wrap, "field_input");
    ui::Text* text = AddFieldText(style, wrap, "Text", "", style.textColor);
    ui::Text* hint = AddFieldText(style, wrap, "Placeholder", spec.placeholder, style.textDimColor);
    // On the object whose image takes the tap, so that a tap gives the field the focus.
    c.input = wrap->AddComponent<ui::InputField>();
    c.input->SetTargetGraphic(wrapImage);
    c.input->SetContentType(ui::InputField::ContentType::Standard);
    c.input->SetLineType(ui::InputField::LineType::SingleLine);
    c.input->SetCharacterLimit(spec.inputLimit);
    c.input->SetTextComponent(text);
    c.input->SetPlaceholder(hint);
    // Submitting the field and pressing the send button run the same callback. It gets no text, so
    // it has to read the field itself. An empty callback is not wrapped, because calling it would
    // throw.
    if (spec.onSend)
        c.input->onSubmit.AddListener([send = spec.onSend](const std::string&) { send(); });
    // The input row's height serves as both sides, which makes the button square.
    c.sendButton = CreateCardButton(style, row, "SendButton", "➤", spec.inputHeight,
                                    spec.inputHeight, spec.onSend);
    return c;
}

}  // namespace Vyr::UI
