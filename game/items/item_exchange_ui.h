#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "engine/ui/text.h"
#include "game/items/item_manager.h"
#include "game/items/item_screen.h"

namespace Vyr::UI {

// The screen on which the player gives a spirit back the items it asks for, one per tap, for
// the reward it offers. It is not the order-book exchange between players (`ExchangeUI`,
// game/trading/exchange_ui.h); the name stays because its object, its layer
// ("ItemExchangeCanvas") and the spirit card's log line are named after it. The spirit card
// opens it:
//   ItemExchangeUI::EnsureInstance()->Show(spiritId, spiritName);
// Loads and gives that end after the screen has been reopened for another spirit are dropped.
class ItemExchangeUI : public ItemScreen<ItemExchangeUI> {
public:
    static constexpr const char* kObjectName = "ItemExchangeUI";
    static constexpr Color BgColor{0.03f, 0.04f, 0.08f, 0.90f};
    static constexpr Color TextColor{0.92f, 0.94f, 0.97f, 1};
    static constexpr Color DimColor{0.68f, 0.73f, 0.84f, 1};
    static constexpr Color ErrorColor{1, 0.45f, 0.45f, 1};
    static constexpr Color SuccessColor{0.55f, 0.95f, 0.65f, 1};

    static engine::Ref<ItemExchangeUI> Instance;
    static ScreenStyle Style();

    // Opens the screen for the spirit ("Дух" without a name) and loads its offers.
    void Show(std::int64_t spiritId, const std::optional<std::string>& spiritName);
    // "Награда: +10 опыта, +2.5 репутации, +2 Свеча", or "Награда от духа".
    static std::string FormatReward(const std::optional<std::string>& rewardJson);

    void OnGiveClicked(const Core::ItemManager::ExchangeInfo& ex);
    engine::Routine LoadExchanges();
    engine::Routine DoExchange(Core::ItemManager::ExchangeInfo ex);
    void RebuildRows();

    std::int64_t currentSpiritId() const { return currentSpiritId_; }
    const std::string& currentSpiritName() const { return currentSpiritName_; }
    bool pending() const { return pending_; }

    engine::GameObject* Build();

private:
    void SetStatus(const std::string& text, const Color& color);
    // The camera scene's display takes the player's new values and reloads its money line.
    static void RefreshHud();

    engine::Ref<engine::ui::Text> titleText_, statusText_;
    engine::Ref<engine::GameObject> content_;
    std::int64_t currentSpiritId_ = 0;
    std::string currentSpiritName_;
    std::vector<Core::ItemManager::ExchangeInfo> exchanges_;
    bool pending_ = false;
};

}  // namespace Vyr::UI
