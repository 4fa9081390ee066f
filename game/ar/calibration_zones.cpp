// The calibration tool's main page: the spirit list with each spirit's zone, the controls that
// move, resize and re-mode the zone, and its save to the backend.
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "engine/runtime/format.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/text.h"
#include "engine/ui/factory.h"
#include "engine/ui/layout.h"
#include "game/ar/ar_scene_controller.h"
#include "game/ar/calibration_ui.h"
#include "game/core/calibration_text_extensions.h"
#include "game/core/geo_utils.h"
#include "game/core/http_client.h"
#include "game/core/json_utils.h"
#include "game/core/json_writer.h"
#include "game/core/location_manager.h"
#include "game/core/request_answer.h"
#include "game/items/item_screen.h"

namespace Vyr::UI {

namespace ui = engine::ui;
using Core::JsonUtils;
using engine::GameObject;

namespace {

// Formats with the invariant culture instead of the device's, so the numbers on the panel look the
// same whatever language the phone uses.
template <class... A>
std::string F(std::string_view f, const A&... a) {
    return engine::Format(engine::Culture::Invariant(), f, a...);
}

// A spirit without a name still gets a readable label made from its id: SpiritId 7 shows as "Дух
// 7". The list row, the dropdown label and the card's heading share this fallback.
std::string NameOf(const CalibrationUI::ZoneItem& z) {
    return z.Name ? *z.Name : "Дух " + std::to_string(z.SpiritId);
}

ui::Text* Label(const ScreenStyle& style, GameObject* parent, std::string name, std::string text) {
    ui::Text* t = CreateText(style, parent, std::move(name), std::move(text), 24,
                             CalibrationUI::DimColor, ui::TextAnchor::MiddleLeft);
    CalibrationUITextExtensions::ResizeHeight(t, 34);
    return t;
}

// A text anchored to its parent's right edge, from `left` to `right` (both from that edge).
void PinRight(ui::Text* t, float left, float right) {
    ui::RectTransform* rt = t->rectTransform();
    // Both anchors sit at x = 1, so the horizontal offsets count from the right edge and are
    // negative inside the parent; the width is `right` minus `left`. With -88 and -24 the text is
    // 64 wide and ends 24 short of the edge. Vertically it stretches over the whole parent.
    rt->SetAnchors({1, 0}, {1, 1});
    rt->SetOffsetMin({left, 0});
    rt->SetOffsetMax({right, 0});
}

// Here `right` is a positive margin and is negated below, unlike PinRight, which takes negative
// offsets. The anchors are left as they are; only the offsets change.
void Inset(ui::Text* t, float left, float right) {
    ui::RectTransform* rt = t->rectTransform();
    rt->SetOffsetMin({left, 0});
    rt->SetOffsetMax({-right, 0});
}

// The spirits joined with their zones, in the catalogue's order; none when an answer cannot be
// read.
std::optional<std::vector<CalibrationUI::ZoneItem>> JoinZones(const std::string& spiritsText,
                                                              const std::string& zonesText) {
    // An unreadable answer gives nullopt, while a readable but empty catalogue gives an empty
    // vector. LoadZones relies on the difference: the first is an error that keeps the old list,
    // the second replaces it with nothing.
    try {
        auto spirits = JsonUtils::ParseObjectArray(spiritsText);
        auto zoneList = JsonUtils::ParseObjectArray(zonesText);
        if (!spirits || !zoneList) return std::nullopt;
        // The map points into `zoneList` and copies nothing, so `zoneList` has to stay alive and
        // unchanged until the join below is done.
        std::map<std::int64_t, const Core::JsonObject*> bySpirit;
        for (const Core::JsonObject& z : *zoneList) {
            const std::int64_t spiritId = JsonUtils::GetLong(z, "spiritId");
            // Zones without a positive spirit id are skipped. If two zones name the same spirit,
            // the later one in the answer replaces the earlier.
            if (spiritId > 0) bySpirit[spiritId] = &z;
        }
        std::vector<CalibrationUI::ZoneItem> out;
        for (const Core::JsonObject& s : *spirits) {
            CalibrationUI::ZoneItem item;
            item.SpiritId = JsonUtils::GetLong(s, "id");
            // The id is the join key and also ends up in the row's name, so an entry without a
            // positive one is left out of the list.
            if (item.SpiritId <= 0) continue;
            item.Name = JsonUtils::GetString(s, "name");
            item.SpiritType = JsonUtils::GetString(s, "type");
            // Spirits drive the join. With spirits 3 and 5 and a single zone for 5, the result is
            // two items: 3 keeps the defaults (Id 0, radius 50), 5 takes the zone's values. A zone
            // whose spirit is not in the catalogue appears nowhere.
            if (auto it = bySpirit.find(item.SpiritId); it != bySpirit.end()) {
                const Core::JsonObject& z = *it->second;
                item.Id = JsonUtils::GetLong(z, "id");
                item.Latitude = JsonUtils::GetDouble(z, "latitude");
                item.Longitude = JsonUtils::GetDouble(z, "longitude");
                item.Radius = JsonUtils::GetInt(z, "radius");
                // This overwrites the "PLAYER" default even when the zone carries no mode;
                // ApplyCurrentZone puts "PLAYER" back for an empty optional.
                item.PlacementMode = JsonUtils::GetString(z, "placementMode");
                item.HeightOffset = JsonUtils::GetDouble(z, "heightOffset");
            }
            out.push_back(std::move(item));
        }
        return out;
    } catch (const Core::JsonConversionError&) {
        // One field that cannot be converted rejects the whole join, so the caller never gets a
        // half-filled list.
        return std::nullopt;
    }
}

constexpr std::string_view kUnreadable = "Некорректный ответ сервера";

}  // namespace

// --- Load
// ------------------------------------------------------------------------------------------

engine::Routine CalibrationUI::LoadZones() {
    // The newest load wins: one that an older request finishes after is dropped.
    ++zonesGeneration_;
    SetStatus("Загружаю духов и зоны…");
    auto spirits = Core::RequestAnswer::Make();
    Core::RequestAnswer::Wait spiritsWait =
        Core::Ask(spirits, Core::AskRequest::Get("/spirits"), this, zonesGeneration_);
    // A wait that ends in false stops the load without a status message, so it cannot write over
    // the text of a newer load.
    if (!co_await spiritsWait) co_return;
    // A list that did not come is a failed load: the spirits shown stay as they were.
    if (!spirits->ok) {
        SetStatus("Ошибка загрузки духов: " + Reason(spirits->text));
        co_return;
    }
    // Zones are asked for only once the spirits have arrived, so a failure of the first request
    // costs no second one and each failure has its own message.
    auto zoneAnswer = Core::RequestAnswer::Make();
    Core::RequestAnswer::Wait zonesWait =
        Core::Ask(zoneAnswer, Core::AskRequest::Get("/zones"), this, zonesGeneration_);
    if (!co_await zonesWait) co_return;
    if (!zoneAnswer->ok) {
        SetStatus("Ошибка загрузки зон: " + Reason(zoneAnswer->text));
        co_return;
    }
    // The join goes into a local first. `zones` is replaced only after both answers have arrived
    // and been read, so each failure above or just below leaves the shown list intact.
    std::optional<std::vector<ZoneItem>> joined = JoinZones(spirits->text, zoneAnswer->text);
    if (!joined) {
        SetStatus("Ошибка загрузки духов: " + std::string(kUnreadable));
        co_return;
    }
    // There is no co_await from here on: the list, the selection and the rows change together, and
    // no click can meet new zones with old row indexes.
    zones = std::move(*joined);
    if (!zones.empty()) {
        // The old index counted into the replaced list and could now mean another spirit. With -1,
        // ApplyCurrentZone takes its last branch and clears the name, the badge text and the
        // details, so the administrator has to choose again.
        currentIndex = -1;
        ApplyCurrentZone();
        RebuildZoneButtons();
        SetStatus("Загружено: " + std::to_string(zones.size()) + " духов — выбери духа");
    } else {
        // With no zones this only removes the rows left from the previous list.
        RebuildZoneButtons();
        SetStatus("Духи не найдены");
    }
}

// --- Selection
// -------------------------------------------------------------------------------------

void CalibrationUI::ApplyCurrentZone() {
    // Copies the selected zone into the current* fields, which the controls then edit. The zones
    // list itself is not touched by those edits, which is why the reset button can call this
    // method to go back to the loaded values.
    if (!zones.empty() && currentIndex >= 0 && currentIndex < static_cast<int>(zones.size())) {
        const ZoneItem& z = zones[static_cast<std::size_t>(currentIndex)];
        currentLat = z.Latitude;
        currentLng = z.Longitude;
        // A radius of zero or less, as when the zone's answer holds no usable one, becomes 50, the
        // same value a spirit without a zone starts with.
        currentRadius = z.Radius > 0 ? z.Radius : 50;
        currentPlacementMode = z.PlacementMode.value_or("PLAYER");
        currentHeightOffset = z.HeightOffset;
        if (ui::Text* t = spiritNameText.get()) t->SetText(NameOf(z));
        // Id 0 marks a spirit that has no zone. It can be selected and its values moved about, but
        // SaveZone and PlaceAtMyPosition refuse it because there is no zone to address.
        const bool hasZone = z.Id != 0;
        if (ui::Text* t = zoneBadgeText.get()) {
            t->SetText(hasZone ? "зона есть" : "нет зоны");
            t->SetColor(hasZone ? OkGreen : DangerColor);
        }
        if (ui::Image* img = zoneBadgeImage.get()) img->SetColor(hasZone ? BadgeGreen : BadgeRed);
        UpdateDetails();
        SetStatus("Выбран: " + z.Name.value_or(""));
        if (ui::Text* t = spiritDropdownLabel.get()) t->SetText(NameOf(z));
        // The mode has just been replaced by the zone's own, so the two mode buttons are repainted
        // to match.
        UpdateModeVisual();
        return;
    }
    // Reached with an empty list or an index out of range. Normalising to -1 gives the rest of the
    // page a single value for "nothing selected".
    currentIndex = -1;
    if (ui::Text* t = spiritNameText.get()) t->SetText("Выбери духа");
    if (ui::Text* t = zoneBadgeText.get()) t->SetText("");
    if (ui::Text* t = detailText.get()) t->SetText("");
    if (ui::Text* t = spiritDropdownLabel.get()) t->SetText("Выбрать духа");
}

void CalibrationUI::SelectZone(int index) {
    // An index outside the list is ignored and the present selection stays.
    if (index < 0 || index >= static_cast<int>(zones.size())) return;
    currentIndex = index;
    ApplyCurrentZone();
    // Rows are rebuilt after currentIndex has changed, because the highlight is decided while each
    // row is created.
    RebuildZoneButtons();
    CloseDropdown();
}

void CalibrationUI::OnSearchChanged(const std::string& value) {
    // The text is stored as typed; trimming and case folding happen at each rebuild. Filtering
    // does not change the selection, even when the selected spirit's row disappears.
    zoneFilter = value;
    RebuildZoneButtons();
}

void CalibrationUI::RebuildZoneButtons() {
    // The rows have no parent until BuildDropdownOverlay has made the list's content.
    if (!dropdownListContent) return;
    for (auto& row : zoneButtons)
        if (GameObject* go = row.get()) engine::Destroy(go);
    // The references are dropped together with their rows, so zoneButtons holds just the rows
    // created below.
    zoneButtons.clear();
    // Names fold letter case, Cyrillic included: "ДУХ" finds "дух".
    const std::string filter = engine::text::ToLowerInvariant(engine::text::Trim(zoneFilter));
    for (std::size_t i = 0; i < zones.size(); ++i) {
        // Only the server's name is searched, not the fallback label: a nameless spirit shown as
        // "Дух 7" is listed only while the filter is empty.
        const std::string name = engine::text::ToLowerInvariant(zones[i].Name.value_or(""));
        if (filter.empty() || engine::text::Contains(name, filter))
            CreateZoneButton(zones[i], static_cast<int>(i), static_cast<int>(i) == currentIndex);
    }
}

// `index` is the position in the full zones list, not among the filtered rows. If the filter
// leaves only zones[4], its row is the first on screen but still selects 4.
void CalibrationUI::CreateZoneButton(const ZoneItem& z, int index, bool selected) {
    const ScreenStyle style = Style();
    ui::RectTransform* rt =
        CreateRect(style, dropdownListContent.get(), "Zone_" + std::to_string(z.SpiritId), 92);
    GameObject* row = rt->gameObject();
    auto* img = AddSlicedImage(row, selected ? "btn_primary" : "btn_card");
    ui::Text* text =
        CreateText(style, row, "Text", NameOf(z), 30, selected ? PrimaryTextColor : TextColor,
                   ui::TextAnchor::MiddleLeft);
    text->SetFontStyle(ui::FontStyle::Bold);
    // The right margin of 170 is kept on each row, with or without a badge, so that names end at
    // the same place down the list.
    Inset(text, 24, 170);
    if (z.Id == 0) {
        ui::Text* badge = CreateText(style, row, "Badge", "нет зоны", 22, DangerColor,
                                     ui::TextAnchor::MiddleRight);
        PinRight(badge, -180, -18);
    }
    auto* button = row->AddComponent<ui::Button>();
    button->SetTargetGraphic(img);
    SetButtonColors(style, button);
    // The listener keeps the index by value, which holds only as long as the list does; LoadZones
    // therefore rebuilds the rows whenever it replaces zones.
    button->onClick.AddListener(Do([index](CalibrationUI& t) { t.SelectZone(index); }));
    zoneButtons.emplace_back(row);
}

void CalibrationUI::ToggleDropdown() {
    GameObject* overlay = dropdownOverlay.get();
    // The overlay's own active flag is the only record of whether the list is open, so closing it
    // by the blocker or by a selection needs no extra bookkeeping.
    if (overlay && overlay->activeSelf()) {
        CloseDropdown();
    } else {
        OpenDropdown();
    }
}

void CalibrationUI::OpenDropdown() {
    if (!dropdownOverlay || zoneButtons.empty()) return;
    // Rebuilding before showing brings the highlight and the filter up to date.
    RebuildZoneButtons();
    dropdownOverlay->SetActive(true);
}

void CalibrationUI::CloseDropdown() {
    if (GameObject* overlay = dropdownOverlay.get()) overlay->SetActive(false);
}

// --- Editing
// ---------------------------------------------------------------------------------------

void CalibrationUI::SetStep(float step) {
    // The step is in metres. The comparisons with 5 and 10 are exact, which is fine for floats
    // holding small whole numbers. The texts here and in UpdateDetails show anything other than 5
    // as "10", so a third step means changing both of them and UpdateStepVisual.
    moveStep = step;
    UpdateStepVisual();
    UpdateDetails();
    SetStatus(std::string("Сдвиг: ") + (moveStep == 5 ? "5" : "10") + " м");
}

// Shared by the step and the mode buttons. A null button is accepted, so the visuals can be
// refreshed before the widgets are built.
void CalibrationUI::SetStepStyle(ui::Button* button, bool selected) {
    if (!button) return;
    if (auto* img = button->GetComponent<ui::Image>())
        img->SetSprite(UiSprite(selected ? "btn_primary" : "btn_card"));
    if (auto* text = button->gameObject()->GetComponentInChildren<ui::Text>())
        text->SetColor(selected ? PrimaryTextColor : TextColor);
}

void CalibrationUI::UpdateStepVisual() {
    SetStepStyle(shift5Button.get(), moveStep == 5);
    SetStepStyle(shift10Button.get(), moveStep == 10);
}

// A mode other than "PLAYER" or "WORLD" leaves both buttons unselected; the value itself stays in
// currentPlacementMode and goes out with the next save.
void CalibrationUI::UpdateModeVisual() {
    SetStepStyle(modePlayerButton.get(), currentPlacementMode == "PLAYER");
    SetStepStyle(modeWorldButton.get(), currentPlacementMode == "WORLD");
}

void CalibrationUI::MoveNorth(int dir) {
    // `dir` is 1 for north and -1 for south, so with a step of 10 a press on the south arrow moves
    // the point by -10 metres. Only the current* copy changes; nothing is sent until a save.
    currentLat = Core::GeoUtils::MoveLat(currentLat, moveStep * dir);
    UpdateDetails();
    SetStatus(dir > 0 ? "Сдвиг на север ↑" : "Сдвиг на юг ↓");
}

void CalibrationUI::MoveEast(int dir) {
    // The latitude is needed too, because a degree of longitude gets shorter towards the poles:
    // the same number of metres is a larger change of longitude at 60° than at the equator.
    currentLng = Core::GeoUtils::MoveLng(currentLng, currentLat, moveStep * dir);
    UpdateDetails();
    SetStatus(dir > 0 ? "Сдвиг на восток →" : "Сдвиг на запад ←");
}

void CalibrationUI::ChangeRadius(int delta) {
    // The sum is clamped to 10..5000. From 15, a press of −10 gives 5 and ends at 10; from 4995,
    // +10 gives 5005 and ends at 5000.
    currentRadius = std::max(kMinZoneRadius, std::min(kMaxZoneRadius, currentRadius + delta));
    UpdateDetails();
    SetStatus("Радиус: " + std::to_string(currentRadius) + " м");
}

void CalibrationUI::SetPlacementMode(const std::string& mode) {
    currentPlacementMode = mode;
    // The details print the mode and the buttons show it, so both are refreshed after the field is
    // set.
    UpdateDetails();
    SetStatus(std::string("Режим: ") +
              (mode == "PLAYER" ? "у игрока (появляется рядом)" : "на месте (GPS-точка)"));
    UpdateModeVisual();
}

void CalibrationUI::UpdateDetails() {
    ui::Text* t = detailText.get();
    // The editing methods call this freely; before the card is built there is no text to fill and
    // the call does nothing.
    if (!t) return;
    const char* step = moveStep == 5 ? "5" : "10";
    // Latitude and longitude are shown with six decimals, the same figure SaveZone passes when it
    // writes them. One unit in the sixth place is about 0.11 m of latitude, well below the
    // smallest step of 5 m.
    t->SetText(
        F("Широта: {0:F6}\nДолгота: {1:F6}\nРадиус: {2} м   ·   Шаг: {3} м\nРежим: {4}   ·   "
          "Высота: {5:F1} м",
          currentLat, currentLng, currentRadius, std::string(step), currentPlacementMode,
          currentHeightOffset));
}

// --- Placing and saving
// ----------------------------------------------------------------------------

void CalibrationUI::OnHereClicked() {
    StartRoutine(PlaceAtMyPosition());
}

engine::Routine CalibrationUI::PlaceAtMyPosition() {
    const std::optional<std::pair<double, double>> here = HerePosition();
    if (!here) {
        SetStatus("Нет GPS — выйди на место, дождись координат и нажми снова");
        co_return;
    }
    if (std::fabs(here->first) < 1 || std::fabs(here->second) < 1) {
        SetStatus(
            "GPS ещё не привязан — не сохраняю координаты (0,0). Дождись точности и нажми снова");
        co_return;
    }
    // Each refusal comes before the current* fields are written, so a press that cannot be carried
    // out leaves the edited position as it was.
    if (zones.empty() || currentIndex < 0 || currentIndex >= static_cast<int>(zones.size())) {
        SetStatus("Сначала выбери духа из списка");
        co_return;
    }
    // A copy, because a reload may replace zones while this routine waits for the save; the name
    // and spirit id used afterwards must be those of the spirit that was placed.
    const ZoneItem z = zones[static_cast<std::size_t>(currentIndex)];
    const std::string name = z.Name.value_or("");
    if (z.Id == 0) {
        SetStatus("У духа «" + name + "» нет зоны — создай её на сервере");
        co_return;
    }
    // SaveZone takes no coordinates and reads these fields, so they have to be set before it is
    // called. The radius, mode and height go out as they stand on the controls.
    currentLat = here->first;
    currentLng = here->second;
    UpdateDetails();
    const Core::LocationManager* loc = Core::LocationManager::Instance.get();
    // Without a location manager the accuracy is unknown and is shown as "?"; the placement goes
    // on.
    const std::string accuracy = loc ? F("{0:F0}", loc->Accuracy) : std::string("?");
    SetStatus("GPS ±" + accuracy + " м: ставлю «" + name + "» на твоё место…");
    // What is saved is what the preview shows, whatever the controls do meanwhile.
    const double lat = currentLat, lng = currentLng, height = currentHeightOffset;
    // The result comes back through this shared flag. It starts false and SaveZone sets it only on
    // success, so each early exit there also counts as not saved.
    auto saved = std::make_shared<bool>(false);
    engine::Routine save = SaveZone(saved);
    co_await save;
    // The preview shows a zone that the backend holds: only after a save that succeeded.
    if (!*saved) co_return;
    // By now the zone is stored. A missing scene controller costs only the preview, and the
    // message still reports the save.
    if (AR::ARSceneController* c = AR::ARSceneController::Instance.get()) {
        c->PreviewSpiritAt(z.SpiritId, lat, lng, height);
        SetStatus("Сохранено: «" + name + "». Дух должен стоять перед тобой — проверь!");
    } else {
        SetStatus("Сохранено: «" + name + "» (AR-превью недоступно)");
    }
}

engine::Routine CalibrationUI::SaveZone(std::shared_ptr<bool> saved) {
    // One save at a time: a second press during a request returns at once, and the caller's flag
    // stays false.
    if (pending) co_return;
    if (zones.empty() || currentIndex < 0 || currentIndex >= static_cast<int>(zones.size())) {
        SetStatus("Сначала выбери духа");
        co_return;
    }
    // A copy: a load that ends during the save replaces the list, not what this save reports.
    const ZoneItem z = zones[static_cast<std::size_t>(currentIndex)];
    // The request is a PATCH addressed by the zone's id, so it can change an existing zone but not
    // create one.
    if (z.Id == 0) {
        SetStatus("У духа «" + z.Name.value_or("") + "» нет зоны — создай её на сервере");
        co_return;
    }
    // Set after the checks, so that a refused save does not block the next one.
    pending = true;
    SetStatus("Сохраняю…");
    // The height offset goes out in its shortest exact form, so it reads back unchanged.
    std::string body = Core::JsonWriter()
                           .BeginObject()
                           .Field("latitude", currentLat, 6)
                           .Field("longitude", currentLng, 6)
                           .Field("radius", currentRadius)
                           .Field("placementMode", currentPlacementMode)
                           .Field("heightOffset", currentHeightOffset)
                           .EndObject()
                           .Take();
    auto answer = Core::RequestAnswer::Make();
    Core::RequestAnswer::Wait wait = Core::Ask(
        answer, Core::AskRequest::Patch("/zones/" + std::to_string(z.Id), std::move(body)), this);
    if (!co_await wait) co_return;
    pending = false;
    if (answer->ok) {
        SetStatus("Сохранено: " + z.Name.value_or(""));
        // The save button passes no flag, hence the null check; PlaceAtMyPosition passes one and
        // starts its preview only when it has turned true.
        if (saved) *saved = true;
    } else {
        SetStatus("Ошибка: " + Reason(answer->text) + " (нужна роль ADMIN)");
    }
}

// --- Widgets
// ---------------------------------------------------------------------------------------

void CalibrationUI::BuildZoneList(GameObject* content) {
    const ScreenStyle style = Style();
    // The 172 units hold 28 of padding, the 34 label, a gap of 8 and the 96 button, 166 in all. A
    // taller button needs a taller block.
    GameObject* block = CreateRect(style, content, "SpiritDropdown", 172)->gameObject();
    AddSlicedImage(block, "panel_card");
    AddCardColumn(block, {14, 14, 14, 14}, 8, ui::TextAnchor::UpperCenter);
    Label(style, block, "DropdownLabel", "Список духов");

    GameObject* button = CreateRect(style, block, "SpiritDropdownButton", 96)->gameObject();
    EnsureLayoutElement(button)->SetFlexibleWidth(1);
    auto* img = AddSlicedImage(button, "btn_card");
    spiritDropdownButton = button->AddComponent<ui::Button>();
    spiritDropdownButton->SetTargetGraphic(img);
    SetButtonColors(style, spiritDropdownButton.get());
    // Do wraps the call in a reference to the tool that is checked at each click, so a click
    // arriving after the tool is gone does nothing.
    spiritDropdownButton->onClick.AddListener(Do([](CalibrationUI& t) { t.ToggleDropdown(); }));
    spiritDropdownLabel = CreateText(style, button, "Text", "Выбрать духа", 30, TextColor,
                                     ui::TextAnchor::MiddleLeft);
    spiritDropdownLabel->SetFontStyle(ui::FontStyle::Bold);
    // The label stops 96 before the right edge and the arrow's box starts at 88, so a long name
    // has 8 units between it and the arrow.
    Inset(spiritDropdownLabel.get(), 24, 96);
    ui::Text* arrow =
        CreateText(style, button, "Arrow", "▼", 34, DimColor, ui::TextAnchor::MiddleRight);
    PinRight(arrow, -88, -24);
}

void CalibrationUI::BuildActionCard(GameObject* content) {
    const ScreenStyle style = Style();
    // The height is a fixed sum: eleven children add up to 962, ten gaps of 10 make 100 and the
    // vertical padding 40, 1102 in all against 1110. Another row or a taller one needs a larger
    // number here.
    GameObject* card = CreateRect(style, content, "ActionCard", 1110)->gameObject();
    AddSlicedImage(card, "panel_card");
    AddCardColumn(card, {26, 26, 20, 20}, 10, ui::TextAnchor::UpperCenter);

    GameObject* nameRow = CreateRect(style, card, "NameRow", 76)->gameObject();
    AddRowLayout(nameRow,
                 StackLayout().Spacing(14).Align(ui::TextAnchor::MiddleLeft).ExpandHeight());
    spiritNameText = CreateText(style, nameRow, "SpiritName", "Выбери духа", 38, TextColor,
                                ui::TextAnchor::MiddleLeft);
    spiritNameText->SetFontStyle(ui::FontStyle::Bold);
    CalibrationUITextExtensions::ResizeHeight(spiritNameText.get(), 70);
    // The name takes the width left over in the row, while the badge below has a flexible width of
    // 0 and keeps to its 150 to 190.
    EnsureLayoutElement(spiritNameText->gameObject())->SetFlexibleWidth(1);
    GameObject* badge = ui::CreateUIObject("BadgeWrap", nameRow);
    ui::LayoutElement* ble = EnsureLayoutElement(badge);
    ble->SetPreferredWidth(190);
    ble->SetMinWidth(150);
    ble->SetFlexibleWidth(0);
    ble->SetPreferredHeight(64);
    ble->SetMinHeight(64);
    zoneBadgeImage = badge->AddComponent<ui::Image>();
    zoneBadgeImage->SetSprite(UiSprite("rounded_button"));
    zoneBadgeImage->SetType(ui::ImageType::Sliced);
    // Only a starting look: ApplyCurrentZone sets the colour and the text when a spirit is
    // selected.
    zoneBadgeImage->SetColor(BadgeRed);
    zoneBadgeText =
        CreateText(style, badge, "BadgeText", "", 24, DangerColor, ui::TextAnchor::MiddleCenter);
    CalibrationUITextExtensions::ResizeHeight(zoneBadgeText.get(), 56);

    // Room for the 34 label, a gap of 2 and the 140 text, 176 of the 190 units. The text has four
    // lines, written by UpdateDetails.
    GameObject* details = CreateRect(style, card, "Details", 190)->gameObject();
    auto* v = AddCardColumn(details, {0, 0, 0, 0}, 2, ui::TextAnchor::UpperLeft);
    (void)v;
    Label(style, details, "CoordsLabel", "Координаты зоны");
    detailText =
        CreateText(style, details, "DetailText", "", 28, TextColor, ui::TextAnchor::UpperLeft);
    CalibrationUITextExtensions::ResizeHeight(detailText.get(), 140);

    // Makes one horizontal row of the card. It captures the locals by reference, so it must not be
    // kept beyond this function, for instance in a listener.
    auto row = [&](const char* name, float height, float spacing) {
        ui::RectTransform* r = CreateRect(style, card, name, height);
        MakeRow(r, spacing);
        return r->gameObject();
    };
    Label(style, card, "ShiftLabel", "Шаг сдвига");
    GameObject* shift = row("ShiftRow", 96, 12);
    shift5Button = CreateCardButton(style, shift, "Shift5", "5 м", 0, 92,
                                    Do([](CalibrationUI& t) { t.SetStep(5); }));
    shift10Button = CreateCardButton(style, shift, "Shift10", "10 м", 0, 92,
                                     Do([](CalibrationUI& t) { t.SetStep(10); }));

    // The arrows stand in one line, west, south, north, east, so the negative directions are on
    // the left and the positive on the right.
    GameObject* arrows = row("ArrowsRow", 108, 12);
    westButton = CreateCircleButton(style, arrows, "West", "←", 104,
                                    Do([](CalibrationUI& t) { t.MoveEast(-1); }));
    southButton = CreateCircleButton(style, arrows, "South", "↓", 104,
                                     Do([](CalibrationUI& t) { t.MoveNorth(-1); }));
    northButton = CreateCircleButton(style, arrows, "North", "↑", 104,
                                     Do([](CalibrationUI& t) { t.MoveNorth(1); }));
    eastButton = CreateCircleButton(style, arrows, "East", "→", 104,
                                    Do([](CalibrationUI& t) { t.MoveEast(1); }));

    Label(style, card, "RadiusLabel", "Радиус зоны");
    GameObject* radius = row("RadiusRow", 96, 12);
    radiusMinusButton = CreateCardButton(style, radius, "RadiusMinus", "−10 м", 0, 92,
                                         Do([](CalibrationUI& t) { t.ChangeRadius(-10); }));
    radiusPlusButton = CreateCardButton(style, radius, "RadiusPlus", "+10 м", 0, 92,
                                        Do([](CalibrationUI& t) { t.ChangeRadius(10); }));

    Label(style, card, "ModeLabel", "Режим размещения");
    GameObject* mode = row("ModeRow", 96, 12);
    modePlayerButton = CreateCardButton(style, mode, "ModePlayer", "У ИГРОКА", 0, 92,
                                        Do([](CalibrationUI& t) { t.SetPlacementMode("PLAYER"); }));
    modeWorldButton = CreateCardButton(style, mode, "ModeWorld", "НА МЕСТЕ", 0, 92,
                                       Do([](CalibrationUI& t) { t.SetPlacementMode("WORLD"); }));

    // Unlike the arrows, this button also saves: it moves the zone to the phone's position and
    // sends it in one go.
    hereButton = CreatePrimaryButton(style, card, "HereButton", "ПОСТАВИТЬ НА МОЁ МЕСТО", 104,
                                     Do([](CalibrationUI& t) { t.OnHereClicked(); }));
    GameObject* actions = row("ActionRow", 94, 10);
    // SaveZone is a routine, so the listener has to start it through StartRoutine; the same goes
    // for the reload on the next button.
    saveButton = CreateCardButton(style, actions, "SaveButton", "СОХРАНИТЬ", 0, 90,
                                  Do([](CalibrationUI& t) { t.StartRoutine(t.SaveZone()); }));
    // A successful reload also drops the selection, so the spirit has to be picked again.
    refreshButton = CreateCardButton(style, actions, "RefreshButton", "ОБНОВИТЬ", 0, 90,
                                     Do([](CalibrationUI& t) { t.StartRoutine(t.LoadZones()); }));
    // Reset sends no request; it copies the selected spirit's entry in the zones list over the
    // edited values.
    resetButton = CreateCardButton(style, actions, "ResetButton", "СБРОС", 0, 90,
                                   Do([](CalibrationUI& t) { t.ApplyCurrentZone(); }));
    // Paints the starting choice, a step of 5 and the "PLAYER" mode unless the fields already hold
    // others, since the buttons are created without a selected state.
    UpdateStepVisual();
    UpdateModeVisual();
}

void CalibrationUI::BuildDropdownOverlay() {
    const ScreenStyle style = Style();
    // The parent is the tool's layer and not the page's scroll area, so the list neither scrolls
    // with the page nor is cut off by it.
    GameObject* overlay = ui::CreateUIObject("DropdownOverlay", layer.get());
    StretchToParent(ui::RectOf(overlay));
    dropdownOverlay = overlay;
    // The dimmed full-screen image turns a tap outside the list into a close. It is created before
    // the list panel so that it lies beneath it and does not take the taps meant for the rows.
    GameObject* blocker = CreateFullscreen(overlay, "Blocker", {0, 0, 0, 0.35f});
    auto* blockerButton = blocker->AddComponent<ui::Button>();
    blockerButton->SetTargetGraphic(blocker->GetComponent<ui::Image>());
    blockerButton->onClick.AddListener(Do([](CalibrationUI& t) { t.CloseDropdown(); }));

    // Anchored to the top centre: the offsets give a panel 880 wide and 460 high that begins 160
    // below the top edge.
    ui::RectTransform* list =
        CreateAbsoluteRect(overlay, "ListPanel", {0.5f, 1}, {0.5f, 1}, {-440, -620}, {440, -160});
    AddSlicedImage(list->gameObject(), "panel_card");
    ScrollContent s =
        CreateScrollContent(style, list->gameObject(), "Scroll", {0, 0}, {1, 1}, {0, 0}, {0, 0}, 6);
    if (auto* column = s.content->GetComponent<ui::VerticalLayoutGroup>())
        column->SetPadding({10, 10, 10, 10});
    // From here on RebuildZoneButtons has a parent for its rows; before this it returns at once.
    dropdownListContent = s.content;
    // Built hidden; OpenDropdown shows it.
    overlay->SetActive(false);
}

}  // namespace Vyr::UI
