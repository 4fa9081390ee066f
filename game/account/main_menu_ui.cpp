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

// The avatar as the round frame shows it: the centre square of the picture, with everything
// outside its inscribed circle transparent (a soft pixel at the rim).
std::shared_ptr<engine::render::Texture2D> RoundAvatar(const engine::render::Texture2D& src) {
    const int side = std::min(src.width(), src.height());
    auto round = std::make_shared<engine::render::Texture2D>(side, side);
    const int x0 = (src.width() - side) / 2, y0 = (src.height() - side) / 2;
    const float r = side / 2.0f;
    std::vector<std::uint8_t>& out = round->mutablePixels();
    const std::vector<std::uint8_t>& in = src.pixels();
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const float dx = x + 0.5f - r, dy = y + 0.5f - r;
            const float cover = std::clamp(r - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f);
            const std::size_t from = (static_cast<std::size_t>(y + y0) * src.width() + x + x0) * 4;
            const std::size_t to = (static_cast<std::size_t>(y) * side + x) * 4;
            for (int c = 0; c < 3; ++c) out[to + c] = in[from + c];
            out[to + 3] = static_cast<std::uint8_t>(std::lround(in[from + 3] * cover));
        }
    }
    round->MarkChanged();
    round->name = src.name;
    return round;
}

const char* TrueFalse(bool v) {
    return v ? "True" : "False";
}
template <class T>
const char* TrueFalse(const engine::Ref<T>& ref) {
    return TrueFalse(static_cast<bool>(ref));
}

ScreenStyle Style() {
    return ScreenStyles::MainMenu();
}

std::string Trimmed(const engine::Ref<ui::InputField>& field) {
    ui::InputField* f = field.get();
    return f ? std::string(engine::text::Trim(f->text())) : std::string();
}

}  // namespace

void MainMenuUI::Start() {
    SceneManager::LogLine(std::string("MainMenuUI.Start() begin | mapButton=") +
                          TrueFalse(mapButton) + " arButton=" + TrueFalse(arButton) +
                          " ach=" + TrueFalse(achievementsButton));
    if (auto* b = touristModeButton.get()) b->gameObject()->SetActive(false);
    if (auto* b = exitButton.get()) b->gameObject()->SetActive(false);

    engine::Ref<MainMenuUI> self(this);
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
    sessionEndsSeen_ = PlayerManager::SessionEndCount();
    RefreshScreens();
    ShowSessionEnded();
    StartRoutine(RefreshAgain());
    StartRoutine(LogButtonRects());
}

engine::Routine MainMenuUI::RefreshAgain() {
    co_await engine::NextFrame{};
    RefreshScreens();
}

engine::Routine MainMenuUI::LogButtonRects() {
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
        sessionEndsSeen_ = PlayerManager::SessionEndCount();
        HideProfilePanel();
        if (GameObject* p = secondaryPanel.get(); p && p->activeSelf()) ToggleSecondaryPanel();
        RefreshScreens();
        ShowSessionEnded();
    }
    UpdateProgress();
}

void MainMenuUI::ShowSessionEnded() {
    PlayerManager* pm = PlayerManager::Instance.get();
    if (!pm || pm->IsLoggedIn() || !pm->SessionEndReason()) return;
    if (auto* card = engine::FindFirstObjectByType<AuthUI>(true))
        card->ShowError(*pm->SessionEndReason());
}

void MainMenuUI::UpdateProgress() {
    PlayerManager* pm = PlayerManager::Instance.get();
    if (!pm) return;
    if (pm->Experience() == shownExperience_ && pm->Reputation() == shownReputation_) return;
    shownExperience_ = pm->Experience();
    shownReputation_ = pm->Reputation();
    const std::int32_t exp = std::max<std::int32_t>(0, shownExperience_);
    if (auto* p = progression.get())
        p->UpdateLevel(exp / kExperiencePerLevel + 1, exp % kExperiencePerLevel,
                       kExperiencePerLevel);
    if (auto* r = reputation.get()) r->UpdateUI(shownExperience_, shownReputation_);
}

