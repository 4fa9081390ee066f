#include "game/items/item_screen.h"

#include "engine/runtime/text.h"
#include "engine/ui/factory.h"
#include "engine/ui/selectable.h"

namespace Vyr::UI {

bool IsSafeIconName(std::string_view name) {
    if (name.empty()) return false;
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
    return name.find("..") == std::string_view::npos;
}

std::shared_ptr<engine::render::Sprite> LoadItemIcon(const std::optional<std::string>& icon) {
    const std::string name = icon ? *icon : std::string("item_default");
    if (!IsSafeIconName(name)) return nullptr;
    return engine::render::LoadSprite("Items/" + name);
}

std::string FirstLetter(const std::optional<std::string>& name) {
    if (!name || name->empty()) return "?";
    return engine::text::Utf16Substring(*name, 0, 1);
}

engine::ui::Image* FillIconFrame(const ScreenStyle& style, engine::GameObject* frame,
                                 const std::optional<std::string>& icon,
                                 const std::optional<std::string>& name, int letterSize,
                                 bool keepAspect) {
    auto* img = frame->AddComponent<engine::ui::Image>();
    img->SetRaycastTarget(false);
    if (auto sprite = LoadItemIcon(icon)) {
        img->SetSprite(std::move(sprite));
        img->SetColor(Color::white());
        img->SetPreserveAspect(keepAspect);
        return img;
    }
    img->SetSprite(UiSprite("circle"));
    img->SetColor(kIconPlaceholderColor);
    img->SetPreserveAspect(keepAspect);
    CreateText(style, frame, "IconLetter", FirstLetter(name), letterSize, style.textColor,
               engine::ui::TextAnchor::MiddleCenter);
    return img;
}

engine::ui::Image* AddSlicedImage(engine::GameObject* go, std::string_view sprite) {
    auto* img = go->AddComponent<engine::ui::Image>();
    img->SetSprite(UiSprite(sprite));
    img->SetType(engine::ui::ImageType::Sliced);
    img->SetColor(Color::white());
    return img;
}

engine::GameObject* CreatePopupCard(engine::GameObject* parent, Vector2 size,
                                    const engine::ui::RectOffset& padding, float spacing) {
    namespace ui = engine::ui;
    engine::GameObject* card = ui::CreateUIObject("Card", parent);
    ui::RectTransform* rt = ui::RectOf(card);
    rt->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    rt->SetPivot({0.5f, 0.5f});
    rt->SetAnchoredPosition({0, 0});
    rt->SetSizeDelta(size);
    AddSlicedImage(card, "panel_card");
    AddCardColumn(card, padding, spacing, ui::TextAnchor::UpperCenter);
    return card;
}

engine::ui::VerticalLayoutGroup* AddCardColumn(engine::GameObject* go,
                                               const engine::ui::RectOffset& padding, float spacing,
                                               engine::ui::TextAnchor alignment) {
    auto* column = go->AddComponent<engine::ui::VerticalLayoutGroup>();
    column->SetPadding(padding);
    column->SetSpacing(spacing);
    column->SetChildAlignment(alignment);
    column->SetChildControlWidth(true);
    column->SetChildControlHeight(true);
    column->SetChildForceExpandWidth(true);
    column->SetChildForceExpandHeight(false);
    return column;
}

engine::ui::Text* CreateCardText(const ScreenStyle& style, engine::GameObject* card,
                                 std::string name, std::string text, int size, const Color& color,
                                 bool wrap, float height) {
    engine::ui::Text* t = CreateText(style, card, std::move(name), std::move(text), size, color,
                                     engine::ui::TextAnchor::MiddleCenter, wrap);
    FixLayoutHeight(t, height);
    return t;
}

engine::ui::Image* CreateCardIcon(engine::GameObject* card, float size) {
    namespace ui = engine::ui;
    engine::GameObject* icon = ui::CreateUIObject("Icon", card);
    auto* le = icon->AddComponent<ui::LayoutElement>();
    le->SetPreferredWidth(size);
    le->SetPreferredHeight(size);
    le->SetMinHeight(size);
    le->SetFlexibleHeight(0);
    auto* img = icon->AddComponent<ui::Image>();
    img->SetPreserveAspect(true);
    img->SetRaycastTarget(false);
    icon->SetActive(false);
    return img;
}

void ShowIconOrHide(engine::ui::Image* image, const std::optional<std::string>& icon) {
    auto sprite = LoadItemIcon(icon);
    image->SetSprite(sprite);
    image->gameObject()->SetActive(sprite != nullptr);
}

void FitLabelOnOneLine(engine::ui::Button* button, float width) {
    constexpr float kInset = 12;
    constexpr int kSmallest = 16;
    auto* label = button ? button->GetComponentInChildren<engine::ui::Text>() : nullptr;
    if (!label) return;
    while (label->fontSize() > kSmallest && label->preferredWidth() > width - 2 * kInset)
        label->SetFontSize(label->fontSize() - 1);
}

}  // namespace Vyr::UI
