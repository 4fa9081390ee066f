/*
 * Draws the player's stacks as cards and turns a tap on a card's button into a use request. Build
 * creates the fixed widgets; RefreshList and RefreshEffects load through ItemManager and then
 * repaint from what the load left behind, the rows from InventoryManager's stacks and the effects
 * text from ItemManager::ActiveEffects. UseItem waits for its answer, then reloads and repaints
 * both. The screen has to be built before a routine writes to the status line.
 */
#include "game/items/inventory_ui.h"

#include <memory>
#include <utility>

#include "engine/ui/factory.h"
#include "engine/ui/layout.h"
#include "game/core/json_writer.h"

namespace Vyr::UI {

namespace ui = engine::ui;
using Core::InventoryManager;
using Core::ItemManager;

engine::Ref<InventoryUI> InventoryUI::Instance;

ScreenStyle InventoryUI::Style() {
    return WithPalette(ScreenStyles::Inventory());
}

engine::GameObject* InventoryUI::Build() {
    const ScreenStyle style = Style();
    ListScreen s = BuildItemList("InventoryPanel", "Инвентарь", 128, 180, 24, 26);

    // Stretched along the panel's top edge, 28 in from either side and 32 high (170 - 138).
    ui::RectTransform* bar =
        CreateAbsoluteRect(s.panel, "EffectsBar", {0, 1}, {1, 1}, {28, -170}, {-28, -138});
    effectsText_ = CreateText(style, bar->gameObject(), "EffectsText", "", 22, EffectsColor,
                              ui::TextAnchor::MiddleLeft, true);

    titleCountText_ = s.count;
    statusText_ = s.status;
    content_ = s.content;
    return s.panel;
}

// The two loads run side by side and repaint separate widgets, so a slow one delays just its own
// part.
void InventoryUI::Show() {
    Open();
    StartRoutine(RefreshList());
    StartRoutine(RefreshEffects());
}

void InventoryUI::RefreshEffectsAsync() {
    StartRoutine(RefreshEffects());
}

engine::Routine InventoryUI::RefreshList() {
    // RefreshList is public and may be called before Show; statusText_ is null until Build has
    // run.
    EnsureBuilt();
    statusText_->SetText("Загрузка…");
    engine::Routine load = ItemManager::EnsureInstance()->FetchInventory();
    co_await load;
    // Runs after a failed load too: FetchInventory then leaves the store as it was, so the last
    // known stacks are drawn.
    RebuildList();
    statusText_->SetText("");
}

engine::Routine InventoryUI::RefreshEffects() {
    engine::Routine load = ItemManager::EnsureInstance()->FetchActiveEffects();
    co_await load;
    UpdateEffectsText();
}

void InventoryUI::RebuildList() {
    engine::GameObject* content = content_.get();
    if (!content) return;
    ClearChildren(content);
    const InventoryManager* store = InventoryManager::Instance.get();
    const std::vector<InventoryManager::StackRef> stacks =
        store ? store->GetAllStacks() : std::vector<InventoryManager::StackRef>{};
    // Counts stacks, not units: stacks of 5, 1 and 2 read "Предметов: 3".
    titleCountText_->SetText(stacks.empty() ? "Пусто"
                                            : "Предметов: " + std::to_string(stacks.size()));
    if (stacks.empty()) {
        ui::Text* empty =
            CreateText(Style(), content, "EmptyText",
                       "Пока пусто. Ищи предметы в мире — они появляются в точках у духов.", 28,
                       DimColor, ui::TextAnchor::MiddleCenter, /*wrap=*/true);
        FixLayoutHeight(empty, 200);
        return;
    }
    for (const InventoryManager::StackRef& stack : stacks) CreateItemRow(*stack);
}

void InventoryUI::CreateItemRow(const InventoryManager::ItemStack& stack) {
    const ScreenStyle style = Style();
    ui::RectTransform* rowRect =
        CreateRect(style, content_.get(), "Item_" + stack.Code.value_or(""), 110);
    engine::GameObject* row = rowRect->gameObject();
    AddSlicedImage(row, "panel_card");

    // At least 110 high; a description that wraps makes the row grow rather than spill out.
    row->GetComponent<ui::LayoutElement>()->SetPreferredHeight(-1);
    AddColumnLayout(row, StackLayout().ExpandWidth().ExpandHeight());

    engine::GameObject* inner = ui::CreateUIObject("Inner", row);
    AddRowLayout(
        inner,
        StackLayout().Padding({24, 24, 18, 18}).Spacing(20).Align(ui::TextAnchor::MiddleLeft));

    engine::GameObject* icon = ui::CreateUIObject("IconWrap", inner);
    // Minimum equals preferred and nothing is flexible, so the icon stays a 78 square while a long
    // description takes its room from the text block.
    auto* ile = icon->AddComponent<ui::LayoutElement>();
    ile->SetMinWidth(78);
    ile->SetPreferredWidth(78);
    ile->SetMinHeight(78);
    ile->SetPreferredHeight(78);
    ile->SetFlexibleWidth(0);
    ile->SetFlexibleHeight(0);
    FillIconFrame(style, icon, stack.Icon, stack.Name, 40, false);

    engine::GameObject* block = ui::CreateUIObject("TextBlock", inner);
    // The one flexible part of the row: it gets the width left over by the icon (78), the count
    // (110) and, where there is one, the button (210).
    block->AddComponent<ui::LayoutElement>()->SetFlexibleWidth(1);
    AddColumnLayout(block,
                    StackLayout().Spacing(4).Align(ui::TextAnchor::MiddleLeft).ExpandWidth());
    ui::Text* name =
        CreateText(style, block, "Name", stack.Name ? *stack.Name : stack.Code.value_or(""), 30,
                   TextColor, ui::TextAnchor::MiddleLeft, false);
    name->SetFontStyle(ui::FontStyle::Bold);
    CreateText(style, block, "Desc", stack.Description.value_or(""), 24, DimColor,
               ui::TextAnchor::MiddleLeft, true);

    ui::Text* count = CreateText(style, inner, "Count", "x" + std::to_string(stack.Quantity), 34,
                                 TextColor, ui::TextAnchor::MiddleRight, false);
    count->SetFontStyle(ui::FontStyle::Bold);
    auto* cle = count->gameObject()->AddComponent<ui::LayoutElement>();
    cle->SetMinWidth(110);
    cle->SetPreferredWidth(110);
    cle->SetFlexibleWidth(0);

    if (stack.EffectType && !stack.EffectType->empty()) {
        // Copied out because the handler outlives this call, while `stack` is just a reference
        // into the list being drawn.
        const std::int64_t id = stack.Id;
        ui::Button* use = CreateCardButton(style, inner, "UseButton", "Использовать", 210, 64,
                                           WhileAlive([id](InventoryUI& screen) {
                                               // Tested at the tap, on the screen and not on the
                                               // row, so one running use holds back the buttons of
                                               // all rows.
                                               if (screen.useInFlight_) return;
                                               screen.StartRoutine(screen.UseItem(id));
                                           }));
        // The word does not fit a 210-wide button at the screen's label size.
        FitLabelOnOneLine(use, 210);
    }
}

engine::Routine InventoryUI::UseItem(std::int64_t itemId) {
    useInFlight_ = true;
    statusText_->SetText("Используем…");
    auto outcome = std::make_shared<ActionOutcome>();
    engine::Routine use = ItemManager::EnsureInstance()->UseItem(itemId, Into(outcome));
    co_await use;
    // Cleared before the result is looked at, so a refused use also gives the buttons back.
    useInFlight_ = false;
    // RebuildList does not touch this line, so the result stays readable after the reload below.
    statusText_->SetText(outcome->text.value_or(""));
    if (!outcome->ok) co_return;
    // ItemManager::UseItem has already taken one unit from the local store; this load replaces
    // that with the server's own counts.
    engine::Routine reload = ItemManager::EnsureInstance()->FetchInventory();
    co_await reload;
    RebuildList();
    // The use may have started an effect. The load is started and not waited for, as nothing here
    // depends on it.
    RefreshEffectsAsync();
}

// For 0 this gives "0 с", where FormatRemaining would answer "некоторое время".
std::string InventoryUI::TimeLeft(std::int64_t seconds) {
    // The item service's wording, except that an effect at its end shows its seconds.
    if (seconds <= 0) return std::to_string(seconds) + " с";
    return ItemManager::FormatRemaining(seconds);
}

// A type outside the four below keeps the bare "x". With "Чай", EXP_MULTIPLIER, 1.5 and 3900
// seconds the line is "Чай — опыт x1.50 · 1 ч 5 мин".
std::string InventoryUI::EffectLine(const ItemManager::EffectInfo& effect) {
    std::string label = "x";
    if (effect.EffectType == "EXP_MULTIPLIER")
        label = "опыт x";
    else if (effect.EffectType == "REP_MULTIPLIER")
        label = "репутация x";
    else if (effect.EffectType == "PICK_RADIUS_MULTIPLIER")
        label = "радиус подбора x";
    else if (effect.EffectType == "NEARBY_RADIUS_MULTIPLIER")
        label = "обзор x";
    return effect.ItemName.value_or("") + " — " + label +
           Core::FixedNumberText(effect.EffectValue, 2) + " · " + TimeLeft(effect.RemainingSec);
}

void InventoryUI::UpdateEffectsText() {
    // RefreshEffects does not build the screen, so its load can end with no text widget to fill.
    if (!effectsText_) return;
    const ItemManager* items = ItemManager::Instance.get();
    if (!items || items->ActiveEffects.empty()) {
        effectsText_->SetText("");
        return;
    }
    std::string text = "Активны: ";
    // The first effect follows "Активны: " on the same line; each further one starts a line of its
    // own.
    for (std::size_t k = 0; k < items->ActiveEffects.size(); ++k) {
        if (k) text += "\n";
        text += EffectLine(items->ActiveEffects[k]);
    }
    effectsText_->SetText(text);
}

}  // namespace Vyr::UI
