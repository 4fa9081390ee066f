#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/render/sprite.h"
#include "engine/runtime/component.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/math.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/layout.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "game/core/ui_theme.h"

// The builders that every code-built screen uses. What differs from screen to screen (its layer,
// the button tints, label sizes, how texts wrap and how card buttons size themselves) is a
// ScreenStyle; a screen keeps one and passes it to each builder.
namespace Vyr::UI {

using engine::Vector2;

// Button colour-tint states; None keeps the toolkit's defaults throughout.
enum class TintSet {
    None,
    T1,
    T2,
    T3,
    // The camera scene's overlay: its camera-flip button, its round buttons and its
    // calibration entry (normal, highlighted, pressed and selected colours and the fade; the
    // disabled colour and the multiplier stay the toolkit's).
    OverlayFlip,
    OverlayRound,
    OverlayCalibration,
};

// Which existing overlay layer a screen may draw on.
enum class LayerForm {
    ByName,    // only a first-found layer whose object bears the screen's layer name
    AnyLayer,  // whatever layer the scene already has
};

// What CreateText's flag means, and whether the text fills its parent.
enum class TextForm {
    WrapFlag,        // the flag asks for wrapping; the text fills its parent
    AlwaysWrap,      // the flag is ignored: always wraps; fills its parent
    AlwaysWrapKeep,  // always wraps and keeps its 100 x 100 rectangle at the parent's centre
    FillFlag,        // never wraps; the flag asks for filling the parent (else 100 x 100)
};

// How CreateCardButton turns `width` into layout sizes.
enum class CardWidthForm {
    Standard,     // width > 0: fixed min/preferred width; else flexible width 1
    AlwaysFixed,  // min/preferred width = width and flexible width 0, whatever width is
    UnsetFlex,    // width > 0: fixed; else flexible width left unset
    TopRow,       // no width: a full-width row at the parent's top edge, flexible width 1
};

struct ScreenStyle {
    std::string layerName;
    int sortingOrder = 0;
    LayerForm layerForm = LayerForm::ByName;
    TintSet tints = TintSet::T1;
    TextForm textForm = TextForm::WrapFlag;
    // Font size of the card-button label.
    int labelSize = 34;
    CardWidthForm cardWidth = CardWidthForm::Standard;
    // A card button with width > 0 also takes width x height as its rectangle size.
    bool cardSizesRect = false;
    // CreateRect gives rows of positive height a layout element.
    bool rowLayoutElement = true;

    // CreateField: the field's width and horizontal place from the parent's centre, the content
    // type and the character limit.
    float fieldWidth = 480;
    float fieldX = 0;
    engine::ui::InputField::ContentType fieldContent =
        engine::ui::InputField::ContentType::Standard;
    int fieldCharLimit = 255;

