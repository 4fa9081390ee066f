/*
 * Runs the overlay of the camera scene: it places the player's lines, builds widgets the scene did
 * not supply, wires the buttons and hands presses on to other screens. One flag, arSoloMode,
 * decides the path of the player's numbers: outside solo mode they are written into the lines, in
 * solo mode the difference from the last stored numbers becomes a toast. Start has to build before
 * it wires, because listeners go only onto buttons that exist by then. Slow work runs as routines,
 * while the frame update looks after the calibration button and the Escape key.
 */
#include "game/ar/hud.h"

#include <cmath>
#include <string_view>
#include <vector>

#include "engine/input/input.h"
#include "engine/runtime/application.h"
#include "engine/runtime/format.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/runtime/text.h"
#include "engine/ui/factory.h"
#include "game/account/player_manager.h"
#include "game/ar/ar_camera_pose_driver.h"
#include "game/ar/ar_scene_controller.h"
#include "game/ar/ar_screenshot_controller.h"
#include "game/core/escape_layers.h"
#include "game/core/notification_manager.h"
#include "game/core/scene_manager.h"
#include "game/core/single_instance.h"
#include "game/core/ui_builders.h"
#include "game/core/ui_theme.h"
#include "game/items/camera_scene_link.h"
#include "game/items/inventory_ui.h"
#include "game/spirits/interaction_manager.h"
#include "game/spirits/quest_card_ui.h"
#include "game/spirits/spirit_chat_ui.h"
#include "game/spirits/spirit_interaction_ui.h"
#include "game/spirits/spirit_manager.h"
#include "game/trading/wallet_manager.h"

