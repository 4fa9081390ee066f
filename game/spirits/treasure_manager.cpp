/*
 * Two coroutines talk to the backend, one fetching the treasures around a position and the other
 * claiming one, while a separate panel shows a treasure's title and clue. Both requests take the
 * client, await an answer object and log a failure before leaving. A fetch replaces
 * nearbyTreasures, and a claim hands the reward's item codes to InventoryManager. The panel never
 * calls the manager: its buttons only log or hide it.
 */
#include "game/spirits/treasure_manager.h"

#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/ui/input_field.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "game/account/player_manager.h"
#include "game/core/http_client.h"
#include "game/core/json_utils.h"
#include "game/core/json_writer.h"
#include "game/core/request_answer.h"
#include "game/items/inventory_manager.h"
#include "game/spirits/spirit_records.h"

namespace Vyr::Core {

engine::Ref<TreasureManager> TreasureManager::Instance;

// The using-directive stays inside this function so that the short reader names, Text among them,
// do not spread through the namespace.
TreasureInfo TreasureInfo::FromJson(const JsonObject& obj) {
    using namespace LenientField;
    TreasureInfo t;
    t.Id = Long(obj, "id");
    t.Type = Text(obj, "type");
    t.Latitude = Double(obj, "latitude");
    t.Longitude = Double(obj, "longitude");
    t.State = Text(obj, "state");
    t.Reward = Text(obj, "reward");
    t.ExpiresAt = Text(obj, "expiresAt");
    return t;
}

engine::Routine TreasureManager::FetchNearbyTreasures(double lat, double lng, double radius) {
    engine::Ref<TreasureManager> self(this);
    HttpClient* client = HttpClient::Instance.get();
    if (!client) co_return;
    // Machine text: invariant numbers whatever the device's culture.
    const std::string path = "/treasures/nearby?lat=" + ShortestNumberText(lat) +
                             "&lng=" + ShortestNumberText(lng) +
                             "&radius=" + ShortestNumberText(radius) +
                             "&playerId=" + std::to_string(PlayerManager::PlayerId());
    // The answer object supplies both callbacks. After the await, ok tells which outcome came, and
    // text holds the body or the error message.
    auto answer = RequestAnswer::Make();
    engine::Routine request = client->Get(path, answer->Success(), answer->Error());
    RequestAnswer::Wait wait = answer->Await(std::move(request), this);
    // A false result ends the routine before self or the answer is used.
    if (!co_await wait) co_return;
    if (!answer->ok) {
        engine::Log::Error("[TreasureManager] Failed: " + answer->text);
        co_return;
    }
    // The old list is cleared only after a successful answer, so a failed request keeps the
    // previous treasures. A body that does not parse as an array leaves the list empty and logs 0.
    self->nearbyTreasures.clear();
    if (auto list = JsonUtils::ParseObjectArray(answer->text)) {
        for (const JsonObject& obj : *list)
            self->nearbyTreasures.push_back(TreasureInfo::FromJson(obj));
    }
    engine::Log::Info("[TreasureManager] Fetched " + std::to_string(self->nearbyTreasures.size()) +
                      " treasures");
}

engine::Routine TreasureManager::ClaimTreasure(std::int64_t treasureId) {
    HttpClient* client = HttpClient::Instance.get();
    if (!client) co_return;
    const std::string body =
        JsonWriter().BeginObject().Field("playerId", PlayerManager::PlayerId()).EndObject().Take();
    auto answer = RequestAnswer::Make();
    engine::Routine request = client->Post("/treasures/" + std::to_string(treasureId) + "/claim",
                                           body, answer->Success(), answer->Error());
    RequestAnswer::Wait wait = answer->Await(std::move(request), this);
    if (!co_await wait) co_return;
    if (!answer->ok) {
        engine::Log::Error("[TreasureManager] Failed: " + answer->text);
        co_return;
    }
    engine::Log::Info("[TreasureManager] Claimed treasure: " + std::to_string(treasureId));
    auto obj = JsonUtils::ParseObject(answer->text);
    if (!obj) co_return;
    // The expected shape is {"reward":{"items":["a","b"]}}. A missing or differently typed level
    // ends the routine quietly, because the claim itself has already succeeded by then.
    const JsonValue* reward = obj->Find("reward");
    if (!reward || !reward->objectValue()) co_return;
    const JsonValue* items = reward->objectValue()->Find("items");
    if (!items || !items->arrayValue()) co_return;
    InventoryManager* stacks = InventoryManager::Instance.get();
    if (!stacks) co_return;
    for (const JsonValue& item : *items->arrayValue()) {
        std::optional<std::string> code;
        // The catch drops just the element that cannot be converted: if the second of three fails,
        // the first and third are still added.
        try {
            code = item.ToText();
        } catch (const JsonConversionError&) {
            continue;
        }
        // One unit is added per array entry, so a code listed twice leads to two calls of 1.
        if (code) stacks->AddItem(code, 1);
    }
}

}  // namespace Vyr::Core

namespace Vyr::UI {

engine::Ref<TreasureUI> TreasureUI::Instance;

void TreasureUI::Start() {
    Hide();
    engine::Ref<TreasureUI> self(this);
    // Turns a member function into a click listener. The listener tests its reference at each
    // press, so a press does nothing once that reference is null.
    auto on = [self](void (TreasureUI::*m)()) {
        return [self, m] {
            if (self) (self.get()->*m)();
        };
    };
    if (submitButton) submitButton->onClick.AddListener(on(&TreasureUI::OnSubmitClicked));
    if (hintButton) hintButton->onClick.AddListener(on(&TreasureUI::OnHintClicked));
    if (cancelButton) cancelButton->onClick.AddListener(on(&TreasureUI::OnCancelClicked));
}

// The answer field is emptied so that text typed for the previous treasure does not carry over.
// Each widget is optional and is skipped when unset.
void TreasureUI::ShowTreasure(std::int64_t treasureId, const std::string& title,
                              const std::string& clue) {
    currentTreasureId_ = treasureId;
    if (titleText) titleText->SetText(title);
    if (clueText) clueText->SetText(clue);
    if (answerInput) answerInput->SetText("");
    if (panel) panel->SetActive(true);
}

// Hiding keeps currentTreasureId_ and the typed answer; the next ShowTreasure replaces them.
void TreasureUI::Hide() {
    if (panel) panel->SetActive(false);
}

std::string TreasureUI::GetAnswer() const {
    return answerInput ? answerInput->text() : "";
}

void TreasureUI::OnSubmitClicked() {
    engine::Log::Info("[TreasureUI] Submit answer for treasure: " +
                      std::to_string(currentTreasureId_));
    Hide();
}

void TreasureUI::OnHintClicked() {
    engine::Log::Info("[TreasureUI] Showing hint...");
}

void TreasureUI::OnCancelClicked() {
    Hide();
}

}  // namespace Vyr::UI
