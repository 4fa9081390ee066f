#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/math.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "engine/ui/input_field.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "game/core/ui_builders.h"
#include "game/trading/exchange_manager.h"
#include "game/trading/trading_input.h"
#include "game/trading/trading_screen.h"

namespace Vyr::UI {

class VirtualRows;

// The exchange screen, built in code on first use: the balance, a strip of items, and under three
// tabs the selected item's order book, the player's active orders and the item's recent trades,
// with a status line. From the book the order panel (a second full-screen layer) places limit
// and market orders; from the own orders the player cancels one. It draws on the overlay layer
// the scene already has ("ExchangeCanvas" of its own only in a scene without one).
class ExchangeUI : public TradingScreen<ExchangeUI> {
public:
    static constexpr const char* kObjectName = "ExchangeUI";
    static constexpr Color BuyColor{0.45f, 0.85f, 0.55f, 1};
    static constexpr Color SellColor{0.9f, 0.5f, 0.5f, 1};

    static engine::ui::ColorBlock GreenColors();
    static engine::ui::ColorBlock RedColors();

    static engine::Ref<ExchangeUI> Instance;

    ExchangeUI() { style = ScreenStyles::Exchange(); }

    std::optional<Core::ExchangeManager::Book> LastBook;
    std::vector<Core::ExchangeManager::TradeInfo> LastTrades;

    std::int32_t activeTab() const { return activeTab_; }
    std::int64_t selectedItemId() const { return selectedItemId_; }
    const std::optional<std::string>& selectedItemName() const { return selectedItemName_; }
    const std::string& selectedSide() const { return selectedSide_; }
    bool selectedMarket() const { return selectedMarket_; }
    bool IsOrderPanelOpen() const;

    // The screen words of an order status.
    static std::string StatusRu(const std::optional<std::string>& status);
    // "2025-03-01T18:45:12Z" as "2025-03-01 18:45".
    static std::string ShortTime(const std::optional<std::string>& iso);

    static constexpr int kItemButtons = 8;

private:
    friend class TradingScreen<ExchangeUI>;
    void BuildUI();
    // Shows the book tab and starts the refresh.
    void OnShow();
    void UpdateTabs();
    void OnBookTabClicked();
    void OnOrdersTabClicked();
    void OnTradesTabClicked();
    void OnTab(int tab);

    engine::Routine RefreshAll();
    engine::Routine LoadCatalogueAndFirstBook(std::shared_ptr<std::optional<std::string>> error);
    engine::Routine LoadBook(std::int64_t itemId,
                             std::shared_ptr<std::optional<std::string>> error = nullptr);
    engine::Routine SelectItem(std::int64_t itemId, std::optional<std::string> name);
    engine::Routine CancelOrder(std::int64_t id);

    void RebuildAll();
    void RebuildItemSelector();
    void RebuildBook();
    void RebuildOrders();
    void RebuildTrades();
    void BuildBookView();
    struct ListView {
        engine::Ref<engine::GameObject> empty;
        engine::Ref<VirtualRows> run;
    };
    ListView BuildListView(engine::GameObject* content, const char* emptyText, const char* runName,
                           float rowHeight, engine::ui::RectTransform* viewport,
                           std::function<engine::GameObject*(engine::GameObject*)> make,
                           std::function<void(engine::GameObject*, int)> bind);

    // The order panel.
    void BuildOrderPanel();
    void OpenOrder(std::string side, bool market, std::int64_t price);
    void OnSideClicked(std::string side);
    void OnMarketClicked(std::string side);
    void UpdateOrderModeColors();
    void OnSubmitOrder();
    void SetOrderStatus(const std::string& message, const Color& color);
    engine::Routine SubmitOrder(std::int64_t itemId, std::string side, std::int64_t price,
                                std::int32_t quantity, bool market);
    std::string OrderTitle() const;

    // A run of level, order or trade rows inside a list column.
    VirtualRows* AddRun(engine::GameObject* column, std::string name, float rowHeight);

    engine::Ref<engine::GameObject> itemRow;
    engine::Ref<engine::GameObject> bookContent;
    engine::Ref<engine::GameObject> ordersContent;
    engine::Ref<engine::GameObject> tradesContent;
    engine::Ref<engine::ui::RectTransform> bookViewport;
    engine::Ref<engine::ui::RectTransform> ordersViewport;
    engine::Ref<engine::ui::RectTransform> tradesViewport;
    engine::Ref<engine::GameObject> areas[3];
    engine::Ref<engine::ui::Button> bookTabButton;
    engine::Ref<engine::ui::Button> ordersTabButton;
    engine::Ref<engine::ui::Button> tradesTabButton;
    engine::Ref<engine::ui::Text> bookTabText;
    engine::Ref<engine::ui::Text> ordersTabText;
    engine::Ref<engine::ui::Text> tradesTabText;

    struct BookView {
        engine::Ref<engine::ui::Text> title;
        engine::Ref<engine::ui::Text> last;
        engine::Ref<VirtualRows> asks;
        engine::Ref<VirtualRows> bids;
        engine::Ref<engine::GameObject> empty;
    };
    BookView bookView_;
    ListView ordersView_;
    ListView tradesView_;

    std::int32_t activeTab_ = 0;
    std::int64_t selectedItemId_ = 0;
    std::optional<std::string> selectedItemName_;
    // Each book load takes a number; only the newest one's answers are shown, so a late or
    // failed answer for an item chosen before never replaces what the newer choice shows.
    std::uint64_t bookGeneration_ = 0;

    engine::Ref<engine::GameObject>& orderPanel = layer;
    engine::Ref<engine::ui::Text> orderTitle;
    engine::Ref<engine::ui::Text> selectedItemText;
    engine::Ref<engine::ui::Text> orderStatus;
    engine::Ref<engine::ui::InputField> priceInput;
    engine::Ref<engine::ui::InputField> quantityInput;
    engine::Ref<engine::ui::Button> buyLimitButton;
    engine::Ref<engine::ui::Button> sellLimitButton;
    engine::Ref<engine::ui::Button> buyMarketButton;
    engine::Ref<engine::ui::Button> sellMarketButton;
    std::string selectedSide_ = "BUY";
    bool selectedMarket_ = false;
    // An order is on its way: further presses of the submit button are ignored until it ends.
    bool orderInFlight_ = false;
};

}  // namespace Vyr::UI