    // The screen's palette as the builders read it.
    Color textColor = UiTheme::TextColor;
    Color textDimColor = UiTheme::DimColor;
    Color primaryTextColor = Color{0.03f, 0.06f, 0.12f, 1};
};

// The styles of the screens that use the builders.
namespace ScreenStyles {
ScreenStyle Achievements();
ScreenStyle GeneralChat();
ScreenStyle QuestCard();
ScreenStyle Inventory();
ScreenStyle ItemInfo();
ScreenStyle ItemPickup();
ScreenStyle ItemExchange();
ScreenStyle Stash();
ScreenStyle Auth();
ScreenStyle MainMenu();
// The trading screens draw on whatever layer the scene has; their fields take integers only.
ScreenStyle Market();
ScreenStyle Exchange();
// The camera scene's spirit chat and spirit card: their own layers, tints T2, label 30.
ScreenStyle SpiritChat();
ScreenStyle SpiritCard();
// The city map's spirit card: its own layer "MapSpiritCardCanvas" at 180, tints T1, label 32.
ScreenStyle MapCard();
// The camera scene's calibration tool: its own layer "CalibrationCanvas" at 200, tints T1, card
// labels 32, fields of at most 60 characters, and the tool's palette.
ScreenStyle Calibration();
// The camera scene's overlay and its radar: drawn on the scene's own layer, sprites loaded by
// full path, the overlay's round-button tints.
ScreenStyle CameraScene();
// The tourist scene's route list and progress panel.
ScreenStyle Tourist();
}  // namespace ScreenStyles

// The colour block of a tint set.
engine::ui::ColorBlock TintColors(TintSet set);

inline constexpr Vector2 kReferenceResolution{1080, 1920};
inline constexpr float kMatchWidthOrHeight = 0.5f;

// The screen's overlay layer: the first layer the scene's search by type finds, when the style's
// form accepts it, else a new layer named after the screen (under the screen object's parent
// when it has one) drawn at the style's sorting order and scaled from 1080 x 1920.
engine::ui::Canvas* FindOrCreateCanvas(const ScreenStyle& style, const engine::Component* screen);
// A new overlay layer: screen overlay at `sortingOrder`, scaled from the reference resolution with
// width and height matched at 0.5, receiving taps.
engine::ui::Canvas* CreateOverlayLayer(std::string name, int sortingOrder,
                                       engine::GameObject* parent = nullptr);

// A plain image filling its parent; a tap target, so it swallows taps behind it.
engine::GameObject* CreateFullscreen(engine::GameObject* parent, std::string name,
                                     const Color& color);
engine::ui::RectTransform* CreateAbsoluteRect(engine::GameObject* parent, std::string name,
                                              Vector2 anchorMin, Vector2 anchorMax,
                                              Vector2 offsetMin, Vector2 offsetMax);
// A full-width row at the parent's top edge, `height` tall.
engine::ui::RectTransform* CreateRect(const ScreenStyle& style, engine::GameObject* parent,
                                      std::string name, float height);
// Not a tap target; overflows vertically. `flag` means what the style's text form says.
engine::ui::Text* CreateText(const ScreenStyle& style, engine::GameObject* parent, std::string name,
                             std::string text, int size, const Color& color,
                             engine::ui::TextAnchor anchor, bool flag = false);
// "UI/" + name, or null when it is missing.
std::shared_ptr<engine::render::Sprite> FindUiSprite(std::string_view name);
// FindUiSprite(name), else the "rounded_button" sprite.
std::shared_ptr<engine::render::Sprite> UiSprite(std::string_view name);
// The built-in UI font, looked up on every use.
std::shared_ptr<const engine::ui::Font> UiFont();

// --- Texts, chips and effects of the screens laid out by hand (share card, overlay, radar, route
// list), each placed by its caller.

// A 700 x 34 text centred on the parent, overflowing both ways, not a tap target. `shadow` adds
// AddShadow's default; `outline` a black outline (alpha 0.6) at (1.2, -1.2).
engine::ui::Text* CreateCentredText(engine::GameObject* parent, std::string name,
                                    std::string content, int size, const Color& color,
                                    engine::ui::TextAnchor align, bool bold = false,
                                    bool shadow = false, bool outline = false);
// A sliced "rounded_button" image of width x height at the parent's centre, not a tap target;
// UiTheme::ChipColor when no colour is given.
engine::ui::Image* CreateChip(engine::GameObject* parent, std::string name, float width,
                              float height, std::optional<Color> color = std::nullopt);
// A "btn_card" button in tints T1, centred width x height when width > 0, else filling its parent
// (height unused), with a bold, shadowed CreateCentredText label in the theme's text colour. It
// has no layout element.
engine::ui::Button* CreateCentredCardButton(engine::GameObject* parent, std::string name,
                                            std::string label, float width, float height,
                                            std::function<void()> action, int fontSize);
// A drop shadow, by default (0, 0, 0, 0.65) at (0, -3), following the graphic's alpha. Nothing
// when the graphic is missing or already has a shadow or an outline.
void AddShadow(engine::ui::Graphic* g, std::optional<Color> color = std::nullopt,
               std::optional<Vector2> distance = std::nullopt);
// An outline, by default (0, 0, 0, 0.6) at (1.5, -1.5), following the graphic's alpha. Nothing
// when the graphic is missing or already has an outline.
void AddOutline(engine::ui::Graphic* g, std::optional<Color> color = std::nullopt,
                std::optional<Vector2> distance = std::nullopt);

// Makes `go` a button on a sliced "btn_card" image calling `action`; its rectangle, tints and
// label are the caller's.
engine::ui::Button* AddCardButton(engine::GameObject* go, std::function<void()> action);
// A "btn_card" button with a bold centred label and a layout element (see CardWidthForm).
engine::ui::Button* CreateCardButton(const ScreenStyle& style, engine::GameObject* parent,
                                     std::string name, std::string label, float width, float height,
                                     std::function<void()> action);
// As CreateCardButton, named "ActionButton", label 26, flexible width unset without a width.
engine::ui::Button* CreateSmallButton(const ScreenStyle& style, engine::GameObject* parent,
                                      std::string label, float width, float height,
                                      std::function<void()> action);
// A full-width "btn_primary" row at the parent's top edge, label 34 in the primary text colour.
engine::ui::Button* CreatePrimaryButton(const ScreenStyle& style, engine::GameObject* parent,
                                        std::string name, std::string label, float height,
                                        std::function<void()> action);
// "CloseButton", 60 x 60 at the card's top-right corner, "✕", no tint, ignored by the layout.
engine::ui::Button* CreateCloseButton(const ScreenStyle& style, engine::GameObject* card,
                                      std::function<void()> onClose);
// A button centred on its parent at `position`, `size` big, on "btn_card" when `card` else
// "btn_primary", label 34.
engine::ui::Button* CreateButton(const ScreenStyle& style, engine::GameObject* parent,
                                 std::string name, std::string label, bool card, Vector2 size,
                                 Vector2 position, std::function<void()> action);
// A single-line field at (style.fieldX, y) from the parent's centre, style.fieldWidth wide.
engine::ui::InputField* CreateField(
    const ScreenStyle& style, engine::GameObject* parent, std::string name, std::string placeholder,
    float y, float height = 90,
    engine::ui::InputField::LineType lineType = engine::ui::InputField::LineType::SingleLine);
void SetButtonColors(const ScreenStyle& style, engine::ui::Button* btn);
// Anchors and pivot at `anchor` of the parent, placed at `position`, `size` big.
void PlaceAt(engine::ui::RectTransform* rt, Vector2 anchor, Vector2 position, Vector2 size);
// PlaceAt the parent's centre.
void PlaceAtCentre(engine::GameObject* go, Vector2 position, Vector2 size);
// A strip across the parent's top edge, centred `y` from it, `height` tall.
void TopStrip(engine::ui::RectTransform* rt, float y, float height);
// A centred, non-wrapping text placed at `position` with a rectangle of `size` (the placed form
// of CreateText that the sign-in card and the main menu lay their texts out with).
engine::ui::Text* CreateTextAt(const ScreenStyle& style, engine::GameObject* parent,
                               std::string name, std::string text, int size, const Color& color,
                               Vector2 position, Vector2 rectSize, bool bold = false);
// Stretches a rectangle over its whole parent (anchors 0,0 to 1,1, no offsets).
void StretchToParent(engine::ui::RectTransform* rt);
// The object's layout element, added when it has none.
engine::ui::LayoutElement* EnsureLayoutElement(engine::GameObject* go);
// Fixes a layout height: preferred and minimum `height`, no flexible height.
void FixLayoutHeight(engine::ui::LayoutElement* le, float height);
// The same on an object's layout element (added when it has none); a missing object is ignored.
// The one name for fixing a height: CalibrationUITextExtensions::ResizeHeight forwards here.
void FixLayoutHeight(engine::GameObject* go, float height);
// The same on the object of a component (a text, an image).
void FixLayoutHeight(engine::Component* c, float height);
// Fixes a layout width: preferred and minimum `width`, no flexible width.
void FixLayoutWidth(engine::ui::LayoutElement* le, float width);
// The same on an object's layout element (added when it has none).
void FixLayoutWidth(engine::GameObject* go, float width);
// The button is `width` wide while its label (its first child's text) fits; a longer label widens
// it to the label with a margin on both sides. Needs the button's layout element.
void FitLabel(engine::ui::Button* button, float width);

// The component of the parent's child at `index`, null when there is no such child or component.
template <class T>
T* ChildComponent(engine::GameObject* parent, std::size_t index) {
    const auto& children = parent->children();
    return index < children.size() ? children[index]->GetComponent<T>() : nullptr;
}
// Replaces every listener of the button with `action`; a missing button is ignored.
void Rebind(engine::ui::Button* button, std::function<void()> action);
// Tints of a button painted in its own colour: `normal` also when selected, dark grey disabled,
// a 0.08 s fade.
engine::ui::ColorBlock SolidTints(Color normal, Color highlighted, Color pressed);

// How a row or a column lays out its children, set in one call instead of seven setters:
//
//   AddRowLayout(go, StackLayout().Spacing(12).Align(TextAnchor::MiddleCenter).ExpandHeight());
//
// Children's sizes are controlled by the group in both axes unless a Free...() says otherwise;
// nothing is force-expanded unless asked.
struct StackLayout {
    engine::ui::RectOffset padding{};
    float spacing = 0;
    engine::ui::TextAnchor align = engine::ui::TextAnchor::UpperLeft;
    bool controlWidth = true;
    bool controlHeight = true;
    bool expandWidth = false;
    bool expandHeight = false;

