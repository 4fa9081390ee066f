/*
 * Draws an exchange screen with three tabs (order book, own orders, recent trades) and a panel for
 * placing orders. Taps start coroutines that ask the managers for data, store it in LastBook,
 * LastTrades or the manager's own order list, and then call the Rebuild methods, which draw from
 * that stored state. The selected item, side and market flag are shared by the lists and the order
 * panel, so they are set before anything that reads them is redrawn. Coroutines check after a wait
 * that the screen still exists, and a generation counter drops book answers overtaken by a newer
 * request.
 */
#include "game/trading/exchange_ui.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/runtime/format.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/text.h"
#include "engine/ui/factory.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "game/account/error_text.h"
#include "game/core/ui_builders.h"
#include "game/items/item_manager.h"
#include "game/trading/virtual_rows.h"
#include "game/trading/wallet_manager.h"

namespace Vyr::UI {

using Core::ExchangeManager;
using engine::GameObject;
namespace ui = engine::ui;

engine::Ref<ExchangeUI> ExchangeUI::Instance;

namespace {

using Error = std::shared_ptr<std::optional<std::string>>;

// Keeps the first failure of a refresh's loads.
void KeepFirst(const Error& error, const std::optional<std::string>& now) {
    // The first message stays: if the orders load fails and then the book load fails too, the
    // player reads about the orders. A null holder is accepted too, and then nothing is recorded.
    if (error && !*error && now) *error = now;
}

}  // namespace

// The second tint is lighter than the first and the third is darker. The market buy button in the
// book takes this set, the market sell button the red one.
ui::ColorBlock ExchangeUI::GreenColors() {
    return SolidTints({0.25f, 0.55f, 0.3f, 1}, {0.32f, 0.65f, 0.38f, 1}, {0.18f, 0.42f, 0.22f, 1});
}

ui::ColorBlock ExchangeUI::RedColors() {
    return SolidTints({0.6f, 0.28f, 0.28f, 1}, {0.7f, 0.36f, 0.36f, 1}, {0.48f, 0.2f, 0.2f, 1});
}

void ExchangeUI::OnShow() {
    // The tab is reset before the other two calls because both read it: UpdateTabs to pick the
    // visible area, RefreshAll to decide whether the catalogue and book are loaded.
    activeTab_ = 0;
    UpdateTabs();
    StartRoutine(RefreshAll());
}

bool ExchangeUI::IsOrderPanelOpen() const {
    return IsLayerOpen();
}

// Maps the server's status word to the text shown after an order is placed. A missing or unlisted
// status is left to StatusWordOf.
std::string ExchangeUI::StatusRu(const std::optional<std::string>& status) {
    static constexpr StatusWord kWords[] = {{"FILLED", "исполнен полностью"},
                                            {"PARTIAL", "частично исполнен"},
                                            {"OPEN", "размещён в стакане"},
                                            {"CANCELLED", "отменён (остаток возвращён)"}};
    return StatusWordOf(status, kWords);
}

// Turns YYYY-MM-DDTHH:MM:SS into YYYY-MM-DD HH:MM: ten characters of date, one space and five of
// time make the 16 that are kept. A missing or empty time gives an empty string.
std::string ExchangeUI::ShortTime(const std::optional<std::string>& iso) {
    if (!iso || iso->empty()) return {};
    std::string s = *iso;
    for (char& c : s) {
        if (c == 'T') c = ' ';
    }
    return engine::text::Utf16Substring(s, 0, 16);
}

// --- Layout -------------------------------------------------------------------------------

void ExchangeUI::BuildUI() {
    Shell shell = BuildShell("ExchangePanel", "Биржа", 0);
    ListScreen& screen = shell.screen;
    GameObject* tabs = shell.tabs;
    // The click handler runs long after this helper has returned, so it captures the method
    // pointer by value and calls it on this screen.
    auto tab = [&](const char* name, const char* label, void (ExchangeUI::*action)()) {
        ui::Button* b = CreateCardButton(style, tabs, name, label, -1, 76,
                                         [this, action] { (this->*action)(); });
        return b;
    };
    bookTabButton = tab("BookTabButton", "Стакан", &ExchangeUI::OnBookTabClicked);
    ordersTabButton = tab("OrdersTabButton", "Мои заявки", &ExchangeUI::OnOrdersTabClicked);
    tradesTabButton = tab("TradesTabButton", "Сделки", &ExchangeUI::OnTradesTabClicked);
    // The label is the first child of its button. These references are kept because UpdateTabs
    // rewrites the labels to mark the active tab.
    bookTabText = ChildComponent<ui::Text>(bookTabButton->gameObject(), 0);
    ordersTabText = ChildComponent<ui::Text>(ordersTabButton->gameObject(), 0);
    tradesTabText = ChildComponent<ui::Text>(tradesTabButton->gameObject(), 0);

    // The item strip scrolls sideways.
    ui::RectTransform* itemArea =
        CreateAbsoluteRect(screen.panel, "ItemArea", {0, 1}, {1, 1}, {20, -260}, {-20, -200});
    auto* strip = itemArea->gameObject()->AddComponent<ui::ScrollRect>();
    strip->horizontal = true;
    strip->vertical = false;
    strip->movementType = ui::ScrollRect::MovementType::Clamped;
    strip->inertia = true;
    strip->scrollSensitivity = 40;
    GameObject* stripViewport = ui::CreateUIObject("Viewport", itemArea->gameObject());
    ui::RectTransform* svr = ui::RectOf(stripViewport);
    svr->SetAnchors({0, 0}, {1, 1});
    svr->SetOffsetMin({0, 0});
    svr->SetOffsetMax({0, 0});
    stripViewport->AddComponent<ui::RectMask2D>();
    // A fully transparent image still catches the pointer, so a drag that begins in a gap between
    // two buttons also scrolls the strip.
    auto* catcher = stripViewport->AddComponent<ui::Image>();
    catcher->SetColor(Color::clear());
    catcher->SetRaycastTarget(true);
    ui::RectTransform* row = CreateRect(style, stripViewport, "Content", 60);
    // Pinned to the top-left corner and as tall as the strip; its width follows the buttons.
    row->SetAnchors({0, 0}, {0, 1});
    row->SetPivot({0, 1});
    row->SetOffsetMin({0, 0});
    row->SetOffsetMax({0, 0});
    AddRowLayout(row->gameObject(),
                 StackLayout().Padding({4, 4, 4, 4}).Spacing(10).Align(ui::TextAnchor::MiddleLeft));
    // Only the width is fitted. The height comes from the anchors, which stretch the row from the
    // bottom to the top of the viewport.
    row->gameObject()->AddComponent<ui::ContentSizeFitter>()->SetHorizontalFit(
        ui::ContentSizeFitter::FitMode::PreferredSize);
    strip->SetViewport(svr);
    strip->SetContent(row);
    itemRow = row->gameObject();

    const char* names[3] = {"BookArea", "OrdersArea", "TradesArea"};
    for (int i = 0; i < 3; ++i) {
        // The three areas take the same rectangle and lie on top of each other, and UpdateTabs
        // activates one at a time. The index here is the tab number, so names, areas and the tab
        // handlers must keep the same order.
        ScrollContent area = CreateScrollContent(style, screen.panel, names[i], {0, 0}, {1, 1},
                                                 {20, 60}, {-20, -300}, 8);
        areas[i] = area.scroll->gameObject();
        (i == 0 ? bookContent : i == 1 ? ordersContent : tradesContent) = area.content;
        (i == 0   ? bookViewport
         : i == 1 ? ordersViewport
                  : tradesViewport) = ui::RectOf(area.viewport);
    }
    // The status strip stays above the lists.
    if (statusText) statusText->gameObject()->parent()->SetAsLastSibling();

    panel->SetActive(false);
}

// Marks the active tab with a dot and shows its area. It loads and rebuilds nothing, so the area
// appears with the rows it already had.
void ExchangeUI::UpdateTabs() {
    ui::Text* labels[3] = {bookTabText.get(), ordersTabText.get(), tradesTabText.get()};
    const char* words[3] = {"Стакан", "Мои заявки", "Сделки"};
    for (int i = 0; i < 3; ++i) {
        if (labels[i]) labels[i]->SetText(std::string(words[i]) + (i == activeTab_ ? "  ●" : ""));
        if (areas[i]) areas[i]->SetActive(i == activeTab_);
    }
}

void ExchangeUI::OnBookTabClicked() {
    OnTab(0);
}
void ExchangeUI::OnOrdersTabClicked() {
    OnTab(1);
}
void ExchangeUI::OnTradesTabClicked() {
    OnTab(2);
}
// The switch is visible at once, and the refresh follows. RefreshAll looks at activeTab_ again
// after its first loads, so a tab changed in the meantime decides which branch it takes.
void ExchangeUI::OnTab(int tab) {
    activeTab_ = tab;
    UpdateTabs();
    StartRoutine(RefreshAll());
}

// --- Loads --------------------------------------------------------------------------------

engine::Routine ExchangeUI::RefreshAll() {
    // The screen can be destroyed while the routine waits. This reference then tests false, and
    // the checks after the waits leave before a member is touched.
    engine::Ref<ExchangeUI> self(this);
    SetStatus("Загрузка…");
    ExchangeManager* ex = ExchangeManager::EnsureInstance();
    // Created here although the result is not used: RebuildItemSelector looks at the existing
    // instance and does not create one.
    Core::ItemManager::EnsureInstance();
    Core::WalletManager* wallet = Core::WalletManager::EnsureInstance();
    engine::Ref<ExchangeManager> exRef(ex);
    engine::Ref<Core::WalletManager> walletRef(wallet);

    // The first failure of the loads is what the status line shows.
    Error error = std::make_shared<std::optional<std::string>>();
    engine::Routine mine = ex->LoadMyOrders();
    co_await mine;
    if (!self || !exRef) co_return;
    // LastError is read straight after the load it belongs to, before this routine starts another
    // load on the same manager.
    KeepFirst(error, exRef->LastError());

    engine::Routine balance = wallet->FetchBalance();
    co_await balance;
    if (!self) co_return;
    // The balance is redrawn whatever the fetch brought. Its failure is not gathered into the
    // error for the status line.
    if (moneyText) moneyText->SetText("Выриков: " + Core::WalletManager::BalanceText());

    // The other two tabs redraw from what is already in memory. The trades tab thus shows
    // LastTrades as the latest book load left it, while the orders were reloaded just above.
    if (activeTab_ != 0) {
        RebuildAll();
    } else {
        engine::Routine books = LoadCatalogueAndFirstBook(error);
        co_await books;
        if (!self) co_return;
    }
    // Set last, so that it replaces the loading text. Without an error the text is empty, which
    // clears the line.
    SetStatus(*error ? Core::ErrorForPlayer(**error) : std::string(),
              *error ? &ErrorColor : &TextColor);
}

// The error holder is shared with RefreshAll, so a failure recorded inside LoadBook reaches the
// status line there. This routine reports nothing itself.
engine::Routine ExchangeUI::LoadCatalogueAndFirstBook(Error error) {
    engine::Ref<ExchangeUI> self(this);
    Core::ItemManager* items = Core::ItemManager::EnsureInstance();
    engine::Ref<Core::ItemManager> itemsRef(items);
    engine::Routine catalog = items->FetchCatalogue();
    co_await catalog;
    if (!self) co_return;
    // With an empty catalogue no book is asked for, but RebuildAll below still runs so that the
    // lists reflect the current state.
    if (itemsRef && !itemsRef->Catalogue.empty()) {
        // Zero means that no item has been chosen yet, and the first of the catalogue is taken. An
        // earlier choice survives later refreshes.
        if (selectedItemId_ == 0) selectedItemId_ = itemsRef->Catalogue.front().Id;
        engine::Routine book = LoadBook(selectedItemId_, error);
        co_await book;
        if (!self) co_return;
    }
    RebuildAll();
}

// Loads the book of an item and then its trades into LastBook and LastTrades. It draws nothing:
// the caller rebuilds the lists once it has finished.
engine::Routine ExchangeUI::LoadBook(std::int64_t itemId, Error error) {
    engine::Ref<ExchangeUI> self(this);
    // Each call takes a new number, and its answers are stored only while that number is the
    // latest. If item 5 is asked for as number 1 and item 7 as number 2, a late answer for item 5
    // finds 1 against 2 and is dropped, so it cannot replace the book of item 7.
    const std::uint64_t generation = ++bookGeneration_;
    ExchangeManager* ex = ExchangeManager::EnsureInstance();
    engine::Ref<ExchangeManager> exRef(ex);

    // The callback fills a shared holder and does not touch the screen, so it can run even after
    // the screen has gone. The result is moved into the members only after the checks below.
    auto book = std::make_shared<std::optional<ExchangeManager::Book>>();
    engine::Routine loadBook = ex->LoadBook(
        itemId, [book](std::optional<ExchangeManager::Book> b) { *book = std::move(b); });
    co_await loadBook;
    if (!self || !exRef) co_return;
    // Recorded even if a newer request has overtaken this one, because the holder belongs to the
    // caller of this load.
    KeepFirst(error, exRef->LastError());
    const bool current = generation == bookGeneration_;
    if (current) {
        // When the load fails, a book already held for the same item stays on screen as the last
        // known state. A book of another item is dropped.
        if (*book) {
            // A book without an id is still the book of the item asked for.
            if ((*book)->ItemId == 0) (*book)->ItemId = itemId;
            selectedItemId_ = (*book)->ItemId;
            selectedItemName_ = (*book)->ItemName;
            LastBook = std::move(*book);
        } else if (LastBook && LastBook->ItemId != itemId && selectedItemId_ == itemId) {
            // Never show another item's levels as the book of the item now traded.
            LastBook.reset();
        }
    }

    auto trades = std::make_shared<std::optional<std::vector<ExchangeManager::TradeInfo>>>();
    // The trades are asked for even when the book failed or was overtaken, since the two results
    // are stored independently.
    engine::Routine loadTrades = exRef->LoadTrades(
        itemId, [trades](std::optional<std::vector<ExchangeManager::TradeInfo>> t) {
            *trades = std::move(t);
        });
    co_await loadTrades;
    if (!self || !exRef) co_return;
    KeepFirst(error, exRef->LastError());
    // Compared afresh, because another LoadBook may have started during this second wait.
    if (generation == bookGeneration_) {
        // A failed load leaves an empty list, so the trades of a previously selected item do not
        // stay under the new one.
        LastTrades = *trades ? std::move(**trades) : std::vector<ExchangeManager::TradeInfo>{};
    }
}

// Runs when an item button is pressed. The item strip is not rebuilt, since a selection changes
// nothing in it.
engine::Routine ExchangeUI::SelectItem(std::int64_t itemId, std::optional<std::string> name) {
    engine::Ref<ExchangeUI> self(this);
    // Id and name are set before the load, so an order panel opened while it runs already names
    // the new item. The book's own id and name replace them when it arrives.
    selectedItemId_ = itemId;
    selectedItemName_ = std::move(name);
    Error error = std::make_shared<std::optional<std::string>>();
    engine::Routine book = LoadBook(itemId, error);
    co_await book;
    if (!self) co_return;
    RebuildBook();
    RebuildOrders();
    RebuildTrades();
    // The line tells of this load: an earlier failure does not outlive a book that came.
    SetStatus(*error ? Core::ErrorForPlayer(**error) : std::string(),
              *error ? &ErrorColor : &TextColor);
}

engine::Routine ExchangeUI::CancelOrder(std::int64_t id) {
    engine::Ref<ExchangeUI> self(this);
    SetStatus("Отменяю…");
    ExchangeManager* ex = ExchangeManager::EnsureInstance();
    engine::Ref<ExchangeManager> exRef(ex);
    // Starts as a failure with no message, so a cancel whose callback does not run is not reported
    // as a success.
    auto outcome = std::make_shared<std::pair<bool, std::string>>(false, "");
    engine::Routine cancel = ex->Cancel(id, [outcome](bool ok, const std::string& message) {
        *outcome = {ok, message};
    });
    co_await cancel;
    if (!self || !exRef) co_return;
    // The list is reloaded after a refusal as well, because the order may have left it by another
    // way. The outcome is shown after the rebuild.
    engine::Routine mine = exRef->LoadMyOrders();
    co_await mine;
    if (!self) co_return;
    RebuildOrders();
    if (outcome->first) {
        SetStatus(outcome->second, &SuccessColor);
    } else {
        // A 409: the order was filled or cancelled meanwhile (the reloaded list no longer has it).
        SetStatus("Не удалось: " + Core::ErrorForPlayer(outcome->second,
                                                        {{409, "заявка уже исполнена или снята"}}),
                  &ErrorColor);
    }
}

// --- Lists --------------------------------------------------------------------------------

void ExchangeUI::RebuildAll() {
    RebuildItemSelector();
    RebuildBook();
    RebuildOrders();
    RebuildTrades();
}

void ExchangeUI::RebuildItemSelector() {
    Core::ItemManager* items = Core::ItemManager::Instance.get();
    // An empty catalogue returns before the row is cleared, so buttons drawn earlier stay in
    // place.
    if (!itemRow || !items || items->Catalogue.empty()) return;
    ClearChildren(itemRow.get());
    const std::size_t n = std::min<std::size_t>(items->Catalogue.size(), kItemButtons);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& item = items->Catalogue[i];
        // The id and name are copied into the click handler. A reference into the catalogue could
        // dangle once a later fetch replaces it.
        const std::int64_t id = item.Id;
        const std::optional<std::string> name = item.Name;
        // A nameless item is shown by its code, else by its number.
        std::string label = name.value_or(item.Code.value_or("#" + engine::ToString(id)));
        // Measured in UTF-16 units and not bytes, as a Cyrillic letter takes two bytes in UTF-8. A
        // label of 12 units stays whole, and one of 13 becomes its first 12 and an ellipsis.
        if (engine::text::Utf16Length(label) > 12) {
            label = engine::text::Utf16Substring(label, 0, 12) + "…";
        }
        ui::Button* b =
            CreateCardButton(style, itemRow.get(), "Item_" + engine::ToString(id), label, 132, 52,
                             [this, id, name] { StartRoutine(SelectItem(id, name)); });
        FitLabel(b, 168);
    }
}