namespace Vyr::UI {

using engine::Format;
using engine::GameObject;
using engine::Log;
using engine::Ref;
namespace ui = engine::ui;

engine::Ref<HUD> HUD::Instance;

namespace {

// Text of a wallet line built here until a balance arrives, and again when the newest refresh
// fails.
constexpr const char* kWalletUnknown = "Деньги: —";

// The member pointer picks the kind of message, so callers share one null check. Without a
// notification manager the text is dropped silently.
void Toast(void (NotificationManager::*show)(const std::string&), const std::string& text) {
    if (auto* n = NotificationManager::EnsureInstance()) (n->*show)(text);
}

// "+12" before a gain, the number with its own minus sign for a loss.
std::string Signed(const std::string& number, bool gain) {
    return gain ? "+" + number : number;
}

}  // namespace

void HUD::Awake() {
    Core::RegisteredComponent<HUD>::Awake();
    // An object the base class did not register stops here and installs no hooks.
    if (!registered_) return;
    // What the item screens reach of the display; each hook looks the display up when called.
    Core::CameraSceneLink::hudPresent = [] { return Instance.get() != nullptr; };
    Core::CameraSceneLink::hudUpdatePlayerInfo = [](std::int32_t xp, double rep,
                                                    const std::string& location) {
        if (auto* h = Instance.get()) h->UpdatePlayerInfo(xp, rep, location);
    };
    Core::CameraSceneLink::hudRefreshWalletBalance = [] {
        if (auto* h = Instance.get()) h->RefreshWalletBalance();
    };
}

void HUD::OnDestroy() {
    // Start may not have run, or may have found no interaction manager, so only a subscription
    // really made is taken back. The handler is built from the same object and method as in Start,
    // to match the one added there; left in place, it would point at a destroyed display.
    if (subscribed_) {
        if (auto* im = Core::InteractionManager::Instance.get())
            im->OnInteractionComplete -=
                Core::InteractionCompleteHandler(this, &HUD::OnInteractionComplete);
    }
}

// The order matters: missing widgets are created first, then decorated and wired. The camera flip
// button gets its listener in WireButtons, so it must exist before that call.
void HUD::Start() {
    PlaceAtTop();
    if (!walletText) CreateWalletText();
    if (auto* w = walletText.get()) ui::RectOf(w->gameObject())->SetAnchoredPosition({0, 170});
    const std::pair<ui::Text*, engine::Vector2> chips[] = {
        {reputationText.get(), {230, 40}},
        {experienceText.get(), {230, 40}},
        {locationText.get(), {420, 40}},
        {walletText.get(), {320, 40}},
    };
    // The chip is stored under its text so that SetTextVisible can switch both together. A text
    // for which no chip comes back gets no entry.
    for (const auto& [text, size] : chips)
        if (ui::Image* chip = DecorateTopText(text, size)) topTextChips[text] = chip;
    // Solo mode may have been switched on before Start, when the wallet line built above did not
    // exist yet, so it is hidden here too. This has to follow the loop above, or the chip would
    // not be known and would stay on screen.
    if (arSoloMode) SetTextVisible(walletText.get(), false);
    RefreshWalletBalance();
    if (!cameraToggleButton) CreateCameraToggleButton();
    WireButtons();
    CreateCalibrationButton();
    StartRoutine(RefreshCalibrationAccess());
    if (auto* im = Core::InteractionManager::EnsureInstance()) {
        im->OnInteractionComplete +=
            Core::InteractionCompleteHandler(this, &HUD::OnInteractionComplete);
        subscribed_ = true;
    }
}

void HUD::Update() {
    UpdateCalibrationVisibility();
    HandleEscape();
}

// --- Layouts ---

void HUD::Show() {
    if (auto* p = hudPanel.get()) p->SetActive(true);
    // What follows is the full layout only. It hides the spirit height buttons, which belong to
    // solo mode, and brings back the buttons that LayoutARSolo had switched off.
    if (arSoloMode) {
        LayoutARSolo();
        return;
    }
    if (auto* w = walletText.get()) w->gameObject()->SetActive(true);
    SetVisible(spiritHeightUpButton.get(), false);
    SetVisible(spiritHeightDownButton.get(), false);
    SetVisible(backButton.get(), true);
    SetVisible(inventoryButton.get(), true);
    SetVisible(mapButton.get(), true);
    SetVisible(sophiaButton.get(), true);
}

void HUD::Hide() {
    if (auto* p = hudPanel.get()) p->SetActive(false);
}

void HUD::ShowARSolo() {
    // Set before Show, which chooses the layout by this flag.
    arSoloMode = true;
    Show();
    LayoutARSolo();
}

void HUD::ShowForCameraScene() {
    HUD* hud = Instance.get();
    if (!hud) return;
    // Solo mode has to be on before UpdatePlayerInfo below, so that the numbers go to the toast
    // path and not into the hidden lines. On the very first call there is nothing to compare with,
    // so they are only stored.
    hud->ShowARSolo();
    std::int32_t xp = 0;
    double rep = 0;
    if (auto* pm = Core::PlayerManager::Instance.get()) {
        xp = pm->Experience();
        rep = pm->Reputation();
    }
    hud->UpdatePlayerInfo(xp, rep, kCityName);
}

void HUD::LayoutARSolo() {
    SetTextVisible(reputationText.get(), false);
    SetTextVisible(experienceText.get(), false);
    SetTextVisible(locationText.get(), false);
    SetTextVisible(walletText.get(), false);
    SetVisible(backButton.get(), false);
    SetVisible(mapButton.get(), false);
    SetVisible(sophiaButton.get(), false);
    // The inventory stays as a third round button: the camera view is the only place the game
    // offers it, and this layout is the only one the camera view shows.
    SetVisible(inventoryButton.get(), true);
    SetVisible(cameraToggleButton.get(), true);
    SetVisible(screenshotButton.get(), true);
    ApplyArButtonStyling();
    UpdateSpiritHeightButtons();
}

void HUD::ApplyArButtonStyling() {
    RestyleArButton(screenshotButton.get(), "UI/icon_camera");
    RestyleArButton(cameraToggleButton.get(), "UI/icon_flipcam");
    RestyleArButton(inventoryButton.get(), "UI/icon_bag");
}

void HUD::SetTextVisible(ui::Text* t, bool visible) {
    if (!t) return;
    t->gameObject()->SetActive(visible);
    // A lookup with find, since the index operator would add an empty entry for a text without a
    // chip.
    auto it = topTextChips.find(t);
    if (it != topTextChips.end())
        if (auto* chip = it->second.get()) chip->gameObject()->SetActive(visible);
}

// Accepts null, so the layouts can run while some buttons are absent from the scene or not built
// yet.
void HUD::SetVisible(engine::Component* c, bool visible) {
    if (c) c->gameObject()->SetActive(visible);
}

void HUD::PlaceAtTop() {
    const std::pair<ui::Text*, float> lines[] = {
        {reputationText.get(), 320}, {experienceText.get(), 270}, {locationText.get(), 220}};
    for (const auto& [text, y] : lines) {
        if (!text) continue;
        ui::RectTransform* rt = ui::RectOf(text->gameObject());
        rt->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
        rt->SetAnchoredPosition({0, y});
    }
}

// --- Widgets built in code ---

void HUD::CreateWalletText() {
    GameObject* panel = hudPanel.get();
    if (!panel) return;
    ui::Text* t = CreateCentredText(panel, "WalletText", kWalletUnknown, 28, UiTheme::TextColor,
                                    ui::TextAnchor::MiddleCenter, true);
    ui::RectTransform* rt = ui::RectOf(t->gameObject());
    rt->SetAnchoredPosition({0, 170});
    rt->SetSizeDelta({420, 40});
    walletText = t;
}

// Builds the look of the button only; its press is connected in WireButtons, the same way as for a
// button that came with the scene.
void HUD::CreateCameraToggleButton() {
    GameObject* panel = hudPanel.get();
    if (!panel) return;
    GameObject* go = ui::CreateUIObject("CameraToggleButton", panel);
    PlaceAt(ui::RectOf(go), {0.5f, 0}, {-190, 132}, {80, 80});
    auto* img = go->AddComponent<ui::Image>();
    img->SetSprite(FindUiSprite("circle"));
    img->SetType(ui::ImageType::Simple);
    auto* btn = go->AddComponent<ui::Button>();
    btn->SetTargetGraphic(img);
    ApplyTints(btn, TintSet::OverlayFlip);
    AddGlyphIcon(go, "UI/icon_flipcam", 42);
    cameraToggleButton = btn;
}

// Unlike the other buttons, this one is wired where it is built. Without a panel it hangs under
// the display's own object.
void HUD::CreateCalibrationButton() {
    GameObject* parent = hudPanel ? hudPanel.get() : gameObject();
    GameObject* go = ui::CreateUIObject("CalibrationButton", parent);
    PlaceAt(ui::RectOf(go), {1, 0}, {-20, 216}, {190, 66});
    auto* img = go->AddComponent<ui::Image>();
    img->SetSprite(FindUiSprite("btn_card"));
    img->SetType(ui::ImageType::Sliced);
    img->SetColor(engine::Color::white());
    auto* btn = go->AddComponent<ui::Button>();
    btn->SetTargetGraphic(img);
    ApplyTints(btn, TintSet::OverlayCalibration);
    ui::Text* label = CreateCentredText(go, "Text", "КАЛИБР", 30, UiTheme::TextColor,
                                        ui::TextAnchor::MiddleCenter, true);
    StretchToParent(ui::RectOf(label->gameObject()));
    // The tool is another screen's: it links itself in when it exists.
    btn->onClick.AddListener([] { Core::CameraSceneLink::OpenCalibrationTool(); });
    // Starts hidden; UpdateCalibrationVisibility shows it once its conditions hold.
    go->SetActive(false);
    calibrationButton = btn;
}

// Meant to run once, from Start: a second call would add second listeners and one press would act
// twice. Listeners that need the display hold a Ref and look it up at the press, so a press after
// its destruction does nothing.
void HUD::WireButtons() {
    Ref<HUD> self(this);
    if (auto* b = backButton.get())
        b->onClick.AddListener([self] {
            if (auto* h = self.get()) h->OnBack();
        });
    if (auto* b = inventoryButton.get())
        b->onClick.AddListener([] {
            Log::Info("[HUD] Open inventory");
            if (auto* inv = InventoryUI::EnsureInstance()) inv->Show();
        });
    if (auto* b = mapButton.get())
        b->onClick.AddListener([] {
            Log::Info("[HUD] Open map");
            // Without a map screen the button does nothing more.
            Core::CameraSceneLink::OpenMap();
        });
    if (auto* b = screenshotButton.get())
        b->onClick.AddListener([] {
            Log::Info("[HUD] Screenshot");
            if (auto* shots = AR::ARScreenshotController::Instance.get()) {
                shots->TakePhoto();
                return;
            }
            Log::Warning("[HUD] ARScreenshotController.Instance is null");
            Toast(&NotificationManager::ShowError, kNoCamera);
        });
    if (auto* b = sophiaButton.get())
        b->onClick.AddListener([self] {
            if (auto* h = self.get()) h->OnSophiaPressed();
        });
    if (auto* b = cameraToggleButton.get())
        b->onClick.AddListener([] {
            Log::Info("[HUD] Camera toggle");
            if (auto* c = AR::ARSceneController::Instance.get()) {
                c->ToggleCamera();
                return;
            }
            Log::Warning("[HUD] ARSceneController.Instance is null");
            Toast(&NotificationManager::ShowError, kNoCamera);
        });
}

void HUD::EnsureSpiritHeightButtons() {
    // Either button being present counts as done, so the pair is built together and its listeners
    // are added once.
    if (spiritHeightUpButton || spiritHeightDownButton || !hudPanel) return;
    // The down button stands above the up one.
    spiritHeightUpButton = CreateRoundButton(hudPanel.get(), "SpiritHeightUp", {250, 310}, true);
    spiritHeightDownButton =
        CreateRoundButton(hudPanel.get(), "SpiritHeightDown", {250, 435}, false);
    spiritHeightUpButton->onClick.AddListener([] {
        if (auto* c = AR::ARSceneController::Instance.get())
            c->AdjustSpiritHeight(SpiritHeightStep);
    });
    spiritHeightDownButton->onClick.AddListener([] {
        if (auto* c = AR::ARSceneController::Instance.get())
            c->AdjustSpiritHeight(-SpiritHeightStep);
    });
}

// The buttons need a development build, solo mode and an admin, all three. This is called from the
// solo layout and again after the role was refreshed, because the role may become known only after
// the layout was drawn.
void HUD::UpdateSpiritHeightButtons() {
    const bool visible =
        engine::Application::isDevelopmentBuild() && arSoloMode && Core::PlayerManager::IsAdmin();
    // The pair is built the first time it is wanted, so players who never qualify never get the
    // objects.
    if (visible && (!spiritHeightUpButton || !spiritHeightDownButton)) {
        EnsureSpiritHeightButtons();
        return;
    }
    SetVisible(spiritHeightUpButton.get(), visible);
    SetVisible(spiritHeightDownButton.get(), visible);
}

// --- Progress ---

void HUD::UpdatePlayerInfo(std::int32_t experience, double reputation,
                           const std::string& location) {
    if (!arSoloMode) {
        if (auto* t = reputationText.get()) t->SetText(Format("Реп: {0:F1}", reputation));
        if (auto* t = experienceText.get()) t->SetText(Format("Опыт: {0}", experience));
    }
    // Written in solo mode as well, although the line is hidden there, so the text is current if
    // the line is shown again.
    if (auto* t = locationText.get()) t->SetText(location);
    if (arSoloMode) {
        NotifyProgressChange(experience, reputation);
    } else {
        lastExperience = experience;
        lastReputation = reputation;
    }
}

// Compares the new numbers with the stored ones and shows the changes in one toast. A negative
// stored value means nothing is known yet, so the first numbers set the baseline without a
// message. For example, experience 120 to 132 and reputation 4 to 6 give "+12 опыта · +2 реп"; a
// loss of 5 experience gives "-5 опыта".
void HUD::NotifyProgressChange(std::int32_t experience, double reputation) {
    std::vector<std::string> parts;
    if (lastExperience >= 0 && lastExperience != experience) {
        // Widened to 64 bits before subtracting, so that two far apart 32-bit values cannot
        // overflow.
        const std::int64_t d = std::int64_t(experience) - lastExperience;
        parts.push_back(Signed(Format("{0}", d), d > 0) + " опыта");
    }
    // Reputation is shown with one decimal, and a change of 0.05 or less would mostly round away.
    // Such a change makes no toast but still moves the baseline below.
    if (lastReputation >= 0 && std::abs(reputation - lastReputation) > 0.05) {
        const double d = reputation - lastReputation;
        parts.push_back(Signed(Format("{0:0.#}", d), d > 0) + " реп");
    }
    lastExperience = experience;
    lastReputation = reputation;
    if (parts.empty()) return;
    std::string text = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) text += " · " + parts[i];
    Toast(&NotificationManager::ShowSuccess, text);
}

