/*
 * Runs the calibration tool's main panel, its administrator sign-in and the opening and closing of
 * the whole tool. Open builds the pages if needed, hides the HUD and then either shows the sign-in
 * card or checks the role again before loading the zones. Both routes let only an administrator go
 * on to LoadZones. The pages share one canvas, and the order in which BuildUI creates them decides
 * which lies on top.
 */
#include "game/ar/calibration_ui.h"
#include "game/core/calibration_text_extensions.h"

#include <cmath>
#include <utility>

#include "engine/runtime/game_object.h"
#include "engine/runtime/text.h"
#include "engine/ui/factory.h"
#include "engine/ui/layout.h"
#include "game/account/error_text.h"
#include "game/account/player_manager.h"
#include "game/ar/ar_scene_controller.h"
#include "game/core/escape_layers.h"
#include "game/core/http_client.h"
#include "game/core/location_manager.h"
#include "game/core/single_instance.h"
#include "game/items/camera_scene_link.h"
#include "game/items/item_screen.h"

namespace Vyr::UI {

namespace ui = engine::ui;
using Core::HttpClient;
using Core::PlayerManager;
using engine::GameObject;

engine::Ref<CalibrationUI> CalibrationUI::Instance;

ScreenStyle CalibrationUI::Style() {
    return ScreenStyles::Calibration();
}

// Looks for a registered instance first, then for one in the scene, including inactive objects
// that may not have registered yet, and creates one only if both fail. Skipping the second step
// could leave two tools in the scene.
CalibrationUI* CalibrationUI::EnsureInstance() {
    if (CalibrationUI* tool = Instance.get()) return tool;
    if (auto* found = engine::FindFirstObjectByType<CalibrationUI>(true)) return found;
    return Core::SingleInstance<CalibrationUI>::Ensure("CalibrationUI");
}

void CalibrationUI::OpenFromScene() {
    EnsureInstance()->Open();
}

std::string CalibrationUI::Reason(const std::string& error) {
    return Core::ErrorForPlayer(error);
}

// Prefers the position the AR scene works out for the camera and falls back to the location
// manager. There, zero for both values means no fix yet; none is returned and the caller must ask
// the user to try again.
std::optional<std::pair<double, double>> CalibrationUI::HerePosition() {
    if (AR::ARSceneController* c = AR::ARSceneController::Instance.get()) {
        double lat = 0, lng = 0;
        if (c->TryGetCameraLatLng(lat, lng)) return std::make_pair(lat, lng);
    }
    Core::LocationManager* loc = Core::LocationManager::Instance.get();
    if (!loc || (loc->Latitude == 0 && loc->Longitude == 0)) return std::nullopt;
    return std::make_pair(loc->Latitude, loc->Longitude);
}

// --- Life cycle ----------------------------------------------------------------------------------

void CalibrationUI::Awake() {
    Core::RegisteredComponent<CalibrationUI>::Awake();
    // An instance that did not register takes no Back layer, and OnDestroy makes the same test so
    // that it does not unregister one.
    if (!registered_) return;
    // Whenever the tool is open it takes the Back press, also while a save is under way (it then
    // stays open): the scene never leaves from under it.
    EscapeLayers::Register(this, Style().sortingOrder, [this] { return IsOpen(); });
}

void CalibrationUI::Start() {
    // Open may have run before Start and built the panel already.
    if (!panel) BuildUI();
}

void CalibrationUI::Update() {
    // The order of the tests matters. Take comes before the pending test, so a Back press during a
    // save is used up here and does not reach another layer; a closed tool does not take the press
    // at all.
    if (IsOpen() && EscapeLayers::Take(this) && !pending) Close();
}

void CalibrationUI::OnDestroy() {
    if (!registered_) return;
    EscapeLayers::Unregister(this);
}

// Only the main panel counts, since the other pages lie over it. A panel not built yet counts as
// closed.
bool CalibrationUI::IsOpen() const {
    GameObject* p = panel.get();
    return p && p->activeSelf();
}

// --- Opening and closing
// ---------------------------------------------------------------------------

void CalibrationUI::Open() {
    if (!panel) BuildUI();
    // Asked before the panel is shown, because IsOpen is true afterwards. Opening a tool that is
    // already open must not hide the HUD twice, since Close shows it only once.
    if (!IsOpen()) Core::CameraSceneLink::HudHide();
    panel->SetActive(true);
    PlayerManager* pm = PlayerManager::Instance.get();
    // Without a signed-in player and a token there is no role to ask for, so the card comes up
    // straight away.
    if (!pm || !pm->IsLoggedIn() || HttpClient::AuthToken.empty()) {
        ShowLogin();
        return;
    }
    StartRoutine(RefreshAndOpen());
}

void CalibrationUI::Close() {
    // Remembered before the panel is hidden, as the HUD may come back only if this call really
    // closed the tool.
    const bool wasOpen = IsOpen();
    CloseDropdown();
    if (GameObject* p = panel.get()) p->SetActive(false);
    if (GameObject* p = itemsPanel.get()) p->SetActive(false);
    if (GameObject* p = loginPanel.get()) p->SetActive(false);
    if (wasOpen) Core::CameraSceneLink::HudShow();
}

void CalibrationUI::SetStatus(const std::string& message) {
    if (ui::Text* t = statusText.get()) t->SetText(message);
}

// Also clears the message of an earlier attempt, so a new message has to be written after this
// call.
void CalibrationUI::ShowLogin() {
    if (GameObject* p = loginPanel.get()) p->SetActive(true);
    if (ui::Text* t = loginStatus.get()) t->SetText("");
}

void CalibrationUI::HideLogin() {
    if (GameObject* p = loginPanel.get()) p->SetActive(false);
}

engine::Routine CalibrationUI::RefreshAndOpen() {
    SetStatus("Проверяю роль…");
    engine::Ref<PlayerManager> pm(PlayerManager::Instance.get());
    if (pm) {
        // The role is fetched again before IsAdmin is asked, so a role that changed since sign-in
        // is noticed. The manager may vanish during the wait, hence the second check of pm.
        engine::Routine role = pm->RefreshRole();
        co_await role;
    }
    if (pm && PlayerManager::IsAdmin()) {
        HideLogin();
        SetStatus("Админ: " + pm->Nickname().value_or(""));
        StartRoutine(LoadZones());
        co_return;
    }
    // Comes before the error text below, which it would otherwise wipe.
    ShowLogin();
    // A role request that failed says so; the card then waits for an administrator's sign-in.
    if (pm && pm->LastRoleError()) {
        const std::string text = "Не удалось проверить роль: " + Reason(*pm->LastRoleError());
        SetStatus(text);
        if (ui::Text* t = loginStatus.get()) t->SetText(text);
    }
}

engine::Routine CalibrationUI::DoLogin() {
    // One sign-in at a time: a second press while the first is in flight is ignored.
    if (loginPending) co_return;
    ui::InputField* emailField = loginUsernameInput.get();
    ui::InputField* passwordField = loginPasswordInput.get();
    // Spaces around the email are dropped, but the password is taken exactly as typed, because a
    // space may belong to it.
    const std::string email(engine::text::Trim(emailField ? emailField->text() : std::string()));
    const std::string password = passwordField ? passwordField->text() : std::string();
    if (email.empty() || password.empty()) {
        if (ui::Text* t = loginStatus.get()) t->SetText("Введите email и пароль");
        co_return;
    }
    if (ui::Text* t = loginStatus.get()) t->SetText("Вход…");
    engine::Ref<PlayerManager> pm(PlayerManager::Instance.get());
    if (pm) {
        // Set only around the request, so a press refused for an empty field does not block the
        // next one.
        loginPending = true;
        engine::Routine signIn = pm->LoginAuth(email, password);
        co_await signIn;
        loginPending = false;
    }
    // A valid account is not enough: without the administrator role the card stays open and the
    // refusal below is shown.
    if (pm && PlayerManager::IsAdmin()) {
        HideLogin();
        SetStatus("Админ: " + pm->Nickname().value_or(""));
        StartRoutine(LoadZones());
        co_return;
    }
    std::string reason;
    // Status 401 gets a text of its own. If sign-in worked but the role is missing there may be no
    // error, and the message then ends without a reason.
    if (pm && pm->LastAuthError() && !pm->LastAuthError()->empty())
        reason = Core::ErrorForPlayer(*pm->LastAuthError(), {{401, "Неверный email или пароль"}});
    if (ui::Text* t = loginStatus.get()) t->SetText("Доступ только для ADMIN: " + reason);
}

// --- Building
// ---------------------------------------------------------------------------------------

namespace {

ui::Text* TitleText(const ScreenStyle& style, GameObject* block, std::string text) {
    ui::Text* t = CreateText(style, block, "Title", std::move(text), 40, CalibrationUI::TextColor,
                             ui::TextAnchor::MiddleLeft);
    t->SetFontStyle(ui::FontStyle::Bold);
    CalibrationUITextExtensions::ResizeHeight(t, 54);
    return t;
}

}  // namespace

// Makes the header used by both the main panel and the items panel. It reaches from 18 to 124
// units below the top of the page, so it is 106 high.
CalibrationUI::PageHeader CalibrationUI::MakePageHeader(const ScreenStyle& style,
                                                        GameObject* page) {
    PageHeader f;
    f.header =
        CreateAbsoluteRect(page, "Header", {0, 1}, {1, 1}, {28, -124}, {-28, -18})->gameObject();
    AddRowLayout(f.header, StackLayout()
                               .Padding({8, 8, 4, 4})
                               .Spacing(16)
                               .Align(ui::TextAnchor::MiddleCenter)
                               .ExpandHeight());

    f.titleBlock = CreateRect(style, f.header, "TitleBlock", 0)->gameObject();
    ui::LayoutElement* le = EnsureLayoutElement(f.titleBlock);
    // The title takes the width left over, which pushes the buttons that callers add afterwards to
    // the right end.
    le->SetFlexibleWidth(1);
    le->SetFlexibleHeight(1);
    AddColumnLayout(f.titleBlock,
                    StackLayout().Spacing(2).Align(ui::TextAnchor::MiddleLeft).ExpandWidth());
    return f;
}

void CalibrationUI::BuildUI() {
    if (panel) return;
    const ScreenStyle style = Style();
    layer = FindOrCreateCanvas(style, this)->gameObject();
    // Must be set before the Build calls below, since they attach their widgets to it.
    panel = CreateFullscreen(layer.get(), "CalibrationPanel", BgColor);
    BuildHeader();
    BuildSearch();
    BuildScrollArea();
    BuildStatusBar();
    panel->SetActive(false);
    // Every page lies on the one layer: the items panel over the main panel, the sign-in card
    // over both, the drop-down over everything.
    BuildItemsPanel();
    BuildLoginPanel();
    // BuildLoginPanel leaves its page visible, while BuildItemsPanel hides its own.
    loginPanel->SetActive(false);
    BuildDropdownOverlay();
}

void CalibrationUI::BuildHeader() {
    const ScreenStyle style = Style();
    PageHeader f = MakePageHeader(style, panel.get());
    TitleText(style, f.titleBlock, "Калибровка духов");
    ui::Text* line = CreateText(style, f.titleBlock, "AdminLine", "ADMIN · расстановка геозон", 24,
                                DimColor, ui::TextAnchor::MiddleLeft);
    CalibrationUITextExtensions::ResizeHeight(line, 36);
    CreateCardButton(style, f.header, "ItemsButton", "ВЕЩИ", 0, 96,
                     Do([](CalibrationUI& t) { t.StartRoutine(t.OpenItemsPanel()); }));
    closeButton = CreateCardButton(style, f.header, "CloseButton", "✕", 96, 96,
                                   Do([](CalibrationUI& t) { t.Close(); }));
}

void CalibrationUI::BuildSearch() {
    const ScreenStyle style = Style();
    // Runs from 132 to 230 units below the top, so it starts 8 units under the header.
    ui::RectTransform* row =
        CreateAbsoluteRect(panel.get(), "SearchRow", {0, 1}, {1, 1}, {28, -230}, {-28, -132});
    searchInput =
        CreateStretchedField(style, row->gameObject(), "SearchInput", "Поиск духа…", false);
    // The listener holds a Ref instead of the bare pointer, so a change event after the tool is
    // destroyed does nothing.
    searchInput->onValueChanged.AddListener(
        [self = engine::Ref<CalibrationUI>(this)](const std::string& value) {
            if (CalibrationUI* t = self.get()) t->OnSearchChanged(value);
        });
}

void CalibrationUI::BuildScrollArea() {
    const ScreenStyle style = Style();
    // The list starts 80 units above the bottom and ends 244 below the top. That clears the status
    // bar, which reaches up to 74, and the search row, which reaches down to 230; move them
    // together.
    ScrollContent s = CreateScrollContent(style, panel.get(), "ScrollArea", {0, 0}, {1, 1},
                                          {20, 80}, {-20, -244}, 12);
    BuildZoneList(s.content);
    BuildActionCard(s.content);
}

void CalibrationUI::BuildStatusBar() {
    const ScreenStyle style = Style();
    ui::RectTransform* bar =
        CreateAbsoluteRect(panel.get(), "StatusBar", {0, 0}, {1, 0}, {20, 12}, {-20, 74});
    statusText = CreateText(style, bar->gameObject(), "StatusText", "Готово", 26, TextColor,
                            ui::TextAnchor::MiddleLeft);
    CalibrationUITextExtensions::ResizeHeight(statusText.get(), 56);
}

void CalibrationUI::BuildLoginPanel() {
    const ScreenStyle style = Style();
    // The page fills the whole layer and is almost opaque, so the panel behind it hardly shows.
    loginPanel = CreateFullscreen(layer.get(), "LoginOverlay", {0.03f, 0.04f, 0.08f, 0.96f});
    GameObject* card = ui::CreateUIObject("LoginCard", loginPanel.get());
    PlaceAtCentre(card, {0, 0}, {720, 620});
    AddSlicedImage(card, "panel_card");
    AddCardColumn(card, {40, 40, 44, 44}, 16, ui::TextAnchor::UpperCenter);
    ui::LayoutElement* le = EnsureLayoutElement(card);
    le->SetPreferredHeight(620);
    le->SetFlexibleHeight(0);

    ui::Text* title = CreateText(style, card, "LoginTitle", "Вход администратора", 38, TextColor,
                                 ui::TextAnchor::MiddleCenter);
    title->SetFontStyle(ui::FontStyle::Bold);
    CalibrationUITextExtensions::ResizeHeight(title, 58);
    ui::Text* subtitle = CreateText(style, card, "LoginSubtitle", "Нужен аккаунт с ролью ADMIN", 24,
                                    DimColor, ui::TextAnchor::MiddleCenter);
    CalibrationUITextExtensions::ResizeHeight(subtitle, 38);
    loginUsernameInput = CreateStretchedField(style, card, "UsernameInput", "Email", false);
    loginPasswordInput = CreateStretchedField(style, card, "PasswordInput", "Пароль", true);
    AddPasswordToggle(loginPasswordInput.get());
    loginButton = CreatePrimaryButton(style, card, "LoginButton", "ВОЙТИ", 104,
                                      Do([](CalibrationUI& t) { t.StartRoutine(t.DoLogin()); }));
    loginStatus =
        CreateText(style, card, "LoginStatus", "", 24, DangerColor, ui::TextAnchor::MiddleCenter);
    CalibrationUITextExtensions::ResizeHeight(loginStatus.get(), 44);
}

void CalibrationUI::AddPasswordToggle(ui::InputField* field) {
    if (!field) return;
    const ScreenStyle style = Style();
    // Long passwords must end before the toggle, which takes 112 units plus a margin of 10 from
    // the right; 130 leaves 8 to spare.
    if (ui::Text* text = field->textComponent()) text->rectTransform()->SetOffsetMax({-130, 0});
    GameObject* toggle = ui::CreateUIObject("PasswordToggle", field->gameObject());
    PlaceAt(ui::RectOf(toggle), {1, 0.5f}, {-10, 0}, {112, 44});
    auto* img = AddSlicedImage(toggle, "btn_card");
    auto* button = toggle->AddComponent<ui::Button>();
    button->SetTargetGraphic(img);
    SetButtonColors(style, button);
    ui::Text* label =
        CreateText(style, toggle, "Label", "Показать", 20, DimColor, ui::TextAnchor::MiddleCenter);
    ui::RectTransform* lrt = label->rectTransform();
    lrt->SetAnchors({1, 0.5f}, {1, 0.5f});
    lrt->SetPivot({1, 0.5f});
    lrt->SetAnchoredPosition({-10, 0});
    lrt->SetSizeDelta({112, 44});

    // The click handler outlives this call, so it keeps Refs and checks them instead of trusting
    // the pointers.
    engine::Ref<ui::InputField> f(field);
    engine::Ref<ui::Text> l(label);
    button->onClick.AddListener([f, l] {
        ui::InputField* input = f.get();
        if (!input) return;
        // This is the state before the click. From Password, shown is false, so the type becomes
        // Standard and the label offers to hide the text; the label names what the next click will
        // do.
        const bool shown = input->contentType() != ui::InputField::ContentType::Password;
        input->SetContentType(shown ? ui::InputField::ContentType::Password
                                    : ui::InputField::ContentType::Standard);
        if (ui::Text* t = l.get()) t->SetText(shown ? "Показать" : "Скрыть");
        // Called after the type has changed, so that the text already typed follows the new type.
        input->ForceLabelUpdate();
    });
}

}  // namespace Vyr::UI
