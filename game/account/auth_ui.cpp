/*
 * Runs the sign-in card with its login, registration and guest paths, and adds a password recovery
 * panel built in code. A click or Return is checked first, then starts a routine that locks the
 * buttons, waits for PlayerManager and ends in EndSignIn, which moves on to the next screen or
 * shows the reason. The busy_ and leaving_ flags are shared by these paths and keep a second
 * sign-in from starting during a request or a scene change. The recovery panel follows the same
 * pattern with its own message label, and hides the rest of the card while it is open.
 */
#include "game/account/auth_ui.h"

#include "engine/input/input.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/text.h"
#include "engine/ui/canvas.h"
#include "engine/ui/factory.h"
#include "engine/ui/graphic.h"
#include "game/account/email_rules.h"
#include "game/account/error_text.h"
#include "game/account/main_menu_ui.h"
#include "game/account/player_manager.h"
#include "game/account/reach_out_hook.h"
#include "game/core/escape_layers.h"
#include "game/core/scene_manager.h"
#include "game/core/ui_builders.h"

namespace Vyr::UI {

namespace ui = engine::ui;
using Core::PlayerManager;
using engine::GameObject;

namespace {

ScreenStyle Style() {
    return ScreenStyles::Auth();
}

void SetInteractable(const engine::Ref<ui::Button>& b, bool on) {
    if (ui::Button* btn = b.get()) btn->SetInteractable(on);
}

}  // namespace

bool AuthUI::IsValidEmail(std::string_view email) {
    return Core::IsAcceptableEmail(email);
}

// Spaces around the address are dropped. A missing field reads as empty, which OnSubmitClicked
// reports as no email entered.
std::string AuthUI::GetEmail() const {
    ui::InputField* f = usernameInput.get();
    return f ? std::string(engine::text::Trim(f->text())) : std::string();
}

// Not trimmed, unlike the email: spaces at either end count as part of the password.
std::string AuthUI::GetPassword() const {
    ui::InputField* f = passwordInput.get();
    return f ? f->text() : std::string();
}

void AuthUI::Start() {
    // Each listener tests this reference before the call, so an event that arrives after the
    // component has gone is ignored.
    engine::Ref<AuthUI> self(this);
    if (auto* b = loginTabButton.get())
        b->onClick.AddListener([self] {
            if (self) self->SetMode(Mode::Login);
        });
    if (auto* b = registerTabButton.get())
        b->onClick.AddListener([self] {
            if (self) self->SetMode(Mode::Register);
        });
    if (auto* b = submitButton.get())
        b->onClick.AddListener([self] {
            if (self) self->OnSubmitClicked();
        });
    if (auto* b = guestButton.get())
        b->onClick.AddListener([self] {
            if (self) self->OnGuestClicked();
        });
    // Ending an edit does not always mean Return was pressed, since leaving the field ends it too;
    // TrySubmitFromKeyboard therefore looks at the key before it submits.
    for (auto* field : {usernameInput.get(), passwordInput.get(), confirmPasswordInput.get()}) {
        if (!field) continue;
        field->onEndEdit.AddListener([self](const std::string&) {
            if (self) self->TrySubmitFromKeyboard();
        });
    }
    if (auto* t = tipText.get()) t->SetText(std::string(kTip));
    BuildForgotUi();
    RenameUsernameToEmail();
    if (passwordInput) AddPasswordToggle(passwordInput.get());
    if (confirmPasswordInput) AddPasswordToggle(confirmPasswordInput.get());
    // Puts the card into its starting state: login tab lit, confirmation field hidden, no error
    // shown.
    SetMode(Mode::Login);
}

// One form serves both modes. Switching changes the confirmation field, the button label and the
// tabs and clears the error, but leaves the typed email and password in place.
void AuthUI::SetMode(Mode newMode) {
    mode = newMode;
    HideError();
    if (auto* f = confirmPasswordInput.get()) f->gameObject()->SetActive(mode == Mode::Register);
    if (auto* f = usernameInput.get()) f->gameObject()->SetActive(true);
    if (auto* b = submitButton.get()) {
        if (auto* label = b->GetComponentInChildren<ui::Text>(true))
            label->SetText(mode == Mode::Register ? "Создать аккаунт" : "Войти");
    }
    SetTabVisual(loginTabButton.get(), mode == Mode::Login);
    SetTabVisual(registerTabButton.get(), mode == Mode::Register);
}

// The group is added to the tab on first use. Alpha only dims the inactive tab, which must stay
// clickable to switch back.
void AuthUI::SetTabVisual(ui::Button* tab, bool active) {
    if (!tab) return;
    auto* group = tab->GetComponent<ui::CanvasGroup>();
    if (!group) group = tab->gameObject()->AddComponent<ui::CanvasGroup>();
    group->SetAlpha(active ? 1.0f : 0.5f);
}

// A key counts as down only in the frame it is pressed, so this has to be asked inside the
// end-edit callback itself.
bool AuthUI::ReturnPressed() const {
    return engine::Input::GetKeyDown(engine::KeyCode::Return) ||
           engine::Input::GetKeyDown(engine::KeyCode::KeypadEnter);
}

void AuthUI::TrySubmitFromKeyboard() {
    if (ReturnPressed()) OnSubmitClicked();
}

// Only asks and changes nothing; busy_ is raised later by the routine that the caller starts.
bool AuthUI::BeginRequest() {
    return !busy_ && !leaving_;
}

// The checks run in order and the first that fails is the one message shown; no request is sent
// until all have passed.
void AuthUI::OnSubmitClicked() {
    if (!BeginRequest()) return;
    const std::string email = GetEmail();
    const std::string password = GetPassword();
    if (email.empty()) return ShowError("Введите email");
    if (!IsValidEmail(email)) return ShowError("Введите корректный email");
    if (password.empty()) return ShowError("Введите пароль");
    // Login stops here: the length rule and the confirmation below apply to new accounts only.
    if (mode == Mode::Login) {
        HideError();
        StartRoutine(Login(email, password));
        return;
    }
    // Length is counted in UTF-16 units, not bytes: "пароль12" counts as 8 and passes although it
    // takes 14 bytes in UTF-8. A character outside the basic plane, such as most emoji, counts as
    // 2.
    if (engine::text::Utf16Length(password) < 8)
        return ShowError("Пароль должен быть не менее 8 символов");
    // A missing confirmation field reads as empty and so cannot match, because the password has at
    // least 8 units by now.
    ui::InputField* confirm = confirmPasswordInput.get();
    if ((confirm ? confirm->text() : std::string()) != password)
        return ShowError("Пароли не совпадают");
    HideError();
    StartRoutine(Register(email, password));
}

void AuthUI::OnGuestClicked() {
    if (!BeginRequest()) return;
    HideError();
    StartRoutine(GuestLogin());
}

// The strings are taken by value because the routine goes on after OnSubmitClicked has returned
// and its locals are gone.
engine::Routine AuthUI::Login(std::string email, std::string password) {
    SetBusy(true);
    if (PlayerManager* pm = PlayerManager::Instance.get()) {
        engine::Routine op = pm->LoginAuth(std::move(email), std::move(password));
        co_await op;
    }
    // Reached without a PlayerManager as well, so the buttons are always unlocked again and the
    // player gets the fallback text.
    EndSignIn("Неверный email или пароль", {{401, "Неверный email или пароль"}});
}

engine::Routine AuthUI::Register(std::string email, std::string password) {
    SetBusy(true);
    if (PlayerManager* pm = PlayerManager::Instance.get()) {
        // The nickname is what other players read (the general chat): the part before the "@",
        // not the whole address.
        std::string nickname = email.substr(0, email.find('@'));
        // The nickname has to be cut out before this call, which moves the email away.
        engine::Routine op = pm->RegisterAuth(std::move(email), std::move(password), nickname);
        co_await op;
    }
    EndSignIn("Не удалось создать аккаунт", {{409, "Этот email уже зарегистрирован"}});
}

engine::Routine AuthUI::GuestLogin() {
    SetBusy(true);
    if (PlayerManager* pm = PlayerManager::Instance.get()) {
        engine::Routine op = pm->GuestAuth();
        co_await op;
    }
    // No status codes get their own words here, so the list of known ones stays empty.
    EndSignIn("Не удалось войти как гость");
}

// Common end of the three sign-in routines. The manager is looked up again because it may have
// gone during the wait. The fallback is used when there is no manager or it recorded no error;
// known gives particular status codes their own wording, such as 409 for an email already
// registered.
void AuthUI::EndSignIn(std::string_view fallback, std::initializer_list<Core::StatusWords> known) {
    SetBusy(false);
    PlayerManager* pm = PlayerManager::Instance.get();
    FinishOrShowError(pm && pm->LastAuthError() ? Core::ErrorForPlayer(*pm->LastAuthError(), known)
                                                : std::string(fallback));
}

// Success is judged by IsLoggedIn alone. The error text is prepared in every case and simply
// dropped when the player is logged in.
void AuthUI::FinishOrShowError(const std::string& error) {
    PlayerManager* pm = PlayerManager::Instance.get();
    if (!pm || !pm->IsLoggedIn()) {
        ShowError(error);
        return;
    }
    if (Core::SceneManager* sm = Core::SceneManager::Instance.get()) {
        // Set before the scene change begins: busy_ is already false here, so without this flag
        // another tap could start a second sign-in while the scene is still leaving.
        leaving_ = true;
        sm->GoToAR();
    } else if (auto* menu = engine::FindFirstObjectByType<MainMenuUI>(true)) {
        // With no scene manager to switch scenes, a menu that already exists is refreshed in
        // place.
        menu->RefreshScreens();
    }
    // Runs on either way forward, but not after a failed sign-in.
    Core::ReachOutHook::AfterSignIn();
}

void AuthUI::ShowError(const std::string& message) {
    if (ui::Text* t = errorText.get()) {
        t->SetText(message);
        t->gameObject()->SetActive(true);
    }
}

void AuthUI::HideError() {
    if (ui::Text* t = errorText.get()) {
        t->SetText("");
        t->gameObject()->SetActive(false);
    }
}

// Locks or unlocks every button that can start or redirect a request; those not present are
// skipped. The input fields stay editable, so Return can still arrive during a request and is
// turned away by the busy_ checks.
void AuthUI::SetBusy(bool busy) {
    busy_ = busy;
    for (auto* b : {&submitButton, &guestButton, &loginTabButton, &registerTabButton,
                    &forgotLinkButton, &forgotSendButton, &forgotBackButton})
        SetInteractable(*b, !busy);
}

void AuthUI::BuildForgotUi() {
    // Everything here hangs on this child. Without it the recovery references stay empty, and the
    // methods that use the panel return early.
    GameObject* card = gameObject()->Find("AuthCard");
    if (!card) return;
    const ScreenStyle style = Style();
    engine::Ref<AuthUI> self(this);

    GameObject* link = ui::CreateUIObject("ForgotLink", card);
    PlaceAtCentre(link, {0, -486}, {360, 44});
    auto* catcher = link->AddComponent<ui::Image>();
    // The image is invisible but takes hits, which makes the whole 360 by 44 area clickable and
    // not just the letters.
    catcher->SetColor(engine::Color::clear());
    catcher->SetRaycastTarget(true);
    auto* linkButton = link->AddComponent<ui::Button>();
    linkButton->SetTargetGraphic(catcher);
    ui::ColorBlock colors = ui::ColorBlock::defaultColorBlock();
    colors.normalColor = engine::Color::white();
    colors.highlightedColor = {1.05f, 1.10f, 1.15f, 1};
    linkButton->SetColors(colors);
    linkButton->onClick.AddListener([self] {
        if (self) self->ShowForgotPanel();
    });
    forgotLinkButton = linkButton;
    ui::Text* linkText = CreateText(style, link, "Text", "Забыли пароль?", 26, TextDimColor,
                                    ui::TextAnchor::MiddleCenter, false);
    linkText->SetFontStyle(ui::FontStyle::Bold);
    PlaceAtCentre(linkText->gameObject(), {0, 0}, {360, 44});

    GameObject* panel = ui::CreateUIObject("ForgotPanel", card);
    StretchToParent(ui::RectOf(panel));
    auto* bg = panel->AddComponent<ui::Image>();
    bg->SetSprite(UiSprite("panel_card"));
    bg->SetType(ui::ImageType::Sliced);
    bg->SetColor(engine::Color::white());
    bg->SetRaycastTarget(true);
    forgotPanel = panel;
    // Going back has to run HideForgotPanel; deactivating the panel alone would leave the rest of
    // the card hidden.
    BackLayer::Attach(panel, [self = engine::Ref<AuthUI>(this)] {
        if (self) self->HideForgotPanel();
    });

    CreateTextAt(style, panel, "TitleText", "Восстановление пароля", 40, TextColor, {0, 400},
                 {480, 56}, true);
    ui::Text* subtitle = CreateTextAt(style, panel, "SubtitleText",
                                      "Введите логин или email — пришлём ссылку для сброса пароля.",
                                      26, TextDimColor, {0, 322}, {460, 90});
    // The sentence is longer than the line: it breaks within its rectangle.
    subtitle->SetHorizontalOverflow(ui::HorizontalWrapMode::Wrap);
    ui::InputField* identifier =
        CreateField(style, panel, "IdentifierInput", "Логин или email", 210);
    identifier->onEndEdit.AddListener([self](const std::string&) {
        // Only Return sends: leaving the field (a tap on "Назад") must not.
        if (self && self->ReturnPressed()) self->OnForgotSubmitClicked();
    });
    forgotIdentifierInput = identifier;
    forgotSendButton = CreateButton(style, panel, "SendButton", "Отправить ссылку", false,
                                    {480, 84}, {0, 30}, [self] {
                                        if (self) self->OnForgotSubmitClicked();
                                    });
    forgotBackButton =
        CreateButton(style, panel, "BackButton", "Назад", true, {480, 68}, {0, -100}, [self] {
            if (self) self->HideForgotPanel();
        });
    ui::Text* error =
        CreateTextAt(style, panel, "ErrorText", "", 26, ErrorColor, {0, -230}, {480, 120});
    error->SetHorizontalOverflow(ui::HorizontalWrapMode::Wrap);
    forgotErrorText = error;
    ui::Text* hint =
        CreateTextAt(style, panel, "HintText", "Ссылка приходит на почту и действует 30 минут.", 22,
                     TextDimColor, {0, -330}, {480, 40});
    hint->SetHorizontalOverflow(ui::HorizontalWrapMode::Wrap);
    panel->SetActive(false);
}

// Opens with an empty field and no message left from an earlier attempt, then hides the active
// siblings and remembers which they were.
void AuthUI::ShowForgotPanel() {
    GameObject* panel = forgotPanel.get();
    if (!panel) return;
    if (auto* f = forgotIdentifierInput.get()) f->SetText("");
    if (auto* t = forgotErrorText.get()) t->SetText("");
    // Skipped when the panel is already open. The siblings are hidden by then, so a second pass
    // would clear the list, record none of them, and leave HideForgotPanel with nothing to
    // restore.
    if (!panel->activeSelf() && panel->parent()) {
        coveredByForgot_.clear();
        for (const auto& child : panel->parent()->children()) {
            GameObject* sibling = child;
            // What was already hidden is not recorded, so closing the panel does not switch it on
            // by mistake.
            if (sibling == panel || !sibling->activeSelf()) continue;
            coveredByForgot_.emplace_back(sibling);
            sibling->SetActive(false);
        }
    }
    panel->SetActive(true);
    panel->SetAsLastSibling();
}

// Undoes ShowForgotPanel: only the recorded siblings come back, and those destroyed in the
// meantime are skipped. On a panel that is already closed it does nothing.
void AuthUI::HideForgotPanel() {
    GameObject* panel = forgotPanel.get();
    if (!panel || !panel->activeSelf()) return;
    panel->SetActive(false);
    for (const engine::Ref<GameObject>& covered : coveredByForgot_)
        if (GameObject* go = covered.get()) go->SetActive(true);
    coveredByForgot_.clear();
}

void AuthUI::OnForgotSubmitClicked() {
    GameObject* panel = forgotPanel.get();
    // Return in the field can get here while the send button is locked, so busy_ is checked again.
    if (!panel || !panel->activeSelf() || busy_) return;
    ui::InputField* field = forgotIdentifierInput.get();
    const std::string identifier =
        field ? std::string(engine::text::Trim(field->text())) : std::string();
    if (identifier.empty()) return SetForgotError("Введите логин или email");
    // Removes the message of the previous attempt before the new request starts.
    SetForgotError("");
    StartRoutine(SendForgot(identifier));
}

// Works like the sign-in routines, but the result goes to the panel's own label and the panel
// stays open. The identifier is a copy, as it must last through the wait.
engine::Routine AuthUI::SendForgot(std::string identifier) {
    SetBusy(true);
    if (PlayerManager* pm = PlayerManager::Instance.get()) {
        engine::Routine op = pm->ForgotPassword(std::move(identifier));
        co_await op;
    }
    SetBusy(false);
    // Looked up again after the wait. Success needs ForgotRequested; otherwise the manager's error
    // is shown, or a general sentence if it has none.
    PlayerManager* pm = PlayerManager::Instance.get();
    if (pm && pm->ForgotRequested()) {
        SetForgotSuccess("Письмо отправлено. Проверьте почту (и папку «Спам»).");
    } else {
        SetForgotError(pm && pm->LastForgotError()
                           ? Core::ErrorForPlayer(*pm->LastForgotError())
                           : std::string("Не удалось отправить письмо. Попробуйте позже."));
    }
}

// Errors and the success message share one label, so each setter also sets the colour and does not
// inherit the other's.
void AuthUI::SetForgotError(const std::string& message) {
    if (ui::Text* t = forgotErrorText.get()) {
        t->SetText(message);
        t->SetColor(ErrorColor);
    }
}

void AuthUI::SetForgotSuccess(const std::string& message) {
    if (ui::Text* t = forgotErrorText.get()) {
        t->SetText(message);
        t->SetColor(kForgotSuccessColor);
    }
}

void AuthUI::RenameUsernameToEmail() {
    ui::InputField* field = usernameInput.get();
    if (!field) return;
    // The placeholder need not be a text; the cast then gives null and the field keeps what it
    // has.
    if (auto* ph = dynamic_cast<ui::Text*>(field->placeholder())) ph->SetText("Email");
}

void AuthUI::AddPasswordToggle(ui::InputField* field) {
    if (!field) return;
    // Ends the typed text before the toggle: 10 of margin, 140 of pill and 8 of gap make 158. The
    // top offset is kept as it was.
    if (GameObject* text = field->gameObject()->Find("Text"))
        ui::RectOf(text)->SetOffsetMax({-158, ui::RectOf(text)->offsetMax().y});
    GameObject* go = ui::CreateUIObject("PasswordToggle", field->gameObject());
    ui::RectTransform* rt = ui::RectOf(go);
    rt->SetAnchors({1, 0.5f}, {1, 0.5f});
    rt->SetPivot({1, 0.5f});
    rt->SetAnchoredPosition({-10, 0});
    // Wide enough for "Показать" with 14 clear on each side of the pill.
    rt->SetSizeDelta({140, 44});
    // Created without a handler, because the real one needs the label that is made further down.
    ui::Button* button = AddCardButton(go, nullptr);
    ui::ColorBlock colors = ui::ColorBlock::defaultColorBlock();
    colors.normalColor = engine::Color::white();
    colors.highlightedColor = {1.10f, 1.12f, 1.16f, 1};
    colors.pressedColor = {0.78f, 0.84f, 0.94f, 1};
    button->SetColors(colors);
    ui::Text* label = CreateText(Style(), go, "Label", "Показать", 20, TextDimColor,
                                 ui::TextAnchor::MiddleCenter, false);
    PlaceAtCentre(label->gameObject(), {0, 0}, {112, 44});  // inside the pill's rounded ends

    engine::Ref<ui::InputField> target(field);
    engine::Ref<ui::Text> labelRef(label);
    // The flag is held by the click handler and shared by any copies of it. Each call makes its
    // own, so the password and its confirmation are shown or hidden separately.
    auto shown = std::make_shared<bool>(false);
    button->onClick.AddListener([target, labelRef, shown] {
        *shown = !*shown;
        if (ui::InputField* f = target.get()) {
            f->SetContentType(*shown ? ui::InputField::ContentType::Standard
                                     : ui::InputField::ContentType::Password);
            // Makes the visible characters follow the new content type at once; the typed value
            // itself does not change.
            f->ForceLabelUpdate();
        }
        if (ui::Text* l = labelRef.get()) l->SetText(*shown ? "Скрыть" : "Показать");
    });
}

}  // namespace Vyr::UI