void HUD::OnInteractionComplete(const std::string&) {
    if (auto* pm = Core::PlayerManager::Instance.get()) {
        const std::int32_t xp = pm->Experience();
        const double rep = pm->Reputation();
        if (arSoloMode) {
            NotifyProgressChange(xp, rep);
        } else {
            if (auto* t = reputationText.get()) t->SetText(Format("Реп: {0:F1}", rep));
            if (auto* t = experienceText.get()) t->SetText(Format("Опыт: {0}", xp));
        }
        // In the solo branch NotifyProgressChange has already stored these. The other branch only
        // writes the lines, so without this a later switch to solo mode would announce old gains
        // again.
        lastExperience = xp;
        lastReputation = rep;
    }
    RefreshWalletBalance();
}

// --- Wallet ---

void HUD::RefreshWalletBalance() {
    // The raised number marks this refresh as the newest. If refresh 4 is still waiting when
    // refresh 5 starts, the answer to 4 finds the counter at 5 and writes nothing.
    StartRoutine(RefreshWalletBalanceRoutine(++walletGeneration_));
}

engine::Routine HUD::RefreshWalletBalanceRoutine(std::uint64_t generation) {
    Core::WalletManager* wallet = Core::WalletManager::EnsureInstance();
    if (!wallet) co_return;
    Ref<HUD> self(this);
    engine::Routine fetch = wallet->FetchBalance([self, generation](bool ok) {
        HUD* h = self.get();
        // Only the newest refresh writes: an older answer arriving late is dropped.
        if (!h || generation != h->walletGeneration_) return;
        ui::Text* line = h->walletText.get();
        if (!line) return;
        // Looked up again because time has passed since the request; a failed fetch or a vanished
        // manager shows the unknown text, not a stale sum.
        auto* w = Core::WalletManager::Instance.get();
        line->SetText(ok && w ? Format("Деньги: {0:N0}", w->Balance()) : kWalletUnknown);
    });
    co_await fetch;
}