    StackLayout& Padding(engine::ui::RectOffset p) {
        padding = p;
        return *this;
    }
    StackLayout& Spacing(float s) {
        spacing = s;
        return *this;
    }
    StackLayout& Align(engine::ui::TextAnchor a) {
        align = a;
        return *this;
    }
    StackLayout& ExpandWidth(bool on = true) {
        expandWidth = on;
        return *this;
    }
    StackLayout& ExpandHeight(bool on = true) {
        expandHeight = on;
        return *this;
    }
    StackLayout& FreeWidth() {
        controlWidth = false;
        return *this;
    }
    StackLayout& FreeHeight() {
        controlHeight = false;
        return *this;
    }
};
// Adds a horizontal (row) or vertical (column) layout group configured by `layout`.
engine::ui::HorizontalLayoutGroup* AddRowLayout(engine::GameObject* go, const StackLayout& layout);
engine::ui::VerticalLayoutGroup* AddColumnLayout(engine::GameObject* go, const StackLayout& layout);
// A grid of `columns` cells of one size, filled row by row from the upper left:
//
//   AddGridLayout(go, GridLayout().Cell({300, 300}).Spacing({14, 14}).Columns(3));
struct GridLayout {
    engine::ui::RectOffset padding{};
    Vector2 cell{100, 100};
    Vector2 spacing{0, 0};
    int columns = 2;
    engine::ui::TextAnchor align = engine::ui::TextAnchor::UpperLeft;

