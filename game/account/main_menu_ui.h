#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/runtime/component.h"
#include "engine/runtime/math.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "game/core/screen_palette.h"

namespace Vyr::UI {

class AuthUI;
class ProgressionUI;
class ReputationUI;

// The controller of the main menu scene: shows the sign-in card or the menu by the session,
// leads to the scenes, and builds the secondary panel ("Ещё"), the "Профиль" button and the
// profile panel under the menu's root.
class MainMenuUI : public engine::Component, public ScreenPalette {
public:
    static constexpr engine::Color TextDimColor = UiTheme::MenuDimColor;
    static constexpr engine::Color PrimaryTextColor = UiTheme::MenuPrimaryTextColor;
    static constexpr engine::Color kSecondaryPanelColor{0.02f, 0.04f, 0.08f, 1};

    engine::Ref<engine::GameObject> authScreen;
    engine::Ref<engine::GameObject> menuScreen;
    engine::Ref<engine::ui::Button> arButton;
    engine::Ref<engine::ui::Button> mapButton;
    engine::Ref<engine::ui::Button> achievementsButton;
    engine::Ref<engine::ui::Button> touristModeButton;
    engine::Ref<engine::ui::Button> exitButton;

    engine::Ref<engine::GameObject> profilePanel;
    engine::Ref<engine::ui::InputField> profileEmailInput;
    engine::Ref<engine::ui::InputField> profileNicknameInput;
    engine::Ref<engine::ui::InputField> profileBioInput;
    engine::Ref<engine::ui::Text> profileStatusText;
    engine::Ref<engine::ui::Text> profileUserHintText;
    engine::Ref<engine::ui::Button> profileButton;
    engine::Ref<engine::ui::Image> profileAvatarImage;
    engine::Ref<engine::ui::Text> profileAvatarEmptyText;
    engine::Ref<engine::ui::Button> profileAvatarRemoveButton;

    engine::Ref<engine::GameObject> secondaryPanel;
    engine::Ref<engine::ui::Button> moreToggleButton;

    // Scene widgets fed from the session's progress values while the menu shows (optional).
    engine::Ref<ProgressionUI> progression;
    engine::Ref<ReputationUI> reputation;

    void RefreshScreens();
    void ToggleSecondaryPanel();

    void OnARButtonClicked();
    void OnMapButtonClicked();
    void OnAchievementsClicked();
    void OnTouristModeClicked();
    void OnExitClicked();
    void OnStashClicked();
    void OnMarketClicked();
    void OnExchangeClicked();
    void OnGeneralChatClicked();

    // Profile panel.
    void ShowProfilePanel();
    void HideProfilePanel();
    void OnSaveProfileClicked();
    void OnRemoveAvatarClicked();
    void RefreshAvatarUi();
    void SetProfileStatus(const std::string& message, const engine::Color& colour);
    static bool IsValidEmail(std::string_view email);
    bool IsSaving() const { return saving_; }

    // The experience one level takes on the menu's level line.
    static constexpr std::int32_t kExperiencePerLevel = 1000;

protected:
    void Start() override;
    void Update() override;

private:
    void BuildSecondaryPanel(engine::GameObject* root);
    void BuildProfilePanel(engine::GameObject* root);
    void LogButtonRect(std::string_view label, engine::ui::Button* button);
    engine::Routine RefreshAgain();
    engine::Routine LogButtonRects();
    engine::Routine FillProfileEmail();
    engine::Routine LoadAvatar(std::string avatarUrl);
    engine::Routine RemoveAvatar();
    // `bio` is left out of the request when none is given.
    engine::Routine SaveProfile(std::string nickname, std::optional<std::string> bio,
                                std::string email);
    void SetProfileFieldsInteractable(bool on);
    void UpdateProgress();
    void ShowSessionEnded();

    // Screens that the menu opens but that other parts of the game provide.
    void OpenStash();
    void OpenMarket();
    void OpenExchange();

    bool saving_ = false;
    bool removing_ = false;
    // What the profile's «О себе» field was filled with, and whether that came from the backend:
    // a bio never read is sent only when the player changed the field.
    std::string filledBio_;
    bool bioKnown_ = false;
    std::uint64_t sessionEndsSeen_ = 0;
    std::uint64_t avatarGeneration_ = 0;
    std::int32_t shownExperience_ = -1;
    double shownReputation_ = -1;
};

}  // namespace Vyr::UI