void MainMenuUI::RefreshScreens() {
    PlayerManager* pm = PlayerManager::Instance.get();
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
    const bool show = !panel->activeSelf();
    panel->SetActive(show);
    if (show) panel->SetAsLastSibling();
    if (ui::Button* more = moreToggleButton.get()) {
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
    auto entry = [&](const char* name, const char* label, bool card, float height, float y,
                     void (MainMenuUI::*handler)()) {
        CreateButton(Style(), panel, name, label, card, {524, height}, {0, y}, [self, handler] {
            if (MainMenuUI* m = self.get()) (m->*handler)();
        });
    };
    entry("StashButton", "Чулан", false, 76, -240, &MainMenuUI::OnStashClicked);
    entry("MarketButton", "Рынок", false, 76, -336, &MainMenuUI::OnMarketClicked);
    entry("ExchangeButton", "Биржа", false, 76, -432, &MainMenuUI::OnExchangeClicked);
    entry("GeneralChatButton", "Общий чат", false, 76, -528, &MainMenuUI::OnGeneralChatClicked);
    entry("CollapseButton", "Свернуть", true, 68, -624, &MainMenuUI::ToggleSecondaryPanel);
    panel->SetActive(false);
}

void MainMenuUI::OnARButtonClicked() {
    engine::Log::Info("[MainMenu] Switching to scanner (AR)...");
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

// --- Profile panel ---

bool MainMenuUI::IsValidEmail(std::string_view email) {
    return Core::IsAcceptableEmail(email);
}

void MainMenuUI::BuildProfilePanel(GameObject* root) {
    const ScreenStyle style = Style();
    engine::Ref<MainMenuUI> self(this);
    GameObject* panel = CreateFullscreen(root, "ProfilePanel", engine::Color::white());
    auto* bg = panel->GetComponent<ui::Image>();
    bg->SetSprite(UiSprite("panel_card"));
    bg->SetType(ui::ImageType::Sliced);
    profilePanel = panel;
    // The card sprite lets the menu show through a little; the panel covers the whole screen,
    // so it gets a solid ground inside its frame.
    GameObject* ground =
        CreateAbsoluteRect(panel, "Ground", {0, 0}, {1, 1}, {10, 10}, {-10, -10})->gameObject();
    auto* groundImg = ground->AddComponent<ui::Image>();
    groundImg->SetColor({0.05f, 0.07f, 0.13f, 1});
    groundImg->SetRaycastTarget(false);

    // The table's offsets overlap; the panel keeps their order and sizes in one column.
    CreateTextAt(Style(), panel, "TitleText", "Профиль", 44, TextColor, {0, 700}, {560, 60}, true);
    // Filled each time the panel fills, once the session's name is known.
    profileUserHintText = CreateTextAt(Style(), panel, "UserHintText", "Логин: ", 28, TextDimColor,
                                       {0, 640}, {560, 40});

    GameObject* ring = ui::CreateUIObject("AvatarRing", panel);
    ui::RectTransform* ringRt = ui::RectOf(ring);
    // Centre-anchored like the title above it: on a taller screen a top anchor would lift the
    // picture onto the title.
    ringRt->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    ringRt->SetPivot({0.5f, 1});
    ringRt->SetAnchoredPosition({0, 610});
    ringRt->SetSizeDelta({196, 196});
    auto* ringImg = ring->AddComponent<ui::Image>();
    ringImg->SetSprite(UiSprite("circle"));
    ringImg->SetPreserveAspect(true);
    ringImg->SetColor({0.16f, 0.20f, 0.32f, 1});
    ringImg->SetRaycastTarget(false);

    GameObject* wrap = ui::CreateUIObject("AvatarWrap", panel);
    ui::RectTransform* wrt = ui::RectOf(wrap);
    wrt->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    wrt->SetPivot({0.5f, 1});
    wrt->SetAnchoredPosition({0, 602});
    wrt->SetSizeDelta({180, 180});
    auto* picture = wrap->AddComponent<ui::Image>();
    picture->SetPreserveAspect(true);
    picture->SetRaycastTarget(false);
    picture->SetEnabled(false);
    profileAvatarImage = picture;
    ui::Text* empty = CreateText(style, wrap, "AvatarEmpty", "?", 64, TextDimColor,
                                 ui::TextAnchor::MiddleCenter, true);
    profileAvatarEmptyText = empty;

    ui::Button* remove = CreateButton(style, panel, "RemoveAvatarButton", "Удалить фото", false,
                                      {320, 60}, {0, 370}, [self] {
                                          if (self) self->OnRemoveAvatarClicked();
                                      });
    remove->gameObject()->SetActive(false);
    profileAvatarRemoveButton = remove;

    ui::Text* desc =
        CreateTextAt(Style(), panel, "DescText",
                     "Ник и «о себе» видны в профиле. Почта — для восстановления пароля.", 26,
                     TextDimColor, {0, 290}, {560, 70});
    desc->SetHorizontalOverflow(ui::HorizontalWrapMode::Wrap);

    ui::InputField* nick = CreateField(style, panel, "NicknameInput", "Ник-нэйм", 190);
    nick->SetCharacterLimit(50);
    profileNicknameInput = nick;
    ui::InputField* bio = CreateField(style, panel, "BioInput", "О себе", 50, 130,
                                      ui::InputField::LineType::MultiLineNewline);
    bio->SetCharacterLimit(500);
    for (ui::Graphic* g : {static_cast<ui::Graphic*>(bio->textComponent()), bio->placeholder()})
        if (auto* t = dynamic_cast<ui::Text*>(g)) {
            t->SetAlignment(ui::TextAnchor::UpperLeft);
            ui::RectOf(t->gameObject())->SetOffsetMin({26, 14});
            ui::RectOf(t->gameObject())->SetOffsetMax({-26, -14});
        }
    profileBioInput = bio;
    ui::InputField* email = CreateField(style, panel, "EmailInput", "Email", -90);
    email->SetCharacterLimit(255);
    profileEmailInput = email;

    CreateButton(style, panel, "SaveProfileButton", "Сохранить", false, {480, 84}, {0, -210},
                 [self] {
                     if (self) self->OnSaveProfileClicked();
                 });
    CreateButton(style, panel, "CloseProfileButton", "Закрыть", true, {480, 68}, {0, -320}, [self] {
        if (self) self->HideProfilePanel();
    });
    ui::Text* status =
        CreateTextAt(Style(), panel, "StatusText", "", 26, TextDimColor, {0, -430}, {520, 100});
    status->SetHorizontalOverflow(ui::HorizontalWrapMode::Wrap);
    profileStatusText = status;
    panel->SetActive(false);
}

void MainMenuUI::ShowProfilePanel() {
    GameObject* panel = profilePanel.get();
    if (!panel) return;
    panel->SetActive(true);
    StartRoutine(FillProfileEmail());
}

void MainMenuUI::HideProfilePanel() {
    if (GameObject* panel = profilePanel.get()) panel->SetActive(false);
}

void MainMenuUI::SetProfileStatus(const std::string& message, const engine::Color& colour) {
    if (ui::Text* t = profileStatusText.get()) {
        t->SetText(message);
        t->SetColor(colour);
    }
}

engine::Routine MainMenuUI::FillProfileEmail() {
    if (PlayerManager* pm = PlayerManager::Instance.get()) {
        engine::Routine refresh = pm->RefreshEmail();
        co_await refresh;
    }
    PlayerManager* pm = PlayerManager::Instance.get();
    auto value = [pm](const std::optional<std::string>& (PlayerManager::*get)() const) {
        return pm && (pm->*get)() ? *(pm->*get)() : std::string();
    };
    if (auto* f = profileEmailInput.get()) f->SetText(value(&PlayerManager::Email));
    if (auto* f = profileNicknameInput.get()) f->SetText(value(&PlayerManager::Nickname));
    filledBio_ = value(&PlayerManager::Bio);
    bioKnown_ = pm && pm->ProfileRead();
    if (auto* f = profileBioInput.get()) f->SetText(filledBio_);
    if (auto* t = profileUserHintText.get())
        t->SetText("Логин: " + value(&PlayerManager::Nickname));
    SetProfileStatus("", TextDimColor);
    RefreshAvatarUi();
}

void MainMenuUI::RefreshAvatarUi() {
    ui::Image* picture = profileAvatarImage.get();
    ui::Text* empty = profileAvatarEmptyText.get();
    if (!picture || !empty) return;
    PlayerManager* pm = PlayerManager::Instance.get();
    if (pm && pm->AvatarUrl() && !pm->AvatarUrl()->empty()) {
        StartRoutine(LoadAvatar(*pm->AvatarUrl()));
        return;
    }
    ++avatarGeneration_;  // a download still on its way must not bring the picture back
    picture->SetEnabled(false);
    empty->gameObject()->SetActive(true);
    if (auto* b = profileAvatarRemoveButton.get()) b->gameObject()->SetActive(false);
}

engine::Routine MainMenuUI::LoadAvatar(std::string avatarUrl) {
    if (!profileAvatarImage || avatarUrl.empty()) co_return;
    const std::uint64_t generation = ++avatarGeneration_;
    std::shared_ptr<engine::render::Texture2D> texture;
    bool done = false;
    std::string url = Core::ResolveImageAddress(avatarUrl);
    engine::Log::Info("[Avatar] GET " + url);
    engine::Routine fetch = Core::DownloadTexture(
        std::move(url),
        [&texture, &done](std::shared_ptr<engine::render::Texture2D> t, std::string error) {
            if (!t) engine::Log::Warning("[Avatar] Download failed: " + error);
            texture = std::move(t);
            done = true;
        },
        Core::kAvatarImageLimits);
    co_await fetch;
    // A newer download or a removal decides what the frame shows.
    if (!done || generation != avatarGeneration_) co_return;
    ui::Image* picture = profileAvatarImage.get();
    ui::Text* empty = profileAvatarEmptyText.get();
    ui::Button* remove = profileAvatarRemoveButton.get();
    if (texture) {
        if (picture) {
            picture->SetSprite(engine::render::Sprite::Create(RoundAvatar(*texture), {}, "Avatar"));
            picture->SetColor(engine::Color::white());
            picture->SetEnabled(true);
        }
        if (remove) remove->gameObject()->SetActive(true);
        if (empty) empty->gameObject()->SetActive(false);
    } else {
        if (picture) picture->SetEnabled(false);
        if (remove) remove->gameObject()->SetActive(false);
        if (empty) empty->gameObject()->SetActive(true);
    }
}

void MainMenuUI::OnRemoveAvatarClicked() {
    if (removing_) return;
    StartRoutine(RemoveAvatar());
}

engine::Routine MainMenuUI::RemoveAvatar() {
    removing_ = true;
    SetProfileStatus("Удаляю фото…", TextDimColor);
    if (PlayerManager* pm = PlayerManager::Instance.get()) {
        engine::Ref<MainMenuUI> self(this);
        engine::Routine op = pm->RemoveAvatar([self](bool ok) {
            MainMenuUI* m = self.get();
            if (!m) return;
            if (ok)
                m->SetProfileStatus("Фото удалено", SuccessColor);
            else
                m->SetProfileStatus("Не удалось удалить фото", ErrorColor);
            m->RefreshAvatarUi();
        });
        co_await op;
    } else {
        SetProfileStatus("Не удалось удалить фото", ErrorColor);
    }
    removing_ = false;
}

void MainMenuUI::OnSaveProfileClicked() {
    // One save at a time: a second tap while the first is on its way is ignored.
    if (saving_) return;
    const std::string nickname = Trimmed(profileNicknameInput);
    const std::size_t nickLength = engine::text::Utf16Length(nickname);
    if (nickLength < 3) return SetProfileStatus("Ник-нэйм должен быть от 3 символов", ErrorColor);
    if (nickLength > 50) return SetProfileStatus("Ник-нэйм не длиннее 50 символов", ErrorColor);
    const std::string bio = Trimmed(profileBioInput);
    if (engine::text::Utf16Length(bio) > 500)
        return SetProfileStatus("«О себе» не длиннее 500 символов", ErrorColor);
    const std::string email = Trimmed(profileEmailInput);
    if (!IsValidEmail(email)) return SetProfileStatus("Введите корректный email", ErrorColor);
    // A bio the panel never read (the backend was out of reach) is not overwritten by the empty
    // field, unless the player wrote one.
    std::optional<std::string> bioToSave;
    if (bioKnown_ || bio != filledBio_) bioToSave = bio;
    StartRoutine(SaveProfile(nickname, std::move(bioToSave), email));
}

void MainMenuUI::SetProfileFieldsInteractable(bool on) {
    for (auto* f : {profileNicknameInput.get(), profileBioInput.get(), profileEmailInput.get()})
        if (f) f->SetInteractable(on);
}

engine::Routine MainMenuUI::SaveProfile(std::string nickname, std::optional<std::string> bio,
                                        std::string email) {
    saving_ = true;
    SetProfileFieldsInteractable(false);
    SetProfileStatus("Сохраняю…", TextDimColor);
    std::optional<std::string> profileError;
    std::optional<std::string> emailError;
    if (PlayerManager* pm = PlayerManager::Instance.get()) {
        engine::Routine update = pm->UpdateProfile(nickname, bio);
        co_await update;
    }
    if (PlayerManager* pm = PlayerManager::Instance.get()) {
        profileError = pm->LastProfileError();
        if (!profileError || profileError->empty()) {
            engine::Routine mail = pm->UpdateEmail(email);
            co_await mail;
            if (PlayerManager* again = PlayerManager::Instance.get())
                emailError = again->LastEmailError();
        }
    }
    SetProfileFieldsInteractable(true);
    saving_ = false;
    const bool saved =
        (!profileError || profileError->empty()) && (!emailError || emailError->empty());
    engine::Log::Info(saved ? "[MainMenu] Profile saved" : "[MainMenu] Profile not saved");
    if (profileError && !profileError->empty())
        SetProfileStatus("Не удалось сохранить профиль: " + Core::ErrorForPlayer(*profileError),
                         ErrorColor);
    else if (!emailError || emailError->empty())
        SetProfileStatus("Сохранено. Ник и «о себе» обновлены, почта привязана.", SuccessColor);
    else
        SetProfileStatus("Профиль сохранён, почта нет: " +
                             Core::ErrorForPlayer(*emailError, {{409, "этот email уже занят"}}),
                         ErrorColor);
}

}  // namespace Vyr::UI
