#include "game/items/item_screen.h"

#include "engine/runtime/text.h"
#include "engine/ui/factory.h"
#include "engine/ui/selectable.h"

namespace Vyr::UI {

bool IsSafeIconName(std::string_view name) {
    if (name.empty()) return false;
    // The view is given its length, 3, because its last character is NUL; built from the bare
    // literal it would end after the backslash and NUL would pass.
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
    return name.find("..") == std::string_view::npos;
}

std::shared_ptr<engine::render::Sprite> LoadItemIcon(const std::optional<std::string>& icon) {
    // A missing name falls back to the default icon, but an empty one does not: it fails the check
    // below and gives null.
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
    // The letter is a child of the frame, so it is drawn for the placeholder branch and a loaded
    // sprite returns before it is created.
    CreateText(style, frame, "IconLetter", FirstLetter(name), letterSize, style.textColor,
               engine::ui::TextAnchor::MiddleCenter);
    return img;
}

engine::ui::Image* CreateCardIcon(engine::GameObject* card, float size) {
    namespace ui = engine::ui;
    engine::GameObject* icon = ui::CreateUIObject("Icon", card);
    ui::LayoutElement* le = EnsureLayoutElement(icon);
    le->SetPreferredWidth(size);
    FixLayoutHeight(le, size);
    auto* img = icon->AddComponent<ui::Image>();
    img->SetPreserveAspect(true);
    img->SetRaycastTarget(false);
    // Starts hidden because no sprite is set yet; ShowIconOrHide switches the object on once one
    // loads.
    icon->SetActive(false);
    return img;
}

void ShowIconOrHide(engine::ui::Image* image, const std::optional<std::string>& icon) {
    auto sprite = LoadItemIcon(icon);
    image->SetSprite(sprite);
    image->gameObject()->SetActive(sprite != nullptr);
}

}  // namespace Vyr::UI
