#include "game/items/item_info_ui.h"

#include "engine/ui/factory.h"
#include "engine/ui/layout.h"

namespace Vyr::UI {

namespace ui = engine::ui;

engine::Ref<ItemInfoUI> ItemInfoUI::Instance;

ScreenStyle ItemInfoUI::Style() {
    ScreenStyle s = ScreenStyles::ItemInfo();
    s.textColor = TextColor;
    s.textDimColor = DimColor;
    return s;
}

namespace {

ui::Text* CardText(const ScreenStyle& style, engine::GameObject* card, std::string name,
                   std::string text, int size, const Color& color, bool wrap, float height) {
    ui::Text* t = CreateText(style, card, std::move(name), std::move(text), size, color,
                             ui::TextAnchor::MiddleCenter, wrap);
    CalibrationUITextExtensions::ResizeHeight(t, height);
    return t;
}

}  // namespace

engine::GameObject* ItemInfoUI::Build() {
    const ScreenStyle style = Style();
    ui::Canvas* canvas = FindOrCreateCanvas(style, this);
    // Catches every tap; a tap on it does nothing.
    engine::GameObject* panel = CreateFullscreen(canvas->gameObject(), "ItemInfoPanel", BgColor);

    ui::Button* close =
        CreateCardButton(style, panel, "CloseButton", "✕", 96, 96, [this] { Hide(); });
    ui::RectTransform* crt = ui::RectOf(close->gameObject());
    crt->SetAnchors({1, 1}, {1, 1});
    crt->SetPivot({1, 1});
    crt->SetAnchoredPosition({-28, -28});

    engine::GameObject* card = ui::CreateUIObject("Card", panel);
    ui::RectTransform* rt = ui::RectOf(card);
    rt->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    rt->SetPivot({0.5f, 0.5f});
    rt->SetAnchoredPosition({0, 0});
    rt->SetSizeDelta({760, 660});
    auto* bg = card->AddComponent<ui::Image>();
    bg->SetSprite(UiSprite("panel_card"));
    bg->SetType(ui::ImageType::Sliced);
    bg->SetColor(Color::white());
    auto* column = card->AddComponent<ui::VerticalLayoutGroup>();
    column->SetPadding({40, 40, 40, 32});
    column->SetSpacing(16);
    column->SetChildAlignment(ui::TextAnchor::UpperCenter);
    column->SetChildControlWidth(true);
    column->SetChildControlHeight(true);
    column->SetChildForceExpandWidth(true);
    column->SetChildForceExpandHeight(false);

    titleText_ = CardText(style, card, "Title", "Предмет", 40, TextColor, false, 60);
    titleText_->SetFontStyle(ui::FontStyle::Bold);
    metaText_ = CardText(style, card, "Meta", "", 26, DimColor, false, 44);

    engine::GameObject* icon = ui::CreateUIObject("Icon", card);
    auto* le = icon->AddComponent<ui::LayoutElement>();
    le->SetPreferredWidth(200);
    le->SetPreferredHeight(200);
    le->SetMinHeight(200);
    le->SetFlexibleHeight(0);
    iconImage_ = icon->AddComponent<ui::Image>();
    iconImage_->SetPreserveAspect(true);
    iconImage_->SetRaycastTarget(false);
    icon->SetActive(false);

    descText_ = CardText(style, card, "Desc", "", 28, DimColor, true, 180);
    return panel;
}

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
    EnsureBuilt();
    titleText_->SetText(name && !name->empty() ? *name : "Предмет");
    descText_->SetText(description && !description->empty() ? *description
                                                            : "Описание пока не добавлено.");
    metaText_->SetText(MetaLine(rarity, quantity));
    metaText_->SetColor(rarity == "QUEST"    ? GoldColor
                        : rarity == "UNIQUE" ? UniqueColor
                                             : DimColor);
    ShowIconOrHide(iconImage_.get(), icon);
    Open();
}

}  // namespace Vyr::UI