// Adds the empty child that holds a list's rows. The caller must follow with Setup, which gives
// the row height and the callbacks, and then SetCount.
VirtualRows* ExchangeUI::AddRun(GameObject* column, std::string name, float) {
    ui::RectTransform* run = CreateRect(style, column, std::move(name), 0);
    return run->gameObject()->AddComponent<VirtualRows>();
}

// Each list keeps its rows between rebuilds: a new book or list rebinds the rows in view and
// rebuilds nothing else, so a book arriving every few seconds costs a screenful of texts.
void ExchangeUI::RebuildBook() {
    GameObject* content = bookContent.get();
    if (!content) return;
    // Without a book the whole view is cleared and replaced by a note. The references are reset
    // with it, so that the next book goes through BuildBookView again.
    if (!LastBook) {
        ClearChildren(content);
        bookView_ = {};
        ui::Text* empty = CreateText(style, content, "Empty", "Выберите предмет", 26, DimColor,
                                     ui::TextAnchor::MiddleCenter);
        FixLayoutHeight(empty, 140);
        return;
    }
    // The parts are built together, so if one of them is missing the whole view is made anew.
    if (!bookView_.asks || !bookView_.bids || !bookView_.title || !bookView_.last ||
        !bookView_.empty) {
        BuildBookView();
    }
    const ExchangeManager::Book& book = *LastBook;
    bookView_.title->SetText(book.ItemName.value_or(""));
    // A last price of zero or below means that the item has not been traded.
    bookView_.last->SetText(book.LastPrice <= 0 ? std::string("Сделок ещё нет")
                                                : "Последняя: " + engine::ToString(book.LastPrice));
    // The binders read LastBook by index, so it must already hold the new book when the counts are
    // set.
    bookView_.asks->SetCount(static_cast<int>(book.Asks.size()));
    bookView_.bids->SetCount(static_cast<int>(book.Bids.size()));
    // The note appears only when both sides are empty. A book with asks and no bids shows just its
    // asks.
    bookView_.empty->SetActive(book.Asks.empty() && book.Bids.empty());
}

