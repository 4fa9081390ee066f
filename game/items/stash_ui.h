#pragma once

#include <cstdint>

#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "engine/ui/text.h"
#include "game/core/screen_palette.h"
#include "game/items/item_manager.h"
#include "game/items/item_screen.h"

namespace Vyr::UI {

// "Чулан": the player's stash with the currency balance. It draws ItemManager::StashItems as the
// last load left them, takes whole stacks out into the inventory, and opens the item details
// from a tile. The main menu opens it with StashUI::EnsureInstance()->Show().
class StashUI : public ItemScreen<StashUI> {
public:
    static constexpr const char* kObjectName = "StashUI";
    static constexpr Color BgColor = UiTheme::ScreenBgColor;

    static engine::Ref<StashUI> Instance;
    static ScreenStyle Style();

    // Builds the screen when needed, shows it and reloads the stash and the balance.
    void Show();

    engine::Routine Refresh();
    engine::Routine MoveItem(std::int64_t itemId, std::int32_t quantity);
    void RebuildList();
    void CreateItemTile(engine::GameObject* parent, const Core::ItemManager::ItemInfo& item);

    engine::GameObject* Build();

private:
    engine::Ref<engine::ui::Text> statusText_, titleCountText_, moneyText_;
    engine::Ref<engine::GameObject> content_;
    // The last load failed: no "empty" is claimed for a stash not read.
    bool stashFailed_ = false;
};

}  // namespace Vyr::UI
