/*
 * Builds the shared pieces of the spirit screens from UI objects and hands back plain pointers to
 * the parts a screen fills in later. BuildPopup makes the layer, the panel and the card; a card
 * like that can then carry the row BuildHeader hangs from its top edge and the row BuildInputRow
 * stands on its bottom edge. Nothing here keeps state: the objects live in the hierarchy under the
 * given parent, so the returned pointers are good only as long as those objects. Positions are
 * anchors plus offsets, and a negative offset from a right or top anchor points inwards.
 */
#include "game/spirits/spirit_layout_parts.h"

#include "engine/runtime/game_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/factory.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"

namespace Vyr::UI::SpiritLayout {

namespace ui = engine::ui;
using engine::GameObject;
using engine::Vector2;

// Anchors on opposite corners with zero offsets make the object follow its parent's size, so a
// later resize needs no second call.
void Fill(GameObject* go) {
    Place(go, {0, 0}, {1, 1});
}

// Example: {0, 0} and {0.5, 1} cover the left half of the parent at full height. The object must
// already have a RectTransform, as the result of RectOf is used without a check.
void Place(GameObject* go, Vector2 anchorMin, Vector2 anchorMax) {
    ui::RectTransform* rt = ui::RectOf(go);
    rt->SetAnchors(anchorMin, anchorMax);
    rt->SetOffsetMin({0, 0});
    rt->SetOffsetMax({0, 0});
}

GameObject* Card(GameObject* parent, std::string name, Vector2 size) {
    GameObject* card = ui::CreateUIObject(std::move(name), parent);
    ui::RectTransform* rt = ui::RectOf(card);
    // Both anchors sit on one point, so the size delta is the full size: {600, 800} gives a card
    // of 600 by 800 whatever the parent measures. With spread anchors it would be added to the
    // parent's span.
    rt->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    rt->SetSizeDelta(size);
    auto* img = card->AddComponent<ui::Image>();
    img->SetSprite(UiSprite("panel_card"));
    // Slicing keeps the sprite's corners undistorted at any card size.
    img->SetType(ui::ImageType::Sliced);
    img->SetColor(engine::Color::white());
    return card;
}

Popup BuildPopup(const ScreenStyle& style, GameObject* parent, std::string rootName,
                 Vector2 cardSize) {
    Popup p;
    ui::Canvas* canvas = CreateOverlayLayer(style.layerName, style.sortingOrder, parent);
    p.root = ui::CreateUIObject(std::move(rootName), canvas->gameObject());
    Fill(p.root);
    // The panel is a separate child of the root, so hiding it takes the dimming and the card away
    // while the root, and a component on it, stays active.
    p.panel = ui::CreateUIObject("Panel", p.root);
    Fill(p.panel);
    // Added before the card, so the card comes later among the panel's children and lies over the
    // dimming.
    GameObject* overlay = CreateFullscreen(p.panel, "Overlay", {0, 0, 0, 0.55f});
    p.overlay = overlay->AddComponent<ui::Button>();
    // The button covers the whole panel; without this, a press would change the look of the entire
    // dimmed area.
    p.overlay->SetTransition(ui::Selectable::Transition::None);
    p.card = Card(p.panel, "Popup", cardSize);
    return p;
}

Header BuildHeader(const ScreenStyle& style, GameObject* card, float height, float avatarSize,
                   std::string closeLabel) {
    Header h;
    // With height 120 the row runs from 144 to 24 below the card's top edge, 32 in from either
    // side.
    h.row = CreateAbsoluteRect(card, "Header", {0, 1}, {1, 1}, {32, -height - 24}, {-32, -24})
                ->gameObject();

    // A square on the row's left edge, centred vertically: avatarSize 100 spans 0 to 100 across
    // and -50 to 50 upwards.
    h.avatarFrame = CreateAbsoluteRect(h.row, "AvatarFrame", {0, 0.5f}, {0, 0.5f},
                                       {0, -avatarSize / 2}, {avatarSize, avatarSize / 2})
                        ->gameObject();
    auto* ring = h.avatarFrame->AddComponent<ui::Image>();
    ring->SetSprite(FindUiSprite("circle"));
    ring->SetColor(UiTheme::AccentDarkColor);
    ring->SetRaycastTarget(false);
    // The font size follows the frame and is cut to a whole number: 96 * 0.46 = 44.16 gives 44.
    // The letter is made before the picture, so a loaded picture covers it.
    h.avatarLetter =
        CreateText(style, h.avatarFrame, "AvatarLetter", "❉", static_cast<int>(avatarSize * 0.46f),
                   style.textColor, ui::TextAnchor::MiddleCenter);
    h.avatarLetter->SetFontStyle(ui::FontStyle::Bold);
    GameObject* picture =
        CreateAbsoluteRect(h.avatarFrame, "AvatarImage", {0, 0}, {1, 1}, {5, 5}, {-5, -5})
            ->gameObject();
    h.avatarImage = picture->AddComponent<ui::Image>();
    h.avatarImage->SetPreserveAspect(true);
    h.avatarImage->SetRaycastTarget(false);

    // The button is as tall as the row but stops growing at 96: height 80 gives 80, height 120
    // gives 96. The text block and the slot below both use this value, so they stay in step.
    const float closeSize = std::min(height, 96.0f);
    // Starts 28 to the right of the avatar and ends 20 short of the close button, which keeps a
    // long title off both.
    h.textBlock = CreateAbsoluteRect(h.row, "TextBlock", {0, 0}, {1, 1}, {avatarSize + 28, 0},
                                     {-closeSize - 20, 0})
                      ->gameObject();
    h.title =
        CreateText(style, h.textBlock, "Title", "", 40, style.textColor, ui::TextAnchor::LowerLeft);
    h.title->SetFontStyle(ui::FontStyle::Bold);

    GameObject* slot =
        CreateAbsoluteRect(h.row, "CloseSlot", {1, 1}, {1, 1}, {-closeSize, -closeSize}, {0, 0})
            ->gameObject();
    h.close = CreateCardButton(style, slot, "CloseButton", std::move(closeLabel), closeSize,
                               closeSize, {});
    return h;
}

InputRow BuildInputRow(const ScreenStyle& style, GameObject* card, std::string placeholder,
                       ui::InputField::LineType lineType, float height, float sendSize) {
    InputRow row;
    GameObject* fieldGo = ui::CreateUIObject("MessageInput", card);
    ui::RectTransform* frt = ui::RectOf(fieldGo);
    frt->SetAnchors({0, 0}, {1, 0});
    // The pivot on the bottom edge makes a later change of height move only the top edge, so the
    // field grows away from the card's border.
    frt->SetPivot({0.5f, 0});
    frt->SetOffsetMin({28, 28});
    // Leaves room for the send button: with sendSize 96 the field ends 144 from the right edge and
    // the button's slot starts at 124, a gap of 20.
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
    // Typed text and placeholder get the same offsets, so the first typed letter appears where the
    // hint began.
    for (ui::Text* t : {text, hint}) {
        ui::RectTransform* rt = ui::RectOf(t->gameObject());
        rt->SetOffsetMin({24, 16});
        rt->SetOffsetMax({-24, -18});
    }
    field->SetTextComponent(text);
    field->SetPlaceholder(hint);
    row.field = field;

    // Shares the field's bottom line at 28 and stays there when the field grows taller.
    GameObject* slot = CreateAbsoluteRect(card, "SendSlot", {1, 0}, {1, 0}, {-(sendSize + 28), 28},
                                          {-28, 28 + sendSize})
                           ->gameObject();
    row.send = CreateCardButton(style, slot, "SendButton", "➤", sendSize, sendSize, {});
    return row;
}

}  // namespace Vyr::UI::SpiritLayout