// Builds the fixed parts of the book with empty texts. RebuildBook fills them and later reuses
// them, so the references stored in bookView_ must match what was created here.
void ExchangeUI::BuildBookView() {
    GameObject* content = bookContent.get();
    ClearChildren(content);
    bookView_ = {};

    GameObject* header = CreateRow(style, content, "BookHeader", 64)->gameObject();
    bookView_.title =
        CreateText(style, header, "Title", "", 28, TextColor, ui::TextAnchor::MiddleLeft);
    bookView_.title->SetFontStyle(ui::FontStyle::Bold);
    bookView_.last =
        CreateText(style, header, "Last", "", 24, GoldColor, ui::TextAnchor::MiddleRight);
    // The last price takes the rest of the header's width, and its right alignment puts it at the
    // far edge.
    EnsureLayoutElement(bookView_.last->gameObject())->SetFlexibleWidth(1);

    // Ask and bid rows: the price, the pieces, and a button that opens a limit order there.
    auto side = [&](const char* titleName, const char* titleText, const Color& colour,
                    const char* runName, bool asks, const char* prefix, const char* buttonName,
                    const char* buttonLabel, const char* orderSide) {
        ui::Text* t = CreateText(style, content, titleName, titleText, 22, colour,
                                 ui::TextAnchor::MiddleLeft);
        FixLayoutHeight(t, 28);
        VirtualRows* run = AddRun(content, runName, 44);
        // The row maker runs after this helper has returned, so it needs its own copy of the
        // colour and not the reference parameter.
        const Color priceColour = colour;
        run->Setup(
            bookViewport.get(), 44, 8,
            [this, priceColour, buttonName, buttonLabel](GameObject* parent) {
                // The binder below finds the children by position: price 0, quantity 1, button 2.
                // A child added or moved here must be followed there.
                GameObject* r = CreateRow(style, parent, "Level", 44)->gameObject();
                ui::Text* p =
                    CreateText(style, r, "P", "", 24, priceColour, ui::TextAnchor::MiddleLeft);
                EnsureLayoutElement(p->gameObject())->SetFlexibleWidth(1);
                CreateText(style, r, "Q", "", 22, DimColor, ui::TextAnchor::MiddleRight);
                FitLabel(CreateCardButton(style, r, buttonName, buttonLabel, 132, 52, {}), 132);
                return r;
            },
            [this, asks, prefix, orderSide](GameObject* r, int i) {
                // LoadBook replaces or drops LastBook and then waits for the trades before the
                // counts are updated. A row bound in that gap may ask for a level the new book
                // does not have, and it is left as it was.
                if (!LastBook) return;
                const auto& levels = asks ? LastBook->Asks : LastBook->Bids;
                if (i >= static_cast<int>(levels.size())) return;
                const ExchangeManager::Level& level = levels[static_cast<std::size_t>(i)];
                r->SetName(prefix + engine::ToString(level.Price));
                ChildComponent<ui::Text>(r, 0)->SetText(engine::ToString(level.Price));
                ChildComponent<ui::Text>(r, 1)->SetText(engine::ToString(level.Quantity) + " шт.");
                // Rows are reused for other levels, so the button gets a new handler at each
                // binding. It holds the price by value, because the level disappears when LastBook
                // is replaced.
                const std::int64_t price = level.Price;
                const std::string s = orderSide;
                Rebind(ChildComponent<ui::Button>(r, 2),
                       [this, s, price] { OpenOrder(s, false, price); });
            });
        return run;
    };
    // The button takes the opposite side of the row: a row of the asks opens a buy order. An ask
    // at 150 becomes the row Ask_150, and its button opens a limit buy with 150 in the price
    // field.
    bookView_.asks =
        side("AsksTitle", "Продажа  ▲", SellColor, "Asks", true, "Ask_", "Buy", "Купить", "BUY");
    bookView_.bids =
        side("BidsTitle", "Покупка  ▼", BuyColor, "Bids", false, "Bid_", "Sell", "Продать", "SELL");

    ui::Text* empty = CreateText(style, content, "Empty", "По этому предмету пока нет заявок", 24,
                                 DimColor, ui::TextAnchor::MiddleCenter);
    FixLayoutHeight(empty, 100);
    bookView_.empty = empty->gameObject();

    GameObject* market = CreateRow(style, content, "MarketRow", 84)->gameObject();
    // The price passed for a market order is not shown: OpenOrder puts the word for market into
    // the field instead.
    ui::Button* buy = CreateCardButton(style, market, "BuyMarket", "Купить по рынку", -1, 64,
                                       [this] { OpenOrder("BUY", true, 1); });
    buy->SetColors(GreenColors());
    ui::Button* sell = CreateCardButton(style, market, "SellMarket", "Продать по рынку", -1, 64,
                                        [this] { OpenOrder("SELL", true, 1); });
    sell->SetColors(RedColors());
}