// --- София's chat ---

void HUD::OnSophiaPressed() {
    Log::Info("[HUD] Open Sophia chat");
    // One look-up at a time: a second press while one runs starts nothing.
    if (sophiaLookup_.IsRunning()) return;
    sophiaLookup_ = StartRoutine(OpenSophiaChatWhenReady());
}

// Polls the spirit list until София turns up, then opens her chat. The wait is counted in steps of
// 0.25 seconds and tested right after each step, so the limit of 12 is reached after 48 steps and
// 48 look-ups. The count adds up the waits asked for, not measured time.
engine::Routine HUD::OpenSophiaChatWhenReady() {
    if (!Core::SpiritManager::Instance) {
        Log::Info("[HUD] SpiritManager missing — creating");
        GameObject::Create("SpiritManager")->AddComponent<Core::SpiritManager>();
    }
    bool fetchStarted = false;
    double waited = 0;
    Core::SpiritInfo found;
    while (true) {
        if (auto* sm = Core::SpiritManager::Instance.get()) {
            Log::Info(Format("[HUD] Sophia lookup: instance={0} count={1}",
                             sm->gameObject()->name(), sm->allSpirits.size()));
            // The list is requested once per look-up; later rounds only watch for it to fill, so a
            // slow answer does not cause a request every quarter second.
            if (sm->allSpirits.empty() && !fetchStarted) {
                fetchStarted = true;
                Log::Info("[HUD] Spirit list empty — requesting /spirits");
                StartRoutine(sm->FetchAllSpirits());
            }
            for (const auto& s : sm->allSpirits) {
                if (s.Name &&
                    engine::text::EqualsIgnoreCase(engine::text::Trim(*s.Name), "София")) {
                    found = s;
                    break;
                }
            }
            // An id of 0 means nothing was found by name. The fixed id is the second choice, and
            // if that gives 0 too, the loop goes on waiting.
            if (found.Id == 0) found = sm->FindById(9);
            if (found.Id != 0) break;
        }
        co_await engine::Seconds{0.25};
        waited += 0.25;
        if (waited >= kSophiaWaitLimit) {
            Log::Warning("[HUD] Sophia not found in spirit list (chat needs spiritId)");
            Toast(&NotificationManager::ShowWarning, kSophiaMissing);
            co_return;
        }
    }
    if (auto* chat = SpiritChatUI::Instance.get())
        chat->ShowChat(found.Id, std::string("София"), found.Type, std::string(), std::nullopt);
    else
        Log::Error("[HUD] SpiritChatUI.Instance is null");
}

