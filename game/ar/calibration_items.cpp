// The calibration tool's items panel: the administrator's spawn points in the city, placed from
// the catalogue where the phone stands or at a chosen point, and taken off the street again.
#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/runtime/format.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/text.h"
#include "engine/ui/factory.h"
#include "engine/ui/layout.h"
#include "game/account/player_manager.h"
#include "game/ar/calibration_ui.h"
#include "game/core/calibration_text_extensions.h"
#include "game/core/http_client.h"
#include "game/items/item_screen.h"

namespace Vyr::UI {

namespace ui = engine::ui;
using Core::ItemManager;
using engine::GameObject;

namespace {

// The invariant culture keeps the decimal point the same whatever the device language: 55.75 under
// F6 is 55.750000.
template <class... A>
std::string F(std::string_view f, const A&... a) {
    return engine::Format(engine::Culture::Invariant(), f, a...);
}

// What a load reported; a load that could not start (no REST client) counts as no connection.
struct LoadResult {
    bool ok = false;
    std::string error = std::string(ItemManager::kNoConnection);
};
// The callback shares ownership of the result, so it can still write to it if the waiting routine
// has already gone. It replaces the preset error text on success as well, so read ok first.
ItemManager::LoadOutcome Into(const std::shared_ptr<LoadResult>& r) {
    return [r](bool ok, const std::string& error) {
        r->ok = ok;
        r->error = error;
    };
}

// An item without a code shows its id instead: the name "Lamp" with id 7 and no code gives "Lamp
// (7)".
std::string ItemLabel(const ItemManager::ItemInfo& item) {
    return item.Name.value_or("") + " (" + (item.Code ? *item.Code : std::to_string(item.Id)) + ")";
}

// A row's two buttons take its right end, wide enough for their labels; its name ends where its
// coordinates begin.
constexpr float kRowActionsWidth = 330;
// Measured from the row's right end. The coordinates run from 660 to 330 + 22 = 352 units from
// that end, which leaves them 308 units.
constexpr float kRowNameRight = 660;

// A point without a state counts as not on the street, and letter case does not matter.
bool OnStreet(const ItemManager::SpawnInfo& s) {
    return s.State && engine::text::EqualsIgnoreCase(*s.State, "ACTIVE");
}

}  // namespace

// Before the panel is built there is no text to write to, and the message is dropped.
void CalibrationUI::SetItemsStatus(const std::string& message) {
    if (ui::Text* t = itemsStatusText.get()) t->SetText(message);
}

// --- Opening and loading
// ---------------------------------------------------------------------------

engine::Routine CalibrationUI::OpenItemsPanel() {
    // Building happens only the first time; later calls return from it at once. The refresh button
    // also runs this routine, so it must work on a panel that is already open.
    BuildItemsPanel();
    itemsPanel->SetActive(true);
    Core::PlayerManager* pm = Core::PlayerManager::Instance.get();
    // The panel is already visible here, so a refused user sees the reason on it and nothing is
    // requested.
    if (!pm || !pm->IsLoggedIn() || Core::HttpClient::AuthToken.empty() ||
        !Core::PlayerManager::IsAdmin()) {
        SetItemsStatus("Нужна роль ADMIN");
        co_return;
    }
    // Marks this run as the newest. If refresh is pressed twice, the runs hold 1 and 2; when the
    // first one wakes it finds 2, stops, and cannot overwrite the lists or status of the second.
    const std::uint64_t generation = ++itemsGeneration_;
    SetItemsStatus("Загружаю каталог и точки…");
    // Held through a Ref because the manager may be destroyed during the waits below; the check
    // after each wait relies on that.
    engine::Ref<ItemManager> items(ItemManager::EnsureInstance());

    auto catalog = std::make_shared<LoadResult>();
    engine::Routine catalogLoad = items->FetchCatalog(Into(catalog));
    co_await catalogLoad;
    if (!items || generation != itemsGeneration_) co_return;
    // The choice follows its item, wherever a reload puts it; gone from the catalogue, it resets.
    std::optional<std::int64_t> chosenId;
    // Read after the wait, not before it, because the user can move to another item while the
    // catalogue loads. The id is kept because an index means nothing in the new list.
    if (selectedItemIndex >= 0 && selectedItemIndex < static_cast<int>(catalogItems.size()))
        chosenId = catalogItems[static_cast<std::size_t>(selectedItemIndex)].Id;
    // This copies what the manager holds at this moment, whatever the load reported; catalog->ok
    // only decides the message at the end.
    catalogItems = items->Catalog;
    if (chosenId) {
        // An item that moved from place 2 to place 5 stays chosen as index 5. If it is gone, -1
        // lets RebuildItemSelection pick the first item.
        auto it = std::find_if(catalogItems.begin(), catalogItems.end(),
                               [&](const ItemManager::ItemInfo& i) { return i.Id == *chosenId; });
        selectedItemIndex =
            it == catalogItems.end() ? -1 : static_cast<int>(it - catalogItems.begin());
    }

    auto spawns = std::make_shared<LoadResult>();
    engine::Routine spawnLoad = items->FetchAdminSpawns(Into(spawns));
    co_await spawnLoad;
    if (!items || generation != itemsGeneration_) co_return;
    // A list that did not come keeps the rows shown; it is never read as "no points".
    if (spawns->ok) adminSpawns = items->AdminSpawns;
    // Both rebuilds come before the final message, because RebuildItemRows writes a status of its
    // own when there are no points. The selection also needs the new catalogItems to be in place.
    RebuildItemSelection();
    RebuildItemRows();
    // When both loads failed, only the catalogue's error is shown.
    if (!catalog->ok) {
        SetItemsStatus("Не удалось загрузить каталог: " + Reason(catalog->error));
    } else if (!spawns->ok) {
        SetItemsStatus("Не удалось загрузить точки: " + Reason(spawns->error));
    } else {
        SetItemsStatus("Каталог: " + std::to_string(catalogItems.size()) +
                       " · точек: " + std::to_string(adminSpawns.size()));
    }
}

// Hides only this page and leaves the main panel open. A load under way is not stopped and goes on
// filling the hidden page.
void CalibrationUI::CloseItemsPanel() {
    if (GameObject* p = itemsPanel.get()) p->SetActive(false);
    SetStatus("Калибровка духов");
}

// --- The item and the point
// ------------------------------------------------------------------------

void CalibrationUI::CycleItemSelection() {
    // Besides telling the user, this return keeps the modulo below from dividing by zero.
    if (catalogItems.empty()) {
        SetItemsStatus("Каталог пуст — загрузите предметы на сервере");
        return;
    }
    // Wraps at the end: with three items, 2 goes to 0. From -1, meaning nothing chosen, the step
    // also lands on 0.
    selectedItemIndex = (selectedItemIndex + 1) % static_cast<int>(catalogItems.size());
    const ItemManager::ItemInfo& item = catalogItems[static_cast<std::size_t>(selectedItemIndex)];
    if (ui::Text* t = itemsSelectLabel.get()) t->SetText(ItemLabel(item));
    SetItemsStatus("Выбран: " + item.Name.value_or(""));
}

// Makes the index fit the current catalogue, then shows it. The order matters: with three items an
// old index of 4 first becomes -1 and then 0, and -1 survives only when the catalogue is empty.
// The index is corrected even if the label does not exist.
void CalibrationUI::RebuildItemSelection() {
    if (selectedItemIndex >= static_cast<int>(catalogItems.size())) selectedItemIndex = -1;
    if (!catalogItems.empty() && selectedItemIndex < 0) selectedItemIndex = 0;
    ui::Text* label = itemsSelectLabel.get();
    if (!label) return;
    if (selectedItemIndex >= 0) {
        label->SetText(ItemLabel(catalogItems[static_cast<std::size_t>(selectedItemIndex)]));
    } else {
        label->SetText("Выбрать предмет");
    }
}

void CalibrationUI::ChangeItemQuantity(int delta) {
    // A step past a limit stays at the limit, and the label is rewritten with the value really
    // kept.
    itemsQuantity = std::max(kMinQuantity, std::min(kMaxQuantity, itemsQuantity + delta));
    // No field holds the label, so it is looked up by name in the row that holds the minus button.
    // The name "QtyLabel" must therefore stay the same here and in BuildItemsPanel.
    if (ui::Button* minus = itemsQtyMinusButton.get()) {
        if (GameObject* label = minus->gameObject()->parent()->Find("QtyLabel"))
            if (auto* t = label->GetComponent<ui::Text>())
                t->SetText("Кол-во: " + std::to_string(itemsQuantity));
    }
}

void CalibrationUI::ChangeItemRadius(int delta) {
    // The buttons pass steps of 10, so 50 becomes 60 or 40 as long as the limits allow it.
    itemsRadius = std::max(kMinSpawnRadius, std::min(kMaxSpawnRadius, itemsRadius + delta));
    // Found in the same way as the quantity label, so "RadiusLabel" is also tied to the name given
    // in BuildItemsPanel.
    if (ui::Button* minus = itemsRadiusMinusButton.get()) {
        if (GameObject* label = minus->gameObject()->parent()->Find("RadiusLabel"))
            if (auto* t = label->GetComponent<ui::Text>())
                t->SetText("Радиус: " + std::to_string(itemsRadius) + " м");
    }
}

// Sets the point that DoPlaceItem sends and that RebuildItemRows compares rows with. The rows are
// not redrawn here, so a caller that wants the highlight to move must rebuild them.
void CalibrationUI::UpdateItemCoordText(double lat, double lng) {
    itemsLat = lat;
    itemsLng = lng;
    if (ui::Text* t = itemsCoordText.get())
        t->SetText(F("широта {0:F6} · долгота {1:F6}", lat, lng));
}

// --- Placing
// ---------------------------------------------------------------------------------------

engine::Routine CalibrationUI::PlaceItemHere() {
    // The position and the item are both checked before the stored point changes, so a refused
    // press leaves the earlier point as it was.
    const std::optional<std::pair<double, double>> here = HerePosition();
    if (!here) {
        SetItemsStatus("Нет GPS — выйди на место и нажми снова");
        co_return;
    }
    if (catalogItems.empty() || selectedItemIndex < 0 ||
        selectedItemIndex >= static_cast<int>(catalogItems.size())) {
        SetItemsStatus("Сначала выбери предмет");
        co_return;
    }
    // Must come before DoPlaceItem, which takes no position and reads the stored one.
    UpdateItemCoordText(here->first, here->second);
    SetItemsStatus("Ставлю «" +
                   catalogItems[static_cast<std::size_t>(selectedItemIndex)].Name.value_or("") +
                   "» у тебя…");
    engine::Routine place = DoPlaceItem();
    co_await place;
}

engine::Routine CalibrationUI::PlaceItemAtCoords() {
    if (selectedItemIndex < 0 || selectedItemIndex >= static_cast<int>(catalogItems.size())) {
        SetItemsStatus("Сначала выбери предмет");
        co_return;
    }
    // Zero for both values means that no point has been chosen yet. One zero alone is accepted, so
    // a place on the equator or the prime meridian still works.
    if (itemsLat == 0 && itemsLng == 0) {
        SetItemsStatus("Сначала нажми «ПОСТАВИТЬ НА МОЁ МЕСТО» или выбери точку из списка");
        co_return;
    }
    SetItemsStatus("Раскладываю…");
    engine::Routine place = DoPlaceItem();
    co_await place;
}

engine::Routine CalibrationUI::DoPlaceItem() {
    // One placement at a time: a call made while a request is in flight ends here without sending
    // anything.
    if (itemsPending) co_return;
    if (selectedItemIndex < 0 || selectedItemIndex >= static_cast<int>(catalogItems.size()))
        co_return;
    itemsPending = true;
    // A copy, because a refresh during the wait replaces catalogItems and would leave a reference
    // to the old entry dangling.
    const ItemManager::ItemInfo item = catalogItems[static_cast<std::size_t>(selectedItemIndex)];
    engine::Ref<ItemManager> items(ItemManager::EnsureInstance());
    auto outcome = std::make_shared<ActionOutcome>();
    engine::Routine place = items->PlaceItem(item.Id, itemsLat, itemsLng, itemsQuantity,
                                             itemsRadius, std::nullopt, UI::Into(outcome));
    co_await place;
    // Cleared as soon as the answer is in, so the next placement need not wait for the list to
    // reload.
    itemsPending = false;
    engine::Routine report = ReportSpawnActionAndReload(outcome);
    co_await report;
}

// Shared end of placing and removing. It takes the outcome by value so that the routine owns a
// share of it across its wait. A failed action leaves the rows alone; a successful one reloads
// them.
engine::Routine CalibrationUI::ReportSpawnActionAndReload(std::shared_ptr<ActionOutcome> outcome) {
    // Uses the existing manager and does not create one. Without it the result is still reported
    // and only the reload is left out.
    engine::Ref<ItemManager> items(ItemManager::Instance.get());
    if (!outcome->ok) {
        SetItemsStatus("Не удалось: " + Reason(outcome->text.value_or("")));
        co_return;
    }
    const std::string done = "Готово: " + outcome->text.value_or("");
    SetItemsStatus(done);
    if (!items) co_return;
    auto spawns = std::make_shared<LoadResult>();
    engine::Routine reload = items->FetchAdminSpawns(Into(spawns));
    co_await reload;
    if (!items) co_return;
    if (spawns->ok) {
        adminSpawns = items->AdminSpawns;
        RebuildItemRows();
        // Written a second time because RebuildItemRows replaces the status when the last point
        // has gone.
        SetItemsStatus(done);
    } else {
        // The action itself succeeded, so its result stays in the message and the failed reload is
        // only added to it. The old rows remain.
        SetItemsStatus(done + " · список не обновлён: " + Reason(spawns->error));
    }
}

// --- Rows
// ------------------------------------------------------------------------------------------

void CalibrationUI::RebuildItemRows() {
    GameObject* content = itemsListContent.get();
    if (!content) return;
    // The rows are rebuilt from nothing, so the old objects go first; a row that has already been
    // destroyed is skipped through its Ref.
    for (auto& row : itemRows)
        if (GameObject* go = row.get()) engine::Destroy(go);
    itemRows.clear();
    // This writes the status line, so a caller with a message of its own must set it after this
    // method.
    if (adminSpawns.empty()) {
        SetItemsStatus("Разложенных вещей нет — выбери предмет и расставь");
        return;
    }
    const ScreenStyle style = Style();
    for (const ItemManager::SpawnInfo& spawn : adminSpawns) {
        // The tolerance is one unit in the sixth decimal, about 0.11 m of latitude. Points closer
        // than that to the stored place are highlighted together, since the test compares places
        // and not ids.
        const bool chosen = std::fabs(spawn.Latitude - itemsLat) < 0.000001 &&
                            std::fabs(spawn.Longitude - itemsLng) < 0.000001;
        GameObject* row =
            CreateRect(style, content, "Spawn_" + std::to_string(spawn.SpawnId), 96)->gameObject();
        auto* img = AddSlicedImage(row, chosen ? "btn_primary" : "btn_card");
        ui::Text* name =
            CreateText(style, row, "Name",
                       spawn.ItemName.value_or("Предмет") + " · " +
                           (OnStreet(spawn) ? "на улице" : "подобрано"),
                       26, chosen ? PrimaryTextColor : TextColor, ui::TextAnchor::MiddleLeft);
        name->SetEllipsis(true);
        name->rectTransform()->SetOffsetMin({22, 0});
        name->rectTransform()->SetOffsetMax({-kRowNameRight, 0});
        // The coordinates end clear of the row's buttons.
        ui::Text* coords = CreateText(
            style, row, "Coords",
            F("{0:F5}, {1:F5} · qty {2}", spawn.Latitude, spawn.Longitude, spawn.Quantity), 22,
            DimColor, ui::TextAnchor::MiddleRight);
        ui::RectTransform* crt = coords->rectTransform();
        // Both anchors sit on the row's right edge, so the offsets below are distances to the left
        // of it and do not depend on the row's width.
        crt->SetAnchors({1, 0}, {1, 1});
        crt->SetOffsetMin({-kRowNameRight, 0});
        crt->SetOffsetMax({-(kRowActionsWidth + 22), 0});

        auto* button = row->AddComponent<ui::Button>();
        button->SetTargetGraphic(img);
        SetButtonColors(style, button);
        // The listener captures its own copy of the point. A reference would dangle once the loop
        // ends or a reload replaces adminSpawns.
        button->onClick.AddListener(Do([spawn](CalibrationUI& t) { t.OnItemRowClicked(spawn); }));

        // The strip runs from 330 to 10 units from the right end, so the two buttons and the gap
        // of 8 share 320 units.
        ui::RectTransform* actions =
            CreateAbsoluteRect(row, "Actions", {1, 0}, {1, 1}, {-kRowActionsWidth, 10}, {-10, -10});
        AddRowLayout(actions->gameObject(), StackLayout()
                                                .Spacing(8)
                                                .Align(ui::TextAnchor::MiddleRight)
                                                .ExpandWidth()
                                                .ExpandHeight());
        // A copy, so that the smaller label size reaches these two buttons and not the texts of
        // the next rows.
        ScreenStyle small = style;
        small.labelSize = 24;
        CreateCardButton(small, actions->gameObject(), "SelectBtn", "ВЫБРАТЬ", 0, 72,
                         Do([spawn](CalibrationUI& t) { t.OnItemRowClicked(spawn); }));
        ui::Button* remove = CreateCardButton(
            small, actions->gameObject(), "RemoveBtn", "СНЯТЬ", 0, 72,
            Do([id = spawn.SpawnId](CalibrationUI& t) { t.RemoveSpawnConfirm(id); }));
        // A point that is no longer on the street keeps its select button, since its place can be
        // used again, but it cannot be removed.
        remove->gameObject()->SetActive(OnStreet(spawn));
        // Remembered so that the next rebuild can destroy it.
        itemRows.emplace_back(row);
    }
}

void CalibrationUI::OnItemRowClicked(const ItemManager::SpawnInfo& spawn) {
    // The clicked point becomes the stored place, so the place button then puts the chosen item
    // there.
    UpdateItemCoordText(spawn.Latitude, spawn.Longitude);
    SetItemsStatus("Точка выбрана: " + spawn.ItemName.value_or("предмет") +
                   " — можно разложить здесь или снять кнопкой");
    // Comes last: the point passed in belongs to the clicked row's listener, which may go with
    // that row, so it must not be read after the rebuild. The rebuild also moves the highlight.
    RebuildItemRows();
}

// Sends the removal straight away; no question is put to the user here.
void CalibrationUI::RemoveSpawnConfirm(std::int64_t spawnId) {
    // One removal per point: a second press while its request is in flight does nothing.
    if (removing.count(spawnId)) return;
    StartRoutine(RemoveSpawnFromAdmin(spawnId));
}

engine::Routine CalibrationUI::RemoveSpawnFromAdmin(std::int64_t spawnId) {
    // The id stays in the set until the answer arrives. The set is kept per point, so removals of
    // different points may overlap.
    removing.insert(spawnId);
    SetItemsStatus("Снимаю…");
    engine::Ref<ItemManager> items(ItemManager::EnsureInstance());
    auto outcome = std::make_shared<ActionOutcome>();
    engine::Routine remove = items->RemoveSpawn(spawnId, UI::Into(outcome));
    co_await remove;
    // Erased before the report, so a removal that failed can be tried again at once.
    removing.erase(spawnId);
    engine::Routine report = ReportSpawnActionAndReload(outcome);
    co_await report;
}

// --- Widgets
// ---------------------------------------------------------------------------------------

void CalibrationUI::BuildItemsPanel() {
    // Built once. The shared layer must exist by now, because the page is created under it;
    // BuildUI sets it before calling here.
    if (itemsPanel) return;
    const ScreenStyle style = Style();
    // On the tool's own layer, over the main panel.
    GameObject* page = CreateFullscreen(layer.get(), "ItemsPanel", BgColor);
    itemsPanel = page;

    PageHeader f = MakePageHeader(style, page);
    GameObject* header = f.header;
    GameObject* block = f.titleBlock;
    ui::Text* title = CreateText(style, block, "Title", "Расстановка вещей", 40, TextColor,
                                 ui::TextAnchor::MiddleLeft);
    title->SetFontStyle(ui::FontStyle::Bold);
    CalibrationUITextExtensions::ResizeHeight(title, 54);
    itemsStatusText =
        CreateText(style, block, "Status", "", 24, DimColor, ui::TextAnchor::MiddleLeft);
    CalibrationUITextExtensions::ResizeHeight(itemsStatusText.get(), 36);
    // Goes back to the main panel, while the cross beside it closes the whole tool.
    itemsBackButton = CreateCardButton(style, header, "BackButton", "← ДУХИ", 0, 96,
                                       Do([](CalibrationUI& t) { t.CloseItemsPanel(); }));
    CreateCardButton(style, header, "CloseButton", "✕", 96, 96,
                     Do([](CalibrationUI& t) { t.Close(); }));

    // The list ends above the action card, so that no row lies behind it.
    ScrollContent list =
        CreateScrollContent(style, page, "ScrollArea", {0, 0}, {1, 1},
                            {20, kItemsCardBottom + kItemsCardHeight + 12}, {-20, -400}, 10);
    if (auto* v = list.content->GetComponent<ui::VerticalLayoutGroup>())
        v->SetPadding({6, 6, 6, 6});
    itemsListContent = list.content;

    // The card is as tall as its nine controls need.
    ui::RectTransform* card =
        CreateAbsoluteRect(page, "ActionCard", {0, 0}, {1, 0}, {24, kItemsCardBottom},
                           {-24, kItemsCardBottom + kItemsCardHeight});
    GameObject* c = card->gameObject();
    AddSlicedImage(c, "panel_card");
    AddCardColumn(c, {14, 14, 12, 12}, 8, ui::TextAnchor::UpperCenter);

    auto label = [&](const char* name, const char* text) {
        ui::Text* t = CreateText(style, c, name, text, 24, DimColor, ui::TextAnchor::MiddleLeft);
        CalibrationUITextExtensions::ResizeHeight(t, 32);
    };
    label("SelLabel", "Предмет");
    itemsSelectButton = CreateCardButton(style, c, "ItemSelect", "Выбрать предмет", 0, 80,
                                         Do([](CalibrationUI& t) { t.CycleItemSelection(); }));
    // The button's own caption doubles as the display of the chosen item, so it is kept for
    // CycleItemSelection and RebuildItemSelection to rewrite.
    itemsSelectLabel = itemsSelectButton->gameObject()->GetComponentInChildren<ui::Text>();
    itemsSelectLabel->rectTransform()->SetOffsetMin({20, 0});
    itemsSelectLabel->rectTransform()->SetOffsetMax({-20, 0});
    label("CoordsLabel", "Координаты места");
    // The dashes stay until UpdateItemCoordText receives a first point.
    itemsCoordText = CreateText(style, c, "Coords", "широта —, долгота —", 26, TextColor,
                                ui::TextAnchor::MiddleLeft);
    CalibrationUITextExtensions::ResizeHeight(itemsCoordText.get(), 40);

    // Builds a row of minus button, value and plus button. The two buttons are handed back through
    // the reference parameters, straight into the panel's fields.
    auto stepper = [&](const char* rowName, const char* minusName, const char* minusLabel,
                       const char* textName, const char* text, const char* plusName,
                       const char* plusLabel, std::function<void()> minus,
                       std::function<void()> plus, engine::Ref<ui::Button>& minusButton,
                       engine::Ref<ui::Button>& plusButton) {
        ui::RectTransform* r = CreateRect(style, c, rowName, 84);
        MakeRow(r, 12);
        GameObject* g = r->gameObject();
        minusButton = CreateCardButton(style, g, minusName, minusLabel, 0, 80, std::move(minus));
        ui::Text* t =
            CreateText(style, g, textName, text, 26, TextColor, ui::TextAnchor::MiddleCenter);
        EnsureLayoutElement(t->gameObject())->SetFlexibleWidth(2);
        plusButton = CreateCardButton(style, g, plusName, plusLabel, 0, 80, std::move(plus));
    };
    // The starting texts here and in the radius row are fixed, not read from itemsQuantity and
    // itemsRadius, so they must be changed together with the starting values of those fields.
    stepper("QtyRow", "QtyMinus", "−1", "QtyLabel", "Кол-во: 1", "QtyPlus", "+1",
            Do([](CalibrationUI& t) { t.ChangeItemQuantity(-1); }),
            Do([](CalibrationUI& t) { t.ChangeItemQuantity(1); }), itemsQtyMinusButton,
            itemsQtyPlusButton);
    stepper("RadiusRow", "RadiusMinus", "−10 м", "RadiusLabel", "Радиус: 50 м", "RadiusPlus",
            "+10 м", Do([](CalibrationUI& t) { t.ChangeItemRadius(-10); }),
            Do([](CalibrationUI& t) { t.ChangeItemRadius(10); }), itemsRadiusMinusButton,
            itemsRadiusPlusButton);

    // This button takes the current position first, while the one below uses the point already
    // stored, for example from a clicked row.
    itemsHereButton =
        CreatePrimaryButton(style, c, "HereButton", "ПОСТАВИТЬ НА МОЁ МЕСТО", 88,
                            Do([](CalibrationUI& t) { t.StartRoutine(t.PlaceItemHere()); }));
    itemsPlaceButton =
        CreatePrimaryButton(style, c, "PlaceButton", "РАЗЛОЖИТЬ", 88,
                            Do([](CalibrationUI& t) { t.StartRoutine(t.PlaceItemAtCoords()); }));
    ui::RectTransform* refresh = CreateRect(style, c, "RefreshRow", 84);
    MakeRow(refresh, 12);
    // Runs the opening routine again, which reloads both lists and makes any load still under way
    // give up.
    itemsRefreshButton =
        CreateCardButton(style, refresh->gameObject(), "RefreshAll", "ОБНОВИТЬ ВСЁ", 0, 80,
                         Do([](CalibrationUI& t) { t.StartRoutine(t.OpenItemsPanel()); }));
    ui::Text* hint =
        CreateText(style, refresh->gameObject(), "Hint", "Снять с улицы — в списке выше", 22,
                   DimColor, ui::TextAnchor::MiddleCenter);
    // The row shares its width by the flexible widths alone, so the button keeps its third.
    ui::LayoutElement* hle = EnsureLayoutElement(hint->gameObject());
    hle->SetFlexibleWidth(2);
    hle->SetPreferredWidth(0);
    hle->SetMinWidth(0);
    // Left hidden after building; OpenItemsPanel is what shows it.
    page->SetActive(false);
}

}  // namespace Vyr::UI