// A list column with its note for an empty list and one run of rows.
ExchangeUI::ListView ExchangeUI::BuildListView(GameObject* content, const char* emptyText,
                                               const char* runName, float rowHeight,
                                               engine::ui::RectTransform* viewport,
                                               std::function<GameObject*(GameObject*)> make,
                                               std::function<void(GameObject*, int)> bind) {
    // Clears what is left of an earlier view, so that rebuilding after a lost part does not leave
    // two notes or two runs in the column.
    ClearChildren(content);
    ListView view;
    ui::Text* empty =
        CreateText(style, content, "Empty", emptyText, 26, DimColor, ui::TextAnchor::MiddleCenter);
    FixLayoutHeight(empty, 140);
    view.empty = empty->gameObject();
    view.run = AddRun(content, runName, rowHeight);
    view.run->Setup(viewport, rowHeight, 8, std::move(make), std::move(bind));
    return view;
}

void ExchangeUI::RebuildOrders() {
    GameObject* content = ordersContent.get();
    if (!content) return;
    // The view is built on the first call, or again if a part of it has gone. Otherwise only the
    // note and the count below change.
    if (!ordersView_.run || !ordersView_.empty) {
        // The rows read the manager's list as it stands when they come into view; every change
        // of the list is followed by this rebuild.
        ordersView_ = BuildListView(
            content, "У вас нет активных заявок", "Orders", 78, ordersViewport.get(),
            [this](GameObject* parent) {
                // The order of the children is fixed for the binder: side 0, info 1, cancel button
                // 2.
                GameObject* r = CreateRow(style, parent, "Order", 78)->gameObject();
                ui::Text* sideText =
                    CreateText(style, r, "Side", "", 24, BuyColor, ui::TextAnchor::MiddleLeft);
                sideText->SetFontStyle(ui::FontStyle::Bold);
                ui::Text* info =
                    CreateText(style, r, "Info", "", 21, DimColor, ui::TextAnchor::MiddleLeft);
                EnsureLayoutElement(info->gameObject())->SetFlexibleWidth(1);
                FitLabel(CreateCardButton(style, r, "Cancel", "Отменить", 132, 52, {}), 132);
                return r;
            },
            [this](GameObject* r, int i) {
                // Binding a row does not create a manager. Without one, or with an index past the
                // end of a shortened list, the row is left unchanged.
                ExchangeManager* ex = ExchangeManager::Instance.get();
                if (!ex || i >= static_cast<int>(ex->MyOrders.size())) return;
                const ExchangeManager::OrderInfo& o = ex->MyOrders[static_cast<std::size_t>(i)];
                r->SetName("Order_" + engine::ToString(o.Id));
                // An order without a side is shown as a sale, as is one with a side other than
                // BUY.
                const bool buy = o.Side && *o.Side == "BUY";
                ui::Text* sideText = ChildComponent<ui::Text>(r, 0);
                sideText->SetText(buy ? "Покупка" : "Продажа");
                sideText->SetColor(buy ? BuyColor : SellColor);
                // An order for 10 pieces at 150 with 3 still open ends in "@ 150 · 3/10".
                ChildComponent<ui::Text>(r, 1)->SetText(
                    o.ItemName.value_or("") + " @ " + engine::ToString(o.Price) + " · " +
                    engine::ToString(o.Remaining()) + "/" + engine::ToString(o.Quantity));
                // Copied because a reload replaces the list, while the handler must still cancel
                // the order this row showed.
                const std::int64_t id = o.Id;
                Rebind(ChildComponent<ui::Button>(r, 2),
                       [this, id] { StartRoutine(CancelOrder(id)); });
            });
    }
    ExchangeManager* ex = ExchangeManager::Instance.get();
    // No manager counts as no orders, so the note for an empty list is shown.
    const int n = ex ? static_cast<int>(ex->MyOrders.size()) : 0;
    ordersView_.empty->SetActive(n == 0);
    ordersView_.run->SetCount(n);
}

