/*
 * Lists what one spirit asks for and carries out the giving of an item. Show sets the spirit and
 * starts LoadExchanges, which loads the catalogue, the offers and the inventory in turn before
 * RebuildRows draws a card per offer. A tap goes through OnGiveClicked to DoExchange, which sends
 * the request, shows the result and loads the offers anew. Both routines remember the spirit they
 * began with and compare it with currentSpiritId_ after waiting, while pending_ holds back a
 * second give. FormatReward turns an offer's reward JSON into the text on the card and in the
 * thanks.
 */
#include "game/items/item_exchange_ui.h"

#include <memory>
#include <utility>

#include "engine/ui/factory.h"
#include "engine/ui/layout.h"
#include "game/account/player_manager.h"
#include "game/core/json_utils.h"
#include "game/core/json_writer.h"
#include "game/core/notification_manager.h"
#include "game/items/camera_scene_link.h"
#include "game/items/inventory_manager.h"

namespace Vyr::UI {

namespace ui = engine::ui;
using Core::ItemManager;
using Core::JsonUtils;

engine::Ref<ItemExchangeUI> ItemExchangeUI::Instance;

ScreenStyle ItemExchangeUI::Style() {
    return WithPalette(ScreenStyles::ItemExchange());
}

engine::GameObject* ItemExchangeUI::Build() {
    ListScreen s = BuildItemList("ItemExchangePanel", "Вернуть вещь духу", 128, 142, 0, 24);
    titleText_ = s.title;
    statusText_ = s.status;
    content_ = s.content;
    return s.panel;
}

void ItemExchangeUI::SetStatus(const std::string& text, const Color& color) {
    statusText_->SetText(text);
    statusText_->SetColor(color);
}

void ItemExchangeUI::Show(std::int64_t spiritId, const std::optional<std::string>& spiritName) {
    currentSpiritName_ = spiritName ? *spiritName : "Дух";
    // Set before LoadExchanges starts, because the routine takes its spirit from this field.
    currentSpiritId_ = spiritId;
    Open();
    // titleText_ is filled by Build, so the screen is opened before the title is written.
    titleText_->SetText("Вернуть духу · " + currentSpiritName_);
    StartRoutine(LoadExchanges());
}

engine::Routine ItemExchangeUI::LoadExchanges() {
    // Kept in the routine: Show may change the field during any of the waits below.
    const std::int64_t spirit = currentSpiritId_;
    SetStatus("Загружаю…", TextColor);
    ItemManager* items = ItemManager::EnsureInstance();
    // Loaded ahead of the rows because FormatReward looks up the names of reward items in the
    // catalogue.
    engine::Routine catalog = items->FetchCatalogue();
    co_await catalog;
    engine::Routine offers = ItemManager::EnsureInstance()->FetchExchanges(spirit);
    co_await offers;
    // Taken at once: a load for another spirit may refill the shared list meanwhile.
    std::vector<ItemManager::ExchangeInfo> loaded = ItemManager::EnsureInstance()->CurrentExchanges;
    // Refills the store from which RebuildRows takes the "У вас" counts, so it has to end before
    // the rows are drawn.
    engine::Routine inventory = ItemManager::EnsureInstance()->FetchInventory();
    co_await inventory;
    // Opened for spirit 7 and reopened for 9 during the load, the first routine finds 7 != 9 and
    // leaves the rows to the second.
    if (spirit != currentSpiritId_) co_return;
    exchanges_ = std::move(loaded);
    RebuildRows();
}

void ItemExchangeUI::RebuildRows() {
    engine::GameObject* content = content_.get();
    if (!content) return;
    ClearChildren(content);
    const ScreenStyle style = Style();
    if (exchanges_.empty()) {
        ui::Text* empty = CreateText(style, content, "EmptyText", "Этот дух пока ничего не просит.",
                                     28, DimColor, ui::TextAnchor::MiddleCenter);
        FixLayoutHeight(empty, 160);
        SetStatus("", TextColor);
        return;
    }
    const Core::InventoryManager* store = Core::InventoryManager::Instance.get();
    for (const ItemManager::ExchangeInfo& ex : exchanges_) {
        // Without a store the count is 0, which gives the row its disabled button.
        const std::int32_t have = store ? store->GetItemCount(ex.ItemCode) : 0;
        ui::RectTransform* rowRect =
            CreateRect(style, content, "Exchange_" + ex.ItemCode.value_or(""), 170);
        engine::GameObject* row = rowRect->gameObject();
        // 170 is less than the row's texts and button need; the row grows to them instead of
        // letting them overlap.
        row->GetComponent<ui::LayoutElement>()->SetPreferredHeight(-1);
        AddSlicedImage(row, "panel_card");
        AddCardColumn(row, {24, 24, 18, 18}, 8, ui::TextAnchor::MiddleLeft);

        ui::Text* name =
            CreateText(style, row, "Name", ex.ItemName ? *ex.ItemName : ex.ItemCode.value_or(""),
                       30, TextColor, ui::TextAnchor::MiddleLeft);
        name->SetFontStyle(ui::FontStyle::Bold);
        FixLayoutHeight(name, 44);
        ui::Text* reward = CreateText(style, row, "Reward", FormatReward(ex.Reward), 24, DimColor,
                                      ui::TextAnchor::MiddleLeft);
        FixLayoutHeight(reward, 40);

        engine::GameObject* status = CreateRect(style, row, "StatusRow", 92)->gameObject();
        AddRowLayout(status, StackLayout().Spacing(12).Align(ui::TextAnchor::MiddleLeft));
        ui::Text* haveText =
            CreateText(style, status, "HaveText", "У вас: " + std::to_string(have), 26,
                       have > 0 ? SuccessColor : ErrorColor, ui::TextAnchor::MiddleLeft);
        FixLayoutHeight(haveText, 80);
        // Takes the width the button leaves, which pushes the button to the row's right end.
        haveText->gameObject()->GetComponent<ui::LayoutElement>()->SetFlexibleWidth(1);
        if (have > 0) {
            // The handler holds its own copy of the offer, since exchanges_ is replaced by later
            // loads while the button may still exist.
            CreateCardButton(
                style, status, "GiveButton", "ВЕРНУТЬ", 210, 84,
                WhileAlive([ex](ItemExchangeUI& screen) { screen.OnGiveClicked(ex); }));
        } else {
            // Same size as the active button, so rows with and without the item line up.
            ui::Button* none =
                CreateCardButton(style, status, "GiveButton", "НЕТ ПРЕДМЕТА", 210, 84, nullptr);
            none->SetInteractable(false);
            FitLabelOnOneLine(none, 210);
        }
    }
    // Overwrites whatever the status line held; a caller with a message of its own has to set it
    // after this call.
    SetStatus("Что вы вернёте духу?", TextColor);
}

void ItemExchangeUI::OnGiveClicked(const ItemManager::ExchangeInfo& ex) {
    if (pending_) return;
    // Raised before the routine starts, so a second tap finds it set. DoExchange lowers it.
    pending_ = true;
    SetStatus("Возвращаю…", TextColor);
    ItemManager::EnsureInstance();
    StartRoutine(DoExchange(ex));
}

// Takes the offer by value: the routine outlasts the tap, and the row whose button holds the
// original may be cleared during the waits.
engine::Routine ItemExchangeUI::DoExchange(ItemManager::ExchangeInfo ex) {
    const std::int64_t spirit = currentSpiritId_;
    auto outcome = std::make_shared<ActionOutcome>();
    engine::Routine give =
        ItemManager::EnsureInstance()->ExchangeItem(spirit, ex.ItemId, Into(outcome));
    co_await give;
    // Lowered ahead of the spirit check. The flag belongs to the screen, not to one spirit, so
    // returning with it set would block gives for the next spirit too.
    pending_ = false;
    if (spirit != currentSpiritId_) {
        // The screen serves another spirit now: only the display hears of the gains.
        if (outcome->ok) RefreshHud();
        co_return;
    }
    if (!outcome->ok) {
        SetStatus("Не удалось: " + outcome->text.value_or(""), ErrorColor);
        co_return;
    }
    // The spirit's thanks and what it gave: kept on the line past the reload's rebuild (which
    // would put the question back at once) and shown as a toast.
    std::string thanks = outcome->text.value_or("");
    const std::string reward = FormatReward(ex.Reward);
    // The reward text stands alone when the spirit sent no thanks; otherwise a space joins the
    // two.
    thanks += thanks.empty() ? reward : " " + reward;
    SetStatus(thanks, SuccessColor);
    if (auto* toasts = NotificationManager::EnsureInstance()) toasts->ShowSuccess(thanks);
    // The exchange changed the local store by its own reckoning; the rows are drawn from the
    // server's counts and offers instead.
    engine::Routine inventory = ItemManager::EnsureInstance()->FetchInventory();
    co_await inventory;
    engine::Routine offers = ItemManager::EnsureInstance()->FetchExchanges(spirit);
    co_await offers;
    std::vector<ItemManager::ExchangeInfo> loaded = ItemManager::EnsureInstance()->CurrentExchanges;
    // The screen may have moved to another spirit during the two reloads. Its rows are then left
    // alone, but the display below is still refreshed, as the gains belong to the player.
    if (spirit == currentSpiritId_) {
        exchanges_ = std::move(loaded);
        RebuildRows();
        SetStatus(thanks, SuccessColor);
    }
    RefreshHud();
}

// ExchangeItem adds the gains to PlayerManager before it reports success, so the values read here
// already include them.
void ItemExchangeUI::RefreshHud() {
    const Core::PlayerManager* pm = Core::PlayerManager::Instance.get();
    if (!pm || !Core::CameraSceneLink::HudPresent()) return;
    // Each hook is tested by itself: the display may have set one and not the other.
    if (Core::CameraSceneLink::hudUpdatePlayerInfo)
        Core::CameraSceneLink::hudUpdatePlayerInfo(pm->Experience(), pm->Reputation(), "Зимогорск");
    if (Core::CameraSceneLink::hudRefreshWalletBalance)
        Core::CameraSceneLink::hudRefreshWalletBalance();
}

// {"experience":10,"reputation":2.5,"items":["Свеча"]} gives "Награда: +10 опыта, +2.5 репутации,
// +Свеча". Gains of zero or below are left out.
std::string ItemExchangeUI::FormatReward(const std::optional<std::string>& rewardJson) {
    static const std::string kFallback = "Награда от духа";
    if (!rewardJson || rewardJson->empty()) return kFallback;
    const std::optional<Core::JsonObject> reward = JsonUtils::ParseObject(*rewardJson);
    if (!reward) return kFallback;
    std::vector<std::string> parts;
    // A value of the wrong kind throws, and the whole line becomes the fallback, including parts
    // already collected.
    try {
        const std::int32_t experience = JsonUtils::GetInt(reward, "experience");
        if (experience > 0) parts.push_back("+" + std::to_string(experience) + " опыта");
        const double reputation = JsonUtils::GetDouble(reward, "reputation");
        if (reputation > 0)
            parts.push_back("+" + Core::FixedNumberText(reputation, 1) + " репутации");
        const Core::JsonValue* items = JsonUtils::Get(reward, "items");
        if (const Core::JsonArray* list = items ? items->arrayValue() : nullptr) {
            for (const Core::JsonValue& el : *list) {
                if (const Core::JsonObject* obj = el.objectValue()) {
                    const std::int32_t qty = JsonUtils::GetInt(obj, "quantity");
                    const std::optional<std::string> code = JsonUtils::GetString(obj, "itemCode");
                    std::optional<std::string> name = JsonUtils::GetString(obj, "itemName");
                    // The offer's own name wins; the catalogue is searched by code just when that
                    // name is missing or empty.
                    if ((!name || name->empty()) && ItemManager::Instance) {
                        for (const ItemManager::ItemInfo& i : ItemManager::Instance->Catalogue) {
                            if (code && i.Code == code) {
                                if (i.Name && !i.Name->empty()) name = i.Name;
                                // The first entry with the code ends the search, even if it has no
                                // name; the code itself then serves as the name.
                                break;
                            }
                        }
                    }
                    if (!name || name->empty()) name = code;
                    parts.push_back("+" + std::to_string(qty) + " " + name.value_or(""));
                } else if (const std::optional<std::string_view> text = el.stringValue()) {
                    // An element may also be plain text, which is shown without a quantity.
                    // Elements of other kinds are skipped.
                    parts.push_back("+" + std::string(*text));
                }
            }
        }
    } catch (const Core::JsonConversionError&) {
        return kFallback;
    }
    if (parts.empty()) return kFallback;
    std::string out = "Награда: ";
    for (std::size_t k = 0; k < parts.size(); ++k) out += (k ? ", " : "") + parts[k];
    return out;
}

}  // namespace Vyr::UI
