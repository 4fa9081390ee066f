/*
 * Treasure records travel from JSON through FromJson into nearbyTreasures, which a fetch fills,
 * while CurrentTreasure is set separately through SetCurrentTreasure. The panel receives a plain
 * id and texts in ShowTreasure, so it needs neither a record nor the manager.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "game/core/registered_component.h"

namespace engine::ui {
class Button;
class InputField;
class Text;
}  // namespace engine::ui

namespace Vyr::Core {

class JsonObject;

// The numbers start at 0 and the texts at none, so a default record has id 0.
struct TreasureInfo {
    std::int64_t Id = 0;
    std::optional<std::string> Type;
    double Latitude = 0;
    double Longitude = 0;
    std::optional<std::string> State;
    std::optional<std::string> Reward;
    std::optional<std::string> ExpiresAt;

    static TreasureInfo FromJson(const JsonObject& obj);
};

// Loads the treasures near a position and claims one, putting the reward's items into the
// local stack store.
class TreasureManager : public Core::RegisteredComponent<TreasureManager> {
public:
    static constexpr const char* kObjectName = "TreasureManager";
    static engine::Ref<TreasureManager> Instance;

    // A successful fetch clears and refills this vector, so references into it do not survive one.
    std::vector<TreasureInfo> nearbyTreasures;
    // A copy, so a later fetch does not change it. ClaimTreasure takes its own id and does not
    // read it.
    TreasureInfo CurrentTreasure;

    // Neither routine returns an outcome: a fetch shows in nearbyTreasures, a claim in the
    // inventory, and failures in the log.
    engine::Routine FetchNearbyTreasures(double lat, double lng, double radius);
    engine::Routine ClaimTreasure(std::int64_t treasureId);
    void SetCurrentTreasure(const TreasureInfo& info) { CurrentTreasure = info; }

protected:
private:
};

}  // namespace Vyr::Core

namespace Vyr::UI {

// The riddle panel of a treasure: title, clue and an answer field; submit only logs and closes.
class TreasureUI : public Core::RegisteredComponent<TreasureUI> {
public:
    static engine::Ref<TreasureUI> Instance;

    engine::Ref<engine::GameObject> panel;
    engine::Ref<engine::ui::Text> titleText;
    engine::Ref<engine::ui::Text> clueText;
    engine::Ref<engine::ui::InputField> answerInput;
    engine::Ref<engine::ui::Button> submitButton;
    engine::Ref<engine::ui::Button> hintButton;
    engine::Ref<engine::ui::Button> cancelButton;

    void ShowTreasure(std::int64_t treasureId, const std::string& title, const std::string& clue);
    void Hide();
    std::string GetAnswer() const;
    void OnSubmitClicked();
    void OnHintClicked();
    void OnCancelClicked();
    std::int64_t currentTreasureId() const { return currentTreasureId_; }

protected:
    void Start() override;

private:
    // Stays 0 until the first ShowTreasure.
    std::int64_t currentTreasureId_ = 0;
};

}  // namespace Vyr::UI
