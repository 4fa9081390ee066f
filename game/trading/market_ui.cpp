/*
 * Draws the market as cards under two tabs and puts inventory items up for sale from a second
 * layer. Tab presses, purchases, withdrawals and successful offers lead to RefreshAll, which loads
 * both lists and the balance and then redraws through RebuildList. The flag showMine_ decides
 * which list is drawn and which button a card gets. Click handlers check the input and start
 * routines; these leave the requests to the managers and then write the outcome to a status line.
 * The routines hold a Ref to the screen and test it after a wait, since the screen may be gone
 * when the answer arrives.
 */
#include "game/trading/market_ui.h"

#include <memory>
#include <utility>

#include "engine/runtime/format.h"
#include "engine/runtime/game_object.h"
#include "engine/ui/factory.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "game/account/error_text.h"
#include "game/account/player_manager.h"
#include "game/core/ui_builders.h"
#include "game/items/item_info_ui.h"
#include "game/items/item_screen.h"
#include "game/trading/trading_input.h"
#include "game/trading/wallet_manager.h"

namespace Vyr::UI {

using Core::ItemManager;
using Core::MarketManager;
using engine::GameObject;
namespace ui = engine::ui;

engine::Ref<MarketUI> MarketUI::Instance;

void MarketUI::OnShow() {
    // Reset before UpdateTabs, which reads it, so a screen last left on the own listings opens on
    // the purchase tab.
    showMine_ = false;
    UpdateTabs();
    StartRoutine(RefreshAll());
}

bool MarketUI::IsOfferPanelOpen() const {
    return IsLayerOpen();
}

std::string MarketUI::StatusRu(const std::optional<std::string>& status) {
    static constexpr StatusWord kWords[] = {
        {"ACTIVE", "Активен"}, {"SOLD", "Продан"}, {"CANCELLED", "Отменён"}};
    return StatusWordOf(status, kWords);
}

// --- Layout -------------------------------------------------------------------------------

void MarketUI::BuildUI() {
    Shell shell = BuildShell("MarketPanel", "Рынок", 240);
    content = shell.screen.content;
    GameObject* tabs = shell.tabs;
    buyTabButton = CreateCardButton(style, tabs, "BuyTabButton", "Купить", -1, 76,
                                    [this] { OnBuyTabClicked(); });
    mineTabButton = CreateCardButton(style, tabs, "MineTabButton", "Мои лоты", -1, 76,
                                     [this] { OnMineTabClicked(); });
    CreateCardButton(style, tabs, "SellButton", "Продать", -1, 76, [this] { OnSellClicked(); });
    // Relies on the label being the first child of a card button. A child placed before it would
    // make this lookup miss the text.
    buyTabText = buyTabButton->gameObject()->children()[0]->GetComponent<ui::Text>();
    mineTabText = mineTabButton->gameObject()->children()[0]->GetComponent<ui::Text>();

    panel->SetActive(false);
}

// Moves the dot to the chosen tab. It reads showMine_, so it has to be called after the flag has
// changed.
void MarketUI::UpdateTabs() {
    if (buyTabText) buyTabText->SetText(showMine_ ? "Купить" : "Купить  ●");
    if (mineTabText) mineTabText->SetText(showMine_ ? "Мои лоты  ●" : "Мои лоты");
}

// Pressing the tab that is already open works as a reload. The old cards stay on screen until
// RefreshAll reaches RebuildList.
void MarketUI::OnBuyTabClicked() {
    showMine_ = false;
    UpdateTabs();
    StartRoutine(RefreshAll());
}

void MarketUI::OnMineTabClicked() {
    showMine_ = true;
    UpdateTabs();
    StartRoutine(RefreshAll());
}

// --- Lists --------------------------------------------------------------------------------

engine::Routine MarketUI::RefreshAll() {
    engine::Ref<MarketUI> self(this);
    SetStatus("Загрузка…");
    ItemManager::EnsureInstance();
    MarketManager* market = MarketManager::EnsureInstance();
    Core::WalletManager* wallet = Core::WalletManager::EnsureInstance();
    engine::Ref<MarketManager> marketRef(market);
    engine::Ref<Core::WalletManager> walletRef(wallet);

    // The first failure of the two loads is the one shown.
    std::optional<std::string> error;
    engine::Routine active = market->RefreshActive();
    co_await active;
    if (!self || !marketRef) co_return;
    // Copied before the next load, because a successful RefreshMine clears LastError. If the
    // active list fails and the own list loads, the failure would otherwise be lost.
    error = marketRef->LastError();
    engine::Routine mine = marketRef->RefreshMine();
    co_await mine;
    if (!self || !marketRef) co_return;
    if (!error) error = marketRef->LastError();
    engine::Routine balance = wallet->FetchBalance();
    co_await balance;
    if (!self) co_return;
    // Set before RebuildList, which uses it to tell an empty list from one that could not be
    // loaded.
    listFailed_ = error.has_value();
    RebuildList();
    // Without an error this writes an empty text, which takes the loading message away.
    SetStatus(error ? Core::ErrorForPlayer(*error) : std::string(),
              error ? &ErrorColor : &TextColor);
}

// Draws from what the managers hold at this moment and sends no request. The tab flag is read here
// and not when the load began, so a reload started before a tab switch still draws the tab now
// chosen.
void MarketUI::RebuildList() {
    GameObject* list = content.get();
    if (!list) return;
    ClearChildren(list);
    if (moneyText) moneyText->SetText("Выриков: " + Core::WalletManager::BalanceText());
    MarketManager* market = MarketManager::Instance.get();
    // Gives the reference below something lasting to bind to when there is no manager, so no list
    // is copied.
    static const std::vector<MarketManager::ListingInfo> kNone;
    const auto& listings = !market     ? kNone
                           : showMine_ ? market->MyListings
                                       : market->ActiveListings;
    // A list that failed to load is unknown, not empty: the status line says why.
    if (listings.empty() && listFailed_) return;
    if (listings.empty()) {
        ui::Text* empty =
            CreateText(style, list, "EmptyText",
                       showMine_ ? "Вы пока ничего не выставили." : "На рынке пока нет лотов.", 26,
                       DimColor, ui::TextAnchor::MiddleCenter, true);
        EnsureLayoutElement(empty->gameObject())->SetPreferredHeight(220);
        return;
    }
    // Reached after a failed load too, if the list still holds entries from an earlier one: they
    // stay visible beside the error.
    for (const MarketManager::ListingInfo& l : listings) CreateListingCard(list, l);
}

void MarketUI::CreateListingCard(GameObject* parent, const MarketManager::ListingInfo& l) {
    GameObject* card = ui::CreateUIObject("Lot_" + engine::ToString(l.Id), parent);
    // The handler gets copies, because l refers into the manager's list and the next reload
    // replaces that list while the card may still be pressed.
    const auto name = l.ItemName;
    const auto description = l.Description;
    const auto icon = l.Icon;
    const std::int32_t quantity = l.Quantity;
    AddCardButton(card, [name, description, icon, quantity] {
        ItemInfoUI::EnsureInstance()->Show(name, description, icon, std::string(), quantity);
    });
    FixLayoutHeight(card, 200);

    GameObject* top = ui::CreateUIObject("Top", card);
    ui::RectTransform* trt = ui::RectOf(top);
    // Anchored to the card's corners with zero offsets, the row covers the whole card and follows
    // its size.
    trt->SetAnchors({0, 0}, {1, 1});
    trt->SetOffsetMin({0, 0});
    trt->SetOffsetMax({0, 0});
    AddRowLayout(top, StackLayout()
                          .Padding({18, 18, 12, 8})
                          .Spacing(14)
                          .Align(ui::TextAnchor::MiddleCenter)
                          .ExpandHeight());

    GameObject* iconWrap = ui::CreateUIObject("IconWrap", top);
    FixLayoutWidth(iconWrap, 92);
    auto* img = iconWrap->AddComponent<ui::Image>();
    // The picture takes no presses itself, so a tap on it reaches the card's own button and opens
    // the item's details.
    img->SetRaycastTarget(false);
    if (auto sprite = LoadItemIcon(l.Icon)) {
        img->SetSprite(std::move(sprite));
        img->SetColor(Color::white());
        img->SetPreserveAspect(true);
    } else {
        // Without a loaded icon a tinted circle fills the same place, so the columns line up from
        // card to card.
        img->SetSprite(UiSprite("circle"));
        img->SetColor(IconCircleColor);
        img->SetPreserveAspect(true);
    }

    GameObject* info = ui::CreateUIObject("Info", top);
    // This column takes the width left between the icon's fixed 92 and the action's fixed 210.
    EnsureLayoutElement(info)->SetFlexibleWidth(1);
    AddColumnLayout(info, StackLayout().Spacing(2).Align(ui::TextAnchor::MiddleLeft).ExpandWidth());
    // An item without a name shows its code, and one without either shows an empty line.
    ui::Text* nameText =
        CreateText(style, info, "Name", l.ItemName.value_or(l.ItemCode.value_or("")), 28, TextColor,
                   ui::TextAnchor::MiddleLeft);
    nameText->SetFontStyle(ui::FontStyle::Bold);
    FixLayoutHeight(nameText, 40);
    ui::Text* seller = CreateText(
        style, info, "Seller",
        showMine_ ? "Ваш лот · " + StatusRu(l.Status) : "Продавец: " + l.SellerName.value_or(""),
        22, DimColor, ui::TextAnchor::MiddleLeft);
    FixLayoutHeight(seller, 32);
    // Quantity and price are printed as they came, without multiplying: 3 pieces at price 50 read
    // "x3 · 50 выриков".
    ui::Text* price = CreateText(
        style, info, "Price",
        "x" + engine::ToString(l.Quantity) + " · " + engine::ToString(l.Price) + " выриков", 24,
        AccentColor, ui::TextAnchor::MiddleLeft);
    price->SetFontStyle(ui::FontStyle::Bold);
    FixLayoutHeight(price, 34);

    GameObject* action = ui::CreateUIObject("Action", top);
    FixLayoutWidth(action, 210);
    AddRowLayout(action, StackLayout().Align(ui::TextAnchor::MiddleCenter));
    const std::int64_t id = l.Id;
    // On the purchase tab the player's own listing keeps its button, relabelled and not pressable.
    // On the own tab the withdrawal button appears just for the status ACTIVE, so a sold or
    // cancelled listing, or one without a status, has an empty action column.
    if (!showMine_) {
        const bool own = l.SellerId == Core::PlayerManager::PlayerId();
        ui::Button* b = CreateCardButton(style, action, "BuyButton", own ? "Ваш лот" : "Купить", -1,
                                         74, [this, id] { StartRoutine(BuyListing(id)); });
        if (own) b->SetInteractable(false);
    } else if (l.Status && *l.Status == "ACTIVE") {
        CreateCardButton(style, action, "CancelButton", "Отменить", -1, 74,
                         [this, id] { StartRoutine(CancelListing(id)); });
    }
}

engine::Routine MarketUI::BuyListing(std::int64_t listingId) {
    return ListingAction(listingId, false);
}

engine::Routine MarketUI::CancelListing(std::int64_t listingId) {
    return ListingAction(listingId, true);
}

// A purchase or a withdrawal, then the full reload, then its outcome on the status line.
engine::Routine MarketUI::ListingAction(std::int64_t listingId, bool cancel) {
    engine::Ref<MarketUI> self(this);
    SetStatus(cancel ? "Отменяю лот…" : "Покупаю…");
    // The callback shares the pair with this routine, so its write stays valid even if the routine
    // has ended. The initial false makes an unreported result count as a failure.
    auto outcome = std::make_shared<std::pair<bool, std::string>>(false, "");
    auto report = [outcome](bool ok, const std::string& m) { *outcome = {ok, m}; };
    MarketManager* market = MarketManager::EnsureInstance();
    engine::Routine action =
        cancel ? market->Cancel(listingId, report) : market->Buy(listingId, report);
    co_await action;
    if (!self) co_return;
    // The reload follows a failed action as well, so the cards show the backend's current state in
    // both cases.
    engine::Routine refresh = RefreshAll();
    co_await refresh;
    if (!self) co_return;
    // RefreshAll writes the status line at its start and end, so an outcome set before it would be
    // overwritten.
    if (outcome->first) {
        SetStatus(cancel ? "Лот отменён" : "Покупка совершена", &SuccessColor);
    } else {
        SetStatus("Не удалось: " + Core::ErrorForPlayer(outcome->second), &ErrorColor);
    }
}

// --- Offer panel --------------------------------------------------------------------------

void MarketUI::OnSellClicked() {
    // The layer is built on the first press and reused afterwards. LoadOfferItems puts its fields
    // back to their starting values each time it is opened.
    if (!offerPanel) BuildOfferPanel();
    offerPanel->SetActive(true);
    StartRoutine(LoadOfferItems());
}

void MarketUI::BuildOfferPanel() {
    LayerShell shell = BuildLayer("OfferPanel", "CloseOfferButton", "Продать предмет",
                                  "SelectedText", "Выберите предмет");
    GameObject* p = shell.panel;
    offerSelectedText = shell.selected;

    // The list ends above the quantity field (centred 250 above the middle, 90 tall), so that a
    // long inventory never scrolls under the fields.
    ScrollContent items =
        CreateScrollContent(style, p, "ItemsArea", {0, 0.5f}, {1, 1}, {20, 320}, {-20, -180}, 10);
    offerItemsContent = items.content;

    // Centred at 250 and 90 tall, the field reaches up to 295, and the list's lower edge at 320
    // leaves 25 free above it. Moving the field or changing its height means moving that edge too.
    offerQuantityInput = CreateField(style, p, "QuantityInput", "Количество", 250);
    offerPriceInput = CreateField(style, p, "PriceInput", "Цена в выриках", 120);

    // Side by side within 830 reference pixels: a 20:9 phone's canvas is about 966 wide.
    ui::Button* submit = CreateCardButton(style, p, "SubmitOfferButton", "Выставить", 400, 84,
                                          [this] { OnSubmitOfferClicked(); });
    // With 400 wide buttons centred at -215 and 215, this one spans -415 to -15 and the other 15
    // to 415, which leaves a gap of 30.
    PlaceAt(ui::RectOf(submit->gameObject()), {0.5f, 0.5f}, {-215, -120}, {400, 84});
    ui::Button* cancel =
        CreateCardButton(style, p, "CancelOfferButton", "Отмена", 400, 84, [this] { HideLayer(); });
    PlaceAt(ui::RectOf(cancel->gameObject()), {0.5f, 0.5f}, {215, -120}, {400, 84});

    offerStatusText = LayerStatus(p, "OfferStatus");

    // Building leaves the layer hidden; OnSellClicked shows it.
    p->SetActive(false);
}

void MarketUI::SetOfferStatus(const std::string& message, const Color& color) {
    if (!offerStatusText) return;
    offerStatusText->SetText(message);
    offerStatusText->SetColor(color);
}

engine::Routine MarketUI::LoadOfferItems() {
    engine::Ref<MarketUI> self(this);
    if (offerStatusText) offerStatusText->SetText("Загрузка инвентаря…");
    ItemManager* items = ItemManager::EnsureInstance();
    engine::Ref<ItemManager> itemsRef(items);
    engine::Routine fetch = items->FetchInventory();
    co_await fetch;
    if (!self) co_return;
    // The choice is cleared once the fresh inventory is in, since the item chosen before may no
    // longer be there. It has to precede RebuildOfferItems, which highlights the card matching
    // selectedItem_.
    selectedItem_ = ItemManager::ItemInfo{};
    if (offerSelectedText) offerSelectedText->SetText("Выберите предмет из списка");
    if (offerQuantityInput) offerQuantityInput->SetText("1");
    if (offerPriceInput) offerPriceInput->SetText("");
    RebuildOfferItems();
    // An item manager that went away during the wait counts as an empty inventory.
    const bool any = itemsRef && !itemsRef->InventoryItems.empty();
    if (offerStatusText) {
        offerStatusText->SetText(any ? "" : "Инвентарь пуст. Сначала найдите предметы.");
    }
}

void MarketUI::RebuildOfferItems() {
    GameObject* list = offerItemsContent.get();
    if (!list) return;
    ClearChildren(list);
    ItemManager* items = ItemManager::Instance.get();
    if (!items || items->InventoryItems.empty()) {
        ui::Text* empty = CreateText(style, list, "EmptyText", "Инвентарь пуст", 24, DimColor,
                                     ui::TextAnchor::MiddleCenter, false);
        EnsureLayoutElement(empty->gameObject())->SetPreferredHeight(120);
        return;
    }
    for (const ItemManager::ItemInfo& item : items->InventoryItems) {
        // Id 0 stands for no choice, so it must not highlight a card, not even one whose own id is
        // 0.
        CreateOfferItemCard(list, item, selectedItem_.Id != 0 && selectedItem_.Id == item.Id);
    }
}

void MarketUI::CreateOfferItemCard(GameObject* parent, const ItemManager::ItemInfo& item,
                                   bool isSelected) {
    GameObject* card = ui::CreateUIObject("Inv_Item_" + engine::ToString(item.Id), parent);
    // The card keeps its own copy of the item, so its handler does not depend on the inventory
    // list, which a later fetch may replace.
    ui::Button* whole = AddCardButton(card, [item] {
        ItemInfoUI::EnsureInstance()->Show(item.Name, item.Description, item.Icon, item.Rarity,
                                           item.Quantity);
    });
    if (isSelected) whole->targetGraphic()->SetColor(ChosenCardColor);
    FixLayoutHeight(card, 96);
    // The name takes the free width, so the button stands at the card's right end.
    AddRowLayout(
        card, StackLayout().Padding({16, 16, 8, 8}).Spacing(12).Align(ui::TextAnchor::MiddleLeft));

    ui::Text* name = CreateText(style, card, "Name",
                                item.Name.value_or("") + "  x" + engine::ToString(item.Quantity),
                                26, TextColor, ui::TextAnchor::MiddleLeft);
    name->SetFontStyle(ui::FontStyle::Bold);
    EnsureLayoutElement(name->gameObject())->SetFlexibleWidth(1);
    // Room for the bold label and 12 clear on each side.
    CreateCardButton(style, card, "SelectButton", "Выбрать", 170, 64,
                     [this, item] { ChooseItem(item); });
}

void MarketUI::ChooseItem(const ItemManager::ItemInfo& item) {
    // The item is copied and its text written before the rebuild. The argument belongs to the
    // pressed button's handler, and RebuildOfferItems clears that button away, so item must not be
    // used after it.
    selectedItem_ = item;
    if (offerSelectedText) {
        offerSelectedText->SetText("Предмет: " + item.Name.value_or("") + "  (x" +
                                   engine::ToString(item.Quantity) + ")");
    }
    RebuildOfferItems();
}

void MarketUI::OnSubmitOfferClicked() {
    // One press puts one listing up: a second press while it is on its way would make another.
    if (offerInFlight_) return;
    if (selectedItem_.Id == 0) {
        SetOfferStatus("Сначала выберите предмет", ErrorColor);
        return;
    }
    // A missing field is read as empty text. Text that gives no 32-bit whole number is refused
    // with the same message as 0 or a negative number.
    const std::optional<std::int32_t> quantity =
        ParseWholeNumber<std::int32_t>(offerQuantityInput ? offerQuantityInput->text() : "");
    if (!quantity || *quantity <= 0) {
        SetOfferStatus("Введите количество (минимум 1)", ErrorColor);
        return;
    }
    // Compared with the stack as it was when the item was chosen: with 3 held, an entry of 5 stops
    // here and 3 passes.
    if (*quantity > selectedItem_.Quantity) {
        SetOfferStatus("У вас только " + engine::ToString(selectedItem_.Quantity), ErrorColor);
        return;
    }
    // Parsed as 64 bits, the width the request uses for prices, so a price above the 32-bit range
    // is accepted.
    const std::optional<std::int64_t> price =
        ParseWholeNumber<std::int64_t>(offerPriceInput ? offerPriceInput->text() : "");
    if (!price || *price <= 0) {
        SetOfferStatus("Введите цену в выриках (минимум 1)", ErrorColor);
        return;
    }
    StartRoutine(SubmitOffer(selectedItem_, *quantity, *price));
}

// Item, quantity and price are taken by value, so choosing another card while the offer is on its
// way does not alter what is being sent.
engine::Routine MarketUI::SubmitOffer(ItemManager::ItemInfo item, std::int32_t quantity,
                                      std::int64_t price) {
    engine::Ref<MarketUI> self(this);
    // Set before the first wait, so that a press during the request already finds it.
    offerInFlight_ = true;
    SetOfferStatus("Выставляю на рынок…", DimColor);
    auto outcome = std::make_shared<std::pair<bool, std::string>>(false, "");
    engine::Routine offer = MarketManager::EnsureInstance()->Offer(
        item.Id, quantity, price, std::string(), [outcome](bool ok, const std::string& m) {
            *outcome = {ok, m};
        });
    co_await offer;
    if (!self) co_return;
    // Cleared before the outcome is examined, so the button works again after a failure too. In
    // that case the layer stays open with its fields filled in, and the player can correct them
    // and retry.
    offerInFlight_ = false;
    if (!outcome->first) {
        SetOfferStatus("Не удалось: " + Core::ErrorForPlayer(outcome->second), ErrorColor);
        co_return;
    }
    if (offerPanel) offerPanel->SetActive(false);
    engine::Routine refresh = RefreshAll();
    co_await refresh;
    if (!self) co_return;
    // Written after the reload for the same reason as in ListingAction: RefreshAll would replace
    // it.
    SetStatus("Товар выставлен на рынок", &SuccessColor);
}

}  // namespace Vyr::UI