// --- Calibration ---

engine::Routine HUD::RefreshCalibrationAccess() {
    // One frame passes first, so a player manager that registers in the same frame as this
    // display's Start is still found.
    co_await engine::NextFrame{};
    Core::PlayerManager* pm = Core::PlayerManager::Instance.get();
    if (!pm) co_return;
    // A logged-in player already known as admin skips the request. Anyone else waits for the role
    // to be refreshed, and only then is the right to calibrate decided.
    if (!pm->IsLoggedIn() || !Core::PlayerManager::IsAdmin()) {
        engine::Routine role = pm->RefreshRole();
        co_await role;
    }
    calibrationAvailableToAdmin = Core::PlayerManager::IsAdmin();
    UpdateCalibrationVisibility();
    UpdateSpiritHeightButtons();
}

// Runs every frame from Update. The button shows only in a development build, for an admin, and
// while the pose driver reports stable tracking for the required 3 seconds; when tracking is lost
// it disappears again.
void HUD::UpdateCalibrationVisibility() {
    ui::Button* btn = calibrationButton.get();
    if (!btn) return;
    bool visible = false;
    if (engine::Application::isDevelopmentBuild()) {
        // The driver is kept once found and searched for again only while there is none, which
        // spares a scene search on most frames.
        if (!calibrationPoseDriver)
            calibrationPoseDriver = engine::FindFirstObjectByType<AR::ARCameraPoseDriver>();
        visible = calibrationAvailableToAdmin && calibrationPoseDriver &&
                  calibrationPoseDriver->IsStable(CalibrationMinStableSeconds);
    }
    // Acts only on a change; otherwise the object would be switched and the message logged on
    // every frame.
    if (btn->gameObject()->activeSelf() == visible) return;
    btn->gameObject()->SetActive(visible);
    if (visible)
        Log::Info(Format("[HUD] Calibration visible (stable tracking, admin={0})",
                         calibrationAvailableToAdmin ? "True" : "False"));
}