void ExchangeUI::RebuildTrades() {
    GameObject* content = tradesContent.get();
    if (!content) return;
    if (!tradesView_.run || !tradesView_.empty) {
        tradesView_ = BuildListView(
            content, "Сделок по этому предмету ещё нет", "Trades", 56, tradesViewport.get(),
            [this](GameObject* parent) {
                GameObject* r = CreateRow(style, parent, "Trade", 56)->gameObject();
                // Minimum widths for the time and the price keep these columns aligned from row to
                // row, and the names take the space that is left.
                EnsureLayoutElement(
                    CreateText(style, r, "Time", "", 20, DimColor, ui::TextAnchor::MiddleLeft)
                        ->gameObject())
                    ->SetMinWidth(150);
                EnsureLayoutElement(
                    CreateText(style, r, "Price", "", 24, GoldColor, ui::TextAnchor::MiddleLeft)
                        ->gameObject())
                    ->SetMinWidth(120);
                CreateText(style, r, "Qty", "", 20, DimColor, ui::TextAnchor::MiddleLeft);
                EnsureLayoutElement(
                    CreateText(style, r, "Who", "", 20, DimColor, ui::TextAnchor::MiddleLeft)
                        ->gameObject())
                    ->SetFlexibleWidth(1);
                return r;
            },
            [this](GameObject* r, int i) {
                // LastTrades can be replaced by a shorter list before RebuildTrades sets the new
                // count, so the index is checked here.
                if (i >= static_cast<int>(LastTrades.size())) return;
                const ExchangeManager::TradeInfo& t = LastTrades[static_cast<std::size_t>(i)];
                r->SetName("Trade_" + engine::ToString(t.Id));
                ChildComponent<ui::Text>(r, 0)->SetText(ShortTime(t.CreatedAt));
                ChildComponent<ui::Text>(r, 1)->SetText(engine::ToString(t.Price));
                ChildComponent<ui::Text>(r, 2)->SetText(engine::ToString(t.Quantity) + " шт.");
                ChildComponent<ui::Text>(r, 3)->SetText(t.BuyerName.value_or("") + " → " +
                                                        t.SellerName.value_or(""));
            });
    }
    tradesView_.empty->SetActive(LastTrades.empty());
    tradesView_.run->SetCount(static_cast<int>(LastTrades.size()));
}

