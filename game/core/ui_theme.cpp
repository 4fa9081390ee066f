#include "game/core/ui_theme.h"

#include "game/core/ui_builders.h"

#include <algorithm>
#include <string>
#include <utility>

#include "engine/runtime/time.h"
#include "engine/ui/factory.h"
#include "engine/ui/layout.h"

namespace Vyr::UI {

using engine::GameObject;
using engine::Vector2;
namespace ui = engine::ui;

std::shared_ptr<engine::render::Sprite> UiTheme::Sprite(std::string_view name) {
    std::string path = "UI/";
    path += name;
    return engine::render::LoadSprite(path);
}

std::shared_ptr<engine::render::Sprite> UiTheme::UiSprite(std::string_view name) {
    auto sprite = Sprite(name);
    return sprite ? sprite : Sprite("rounded_button");
}

std::shared_ptr<const ui::Font> UiTheme::UiFont() {
    return ui::Font::BuiltIn();
}

ui::Text* UiTheme::CreateText(GameObject* parent, std::string name, std::string content, int size,
                              const Color& color, ui::TextAnchor align, bool bold, bool shadow,
                              bool outline) {
    GameObject* go = ui::CreateUIObject(std::move(name), parent);
    auto* text = go->AddComponent<ui::Text>();
    text->SetText(std::move(content));
    text->SetFont(UiFont());
    text->SetFontSize(size);
    text->SetColor(color);
    text->SetAlignment(align);
    text->SetFontStyle(bold ? ui::FontStyle::Bold : ui::FontStyle::Normal);
    text->SetRaycastTarget(false);
    text->SetHorizontalOverflow(ui::HorizontalWrapMode::Overflow);
    text->SetVerticalOverflow(ui::VerticalWrapMode::Overflow);
    ui::RectTransform* rt = ui::RectOf(go);
    rt->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    rt->SetPivot({0.5f, 0.5f});
    rt->SetSizeDelta({700, 34});
    if (shadow) AddShadow(text);
    if (outline) AddOutline(text, kOutlineColor, Vector2{1.2f, -1.2f});
    return text;
}

ui::Image* UiTheme::CreateChip(GameObject* parent, std::string name, float width, float height,
                               std::optional<Color> color) {
    GameObject* go = ui::CreateUIObject(std::move(name), parent);
    ui::RectTransform* rt = ui::RectOf(go);
    rt->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    rt->SetPivot({0.5f, 0.5f});
    rt->SetSizeDelta({width, height});
    auto* img = go->AddComponent<ui::Image>();
    img->SetSprite(Sprite("rounded_button"));
    img->SetType(ui::ImageType::Sliced);
    img->SetColor(color.value_or(ChipColor));
    img->SetRaycastTarget(false);
    return img;
}

ui::Button* UiTheme::CreateCardButton(GameObject* parent, std::string name, std::string label,
                                      float width, float height, std::function<void()> action,
                                      int fontSize) {
    GameObject* go = ui::CreateUIObject(std::move(name), parent);
    ui::RectTransform* rt = ui::RectOf(go);
    if (width > 0) {
        rt->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
        rt->SetPivot({0.5f, 0.5f});
        rt->SetSizeDelta({width, height});
    } else {
        rt->SetAnchors({0, 0}, {1, 1});
        rt->SetOffsetMin({0, 0});
        rt->SetOffsetMax({0, 0});
    }
    auto* img = go->AddComponent<ui::Image>();
    img->SetSprite(UiSprite("btn_card"));
    img->SetType(ui::ImageType::Sliced);
    img->SetColor(Color::white());
    auto* btn = go->AddComponent<ui::Button>();
    btn->SetTargetGraphic(img);
    SetButtonColors(btn);
    if (action) btn->onClick.AddListener(std::move(action));
    CreateText(go, "Text", std::move(label), fontSize, TextColor, ui::TextAnchor::MiddleCenter,
               true, true, false);
    return btn;
}

void UiTheme::SetButtonColors(ui::Button* btn) {
    if (!btn) return;
    ui::ColorBlock c = ui::ColorBlock::defaultColorBlock();
    c.normalColor = {1, 1, 1, 1};
    c.highlightedColor = {1.10f, 1.12f, 1.16f, 1};
    c.pressedColor = {0.78f, 0.84f, 0.94f, 1};
    c.selectedColor = {1, 1, 1, 1};
    c.fadeDuration = 0.1f;
    btn->SetColors(c);
}

void UiTheme::AddShadow(ui::Graphic* g, std::optional<Color> color,
                        std::optional<Vector2> distance) {
    // An Outline is a kind of Shadow, so this also finds an outline.
    if (!g || g->GetComponent<ui::Shadow>()) return;
    auto* s = g->gameObject()->AddComponent<ui::Shadow>();
    s->SetEffectColor(color.value_or(kShadowColor));
    s->SetEffectDistance(distance.value_or(kShadowDistance));
    s->SetUseGraphicAlpha(true);
}

void UiTheme::AddOutline(ui::Graphic* g, std::optional<Color> color,
                         std::optional<Vector2> distance) {
    if (!g || g->GetComponent<ui::Outline>()) return;
    auto* o = g->gameObject()->AddComponent<ui::Outline>();
    o->SetEffectColor(color.value_or(kOutlineColor));
    o->SetEffectDistance(distance.value_or(kOutlineDistance));
    o->SetUseGraphicAlpha(true);
}

}  // namespace Vyr::UI