// --- Back ---

void HUD::OnBack() {
    Log::Info("[HUD] Back to menu");
    auto* scenes = Core::SceneManager::Instance.get();
    // The overlay goes only with the scene: without a scene switcher it stays.
    if (!scenes) {
        Log::Warning("[HUD] SceneManager.Instance is null, staying");
        return;
    }
    Hide();
    scenes->GoToMainMenu();
}

// Asks the open layers in a fixed order and stops at the first one that takes the press:
// registered layers, quest card, chat, spirit card. Only when none is open does the press leave
// the scene through OnBack. Without an AR scene controller the key is left alone.
void HUD::HandleEscape() {
    if (!AR::ARSceneController::Instance) return;
    if (!engine::Input::GetKeyDown(engine::KeyCode::Escape)) return;
    Log::Info("[HUD] Android Back pressed");
    // One press closes one layer: a screen that took it leaves the scene where it is.
    if (EscapeLayers::Handled()) return;
    // The quest card closes itself on the press.
    if (auto* quest = QuestCardUI::Instance.get(); quest && quest->IsOpen()) return;
    if (auto* chat = SpiritChatUI::Instance.get(); chat && chat->IsPanelOpen()) {
        chat->Hide();
        return;
    }
    if (auto* card = SpiritInteractionUI::Instance.get(); card && card->IsPanelOpen()) {
        card->Hide();
        return;
    }
    OnBack();
}

}  // namespace Vyr::UI
