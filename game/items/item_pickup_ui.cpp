/*
 * Shows a popup for one item lying in the world and lets the player take it or, for an admin,
 * remove its spawn. Show stores the item and opens the card; a button press then starts a routine
 * that sends the request through ItemManager and waits for its outcome. Success from either button
 * goes through one shared ending that tells the spawner and closes the popup after a delay. A
 * generation counter, raised on each Show, ties a running routine to the item it was started for,
 * so a late answer does not touch the popup of a newer item.
 */
#include "game/items/item_pickup_ui.h"

#include <memory>

#include "engine/ui/factory.h"
#include "engine/ui/layout.h"
#include "game/account/player_manager.h"
#include "game/core/audio_manager.h"
#include "game/core/location_manager.h"
#include "game/items/camera_scene_link.h"
#include "game/items/item_manager.h"

namespace Vyr::UI {

namespace ui = engine::ui;
using Core::ItemManager;

engine::Ref<ItemPickupUI> ItemPickupUI::Instance;

ScreenStyle ItemPickupUI::Style() {
    // The palette goes on first; the primary text colour is then set over whatever it brought.
    ScreenStyle s = WithPalette(ScreenStyles::ItemPickup());
    s.primaryTextColor = PrimaryTextColor;
    return s;
}

engine::GameObject* ItemPickupUI::Build() {
    const ScreenStyle style = Style();
    ui::Canvas* canvas = FindOrCreateCanvas(style, this);
    engine::GameObject* panel = CreateFullscreen(canvas->gameObject(), "ItemPickupPanel", BgColor);
    // The backdrop and the card (which takes no taps) close the popup.
    auto* backdrop = panel->AddComponent<ui::Button>();
    backdrop->SetTargetGraphic(panel->GetComponent<ui::Image>());
    backdrop->SetTransition(ui::Selectable::Transition::None);
    backdrop->onClick.AddListener(WhileAlive([](ItemPickupUI& screen) { screen.Hide(); }));

    engine::GameObject* card = CreatePopupCard(panel, {760, 0}, {40, 40, 40, 40}, 18);
    // Taps on the card reach the backdrop; its height follows its content.
    card->GetComponent<ui::Image>()->SetRaycastTarget(false);
    card->AddComponent<ui::ContentSizeFitter>()->SetVerticalFit(
        ui::ContentSizeFitter::FitMode::PreferredSize);

    CreateCloseButton(style, card, WhileAlive([](ItemPickupUI& screen) { screen.Hide(); }));
    titleText_ = CreateCardText(style, card, "Title", "Предмет", 40, TextColor, false, 60);
    titleText_->SetFontStyle(ui::FontStyle::Bold);
    descText_ = CreateCardText(style, card, "Desc", "", 28, DimColor, true, 120);

    iconImage_ = CreateCardIcon(card, 180);

    CreateCardText(style, card, "ValueHint", "Это может понадобиться духу", 22, DimColor, false,
                   40);
    statusText_ = CreateCardText(style, card, "Status", "", 24, TextColor, false, 60);
    takeButton_ =
        CreatePrimaryButton(style, card, "TakeButton", "ВЗЯТЬ", 100,
                            WhileAlive([](ItemPickupUI& screen) { screen.OnTakeClicked(); }));
    removeButton_ =
        CreateCardButton(style, card, "RemoveButton", "СНЯТЬ С УЛИЦЫ", 0, 84,
                         WhileAlive([](ItemPickupUI& screen) { screen.OnRemoveClicked(); }));
    CreateCardButton(style, card, "CancelButton", "Позже", 0, 84,
                     WhileAlive([](ItemPickupUI& screen) { screen.Hide(); }));
    return panel;
}

void ItemPickupUI::SetStatus(const std::string& text, const Color& color) {
    statusText_->SetText(text);
    statusText_->SetColor(color);
}

void ItemPickupUI::Show(std::int64_t spawnId, std::int64_t itemId,
                        const std::optional<std::string>& name,
                        const std::optional<std::string>& description,
                        const std::optional<std::string>& icon, PickedCallback onPicked) {
    // Routines already running hold the old number. If the first item ran under 1 and this call
    // makes it 2, their checks against generation_ fail and they leave the new item's texts and
    // buttons alone.
    ++generation_;
    current_ = ItemWorldState{spawnId, itemId, name, description, icon, std::move(onPicked)};
    // Must come before the widget calls below, since Build is what fills the widget fields.
    EnsureBuilt();
    titleText_->SetText(name ? *name : "Предмет");
    descText_->SetText(description && !description->empty()
                           ? *description
                           : "Необычная вещь, оставленная в этом месте.");
    ShowIconOrHide(iconImage_.get(), icon);
    // The colour of the last outcome stays.
    statusText_->SetText("");
    // A successful take leaves the button disabled, so each new item has to switch it on again.
    takeButton_->SetInteractable(true);
    removeButton_->gameObject()->SetActive(Core::PlayerManager::IsAdmin());
    removeButton_->SetInteractable(true);
    Open();
}

void ItemPickupUI::OnTakeClicked() {
    // Disabled before the request starts so that a second tap cannot send another; a failure or
    // the next Show enables it again.
    takeButton_->SetInteractable(false);
    statusText_->SetText("Подбираю…");
    ItemManager::EnsureInstance();
    StartRoutine(DoPick(current_, generation_));
}

void ItemPickupUI::OnRemoveClicked() {
    if (ui::Button* remove = removeButton_.get()) {
        remove->SetInteractable(false);
        statusText_->SetText("Снимаю с улицы…");
    }
    ItemManager::EnsureInstance();
    StartRoutine(DoRemove(current_, generation_));
}

// Picks the best position known: a ready detector wins outright, then a non-zero location, then
// the detector's unready reading, then the scene origin. With an unready detector at (10, 20) and
// a location of (0, 0), the result is (10, 20). If every source is lacking, (0, 0) is returned.
std::pair<double, double> ItemPickupUI::ChoosePickPosition() {
    double lat = 0, lng = 0;
    if (auto detector = Core::CameraSceneLink::ZoneDetectorStablePosition()) {
        lat = detector->latitude;
        lng = detector->longitude;
        if (detector->ready) return {lat, lng};
    }
    if (const Core::LocationManager* loc = Core::LocationManager::Instance.get()) {
        // Only both values at zero count as no fix, so a point on the equator such as (0, 30) is
        // still used.
        if (!(loc->Latitude == 0 && loc->Longitude == 0)) {
            lat = loc->Latitude;
            lng = loc->Longitude;
        }
    }
    if (lat == 0 && lng == 0) {
        if (auto origin = Core::CameraSceneLink::SceneOrigin()) return *origin;
    }
    return {lat, lng};
}

// The item is taken by value because Show may replace current_ while the request is in flight.
engine::Routine ItemPickupUI::DoPick(ItemWorldState item, std::uint64_t generation) {
    const auto [lat, lng] = ChoosePickPosition();
    auto outcome = std::make_shared<ActionOutcome>();
    engine::Routine pick =
        ItemManager::EnsureInstance()->PickItem(item.SpawnId, lat, lng, Into(outcome));
    // The outcome can be read after this wait because PickItem reports exactly once before its
    // routine ends.
    co_await pick;
    if (outcome->ok) {
        Core::AudioManager::EnsureInstance()->PlayTreasureSound();
        engine::Routine done =
            Succeed(std::move(item), generation, "Забрано: " + outcome->text.value_or(""));
        co_await done;
    } else if (generation == generation_) {
        SetStatus("Не удалось взять: " + outcome->text.value_or(""), ErrorColor);
        takeButton_->SetInteractable(true);
    }
}

engine::Routine ItemPickupUI::DoRemove(ItemWorldState item, std::uint64_t generation) {
    auto outcome = std::make_shared<ActionOutcome>();
    engine::Routine remove =
        ItemManager::EnsureInstance()->RemoveSpawn(item.SpawnId, Into(outcome));
    co_await remove;
    if (outcome->ok) {
        engine::Routine done = Succeed(std::move(item), generation, outcome->text.value_or(""));
        co_await done;
    } else if (generation == generation_) {
        SetStatus("Не удалось снять: " + outcome->text.value_or(""), ErrorColor);
        if (ui::Button* remove = removeButton_.get()) remove->SetInteractable(true);
    }
}

engine::Routine ItemPickupUI::Succeed(ItemWorldState item, std::uint64_t generation,
                                      std::string text) {
    if (generation == generation_) SetStatus(text, SuccessColor);
    // The spawner hears of the item it offered, whatever the popup shows now.
    if (item.OnPicked) item.OnPicked(item.SpawnId);
    co_await engine::Seconds{kCloseDelaySeconds};
    // Checked again because Show may have run during the wait, and the popup would then belong to
    // another item.
    if (generation == generation_) Hide();
}

}  // namespace Vyr::UI
