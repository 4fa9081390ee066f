#pragma once

#include <string>

#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "engine/ui/text.h"
#include "game/core/screen_palette.h"
#include "game/items/inventory_manager.h"
#include "game/items/item_screen.h"

namespace Vyr::UI {

// The player's inventory: one row per stack of the local store after a fresh load, the active
// effects in one line, and a use button on every item that has an effect. The camera scene's
// display opens it with InventoryUI::EnsureInstance()->Show().
class InventoryUI : public ItemScreen<InventoryUI> {
public:
    static constexpr const char* kObjectName = "InventoryUI";
    static constexpr Color BgColor{0.045f, 0.06f, 0.10f, 1};
    static constexpr Color EffectsColor{0.72f, 0.95f, 0.85f, 1};

    static engine::Ref<InventoryUI> Instance;
    static ScreenStyle Style();

    // Builds the screen when needed, shows it and starts reloading the list and the effects.
    void Show();
    void RefreshEffectsAsync();

    engine::Routine RefreshList();
    engine::Routine RefreshEffects();
    engine::Routine UseItem(std::int64_t itemId);
    void RebuildList();
    void UpdateEffectsText();

    // One effect's line: "Чай — опыт x1.50 · 1 ч 5 мин".
    static std::string EffectLine(const Core::ItemManager::EffectInfo& effect);
    // "1 ч 5 мин", "59 мин", "59 с" (also for 0 and below).
    static std::string TimeLeft(std::int64_t seconds);

    // A use request is on its way; the use buttons ignore taps until it answers.
    bool UseInFlight() const { return useInFlight_; }

    engine::GameObject* Build();

private:
    void CreateItemRow(const Core::InventoryManager::ItemStack& stack);

    engine::Ref<engine::ui::Text> statusText_, titleCountText_, effectsText_;
    engine::Ref<engine::GameObject> content_;
    bool useInFlight_ = false;
};

}  // namespace Vyr::UI
