#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/render/sprite.h"
#include "engine/runtime/component.h"
#include "engine/runtime/math.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"

namespace Vyr::UI {

using engine::Color;

// The shared palette and the factories that the overlay, the radar, the route list and the share
// card build with.
class UiTheme {
public:
    static constexpr Color BgColor{0.04f, 0.055f, 0.10f, 1};
    static constexpr Color PanelColor{0.055f, 0.075f, 0.13f, 0.94f};
    static constexpr Color ChipColor{0.02f, 0.04f, 0.08f, 0.55f};
    static constexpr Color TextColor{0.92f, 0.94f, 0.97f, 1};
    static constexpr Color DimColor{0.68f, 0.73f, 0.84f, 1};
    static constexpr Color AccentColor{0.35f, 0.75f, 0.95f, 1};
    static constexpr Color AccentDarkColor{0.18f, 0.35f, 0.62f, 1};
    static constexpr Color OkColor{0.35f, 0.95f, 0.50f, 1};
    static constexpr Color WarnColor{0.95f, 0.85f, 0.30f, 1};
    static constexpr Color DangerColor{1.0f, 0.45f, 0.45f, 1};
    // The chats' message bubbles: the spirit's, the player's own, another player's, and their text.
    static constexpr Color BubbleSpiritColor{0.10f, 0.14f, 0.25f, 0.92f};
    static constexpr Color BubbleUserColor{0.13f, 0.36f, 0.48f, 0.92f};
    static constexpr Color BubbleOtherColor{0.16f, 0.20f, 0.32f, 0.92f};
    static constexpr Color BubbleTextColor{0.93f, 0.95f, 0.98f, 1};

    static constexpr Color kShadowColor{0, 0, 0, 0.65f};
    static constexpr engine::Vector2 kShadowDistance{0, -3};
    static constexpr Color kOutlineColor{0, 0, 0, 0.6f};
    static constexpr engine::Vector2 kOutlineDistance{1.5f, -1.5f};

    // "UI/" + name, or null when it is missing.
    static std::shared_ptr<engine::render::Sprite> Sprite(std::string_view name);
    // Sprite(name), else Sprite("rounded_button").
    static std::shared_ptr<engine::render::Sprite> UiSprite(std::string_view name);
    // The built-in UI font, looked up on every use.
    static std::shared_ptr<const engine::ui::Font> UiFont();

    // A 700 x 34 text centred on the parent, overflowing both ways, not a tap target.
    static engine::ui::Text* CreateText(engine::GameObject* parent, std::string name,
                                        std::string content, int size, const Color& color,
                                        engine::ui::TextAnchor align, bool bold = false,
                                        bool shadow = false, bool outline = false);
    // A sliced "rounded_button" image behind a text; ChipColor when no colour is given.
    static engine::ui::Image* CreateChip(engine::GameObject* parent, std::string name, float width,
                                         float height, std::optional<Color> color = std::nullopt);
    // Centred width x height when width > 0, else filling the parent (height unused).
    static engine::ui::Button* CreateCardButton(engine::GameObject* parent, std::string name,
                                                std::string label, float width, float height,
                                                std::function<void()> action, int fontSize);
    static engine::ui::Button* CreateCardButton(engine::GameObject* parent, std::string name,
                                                std::string label, float height,
                                                std::function<void()> action, int fontSize) {
        return CreateCardButton(parent, std::move(name), std::move(label), 0, height,
                                std::move(action), fontSize);
    }
    // Tint set T1; a missing button is ignored.
    static void SetButtonColors(engine::ui::Button* btn);
    // Nothing when the graphic is missing or already has a shadow or an outline.
    static void AddShadow(engine::ui::Graphic* g, std::optional<Color> color = std::nullopt,
                          std::optional<engine::Vector2> distance = std::nullopt);
    // Nothing when the graphic is missing or already has an outline.
    static void AddOutline(engine::ui::Graphic* g, std::optional<Color> color = std::nullopt,
                           std::optional<engine::Vector2> distance = std::nullopt);
};

}  // namespace Vyr::UI
