#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "game/core/registered_component.h"

namespace Vyr::AR {
class ARCameraPoseDriver;
}

namespace Vyr::UI {

// The camera scene's overlay: the player's progress lines, the wallet line and the buttons that
// lead out of the camera view. The scene gives the panel, texts and buttons; what it leaves out
// (the wallet line, the camera flip) is built here, the rest only decorated. The camera scene
// shows it in its AR-solo layout: round screenshot and camera-flip buttons (and the inventory),
// progress changes as toasts. It also owns the camera scene's Escape.
class HUD : public Core::RegisteredComponent<HUD> {
public:
    static engine::Ref<HUD> Instance;

    static constexpr float CalibrationMinStableSeconds = 3;
    static constexpr float SpiritHeightStep = 0.1f;
    static constexpr const char* kCityName = "Зимогорск";
    static constexpr const char* kNoCamera = "Камера недоступна";
    static constexpr const char* kSophiaMissing =
        "Дух сейчас не рядом. Загляните в «Карту», чтобы найти духов.";
    static constexpr double kSophiaWaitLimit = 12;

    bool arSoloMode = false;
    engine::Ref<engine::GameObject> hudPanel;
    engine::Ref<engine::ui::Text> reputationText, experienceText, walletText, locationText;
    engine::Ref<engine::ui::Button> backButton, inventoryButton, mapButton, screenshotButton,
        sophiaButton, cameraToggleButton;
    engine::Ref<engine::ui::Button> spiritHeightUpButton, spiritHeightDownButton;
    std::map<const engine::ui::Text*, engine::Ref<engine::ui::Image>> topTextChips;
    std::int32_t lastExperience = -1;
    double lastReputation = -1;
    engine::Ref<engine::ui::Button> calibrationButton;
    bool calibrationAvailableToAdmin = false;
    engine::Ref<AR::ARCameraPoseDriver> calibrationPoseDriver;

    void Show();
    void Hide();
    void ShowARSolo();
    void UpdatePlayerInfo(std::int32_t experience, double reputation, const std::string& location);
    // Starts a wallet refresh; only the newest one writes the line.
    void RefreshWalletBalance();
    // The camera scene's bring-up: the AR-solo layout with the player's progress and the city.
    static void ShowForCameraScene();

    // The handler of InteractionManager::OnInteractionComplete.
    void OnInteractionComplete(const std::string& interactionType);
    void NotifyProgressChange(std::int32_t experience, double reputation);
    // A look-up of София for her chat is running.
    bool SophiaLookupRunning() const { return sophiaLookup_.IsRunning(); }

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    void PlaceAtTop();
    void CreateWalletText();
    void CreateCameraToggleButton();
    void CreateCalibrationButton();
    void WireButtons();
    void LayoutARSolo();
    void ApplyArButtonStyling();
    void SetTextVisible(engine::ui::Text* t, bool visible);
    static void SetVisible(engine::Component* c, bool visible);
    void EnsureSpiritHeightButtons();
    void UpdateSpiritHeightButtons();
    void UpdateCalibrationVisibility();
    void HandleEscape();
    void OnBack();
    void OnSophiaPressed();
    engine::Routine RefreshWalletBalanceRoutine(std::uint64_t generation);
    engine::Routine OpenSophiaChatWhenReady();
    engine::Routine RefreshCalibrationAccess();

    bool subscribed_ = false;
    std::uint64_t walletGeneration_ = 0;
    engine::RoutineHandle sophiaLookup_;
};

}  // namespace Vyr::UI
