/*
 * Runs the main menu scene, which shows either the sign-in card or the menu depending on whether
 * PlayerManager holds a session. Start binds the scene's buttons, builds the ones made in code and
 * lets RefreshScreens choose the screen; the button handlers then change scene, log out or open
 * another window. Update follows what PlayerManager changes: a new count of ended sessions brings
 * the card back with the reason, and new experience or reputation redraws the progress displays.
 */
#include "game/account/main_menu_ui.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/render/sprite.h"
#include "engine/runtime/format.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/runtime/text.h"
#include "engine/ui/factory.h"
#include "game/account/auth_ui.h"
#include "game/account/email_rules.h"
#include "game/account/error_text.h"
#include "game/account/general_chat_ui.h"
#include "game/account/onboarding_ui.h"
#include "game/account/player_manager.h"
#include "game/account/progression_ui.h"
#include "game/core/escape_layers.h"
#include "game/core/remote_image.h"
#include "game/core/scene_manager.h"
#include "game/core/ui_builders.h"
#include "game/items/stash_ui.h"
#include "game/trading/exchange_ui.h"
#include "game/trading/market_ui.h"

namespace Vyr::UI {

namespace ui = engine::ui;
using Core::PlayerManager;
using Core::SceneManager;
using engine::GameObject;

namespace {

const char* TrueFalse(bool v) {
    return v ? "True" : "False";
}
template <class T>
const char* TrueFalse(const engine::Ref<T>& ref) {
    // The cast selects the bool overload; passing the reference itself would pick this template
    // again and recurse without end.
    return TrueFalse(static_cast<bool>(ref));
}

ScreenStyle Style() {
    return ScreenStyles::MainMenu();
}

}  // namespace

void MainMenuUI::Start() {
    SceneManager::LogLine(std::string("MainMenuUI.Start() begin | mapButton=") +
                          TrueFalse(mapButton) + " arButton=" + TrueFalse(arButton) +
                          " ach=" + TrueFalse(achievementsButton));
    // These two buttons are hidden but still get their listeners below, so they work if other code
    // shows them.
    if (auto* b = touristModeButton.get()) b->gameObject()->SetActive(false);
    if (auto* b = exitButton.get()) b->gameObject()->SetActive(false);

    engine::Ref<MainMenuUI> self(this);
    // A button the scene does not supply is skipped. bind itself borrows self, but each listener
    // stores its own copy, because listeners outlive Start.
    auto bind = [&self](const engine::Ref<ui::Button>& button, void (MainMenuUI::*handler)()) {
        if (ui::Button* b = button.get())
            b->onClick.AddListener([self, handler] {
                if (MainMenuUI* m = self.get()) (m->*handler)();
            });
    };
    bind(arButton, &MainMenuUI::OnARButtonClicked);
    bind(mapButton, &MainMenuUI::OnMapButtonClicked);
    SceneManager::LogLine(std::string("MainMenuUI.Start() listeners added | mapListener=") +
                          TrueFalse(mapButton) + " arListener=" + TrueFalse(arButton) +
                          " achListener=" + TrueFalse(achievementsButton));
    bind(achievementsButton, &MainMenuUI::OnAchievementsClicked);
    bind(touristModeButton, &MainMenuUI::OnTouristModeClicked);
    bind(exitButton, &MainMenuUI::OnExitClicked);

    // Later siblings are drawn on top, so the buttons made after the secondary panel would cover
    // it; ToggleSecondaryPanel therefore moves the panel to the end when it opens.
    if (GameObject* root = menuScreen.get()) {
        BuildSecondaryPanel(root);
        moreToggleButton =
            CreateButton(Style(), root, "MoreButton", "Ещё", false, {524, 76}, {0, -432}, [self] {
                if (self) self->ToggleSecondaryPanel();
            });
        profileButton = CreateButton(Style(), root, "ProfileButton", "Профиль", false, {524, 76},
                                     {0, -336}, [self] {
                                         if (self) self->ShowProfilePanel();
                                     });
        BuildProfilePanel(root);
    }
    // The count is taken as already seen, so Update reacts only to sessions that end from now on.
    // One that ended before this scene started is reported by the ShowSessionEnded call below.
    sessionEndsSeen_ = PlayerManager::SessionEndCount();
    RefreshScreens();
    ShowSessionEnded();
    StartRoutine(RefreshAgain());
    StartRoutine(LogButtonRects());
}

engine::Routine MainMenuUI::RefreshAgain() {
    // A second look one frame later picks up a login state that changed after Start had chosen the
    // screen.
    co_await engine::NextFrame{};
    RefreshScreens();
}

engine::Routine MainMenuUI::LogButtonRects() {
    // Two frames pass before the measurement, which leaves the layout time to place the buttons.
    // The routine only writes to the log.
    co_await engine::NextFrame{};
    co_await engine::NextFrame{};
    LogButtonRect("ARButton", arButton.get());
    LogButtonRect("MapButton", mapButton.get());
    LogButtonRect("AchievementsButton", achievementsButton.get());
}

void MainMenuUI::LogButtonRect(std::string_view label, ui::Button* button) {
    if (!button) {
        SceneManager::LogLine(std::string(label) + " rect: <null>");
        return;
    }
    // Corners 0 and 2 are the bottom left and top right, which is why they serve as min and max.
    auto corners = ui::RectOf(button->gameObject())->GetWorldCorners();
    SceneManager::LogLine(engine::Format(engine::Culture::Invariant(),
                                         "{0} min=({1:F0},{2:F0}) max=({3:F0},{4:F0}) active={5} "
                                         "interactable={6}",
                                         label, corners[0].x, corners[0].y, corners[2].x,
                                         corners[2].y, button->gameObject()->activeSelf(),
                                         button->interactable()));
}

void MainMenuUI::Update() {
    // The backend refused the held session (see PlayerManager::EndRejectedSession): back to the
    // card, with the reason, instead of a menu whose every request fails.
    if (PlayerManager::SessionEndCount() != sessionEndsSeen_) {
        // Stored before the screens are changed, so each new count is handled once. Two sessions
        // that end between two frames lead to a single pass.
        sessionEndsSeen_ = PlayerManager::SessionEndCount();
        HideProfilePanel();
        // The toggle would open a closed panel, so it is called only for an open one. Going
        // through it also resets the label of the "Ещё" button.
        if (GameObject* p = secondaryPanel.get(); p && p->activeSelf()) ToggleSecondaryPanel();
        RefreshScreens();
        ShowSessionEnded();
    }
    UpdateProgress();
}

void MainMenuUI::ShowSessionEnded() {
    PlayerManager* pm = PlayerManager::Instance.get();
    // A session that ended without a recorded reason leaves the card without a message.
    if (!pm || pm->IsLoggedIn() || !pm->SessionEndReason()) return;
    // The argument true includes inactive objects in the search, so the card is found even while
    // it is hidden.
    if (auto* card = engine::FindFirstObjectByType<AuthUI>(true))
        card->ShowError(*pm->SessionEndReason());
}

void MainMenuUI::UpdateProgress() {
    PlayerManager* pm = PlayerManager::Instance.get();
    if (!pm) return;
    // A change in either value redraws both displays; with neither changed, the per-frame call
    // ends here.
    if (pm->Experience() == shownExperience_ && pm->Reputation() == shownReputation_) return;
    shownExperience_ = pm->Experience();
    shownReputation_ = pm->Reputation();
    // Negative experience would give a negative remainder, so the level display starts from 0. The
    // reputation display gets the value unclamped.
    const std::int32_t exp = std::max<std::int32_t>(0, shownExperience_);
    // Levels count from 1. Experience worth two and a half levels gives 2 + 1 = level 3, with the
    // bar half full.
    if (auto* p = progression.get())
        p->UpdateLevel(exp / kExperiencePerLevel + 1, exp % kExperiencePerLevel,
                       kExperiencePerLevel);
    if (auto* r = reputation.get()) r->UpdateUI(shownExperience_, shownReputation_);
}

void MainMenuUI::RefreshScreens() {
    PlayerManager* pm = PlayerManager::Instance.get();
    // Without a manager the player counts as signed out, so the card is shown. The two screens get
    // opposite states, and calling this again with the same login state leaves them as they are.
    const bool signedIn = pm && pm->IsLoggedIn();
    if (GameObject* a = authScreen.get()) a->SetActive(!signedIn);
    if (GameObject* m = menuScreen.get()) m->SetActive(signedIn);
    // The first time a player reaches the menu, the welcome (unless the guide spirit gave it).
    if (signedIn && menuScreen) OnboardingUI::EnsureInstance()->ShowIfNeeded();
    // Nothing may cover the card once the session is gone.
    if (!signedIn && OnboardingUI::Instance) OnboardingUI::Instance->Close();
}

void MainMenuUI::ToggleSecondaryPanel() {
    GameObject* panel = secondaryPanel.get();
    if (!panel) return;
    // The panel's own active flag is the only record of whether it is open. activeSelf stays
    // correct while the menu screen around it is switched off, which activeInHierarchy would not.
    const bool show = !panel->activeSelf();
    panel->SetActive(show);
    if (show) panel->SetAsLastSibling();
    if (ui::Button* more = moreToggleButton.get()) {
        // The label follows the new state here, so whatever opens or closes the panel should go
        // through this method and not call SetActive itself.
        if (auto* label = more->GetComponentInChildren<ui::Text>(true))
            label->SetText(show ? "Назад" : "Ещё");
    }
}

void MainMenuUI::BuildSecondaryPanel(GameObject* root) {
    GameObject* panel = CreateFullscreen(root, "SecondaryPanel", kSecondaryPanelColor);
    auto* img = panel->GetComponent<ui::Image>();
    img->SetSprite(UiSprite("panel_card"));
    img->SetType(ui::ImageType::Sliced);
    secondaryPanel = panel;
    engine::Ref<MainMenuUI> self(this);
    // The helper is used only during this call and may capture by reference; the listener it
    // creates copies self and handler, because it runs long afterwards.
    auto entry = [&](const char* name, const char* label, bool card, float height, float y,
                     void (MainMenuUI::*handler)()) {
        CreateButton(Style(), panel, name, label, card, {524, height}, {0, y}, [self, handler] {
            if (MainMenuUI* m = self.get()) (m->*handler)();
        });
    };
    // Rows are 96 apart, so buttons 76 high leave gaps of 20. A new row continues the sequence,
    // with the collapse button moved down by another 96.
    entry("StashButton", "Чулан", false, 76, -240, &MainMenuUI::OnStashClicked);
    entry("MarketButton", "Рынок", false, 76, -336, &MainMenuUI::OnMarketClicked);
    entry("ExchangeButton", "Биржа", false, 76, -432, &MainMenuUI::OnExchangeClicked);
    entry("GeneralChatButton", "Общий чат", false, 76, -528, &MainMenuUI::OnGeneralChatClicked);
    entry("CollapseButton", "Свернуть", true, 68, -624, &MainMenuUI::ToggleSecondaryPanel);
    // The back action runs the same toggle as the collapse button, so the label is restored either
    // way.
    BackLayer::Attach(panel, [self] {
        if (self) self->ToggleSecondaryPanel();
    });
    // Hidden only after its contents are complete; the first toggle then finds it inactive and
    // opens it.
    panel->SetActive(false);
}

void MainMenuUI::OnARButtonClicked() {
    engine::Log::Info("[MainMenu] Switching to scanner (AR)...");
    // Without a scene manager the click is logged and nothing else happens; the other scene
    // buttons behave the same way.
    if (auto* sm = SceneManager::Instance.get()) sm->GoToAR();
}

void MainMenuUI::OnMapButtonClicked() {
    engine::Log::Info("[MainMenu] Opening map...");
    SceneManager::LogLine(
        std::string("OnMapButtonClicked fired | SceneManager.Instance=") +
        TrueFalse(SceneManager::Instance) + " | t=" +
        engine::Format(engine::Culture::Invariant(), "{0:HH:mm:ss.fff}", engine::DateTime::Now()));
    if (auto* sm = SceneManager::Instance.get()) sm->GoToMap();
}

void MainMenuUI::OnAchievementsClicked() {
    engine::Log::Info("[MainMenu] Opening achievements...");
    if (auto* sm = SceneManager::Instance.get()) sm->GoToAchievements();
}

void MainMenuUI::OnTouristModeClicked() {
    engine::Log::Info("[MainMenu] Opening tourist mode...");
    if (auto* sm = SceneManager::Instance.get()) sm->GoToTourist();
}

void MainMenuUI::OnExitClicked() {
    engine::Log::Info("[MainMenu] Logout...");
    if (auto* pm = PlayerManager::Instance.get()) pm->Logout();
    // Switches to the card at once instead of waiting for Update, which reacts only to a changed
    // session-end count.
    RefreshScreens();
}

void MainMenuUI::OnStashClicked() {
    engine::Log::Info("[MainMenu] Open stash");
    OpenStash();
}

void MainMenuUI::OnMarketClicked() {
    engine::Log::Info("[MainMenu] Open market");
    OpenMarket();
}

void MainMenuUI::OnExchangeClicked() {
    engine::Log::Info("[MainMenu] Open exchange");
    OpenExchange();
}

void MainMenuUI::OnGeneralChatClicked() {
    engine::Log::Info("[MainMenu] Open general chat");
    // The instance may be created by this very click; Show builds the window itself when Start has
    // not yet done so.
    GeneralChatUI::EnsureInstance()->Show();
}

// The stash belongs to the items part of the game, the market and exchange to trading; each
// opens above the still-open secondary panel.
void MainMenuUI::OpenStash() {
    StashUI::EnsureInstance()->Show();
}

void MainMenuUI::OpenMarket() {
    MarketUI::EnsureInstance()->Show();
}

void MainMenuUI::OpenExchange() {
    ExchangeUI::EnsureInstance()->Show();
}

}  // namespace Vyr::UI