    GridLayout& Padding(engine::ui::RectOffset p) {
        padding = p;
        return *this;
    }
    GridLayout& Cell(Vector2 size) {
        cell = size;
        return *this;
    }
    GridLayout& Spacing(Vector2 s) {
        spacing = s;
        return *this;
    }
    GridLayout& Columns(int n) {
        columns = n;
        return *this;
    }
    GridLayout& Align(engine::ui::TextAnchor a) {
        align = a;
        return *this;
    }
};
engine::ui::GridLayoutGroup* AddGridLayout(engine::GameObject* go, const GridLayout& layout);
// An input field holds the keyboard focus: screens that close on Backspace leave it to the field.
bool AnyInputFieldFocused();
// This frame's Back press: Escape, or Backspace while no input field has the keyboard focus (a
// player deleting a letter must not lose the screen).
bool BackPressed();
// Destroys every child, last first. A missing parent is ignored.
void ClearChildren(engine::GameObject* parent);

// A strip at the parent's top edge, `height` tall, with a fixed-height layout element and a
// horizontal layout (padding 12, 12, 6, 6; spacing 12; middle left; the children's layout sizes
// give their widths and heights, flexible width takes what is left).
engine::ui::RectTransform* CreateRow(const ScreenStyle& style, engine::GameObject* parent,
                                     std::string name, float height);

// A vertical-only scroll view (sensitivity 40, clamped, inertia) with exactly these anchors and
// offsets, holding a clipping "Viewport" and in it a "Content" column pinned to the top (padding
// 4, the given spacing, upper centre, controls width and height, stretches width) whose height
// follows its children.
struct ScrollContent {
    engine::ui::ScrollRect* scroll = nullptr;
    engine::GameObject* viewport = nullptr;
    engine::GameObject* content = nullptr;
};
// With `column` false the content has no layout: the screen places its children and sets the
// content's height itself.
ScrollContent CreateScrollContent(const ScreenStyle& style, engine::GameObject* parent,
                                  std::string name, Vector2 anchorMin, Vector2 anchorMax,
                                  Vector2 offsetMin, Vector2 offsetMax, float spacing = 8,
                                  bool column = true);
// The same scroll view on an existing object, which its parent's layout places.
ScrollContent AddScrollContent(const ScreenStyle& style, engine::GameObject* area,
                               float spacing = 8, bool column = true);

inline constexpr Color kProgressTrackColor{0.12f, 0.16f, 0.26f, 1};
inline constexpr Color kProgressFillColor = UiTheme::AccentColor;
// A thin non-interactive bar from 0 to 1 (a slider without a handle), `size` big, centred on the
// parent at `position`.
engine::ui::Slider* CreateProgressBar(engine::GameObject* parent, std::string name,
                                      Vector2 position, Vector2 size = {560, 18});

// The skeleton of the full-screen list screens: a panel, a header row with a title block and a
// close button, a vertical scroll list and a status line.
struct ListScreenOptions {
    std::string panelName = "Panel";
    Color background = UiTheme::BgColor;
    // Lower edge of the header, from the top (128 or 148).
    float headerDepth = 128;
    // The scroll area's distance from the top.
    float scrollTopInset = 160;
    std::string title;
    Color titleColor = UiTheme::TextColor;
    // The count line below the title; none when countSize is 0.
    int countSize = 26;
    std::string countName = "Count";
    Color countColor = UiTheme::DimColor;
    float countHeight = 38;
    int statusSize = 26;
    Color statusColor = UiTheme::DimColor;
    // Without a scroll area the screen places its own lists.
    bool scrollArea = true;
    std::function<void()> onClose;
};

struct ListScreen {
    engine::GameObject* panel = nullptr;
    engine::GameObject* header = nullptr;
    engine::GameObject* titleBlock = nullptr;
    engine::ui::Text* title = nullptr;
    engine::ui::Text* count = nullptr;
    engine::ui::Button* closeButton = nullptr;
    engine::ui::ScrollRect* scroll = nullptr;
    engine::GameObject* viewport = nullptr;
    // The list container.
    engine::GameObject* content = nullptr;
    engine::ui::Text* status = nullptr;
};

ListScreen BuildListScreen(const ScreenStyle& style, engine::GameObject* parent,
                           const ListScreenOptions& options);

// --- Cards whose children stack in a column (the item screens, the calibration tool).

// A sliced sprite in white over the whole object, as rows, cards and tiles are drawn.
engine::ui::Image* AddSlicedImage(engine::GameObject* go, std::string_view sprite);
// A vertical layout on `go` that sets its children's sizes, stretches their widths and leaves
// each its own height: the column of cards, rows and tiles.
engine::ui::VerticalLayoutGroup* AddCardColumn(engine::GameObject* go,
                                               const engine::ui::RectOffset& padding, float spacing,
                                               engine::ui::TextAnchor alignment);
// A "Card" on "panel_card" centred on `parent` whose children stack from the top, centred and
// stretched to its width, each at its own height.
engine::GameObject* CreatePopupCard(engine::GameObject* parent, Vector2 size,
                                    const engine::ui::RectOffset& padding, float spacing);
// A centred text of a card, `height` high inside its layout; `wrap` is CreateText's flag.
engine::ui::Text* CreateCardText(const ScreenStyle& style, engine::GameObject* card,
                                 std::string name, std::string text, int size, const Color& color,
                                 bool wrap, float height);
// Where texts wrap, a label wider than its button would break onto a second line and spill over
// the button's edges: the label of `button` (`width` wide) is drawn smaller instead, until it
// fits on one line with a margin either side, down to a readable size.
void FitLabelOnOneLine(engine::ui::Button* button, float width);

// --- The popup screens of the camera scene (spirit card and chat), placed by anchors.

// Anchors the rectangle to a fraction of its parent, offsets 0 (StretchToParent is 0,0 to 1,1).
void AnchorTo(engine::ui::RectTransform* rt, Vector2 anchorMin, Vector2 anchorMax);
// A centred sliced "panel_card" card of the given size.
engine::GameObject* CreatePanelCard(engine::GameObject* parent, std::string name, Vector2 size);

struct Popup {
    engine::GameObject* root = nullptr;  // carries the screen's component
    engine::GameObject* panel = nullptr;
    engine::ui::Button* overlay = nullptr;
    engine::GameObject* card = nullptr;
};
// The style's own layer holding `rootName` (filling it), its "Panel" with a dimmed "Overlay"
// that takes taps, and a centred "Popup" card of the given size.
Popup BuildPopup(const ScreenStyle& style, engine::GameObject* parent, std::string rootName,
                 Vector2 cardSize);

struct PopupHeader {
    engine::GameObject* row = nullptr;
    engine::GameObject* avatarFrame = nullptr;
    engine::ui::Image* avatarImage = nullptr;
    engine::ui::Text* avatarLetter = nullptr;
    engine::GameObject* textBlock = nullptr;
    engine::ui::Text* title = nullptr;
    engine::ui::Button* close = nullptr;
};
// A row along the card's top edge: a round avatar frame (picture over a letter), a text block
// with the title, and a square close button at the right.
PopupHeader BuildPopupHeader(const ScreenStyle& style, engine::GameObject* card, float height,
                             float avatarSize, std::string closeLabel);

struct InputRow {
    engine::ui::InputField* field = nullptr;
    engine::ui::Button* send = nullptr;
};
// A field on "field_input" along the card's bottom edge (growing upwards) and a "➤" button.
InputRow BuildInputRow(const ScreenStyle& style, engine::GameObject* card, std::string placeholder,
                       engine::ui::InputField::LineType lineType, float height, float sendSize);

// --- Builders of the layout-driven tools (the calibration tool).

// A single-line field filling its parent, laid out as a full-width row 96 high ("field_input";
// its "Text" and "Placeholder" inset 26 left and right); `password` hides what is typed. Takes
// the style's character limit.
engine::ui::InputField* CreateStretchedField(const ScreenStyle& style, engine::GameObject* parent,
                                             std::string name, std::string placeholder,
                                             bool password);
// A round button `size` across centred on its parent ("circle" in (0.28, 0.4, 0.68, 1)) with a
// bold label 42 in the style's text colour, fixed at `size` in a layout.
engine::ui::Button* CreateCircleButton(const ScreenStyle& style, engine::GameObject* parent,
                                       std::string name, std::string label, float size,
                                       std::function<void()> action);
// Makes `row` a horizontal layout: no padding, `spacing` apart, centred, the children's widths
// and heights set by the row and expanded to fill it.
engine::ui::HorizontalLayoutGroup* MakeRow(engine::ui::RectTransform* row, float spacing);
// --- The camera scene's overlay and radar ---

// Replaces the button's normal, highlighted, pressed and selected colours and fade with the
// set's; a missing button is ignored.
void ApplyTints(engine::ui::Button* btn, TintSet set);
// A bare rectangle with these anchors and pivot; position and size are the caller's.
engine::ui::RectTransform* CreateAnchoredRect(engine::GameObject* parent, std::string name,
                                              Vector2 anchorMin, Vector2 anchorMax, Vector2 pivot);
// CreateCentredText centred, bold, with a shadow and without an outline.
engine::ui::Text* CreateShadowedText(engine::GameObject* parent, std::string name, std::string text,
                                     int size, const Color& color);
// A chip of w x h in the theme's chip colour at (0, y) under `parent`; the text moves to (0, y)
// and last among its siblings, so that it draws over the chip.
engine::ui::Image* CreateChipBehind(engine::GameObject* parent, std::string name,
                                    engine::ui::Text* text, float w, float h, float y);
// A chip named after the text + "Chip" with the text's anchors, pivot and position and the given
// size, inserted just behind the text; the text gets a shadow and a black outline (alpha 0.6,
// distance 1.4, -1.4). Null when the text or its parent is missing.
engine::ui::Image* DecorateTopText(engine::ui::Text* text, Vector2 size);
// Replaces the button's child "Glyph" with a centred, white, untappable image of the sprite
// (full path, e.g. "UI/icon_camera"), size x size.
engine::ui::Image* AddGlyphIcon(engine::GameObject* parent, std::string_view sprite, float size);
// The camera view's round button look: a dark disc, one "Ring" kept first among the children and
// the glyph at size 40. A missing button is ignored.
void RestyleArButton(engine::ui::Button* btn, std::string_view glyph);
// A white disc part of an arrow, untappable, centred at `pos`, rotated `rotation` degrees.
engine::ui::Image* CreateArrowPart(engine::GameObject* parent, std::string name, Vector2 pos,
                                   Vector2 size, float rotation);
// A 96 x 96 translucent round button at the panel's bottom centre with an up or down arrow.
engine::ui::Button* CreateRoundButton(engine::GameObject* panel, std::string name,
                                      Vector2 anchoredPos, bool isUp);

// --- The chat cards (the general chat, the quest card) ---

// A text line of a chat card between its other rows, `height` high in the card's column.
struct ChatCardLine {
    std::string name;
    std::string text;
    int size = 28;
    Color color = UiTheme::DimColor;
    engine::ui::TextAnchor anchor = engine::ui::TextAnchor::MiddleLeft;
    float height = 0;
};

// What differs between the chat cards. The rest is the same: a dimmed backdrop whose tap closes
// the card; a centred "panel_card" column of a header (a one-line bold title at the left that
// takes the free width, a 72 x 72 "✕" card button), an optional line, the scrolling message list
// that takes the card's spare height, an optional line and an input row (a "field_input" field
// that takes the free width, its 28-point texts inset 20, single line, and a square "➤" card
// button as high as the row). Texts take the style's text and dim colours.
struct ChatCardSpec {
    std::string panelName;
    Vector2 size;
    // The card's inner margin on every side and the gap between its rows.
    int padding = 26;
    float spacing = 14;
    // The backdrop's tap tints it as the toolkit does, or not at all.
    bool backdropTint = true;
    std::string title;
    int titleSize = 40;
    // The header's and the input row's preferred heights; a row is never lower than its buttons.
    float headerHeight = 68;
    // Lines with no name are not built.
    ChatCardLine aboveList;
    ChatCardLine belowList;
    // The list lays its bubbles out in a column `listSpacing` apart and grows with them; else the
    // screen places them and sizes the list itself.
    bool listColumn = true;
    float listSpacing = 12;
    std::string placeholder;
    int inputLimit = 1000;
    // Also the send button's side.
    float inputHeight = 92;
    // The backdrop and the close button call onClose; the send button and the field's submit
    // onSend.
    std::function<void()> onClose;
    std::function<void()> onSend;
};

// The parts of a chat card that its screen keeps.
struct ChatCard {
    engine::GameObject* panel = nullptr;
    engine::GameObject* card = nullptr;
    engine::ui::Text* title = nullptr;
    engine::ui::Button* closeButton = nullptr;
    // The lines above and below the list, when the ChatCardSpec asks for them.
    engine::ui::Text* aboveList = nullptr;
    engine::ui::Text* belowList = nullptr;
    engine::ui::ScrollRect* scroll = nullptr;
    engine::GameObject* content = nullptr;
    engine::ui::InputField* input = nullptr;
    engine::ui::Button* sendButton = nullptr;
};

// The panel `spec.panelName` filling `parent` (the screen's layer), with the backdrop "Overlay"
// and the "Card" holding "Header" ("TitleBlock"/"Title", "CloseButton"), the lines,
// "MessageArea" ("Viewport"/"Content"), and "InputRow" ("InputWrap", the field, and
// "SendButton"). The screen registers its layer's Back key and hides the panel itself.
ChatCard BuildChatCard(const ScreenStyle& style, engine::GameObject* parent,
                       const ChatCardSpec& spec);

}  // namespace Vyr::UI
