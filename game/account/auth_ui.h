#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/math.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "engine/ui/input_field.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "game/account/error_text.h"
#include "game/core/screen_palette.h"

namespace Vyr::UI {

// The sign-in card of the main menu scene. The scene supplies the tabs, the three fields, the
// submit and guest buttons and the error and tip lines; the card adds the password-reset link
// and panel and a show/hide toggle in each password field when it starts.
//
// One request at a time: while a sign-in or a reset is in flight every submit (a button, Return
// in a field) is ignored, and once a sign-in has started the switch to the camera scene the card
// accepts nothing more.
class AuthUI : public engine::Component, public ScreenPalette {
public:
    enum class Mode { Login = 0, Register = 1 };

    static constexpr engine::Color TextDimColor = UiTheme::MenuDimColor;
    static constexpr engine::Color PrimaryTextColor = UiTheme::MenuPrimaryTextColor;
    static constexpr engine::Color kForgotSuccessColor = UiTheme::SuccessColor;

    engine::Ref<engine::ui::Button> loginTabButton;
    engine::Ref<engine::ui::Button> registerTabButton;
    engine::Ref<engine::ui::InputField> usernameInput;
    engine::Ref<engine::ui::InputField> passwordInput;
    engine::Ref<engine::ui::InputField> confirmPasswordInput;
    engine::Ref<engine::ui::Button> submitButton;
    engine::Ref<engine::ui::Button> guestButton;
    engine::Ref<engine::ui::Text> errorText;
    engine::Ref<engine::ui::Text> tipText;
    Mode mode = Mode::Login;
    engine::Ref<engine::ui::Button> forgotLinkButton;
    engine::Ref<engine::GameObject> forgotPanel;
    engine::Ref<engine::ui::InputField> forgotIdentifierInput;
    engine::Ref<engine::ui::Button> forgotSendButton;
    engine::Ref<engine::ui::Button> forgotBackButton;
    engine::Ref<engine::ui::Text> forgotErrorText;

    static constexpr std::string_view kTip =
        "Гость — самый быстрый способ начать. Аккаунт нужен, только если вы хотите сохранять "
        "прогресс между устройствами.";

    void SetMode(Mode newMode);
    void OnSubmitClicked();
    void OnGuestClicked();
    // Submits when a field's editing ended with Return or the keypad Enter in this frame.
    void TrySubmitFromKeyboard();
    void ShowForgotPanel();
    void HideForgotPanel();
    void OnForgotSubmitClicked();

    void ShowError(const std::string& message);
    void HideError();
    void SetForgotError(const std::string& message);
    void SetForgotSuccess(const std::string& message);
    void SetBusy(bool busy);
    static void SetTabVisual(engine::ui::Button* tab, bool active);

    // The e-mail test the backend applies too (see IsAcceptableEmail).
    static bool IsValidEmail(std::string_view email);
    std::string GetEmail() const;
    std::string GetPassword() const;
    bool IsBusy() const { return busy_; }

protected:
    void Start() override;

private:
    engine::Routine Login(std::string email, std::string password);
    engine::Routine Register(std::string email, std::string password);
    engine::Routine GuestLogin();
    engine::Routine SendForgot(std::string identifier);
    void FinishOrShowError(const std::string& error);
    // Ends a sign-in routine: the card is free again and shows the outcome (the player's words for
    // the error, `fallback` when the backend answered without a session).
    void EndSignIn(std::string_view fallback, std::initializer_list<Core::StatusWords> known = {});
    // Whether a new request may start now; claims the card when it may.
    bool BeginRequest();
    bool ReturnPressed() const;

    void BuildForgotUi();
    void RenameUsernameToEmail();
    void AddPasswordToggle(engine::ui::InputField* field);

    bool busy_ = false;
    // The card's own controls, hidden while the reset panel covers them: the panel's card sprite
    // is see-through, and the tabs and buttons beneath must not show through it.
    std::vector<engine::Ref<engine::GameObject>> coveredByForgot_;
    // A sign-in succeeded and the scene is switching away.
    bool leaving_ = false;
};

}  // namespace Vyr::UI
