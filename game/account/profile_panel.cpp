// The profile panel of the main menu: nickname, e-mail, bio and avatar, saved to the backend.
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
#include "game/account/email_rules.h"
#include "game/account/error_text.h"
#include "game/account/main_menu_ui.h"
#include "game/account/player_manager.h"
#include "game/core/escape_layers.h"
#include "game/core/remote_image.h"
#include "game/core/ui_builders.h"

namespace Vyr::UI {

namespace ui = engine::ui;
using Core::PlayerManager;
using engine::GameObject;

namespace {

// The avatar as the round frame shows it: the centre square of the picture, with everything
// outside its inscribed circle transparent (a soft pixel at the rim).
std::shared_ptr<engine::render::Texture2D> RoundAvatar(const engine::render::Texture2D& src) {
    // The shorter side sets the square: a 300 by 200 picture gives side 200, x0 50 and y0 0,
    // cutting 50 columns from the left and 50 from the right.
    const int side = std::min(src.width(), src.height());
    auto round = std::make_shared<engine::render::Texture2D>(side, side);
    const int x0 = (src.width() - side) / 2, y0 = (src.height() - side) / 2;
    const float r = side / 2.0f;
    std::vector<std::uint8_t>& out = round->mutablePixels();
    const std::vector<std::uint8_t>& in = src.pixels();
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const float dx = x + 0.5f - r, dy = y + 0.5f - r;
            // Distance is measured from the pixel's centre, hence the half added to x and y. Cover
            // falls from 1 to 0 over one pixel around the radius. With side 4 and r 2, pixel (1,1)
            // lies 0.71 from the centre and clamps to 1, while corner (0,0) lies 2.12 away and
            // gets 0.38.
            const float cover = std::clamp(r - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f);
            // The source index steps by the full picture's width and the target index by side,
            // four bytes to a pixel. The cast comes first so that the product is formed in size_t
            // and not in int.
            const std::size_t from = (static_cast<std::size_t>(y + y0) * src.width() + x + x0) * 4;
            const std::size_t to = (static_cast<std::size_t>(y) * side + x) * 4;
            for (int c = 0; c < 3; ++c) out[to + c] = in[from + c];
            // Cover multiplies the picture's own alpha, so parts that were transparent stay so. An
            // opaque corner pixel with cover 0.38 ends at alpha 97.
            out[to + 3] = static_cast<std::uint8_t>(std::lround(in[from + 3] * cover));
        }
    }
    // Called after the last write, because the pixels were changed directly through the vector.
    round->MarkChanged();
    round->name = src.name;
    return round;
}

ScreenStyle Style() {
    return ScreenStyles::MainMenu();
}

// A field that no longer exists reads as empty text, so a missing nickname field ends at the
// length check in OnSaveProfileClicked.
std::string Trimmed(const engine::Ref<ui::InputField>& field) {
    ui::InputField* f = field.get();
    return f ? std::string(engine::text::Trim(f->text())) : std::string();
}

}  // namespace

bool MainMenuUI::IsValidEmail(std::string_view email) {
    return Core::IsAcceptableEmail(email);
}