// --- Order panel --------------------------------------------------------------------------

void ExchangeUI::BuildOrderPanel() {
    // Called by OpenOrder when there is no panel yet. The panel is then hidden and reused, and
    // each opening overwrites its fields.
    LayerShell shell = BuildLayer("OrderPanel", "CloseOrderButton", "Ордер", "Selected", "");
    GameObject* p = shell.panel;
    orderTitle = shell.title;
    selectedItemText = shell.selected;

    // Two rows of two 76-high buttons below the item line, so that neither covers the other:
    // four labels of fifteen letters do not fit one row of a tall phone's narrower canvas.
    ui::RectTransform* modes =
        CreateAbsoluteRect(p, "ModeRow", {0, 1}, {1, 1}, {30, -322}, {-30, -150});
    // The area is 172 high, from -150 to -322, which is exactly the grid: 4 of padding, 76, a gap
    // of 12, 76, and 4 of padding. A taller cell or a third row needs a taller area.
    AddGridLayout(modes->gameObject(), GridLayout()
                                           .Padding({4, 4, 4, 4})
                                           .Cell({400, 76})
                                           .Spacing({12, 12})
                                           .Columns(2)
                                           .Align(ui::TextAnchor::UpperCenter));
    GameObject* m = modes->gameObject();
    buyLimitButton = CreateCardButton(style, m, "BuyLimit", "Купить (лимит)", -1, 76,
                                      [this] { OnSideClicked("BUY"); });
    sellLimitButton = CreateCardButton(style, m, "SellLimit", "Продать (лимит)", -1, 76,
                                       [this] { OnSideClicked("SELL"); });
    buyMarketButton = CreateCardButton(style, m, "BuyMarket", "Купить (рынок)", -1, 76,
                                       [this] { OnMarketClicked("BUY"); });
    sellMarketButton = CreateCardButton(style, m, "SellMarket", "Продать (рынок)", -1, 76,
                                        [this] { OnMarketClicked("SELL"); });
    // Labels of up to fifteen letters: a little smaller, so none is cut.
    for (ui::Button* b : {buyLimitButton.get(), sellLimitButton.get(), buyMarketButton.get(),
                          sellMarketButton.get()}) {
        ChildComponent<ui::Text>(b->gameObject(), 0)->SetFontSize(24);
    }

    ui::Text* qtyLabel = CreateText(style, p, "QtyLabel", "Количество (шт.)", 26, DimColor,
                                    ui::TextAnchor::MiddleLeft);
    // Labels as wide as their fields and above them, all centred like the buttons below.
    PlaceAtCentre(qtyLabel->gameObject(), {0, 120}, {style.fieldWidth, 40});
    quantityInput = CreateField(style, p, "QuantityInput", "Количество", 60);
    ui::Text* priceLabel = CreateText(style, p, "PriceLabel", "Цена за штуку (вырики)", 26,
                                      DimColor, ui::TextAnchor::MiddleLeft);
    // The price block stands as far under its label as the quantity block, 40 lower than the
    // fields' 100 apart leave room for: there the label's letters would cross the quantity field.
    PlaceAtCentre(priceLabel->gameObject(), {0, -20}, {style.fieldWidth, 40});
    // The label is centred at -20 and the field at -80, the same 60 apart as the quantity's 120
    // and 60.
    priceInput = CreateField(style, p, "PriceInput", "Цена за штуку", -80);

    ui::Button* submit = CreateCardButton(style, p, "SubmitOrderButton", "Выставить ордер", 460, 84,
                                          [this] { OnSubmitOrder(); });
    PlaceAtCentre(submit->gameObject(), {0, -200}, {460, 84});
    // Cancelling only hides the panel. An order already on its way is not stopped.
    ui::Button* cancel =
        CreateCardButton(style, p, "CancelOrderButton", "Отмена", 460, 84, [this] { HideLayer(); });
    // The centres of the two buttons are 100 apart and each is 84 high, which leaves 16 between
    // them.
    PlaceAtCentre(cancel->gameObject(), {0, -300}, {460, 84});

    orderStatus = LayerStatus(p, "OrderStatus");

    p->SetActive(false);
}

