/*
 * Shows one item in a full-screen popup built from the values the caller passes. Show builds the
 * widgets if needed, replaces each text, the colour of the meta line and the icon, and then opens
 * the screen, so nothing of the previous item is left. It sends no request and keeps no item data
 * beyond its widgets.
 */
#include "game/items/item_info_ui.h"

#include "engine/ui/factory.h"
#include "engine/ui/layout.h"

namespace Vyr::UI {

namespace ui = engine::ui;

engine::Ref<ItemInfoUI> ItemInfoUI::Instance;

ScreenStyle ItemInfoUI::Style() {
    return WithPalette(ScreenStyles::ItemInfo());
}

engine::GameObject* ItemInfoUI::Build() {
    const ScreenStyle style = Style();
    ui::Canvas* canvas = FindOrCreateCanvas(style, this);
    // Catches every tap; a tap on it does nothing.
    engine::GameObject* panel = CreateFullscreen(canvas->gameObject(), "ItemInfoPanel", BgColor);

    ui::Button* close = CreateCardButton(style, panel, "CloseButton", "✕", 96, 96,
                                         WhileAlive([](ItemInfoUI& screen) { screen.Hide(); }));
    ui::RectTransform* crt = ui::RectOf(close->gameObject());
    // Anchor and pivot both sit in the top right corner, so the offset below is the gap between
    // the two corners.
    crt->SetAnchors({1, 1}, {1, 1});
    crt->SetPivot({1, 1});
    crt->SetAnchoredPosition({-28, -28});

    engine::GameObject* card = CreatePopupCard(panel, {760, 660}, {40, 40, 40, 32}, 16);

    titleText_ = CreateCardText(style, card, "Title", "Предмет", 40, TextColor, false, 60);
    titleText_->SetFontStyle(ui::FontStyle::Bold);
    metaText_ = CreateCardText(style, card, "Meta", "", 26, DimColor, false, 44);

    iconImage_ = CreateCardIcon(card, 200);

    descText_ = CreateCardText(style, card, "Desc", "", 28, DimColor, true, 180);
    return panel;
}

// A quantity of 3 with "UNIQUE" gives "Количество: x3  ·  Уникальный". A quantity of 0 or below
// drops the count, an unknown rarity drops the tag, and the separator appears when both remain.
std::string ItemInfoUI::MetaLine(const std::optional<std::string>& rarity, std::int32_t quantity) {
    std::string count = quantity > 0 ? "Количество: x" + std::to_string(quantity) : "";
    std::string tag;
    if (rarity == "QUEST") tag = "Квестовый";
    if (rarity == "UNIQUE") tag = "Уникальный";
    if (!count.empty() && !tag.empty()) return count + "  ·  " + tag;
    return count.empty() ? tag : count;
}

void ItemInfoUI::Show(const std::optional<std::string>& name,
                      const std::optional<std::string>& description,
                      const std::optional<std::string>& icon,
                      const std::optional<std::string>& rarity, std::int32_t quantity) {
    // The widgets written below are null until Build has run.
    EnsureBuilt();
    titleText_->SetText(name && !name->empty() ? *name : "Предмет");
    descText_->SetText(description && !description->empty() ? *description
                                                            : "Описание пока не добавлено.");
    metaText_->SetText(MetaLine(rarity, quantity));
    metaText_->SetColor(rarity == "QUEST"    ? GoldColor
                        : rarity == "UNIQUE" ? UniqueColor
                                             : DimColor);
    ShowIconOrHide(iconImage_.get(), icon);
    // Opened last, so the popup appears with its contents already in place.
    Open();
}

}  // namespace Vyr::UI