// Builds the panel once and leaves it hidden. The widgets that change later are kept in members,
// through which FillProfileEmail, RefreshAvatarUi, LoadAvatar and the save routine reach them.
void MainMenuUI::BuildProfilePanel(GameObject* root) {
    const ScreenStyle style = Style();
    // The handlers below capture this reference instead of a bare this and test it before use, so
    // a tap after the menu is gone does nothing.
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
    // The ground is only decoration and must not take pointer input.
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

    // With the pivot at the top edge the ring spans 610 down to 414 and this picture 602 down to
    // 422, which leaves a rim of 8 units on every side. Change the two sizes and positions
    // together.
    GameObject* wrap = ui::CreateUIObject("AvatarWrap", panel);
    ui::RectTransform* wrt = ui::RectOf(wrap);
    wrt->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    wrt->SetPivot({0.5f, 1});
    wrt->SetAnchoredPosition({0, 602});
    wrt->SetSizeDelta({180, 180});
    auto* picture = wrap->AddComponent<ui::Image>();
    picture->SetPreserveAspect(true);
    picture->SetRaycastTarget(false);
    // The frame starts with the "?" alone; LoadAvatar enables the picture and hides the mark once
    // a texture has arrived.
    picture->SetEnabled(false);
    profileAvatarImage = picture;
    ui::Text* empty = CreateText(style, wrap, "AvatarEmpty", "?", 64, TextDimColor,
                                 ui::TextAnchor::MiddleCenter, true);
    profileAvatarEmptyText = empty;

    ui::Button* remove = CreateButton(style, panel, "RemoveAvatarButton", "Удалить фото", false,
                                      {320, 60}, {0, 370}, [self] {
                                          if (self) self->OnRemoveAvatarClicked();
                                      });
    // Offered only while a picture is shown, so it starts hidden.
    remove->gameObject()->SetActive(false);
    profileAvatarRemoveButton = remove;

    ui::Text* desc =
        CreateTextAt(Style(), panel, "DescText",
                     "Ник и «о себе» видны в профиле. Почта — для восстановления пароля.", 26,
                     TextDimColor, {0, 290}, {560, 70});
    desc->SetHorizontalOverflow(ui::HorizontalWrapMode::Wrap);

    ui::InputField* nick = CreateField(style, panel, "NicknameInput", "Ник-нэйм", 190);
    // The same limit is checked again in OnSaveProfileClicked; the two numbers must agree, as must
    // the 500 of the bio.
    nick->SetCharacterLimit(50);
    profileNicknameInput = nick;
    ui::InputField* bio = CreateField(style, panel, "BioInput", "О себе", 50, 130,
                                      ui::InputField::LineType::MultiLineNewline);
    bio->SetCharacterLimit(500);
    // Typed text and placeholder get the same corner and margins, so the first letter appears
    // where the hint began. The placeholder is held as a general Graphic, hence the cast to Text.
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
    // The back action closes the panel through the same method as the close button.
    BackLayer::Attach(panel, [self] {
        if (self) self->HideProfilePanel();
    });
    panel->SetActive(false);
}

// Each opening starts a refill, so text typed earlier but not saved is replaced once the refresh
// is over.
void MainMenuUI::ShowProfilePanel() {
    GameObject* panel = profilePanel.get();
    if (!panel) return;
    panel->SetActive(true);
    StartRoutine(FillProfileEmail());
}

void MainMenuUI::HideProfilePanel() {
    if (GameObject* panel = profilePanel.get()) panel->SetActive(false);
}

// Does nothing when the text widget is gone, so routines may call it after a wait without a check
// of their own.
void MainMenuUI::SetProfileStatus(const std::string& message, const engine::Color& colour) {
    if (ui::Text* t = profileStatusText.get()) {
        t->SetText(message);
        t->SetColor(colour);
    }
}

// Asks the backend first and then fills the fields from the manager's cached values. RefreshEmail
// reports no failure, so after a failed request the fields show what was known before.
engine::Routine MainMenuUI::FillProfileEmail() {
    if (PlayerManager* pm = PlayerManager::Instance.get()) {
        engine::Routine refresh = pm->RefreshEmail();
        co_await refresh;
    }
    // Looked up again because the manager may have gone while the routine was suspended.
    PlayerManager* pm = PlayerManager::Instance.get();
    // Takes a getter of PlayerManager and gives its text, or an empty string when there is no
    // manager or no value.
    auto value = [pm](const std::optional<std::string>& (PlayerManager::*get)() const) {
        return pm && (pm->*get)() ? *(pm->*get)() : std::string();
    };
    if (auto* f = profileEmailInput.get()) f->SetText(value(&PlayerManager::Email));
    if (auto* f = profileNicknameInput.get()) f->SetText(value(&PlayerManager::Nickname));
    // Kept beside the field so that saving can tell whether the player changed the bio.
    filledBio_ = value(&PlayerManager::Bio);
    // Stays false while no profile has been read; an empty bio field then means unknown and not
    // empty.
    bioKnown_ = pm && pm->ProfileRead();
    if (auto* f = profileBioInput.get()) f->SetText(filledBio_);
    if (auto* t = profileUserHintText.get())
        t->SetText("Логин: " + value(&PlayerManager::Nickname));
    // Wipes the message of an earlier save or removal.
    SetProfileStatus("", TextDimColor);
    RefreshAvatarUi();
}