// Reads the selected side and mode, so both must be set first. A side other than BUY gets the
// title of a sale.
std::string ExchangeUI::OrderTitle() const {
    const bool buy = selectedSide_ == "BUY";
    if (selectedMarket_) return buy ? "Купить по рынку" : "Продать по рынку";
    return buy ? "Лимитная покупка" : "Лимитная продажа";
}

void ExchangeUI::OpenOrder(std::string side, bool market, std::int64_t price) {
    // The panel is built before anything else because the lines below use its fields without
    // checking them.
    if (!orderPanel) BuildOrderPanel();
    selectedSide_ = std::move(side);
    selectedMarket_ = market;
    orderTitle->SetText(OrderTitle());
    // A price longer than the field holds is left out rather than cut into another number.
    std::string priceText;
    // A price of zero or less leaves the field empty for the player to fill.
    if (!market && price > 0) {
        priceText = engine::ToString(price);
        // With a limit of 9, for example, a price of 1234567890 has ten digits and the field stays
        // empty.
        if (static_cast<int>(priceText.size()) > style.fieldCharLimit) priceText.clear();
    }
    priceInput->SetText(market ? "Рынок" : priceText);
    // The quantity goes back to 1 at each opening, so a number typed for an earlier order is not
    // carried over.
    quantityInput->SetText("1");
    selectedItemText->SetText("Предмет: " +
                              selectedItemName_.value_or("#" + engine::ToString(selectedItemId_)));
    orderStatus->SetText("");
    orderPanel->SetActive(true);
    // The panel is reused, so the highlight of the previous order has to be repainted for the new
    // side and mode.
    UpdateOrderModeColors();
}

