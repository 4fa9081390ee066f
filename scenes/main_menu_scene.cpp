/*
 * Builds the main menu scene in code: shared services and managers first, then one canvas whose
 * root holds the backdrop, a dark shade, the sign-in screen and the menu screen. The builders
 * create the widgets with a null handler and store pointers to them in the UI components, so the
 * components have to drive them. AuthUI sits on its own screen, while MainMenuUI sits on a
 * separate object outside the canvas and is given both screen roots. Sibling order under the root
 * matters, because later children draw over earlier ones.
 */
#include <string>

#include "engine/render/sprite.h"
#include "engine/runtime/game_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/factory.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/layout.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "game/account/auth_ui.h"
#include "game/account/main_menu_ui.h"
#include "game/account/player_manager.h"
#include "game/account/progression_ui.h"
#include "game/core/analytics_manager.h"
#include "game/core/geo_validator.h"
#include "game/core/push_notification_manager.h"
#include "game/core/save_manager.h"
#include "game/core/ui_builders.h"
#include "game/core/ui_theme.h"
#include "scenes/core_content.h"
#include "scenes/scenes.h"

namespace Vyr::Scenes {

namespace ui = engine::ui;
using engine::GameObject;
using UI::UiTheme;

namespace {

// Password fields differ only in the content type set after creation, so both kinds share size and
// style.
ui::InputField* Field(const UI::ScreenStyle& style, GameObject* card, const char* name,
                      const char* placeholder, float y, bool password) {
    ui::InputField* f = UI::CreateField(style, card, name, placeholder, y);
    if (password) f->SetContentType(ui::InputField::ContentType::Password);
    return f;
}

// Only x differs between tabs. With a width of 300 and centres at -155 and 155, they span -305 to
// -5 and 5 to 305: a gap of 10, inside the card's half width of 340.
ui::Button* Tab(const UI::ScreenStyle& style, GameObject* card, const char* name, const char* label,
                float x) {
    return UI::CreateButton(style, card, name, label, true, {300, 76}, {x, 436}, nullptr);
}

// A screen root filling the layer, with the game's name and tagline at `logoY` from the centre.
GameObject* BrandedScreen(const UI::ScreenStyle& style, GameObject* root, const char* name,
                          float logoY) {
    // The new object is stretched over the layer before anything is placed on it, so the offsets
    // below count from the middle of the screen.
    GameObject* screen = ui::CreateUIObject(name, root);
    UI::StretchToParent(ui::RectOf(screen));
    UI::CreateTextAt(style, screen, "Logo", "Вырь", 120, UiTheme::TextColor, {0, logoY}, {900, 150},
                     true);
    // The tagline follows the logo at a fixed 110 below it, so moving `logoY` moves both. With 770
    // the tagline is centred at 660.
    UI::CreateTextAt(style, screen, "Tagline", "Духи Зимогорска ждут", 36, UiTheme::DimColor,
                     {0, logoY - 110}, {900, 50});
    return screen;
}

// The sign-in card: tabs, the three fields, submit and guest, the error and tip lines. The card
// component adds the reset link and panel and the password toggles.
GameObject* BuildAuthScreen(GameObject* root) {
    const UI::ScreenStyle style = UI::ScreenStyles::Auth();

    GameObject* screen = BrandedScreen(style, root, "AuthScreen", 770);

    GameObject* card = ui::CreateUIObject("AuthCard", screen);
    // The card reaches from -600 to 480 around the screen's centre. The tagline above it ends at
    // 635, so a taller card or a lower logo eats into that gap of 155.
    UI::PlaceAtCentre(card, {0, -60}, {680, 1080});
    auto* cardImg = card->AddComponent<ui::Image>();
    cardImg->SetSprite(UiTheme::UiSprite("panel_card"));
    cardImg->SetType(ui::ImageType::Sliced);
    cardImg->SetColor(engine::Color::white());

    // The component goes on the screen and not on the card, so it shares the object that this
    // function returns and that the menu receives as `authScreen`.
    auto* auth = screen->AddComponent<UI::AuthUI>();
    auth->loginTabButton = Tab(style, card, "LoginTab", "Вход", -155);
    auth->registerTabButton = Tab(style, card, "RegisterTab", "Регистрация", 155);
    // The three fields step down by 110, from 300 to 80. The confirmation is the lowest, so hiding
    // it would leave no hole between the other two.
    auth->usernameInput = Field(style, card, "EmailInput", "Логин", 300, false);
    auth->passwordInput = Field(style, card, "PasswordInput", "Пароль", 190, true);
    auth->confirmPasswordInput =
        Field(style, card, "ConfirmPasswordInput", "Повторите пароль", 80, true);
    // The error line starts empty and wraps within 520 by 72, between the last field and the
    // submit button. A longer message has no more room than that.
    ui::Text* error = UI::CreateTextAt(style, card, "ErrorText", "", 26, UI::AuthUI::ErrorColor,
                                       {0, -16}, {520, 72});
    error->SetHorizontalOverflow(ui::HorizontalWrapMode::Wrap);
    auth->errorText = error;
    auth->submitButton = UI::CreateButton(style, card, "SubmitButton", "Войти", false, {480, 84},
                                          {0, -116}, nullptr);
    auth->guestButton = UI::CreateButton(style, card, "GuestButton", "Играть как гость", true,
                                         {480, 76}, {0, -222}, nullptr);
    ui::Text* tip = UI::CreateTextAt(style, card, "TipText", "", 24, UI::AuthUI::TextDimColor,
                                     {0, -350}, {520, 130});
    tip->SetHorizontalOverflow(ui::HorizontalWrapMode::Wrap);
    auth->tipText = tip;
    return screen;
}

// The menu's root with the scene's own buttons and the progress lines; the menu component adds
// "Профиль", "Ещё", the secondary panel and the profile panel under it.
GameObject* BuildMenuScreen(GameObject* root, UI::MainMenuUI* menu) {
    // The menu component is passed in because the buttons and progress parts made here are stored
    // straight in its fields.
    const UI::ScreenStyle style = UI::ScreenStyles::MainMenu();

    GameObject* screen = BrandedScreen(style, root, "MenuScreen", 700);

    GameObject* stats = ui::CreateUIObject("ProgressCard", screen);
    // The card covers 80 to 380 above the centre, and the first button's top edge is at -10, so
    // the two don't touch.
    UI::PlaceAtCentre(stats, {0, 230}, {640, 300});
    auto* statsImg = stats->AddComponent<ui::Image>();
    statsImg->SetSprite(UiTheme::UiSprite("panel_card"));
    statsImg->SetType(ui::ImageType::Sliced);
    statsImg->SetColor(engine::Color::white());
    // The card only displays values, so its image is kept from catching touches.
    statsImg->SetRaycastTarget(false);
    // Two components share this card: one owns the level line and bar, the other the experience
    // and reputation lines. The texts given here are starting values.
    auto* level = stats->AddComponent<UI::ProgressionUI>();
    level->levelText = UI::CreateTextAt(style, stats, "LevelText", "Уровень 1", 40,
                                        UiTheme::TextColor, {0, 96}, {560, 56}, true);
    level->levelBar = UI::CreateProgressBar(stats, "LevelBar", {0, 48});
    auto* rep = stats->AddComponent<UI::ReputationUI>();
    rep->experienceText = UI::CreateTextAt(style, stats, "ExperienceText", "Опыт: 0", 30,
                                           UI::MainMenuUI::TextDimColor, {0, -10}, {560, 44});
    rep->experienceBar = UI::CreateProgressBar(stats, "ExperienceBar", {0, -52});
    rep->reputationText = UI::CreateTextAt(style, stats, "ReputationText", "Репутация: 0,0", 30,
                                           UI::MainMenuUI::TextDimColor, {0, -100}, {560, 44});
    menu->progression = level;
    menu->reputation = rep;

    // Shared shape of the column's buttons. Centres are 96 apart and the height is 76, which
    // leaves 20 between neighbours; a new button needs its own step of 96 in that series.
    auto button = [&](const char* name, const char* label, float y) {
        return UI::CreateButton(style, screen, name, label, false, {524, 76}, {0, y}, nullptr);
    };
    // One column with the code-built "Профиль" (-336) and "Ещё" (-432) beneath, no hole between.
    menu->arButton = button("ARButton", "Сканер духов", -48);
    menu->mapButton = button("MapButton", "Карта города", -144);
    menu->achievementsButton = button("AchievementsButton", "Достижения", -240);
    menu->touristModeButton = button("TouristModeButton", "Туристический режим", -528);
    // Leaving is set apart by the other button style and a height of 68. It keeps the column's
    // step of 96 after -528.
    menu->exitButton =
        UI::CreateButton(style, screen, "ExitButton", "Выйти", true, {524, 68}, {0, -624}, nullptr);
    return screen;
}

void BuildMainMenuContent() {
    // Sorting order 0 keeps the menu beneath the settings layer, which uses 120.
    ui::Canvas* canvas = UI::CreateOverlayLayer("MainMenuCanvas", 0);
    GameObject* root = canvas->gameObject();
    GameObject* backdrop = UI::CreateFullscreen(root, "Backdrop", engine::Color::white());
    auto* image = backdrop->GetComponent<ui::Image>();
    auto art = engine::render::LoadSprite("Splash/backdrop");
    image->SetSprite(art);
    image->SetRaycastTarget(false);
    // The painting keeps its shape: it covers the screen, centred, and the edges crop the rest.
    auto* fitter = backdrop->AddComponent<ui::AspectRatioFitter>();
    // The check avoids reading a missing sprite and dividing by a zero height; 9:16 then stands
    // in. For a 9:16 painting on a 1080 by 2400 screen, covering the height gives a width of 1350,
    // so 135 is cropped on each side.
    fitter->SetAspectRatio(art && art->height() > 0 ? art->width() / art->height() : 9.0f / 16.0f);
    fitter->SetAspectMode(ui::AspectRatioFitter::AspectMode::EnvelopeParent);
    // Created after the backdrop and before the screens, so it darkens the painting by 55% but not
    // the text and buttons. It ignores touches, like the backdrop.
    UI::CreateFullscreen(root, "Shade", {0.02f, 0.03f, 0.07f, 0.55f})
        ->GetComponent<ui::Image>()
        ->SetRaycastTarget(false);

    GameObject* controller = engine::GameObject::Create("MainMenu");
    auto* menu = controller->AddComponent<UI::MainMenuUI>();
    // Neither screen is deactivated here; the menu component holds both roots and can switch
    // between them.
    menu->authScreen = BuildAuthScreen(root);
    menu->menuScreen = BuildMenuScreen(root, menu);
}

}  // namespace

// Order matters: services and managers are created before the content. The result of
// CreateGameServices is ignored, since null only means that the services exist already.
void BuildMainMenu() {
    // Also when the menu is the first scene loaded (tests, a start without the splash).
    CreateGameServices();
    CreateHttpClient();
    // These four managers share one object and so share its lifetime; a persistent one among them
    // would need an object of its own.
    auto* managers = engine::GameObject::Create("Managers");
    managers->AddComponent<Core::SaveManager>();
    managers->AddComponent<Core::GeoValidator>();
    managers->AddComponent<Core::AnalyticsManager>();
    managers->AddComponent<Core::PushNotificationManager>();
    CreateCoreManagers();
    // On the persistent services object, so that a sign-in's profile load outlives the switch
    // to the camera scene and every later scene reads the same session.
    Core::AddPlayerManager();
    BuildMainMenuContent();
}

}  // namespace Vyr::Scenes
