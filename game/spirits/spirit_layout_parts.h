#pragma once

#include <string>

#include "engine/runtime/math.h"
#include "engine/ui/input_field.h"
#include "game/core/ui_builders.h"

namespace engine {
class GameObject;
namespace ui {
class Button;
class Image;
class Text;
}  // namespace ui
}  // namespace engine

// Pieces of the camera scene's spirit screens (card and chat) as their layouts place them.
namespace Vyr::UI::SpiritLayout {

void Fill(engine::GameObject* go);
// Anchors the object to a fraction of its parent, offsets 0.
void Place(engine::GameObject* go, engine::Vector2 anchorMin, engine::Vector2 anchorMax);
struct Popup {
    engine::GameObject* root = nullptr;  // carries the screen's component
    engine::GameObject* panel = nullptr;
    engine::ui::Button* overlay = nullptr;
    engine::GameObject* card = nullptr;
};
// The screen's own layer holding `rootName` (filling it), its "Panel" with a dimmed "Overlay"
// that takes taps, and a centred "Popup" card of the given size.
Popup BuildPopup(const ScreenStyle& style, engine::GameObject* parent, std::string rootName,
                 engine::Vector2 cardSize);

// A centred "panel_card" card of the given size.
engine::GameObject* Card(engine::GameObject* parent, std::string name, engine::Vector2 size);

struct Header {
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
Header BuildHeader(const ScreenStyle& style, engine::GameObject* card, float height,
                   float avatarSize, std::string closeLabel);

struct InputRow {
    engine::ui::InputField* field = nullptr;
    engine::ui::Button* send = nullptr;
};
// A field on "field_input" along the card's bottom edge (growing upwards) and a "➤" button.
InputRow BuildInputRow(const ScreenStyle& style, engine::GameObject* card, std::string placeholder,
                       engine::ui::InputField::LineType lineType, float height, float sendSize);

}  // namespace Vyr::UI::SpiritLayout
