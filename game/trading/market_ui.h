#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/runtime/component.h"
#include "engine/runtime/math.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "engine/ui/input_field.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "game/core/ui_builders.h"
#include "game/items/item_manager.h"
#include "game/trading/market_manager.h"
#include "game/trading/trading_screen.h"

namespace Vyr::UI {

// The market screen, built in code on first use over whatever scene is current: the balance, two
// tabs (all active listings, the player's own), a list of listing cards with a buy or withdraw
// button, a status line, and "Продать", which opens the offer panel: a second full-screen layer
// that lists the inventory and puts a chosen item up for sale. Every change goes through the
// market client and is followed by a reload of both lists and the wallet.
class MarketUI : public TradingScreen<MarketUI> {
public:
    static constexpr const char* kObjectName = "MarketUI";
    static constexpr Color IconCircleColor = UiTheme::IconCircleColor;
    static constexpr Color ChosenCardColor{0.45f, 0.62f, 0.95f, 1};

    static engine::Ref<MarketUI> Instance;

    MarketUI() { style = ScreenStyles::Market(); }
    bool IsOfferPanelOpen() const;
    bool showMine() const { return showMine_; }
    const Core::ItemManager::ItemInfo& selectedItem() const { return selectedItem_; }

    // The screen words of a listing status.
    static std::string StatusRu(const std::optional<std::string>& status);

private:
    friend class TradingScreen<MarketUI>;
    void BuildUI();
    // Shows the all-listings tab and starts the refresh.
    void OnShow();
    void UpdateTabs();
    void OnBuyTabClicked();
    void OnMineTabClicked();
    void OnSellClicked();
    engine::Routine RefreshAll();
    void RebuildList();
    void CreateListingCard(engine::GameObject* parent, const Core::MarketManager::ListingInfo& l);
    engine::Routine BuyListing(std::int64_t listingId);
    engine::Routine CancelListing(std::int64_t listingId);
    engine::Routine ListingAction(std::int64_t listingId, bool cancel);

    // The offer panel.
    void BuildOfferPanel();
    engine::Routine LoadOfferItems();
    void RebuildOfferItems();
    void CreateOfferItemCard(engine::GameObject* parent, const Core::ItemManager::ItemInfo& item,
                             bool isSelected);
    void ChooseItem(const Core::ItemManager::ItemInfo& item);
    void OnSubmitOfferClicked();
    engine::Routine SubmitOffer(Core::ItemManager::ItemInfo item, std::int32_t quantity,
                                std::int64_t price);
    void SetOfferStatus(const std::string& message, const Color& color);

    engine::Ref<engine::GameObject> content;
    engine::Ref<engine::ui::Button> buyTabButton;
    engine::Ref<engine::ui::Button> mineTabButton;
    engine::Ref<engine::ui::Text> buyTabText;
    engine::Ref<engine::ui::Text> mineTabText;
    bool showMine_ = false;
    // The last refresh failed: an empty list is then unknown, not empty.
    bool listFailed_ = false;

    engine::Ref<engine::GameObject>& offerPanel = layer;
    engine::Ref<engine::ui::Text> offerStatusText;
    engine::Ref<engine::ui::Text> offerSelectedText;
    engine::Ref<engine::ui::InputField> offerQuantityInput;
    engine::Ref<engine::ui::InputField> offerPriceInput;
    engine::Ref<engine::GameObject> offerItemsContent;
    Core::ItemManager::ItemInfo selectedItem_;
    // An offer is on its way: further presses of "Выставить" are ignored until it ends.
    bool offerInFlight_ = false;
};

}  // namespace Vyr::UI
