/*
 * Shows the stash as a grid of tiles and moves stacks out of it. Show opens the panel and starts
 * Refresh, which loads the stash, then the balance, and has RebuildList redraw everything from
 * ItemManager and WalletManager. A tile's button starts MoveItem, which takes the stack and runs
 * Refresh again, so the grid follows the reloaded list and is not edited in place. The routines
 * share one status line, so the order in which they write it decides what the player reads.
 */
#include "game/items/stash_ui.h"

#include <memory>
#include <optional>
#include <string>

#include "engine/ui/factory.h"
#include "engine/ui/layout.h"
#include "engine/ui/selectable.h"
#include "game/account/error_text.h"
#include "game/items/item_info_ui.h"
#include "game/trading/wallet_manager.h"

namespace Vyr::UI {

namespace ui = engine::ui;
using Core::ItemManager;

engine::Ref<StashUI> StashUI::Instance;

ScreenStyle StashUI::Style() {
    return WithPalette(ScreenStyles::Stash());
}

engine::GameObject* StashUI::Build() {
    const ScreenStyle style = Style();
    ListScreen s = BuildItemList("StashPanel", "Чулан", 148, 190, 24, 26);

    // The balance sits between the title and the count.
    ui::Text* money =
        CreateText(style, s.titleBlock, "Money", "", 26, AccentColor, ui::TextAnchor::MiddleLeft);
    FixLayoutHeight(money, 38);
    money->gameObject()->SetSiblingIndex(1);

    moneyText_ = money;
    titleCountText_ = s.count;
    statusText_ = s.status;
    content_ = s.content;
    return s.panel;
}

void StashUI::Show() {
    Open();
    StartRoutine(Refresh());
}

// Runs on this screen, so it ends with it.
engine::Routine StashUI::Refresh() {
    statusText_->SetText("Загрузка…");
    ItemManager* items = ItemManager::EnsureInstance();
    Core::WalletManager::EnsureInstance();
    // Shared between this routine and the callback, so it stays valid for whichever of them ends
    // last. An empty optional means the load succeeded; a failure stores its text, even an empty
    // one.
    auto error = std::make_shared<std::optional<std::string>>();
    engine::Routine stash = items->FetchStash({}, [error](bool ok, const std::string& text) {
        if (!ok) *error = text;
    });
    co_await stash;
    engine::Routine balance = Core::WalletManager::EnsureInstance()->FetchBalance();
    co_await balance;
    // Set before RebuildList, which reads it to tell an empty stash from one that could not be
    // read.
    stashFailed_ = error->has_value();
    RebuildList();
    if (stashFailed_) {
        // The first star reaches the optional through the shared pointer, the second its text;
        // stashFailed_ guarantees that there is one.
        statusText_->SetText("Не удалось загрузить чулан. " + Core::ErrorForPlayer(**error));
        statusText_->SetColor(ErrorColor);
    } else {
        statusText_->SetText("");
    }
}

// Throws away the old tiles and redraws the balance, the count and the grid from what the managers
// hold now. It makes no request, so after a failed load it draws whatever list ItemManager still
// has.
void StashUI::RebuildList() {
    engine::GameObject* content = content_.get();
    if (!content) return;
    ClearChildren(content);
    const Core::WalletManager* wallet = Core::WalletManager::Instance.get();
    // A balance that has not been learned shows a dash, so that it cannot be mistaken for zero.
    moneyText_->SetText(wallet && wallet->BalanceKnown()
                            ? "Деньги: " + std::to_string(wallet->Balance()) + " ₽"
                            : std::string("Деньги: —"));

    const ItemManager* items = ItemManager::Instance.get();
    const std::size_t count = items ? items->StashItems.size() : 0;
    // Three cases: a count when there are items, nothing when the list is empty after a failed
    // load, and "Пусто" when the load succeeded with no items.
    titleCountText_->SetText(count > 0      ? "Предметов: " + std::to_string(count)
                             : stashFailed_ ? std::string()
                                            : std::string("Пусто"));
    const ScreenStyle style = Style();
    // The grid stays blank here; Refresh puts the reason in the status line.
    if (count == 0 && stashFailed_) return;
    if (count == 0) {
        ui::Text* empty = CreateText(
            style, content, "EmptyText",
            "В чулане пока пусто. Предметы появляются здесь, когда их передают или оставляют.", 28,
            DimColor, ui::TextAnchor::MiddleCenter, true);
        FixLayoutHeight(empty, 220);
        return;
    }
    ui::RectTransform* tiles = CreateRect(style, content, "Tiles", 0);
    AddGridLayout(tiles->gameObject(),
                  GridLayout().Padding({6, 6, 6, 6}).Cell({300, 300}).Spacing({14, 14}).Columns(3));
    // Copies: a take that ends while the tiles are built edits the list.
    const std::vector<ItemManager::ItemInfo> entries = items->StashItems;
    for (const ItemManager::ItemInfo& item : entries) CreateItemTile(tiles->gameObject(), item);
}

void StashUI::CreateItemTile(engine::GameObject* parent, const ItemManager::ItemInfo& item) {
    const ScreenStyle style = Style();
    engine::GameObject* tile = ui::CreateUIObject("Item_" + item.Code.value_or(""), parent);
    auto* bg = AddSlicedImage(tile, "btn_card");
    auto* button = tile->AddComponent<ui::Button>();
    button->SetTargetGraphic(bg);
    // The listener keeps its own copy of the item, because it runs long after the entries vector
    // in RebuildList is gone.
    button->onClick.AddListener(WhileAlive([item](StashUI& screen) {
        ItemInfoUI* info = ItemInfoUI::EnsureInstance();
        info->Show(item.Name, item.Description, item.Icon, item.Rarity, item.Quantity);
        // One Escape closes the details and the stash beneath them together.
        EscapeLayers::CloseTogether(info, &screen);
    }));
    AddCardColumn(tile, {10, 10, 10, 10}, 6, ui::TextAnchor::MiddleCenter);

    engine::GameObject* icon = ui::CreateUIObject("IconWrap", tile);
    // The icon takes the height left over by the name, the count and the button.
    icon->AddComponent<ui::LayoutElement>()->SetFlexibleHeight(1);
    FillIconFrame(style, icon, item.Icon, item.Name, 42, true);

    ui::Text* name =
        CreateText(style, tile, "Name", item.Name ? *item.Name : item.Code.value_or(""), 26,
                   TextColor, ui::TextAnchor::MiddleCenter, true);
    name->SetFontStyle(ui::FontStyle::Bold);
    ui::Text* count = CreateText(style, tile, "Count", "x" + std::to_string(item.Quantity), 28,
                                 AccentColor, ui::TextAnchor::MiddleCenter);
    count->SetFontStyle(ui::FontStyle::Bold);

    // Copied out for the button's callback. The quantity is that of the whole stack as drawn, so a
    // tile showing x5 asks for 5.
    const std::int64_t id = item.Id;
    const std::int32_t quantity = item.Quantity;
    CreateSmallButton(style, tile, "Взять", 0, 54, WhileAlive([id, quantity](StashUI& screen) {
                          screen.StartRoutine(screen.MoveItem(id, quantity));
                      }));
}

// Takes the stack, reloads the stash and then reports how the take went. The result is written
// last because Refresh uses the same status line and would replace it with its loading text, then
// clear it.
engine::Routine StashUI::MoveItem(std::int64_t itemId, std::int32_t quantity) {
    statusText_->SetText("Забираю из чулана…");
    // Starts as not ok, so a take whose callback has not run by the end of the wait is reported as
    // a failure.
    auto outcome = std::make_shared<ActionOutcome>();
    engine::Routine take =
        ItemManager::EnsureInstance()->TakeFromStash(itemId, quantity, Into(outcome));
    co_await take;
    // Reloads after a failed take too, so the tiles show the stash as the server reports it.
    engine::Routine refresh = Refresh();
    co_await refresh;
    if (outcome->ok) {
        statusText_->SetText("Взято из чулана");
        statusText_->SetColor(SuccessColor);
    } else {
        statusText_->SetText("Не удалось: " + outcome->text.value_or(""));
        statusText_->SetColor(ErrorColor);
    }
}

}  // namespace Vyr::UI