// Chooses between loading the picture and showing the empty frame. While a download runs the frame
// keeps what it showed before; LoadAvatar changes it at the end.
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
    // Each download takes the next number and may touch the frame only while that number is the
    // latest. If 4 is still loading when 5 starts, 4 finds 5 in the member when it ends and
    // leaves, whichever finishes first.
    const std::uint64_t generation = ++avatarGeneration_;
    std::string url = Core::ResolveImageAddress(avatarUrl);
    engine::Log::Info("[Avatar] GET " + url);
    // Shared with the download routine, which puts the texture or the error text here.
    auto download = std::make_shared<Core::PictureResult>();
    engine::Routine fetch =
        Core::DownloadTexture(std::move(url), download, Core::kAvatarImageLimits);
    co_await fetch;
    // A download that did not run to its end says nothing about the picture, so the frame stays as
    // it is.
    if (!download->done) co_return;
    if (!download->texture) engine::Log::Warning("[Avatar] Download failed: " + download->error);
    // A newer download or a removal decides what the frame shows.
    if (generation != avatarGeneration_) co_return;
    std::shared_ptr<engine::render::Texture2D> texture = std::move(download->texture);
    // The widgets are fetched only after the wait, and each is tested on its own, since they may
    // have been destroyed during it.
    ui::Image* picture = profileAvatarImage.get();
    ui::Text* empty = profileAvatarEmptyText.get();
    ui::Button* remove = profileAvatarRemoveButton.get();
    if (texture) {
        if (picture) {
            picture->SetSprite(engine::render::Sprite::Create(RoundAvatar(*texture), {}, "Avatar"));
            // A white tint leaves the picture's own colours unchanged.
            picture->SetColor(engine::Color::white());
            picture->SetEnabled(true);
        }
        if (remove) remove->gameObject()->SetActive(true);
        if (empty) empty->gameObject()->SetActive(false);
    } else {
        // A failed download falls back to the "?" and hides the remove button, even if an older
        // picture was showing.
        if (picture) picture->SetEnabled(false);
        if (remove) remove->gameObject()->SetActive(false);
        if (empty) empty->gameObject()->SetActive(true);
    }
}

// A second tap is ignored while a removal is running.
void MainMenuUI::OnRemoveAvatarClicked() {
    if (removing_) return;
    StartRoutine(RemoveAvatar());
}

engine::Routine MainMenuUI::RemoveAvatar() {
    removing_ = true;
    SetProfileStatus("Удаляю фото…", TextDimColor);
    if (PlayerManager* pm = PlayerManager::Instance.get()) {
        engine::Ref<MainMenuUI> self(this);
        // The callback holds its own reference, because it may run after the menu is gone. It
        // refreshes the frame in both cases: after a success the address is already cleared and
        // the "?" appears, after a failure the old picture is loaded again.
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
    // Reached with and without a manager, so the button cannot stay blocked after a failure.
    removing_ = false;
}

// Checks the fields in order and stops at the first that fails, so one message is shown and
// nothing is sent until all three pass.
void MainMenuUI::OnSaveProfileClicked() {
    // One save at a time: a second tap while the first is on its way is ignored.
    if (saving_) return;
    const std::string nickname = Trimmed(profileNicknameInput);
    // Length is counted in UTF-16 units, not bytes: "Аня" takes 6 bytes in UTF-8 but counts as 3
    // and is accepted. A character outside the basic plane, such as most emoji, counts as 2.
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
    // With an unread profile filledBio_ is empty, so an untouched field gives nullopt and
    // UpdateProfile leaves the bio out. With a read profile a cleared field is sent as an empty
    // string and erases the bio.
    if (bioKnown_ || bio != filledBio_) bioToSave = bio;
    StartRoutine(SaveProfile(nickname, std::move(bioToSave), email));
}

// Covers the three text fields only; the save button is held back by saving_.
void MainMenuUI::SetProfileFieldsInteractable(bool on) {
    for (auto* f : {profileNicknameInput.get(), profileBioInput.get(), profileEmailInput.get()})
        if (f) f->SetInteractable(on);
}

// Sends two requests in turn, first nickname and bio, then the e-mail, and only goes on to the
// second when the first left no error. A refused e-mail therefore does not undo a saved nickname.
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
    // The manager is looked up anew after each wait instead of reusing a pointer taken before it.
    if (PlayerManager* pm = PlayerManager::Instance.get()) {
        // Copied into a local, so the message built at the end does not depend on the manager
        // still being there.
        profileError = pm->LastProfileError();
        if (!profileError || profileError->empty()) {
            engine::Routine mail = pm->UpdateEmail(email);
            co_await mail;
            if (PlayerManager* again = PlayerManager::Instance.get())
                emailError = again->LastEmailError();
        }
    }
    // There is no early return above, so the fields and the save button come back after a failure
    // as well.
    SetProfileFieldsInteractable(true);
    saving_ = false;
    const bool saved =
        (!profileError || profileError->empty()) && (!emailError || emailError->empty());
    engine::Log::Info(saved ? "[MainMenu] Profile saved" : "[MainMenu] Profile not saved");
    // A profile error is reported first, because the e-mail was not tried in that case. Otherwise
    // the message tells full success from a saved profile with a refused e-mail, where status 409
    // gets its own wording.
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
