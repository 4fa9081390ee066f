/*
 * Passes the theme's calls on to free functions of the same namespace, keeping no state of its own
 * and moving names, labels and callbacks along instead of copying them.
 */
#include "game/core/ui_theme.h"

#include <utility>

#include "game/core/ui_builders.h"

// The factories are the shared builders under the theme's names.
namespace Vyr::UI {

using engine::GameObject;
using engine::Vector2;
namespace ui = engine::ui;

std::shared_ptr<engine::render::Sprite> UiTheme::Sprite(std::string_view name) {
    return FindUiSprite(name);
}

std::shared_ptr<engine::render::Sprite> UiTheme::UiSprite(std::string_view name) {
    // The UI:: prefix is needed: a bare UiSprite would find this member first and call itself
    // without end. The same goes for the other wrappers that share a builder's name.
    return UI::UiSprite(name);
}

std::shared_ptr<const ui::Font> UiTheme::UiFont() {
    return UI::UiFont();
}

ui::Text* UiTheme::CreateText(GameObject* parent, std::string name, std::string content, int size,
                              const Color& color, ui::TextAnchor align, bool bold, bool shadow,
                              bool outline) {
    return CreateCentredText(parent, std::move(name), std::move(content), size, color, align, bold,
                             shadow, outline);
}

ui::Image* UiTheme::CreateChip(GameObject* parent, std::string name, float width, float height,
                               std::optional<Color> color) {
    return UI::CreateChip(parent, std::move(name), width, height, color);
}

ui::Button* UiTheme::CreateCardButton(GameObject* parent, std::string name, std::string label,
                                      float width, float height, std::function<void()> action,
                                      int fontSize) {
    // A width of 0, which the overload without a width passes, goes through unchanged and means
    // "fill the parent".
    return CreateCentredCardButton(parent, std::move(name), std::move(label), width, height,
                                   std::move(action), fontSize);
}

void UiTheme::SetButtonColors(ui::Button* btn) {
    if (btn) btn->SetColors(TintColors(TintSet::T1));
}

void UiTheme::AddShadow(ui::Graphic* g, std::optional<Color> color,
                        std::optional<Vector2> distance) {
    // An absent colour or distance is handed on as absent, so the choice of a default is left to
    // the builder.
    UI::AddShadow(g, color, distance);
}

void UiTheme::AddOutline(ui::Graphic* g, std::optional<Color> color,
                         std::optional<Vector2> distance) {
    UI::AddOutline(g, color, distance);
}

}  // namespace Vyr::UI