// Switches the open panel to a limit order. Side and mode change before the title and the colours,
// which are both derived from them.
void ExchangeUI::OnSideClicked(std::string side) {
    selectedSide_ = std::move(side);
    selectedMarket_ = false;
    if (orderTitle) orderTitle->SetText(OrderTitle());
    UpdateOrderModeColors();
}

void ExchangeUI::OnMarketClicked(std::string side) {
    selectedSide_ = std::move(side);
    selectedMarket_ = true;
    if (orderTitle) orderTitle->SetText(OrderTitle());
    // The word takes the place of a number, as the price field is not read when a market order is
    // submitted.
    if (priceInput) priceInput->SetText("Рынок");
    UpdateOrderModeColors();
}

// Colours the one button that matches both side and mode and turns the other three white. With a
// side that is neither BUY nor SELL, all four are white.
void ExchangeUI::UpdateOrderModeColors() {
    auto paint = [](ui::Button* b, bool on, const Color& colour) {
        if (!b || !b->targetGraphic()) return;
        b->targetGraphic()->SetColor(on ? colour : Color::white());
    };
    const bool buy = selectedSide_ == "BUY";
    const bool sell = selectedSide_ == "SELL";
    paint(buyMarketButton.get(), buy && selectedMarket_, BuyColor);
    paint(sellMarketButton.get(), sell && selectedMarket_, SellColor);
    paint(buyLimitButton.get(), buy && !selectedMarket_, BuyColor);
    paint(sellLimitButton.get(), sell && !selectedMarket_, SellColor);
}

void ExchangeUI::SetOrderStatus(const std::string& message, const Color& color) {
    if (!orderStatus) return;
    orderStatus->SetText(message);
    orderStatus->SetColor(color);
}

// Checks the input and starts SubmitOrder only with a positive quantity and, for a limit order, a
// price of at least 1. Refused input leaves the panel open with a message, and nothing is sent.
void ExchangeUI::OnSubmitOrder() {
    // One press places one order: a second press while it is on its way would place another.
    if (orderInFlight_) return;
    const std::optional<std::int32_t> quantity =
        ParseWholeNumber<std::int32_t>(quantityInput ? quantityInput->text() : "");
    if (!quantity || *quantity <= 0) {
        SetOrderStatus("Введите количество (минимум 1)", ErrorColor);
        return;
    }
    if (selectedMarket_) {
        // A market order is sent with 1 as its price, so the price check below is skipped.
        StartRoutine(SubmitOrder(selectedItemId_, selectedSide_, 1, *quantity, true));
        return;
    }
    const std::optional<std::int64_t> price =
        ParseWholeNumber<std::int64_t>(priceInput ? priceInput->text() : "");
    if (!price || *price < 1) {
        SetOrderStatus("Введите цену за штуку (минимум 1)", ErrorColor);
        return;
    }
    StartRoutine(SubmitOrder(selectedItemId_, selectedSide_, *price, *quantity, false));
}

// The side is taken by value, so the routine has its own copy and a later press on a mode button
// does not alter the order being sent.
engine::Routine ExchangeUI::SubmitOrder(std::int64_t itemId, std::string side, std::int64_t price,
                                        std::int32_t quantity, bool market) {
    engine::Ref<ExchangeUI> self(this);
    // Set before the wait, so that OnSubmitOrder turns away a second press while the answer is
    // pending.
    orderInFlight_ = true;
    SetOrderStatus("Выставляю…", DimColor);
    ExchangeManager* ex = ExchangeManager::EnsureInstance();
    engine::Ref<ExchangeManager> exRef(ex);
    struct Outcome {
        bool ok = false;
        std::optional<std::string> status;
        std::string detail;
    };
    // Starts as not ok, so an order whose callback does not run is reported as failed.
    auto outcome = std::make_shared<Outcome>();
    engine::Routine create = ex->Create(
        std::move(side), itemId, price, quantity, market,
        [outcome](bool ok, const std::optional<std::string>& status, const std::string& detail) {
            *outcome = {ok, status, detail};
        });
    co_await create;
    if (!self) co_return;
    // Released before the outcome is looked at, so the player can submit again after a refusal.
    // The reloads further down do not block a new order.
    orderInFlight_ = false;
    if (!outcome->ok) {
        // The panel stays open with its input, ready to be corrected. Only a successful order
        // closes it.
        SetOrderStatus("Не удалось: " + Core::ErrorForPlayer(outcome->detail), ErrorColor);
        co_return;
    }
    if (orderPanel) orderPanel->SetActive(false);
    SetStatus("Ордер исполнен: " + StatusRu(outcome->status), &SuccessColor);
    if (moneyText) {
        Core::WalletManager::EnsureInstance();
        // Shows the balance the wallet manager holds at this moment. No fetch is started here.
        moneyText->SetText("Выриков: " + Core::WalletManager::BalanceText());
    }
    if (!exRef) co_return;
    // The new order may have changed both the player's own list and the book, so both are loaded
    // again before the lists are redrawn.
    engine::Routine mine = exRef->LoadMyOrders();
    co_await mine;
    if (!self) co_return;
    // Loads the item selected now, which may differ from the one ordered if the player has moved
    // on. No error holder is given, so a failed reload does not replace the success message.
    engine::Routine book = LoadBook(selectedItemId_);
    co_await book;
    if (!self) co_return;
    RebuildAll();
}

}  // namespace Vyr::UI
