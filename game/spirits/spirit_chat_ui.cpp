/*
 * Runs one chat at a time between the player and a spirit: opening a conversation resets the
 * title, avatar, bubbles and turn history, and sending a message starts a routine that waits for
 * the backend's answer. ShowChat raises generation_, and routines carry the value they started
 * with, so a late photo or answer cannot land in a newer conversation. A reach-out is a flag on
 * the open conversation: leaving it unanswered posts "dismiss", while a finished message posts
 * "respond". BeginReach has to follow ShowChat, because ShowChat clears the reach-out state.
 * Visibility goes through a CanvasGroup's alpha rather than the panel's active flag.
 */
#include "game/spirits/spirit_chat_ui.h"

#include <algorithm>

#include "engine/render/sprite.h"
#include "engine/render/texture.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/runtime/text.h"
#include "engine/ui/canvas.h"
#include "engine/ui/factory.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "game/core/escape_layers.h"
#include "game/core/http_client.h"
#include "game/core/remote_image.h"
#include "game/core/request_answer.h"
#include "game/core/single_instance.h"
#include "game/core/ui_builders.h"
#include "game/spirits/chat_common.h"
#include "game/spirits/voice_service.h"

namespace Vyr::UI {

namespace ui = engine::ui;
using Core::HttpClient;
using Core::RequestAnswer;
using engine::GameObject;
namespace fmt = SpiritChatFormat;

engine::Ref<SpiritChatUI> SpiritChatUI::Instance;

namespace {

// The first character of a name (one code point), or "❉".
std::string AvatarLetter(const std::optional<std::string>& name) {
    if (!name || name->empty()) return "❉";
    const unsigned char lead = static_cast<unsigned char>((*name)[0]);
    // The UTF-8 lead byte gives the length: below 0x80 is 1 byte, below 0xE0 is 2, below 0xF0 is
    // 3, otherwise 4. "Дух" starts with 0xD0, so its first 2 bytes are taken; a plain "A" takes 1.
    std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return name->substr(0, std::min(len, name->size()));
}

// Posts "{}" to a reach-out endpoint on `owner`; only a failure is logged.
void PostReach(engine::Component* owner, std::int64_t spiritId, const char* action) {
    HttpClient* client = HttpClient::Instance.get();
    if (!client || !owner) return;
    // Built up front and captured by value, since the failure callback can run after this function
    // has returned and must not depend on its arguments.
    const std::string prefix = std::string("[Reach] ") + action + " failed: ";
    owner->StartRoutine(
        client->Post("/spirits/" + std::to_string(spiritId) + "/reach/" + action, "{}", {},
                     [prefix](const std::string& e) { engine::Log::Warning(prefix + e); }));
}

}  // namespace

void SpiritChatUI::Awake() {
    Core::RegisteredComponent<SpiritChatUI>::Awake();
    if (!registered_) return;
    EnsureVoice();
}

// Safe to repeat: it keeps a voice already held, then takes one found on the same object, and adds
// one only when neither exists. Awake, Start and ShowChat all call it, so ShowChat has a voice to
// style even before Start.
void SpiritChatUI::EnsureVoice() {
    if (voice_) return;
    VoiceService* v = gameObject()->GetComponent<VoiceService>();
    voice_ = v ? v : gameObject()->AddComponent<VoiceService>();
}

void SpiritChatUI::Start() {
    if (!registered_) return;
    EnsureVoice();
    engine::Ref<SpiritChatUI> self(this);
    if (sendButton)
        sendButton->onClick.AddListener([self] {
            if (self) self->OnSendClicked();
        });
    // One handler serves the close button, the overlay and the back layer, so each way out also
    // dismisses an open reach-out and stops the speech.
    auto hide = [self] {
        if (self) self->Hide();
    };
    if (closeButton) closeButton->onClick.AddListener(hide);
    if (overlayButton) overlayButton->onClick.AddListener(hide);
    // The back layer gets its own open test because SetShown(false) leaves the panel active at
    // alpha 0; the active flag alone would report a hidden chat as open.
    BackLayer::Attach(panel.get(), hide, [self] { return self && self->IsPanelOpen(); });
    if (messageInput) {
        messageInput->onSubmit.AddListener([self](const std::string&) {
            if (self) self->OnSendClicked();
        });
        messageInput->onValueChanged.AddListener([self](const std::string&) {
            if (self) self->SizeInput();
        });
    }
    started_ = true;
    // A chat that ShowChat opened before its first frame stays open.
    if (!shownBeforeStart_) SetShown(false);
}

// Alpha, interactability and raycast blocking change together, so a hidden chat neither draws nor
// catches taps meant for what lies beneath. Showing also reactivates the panel, which Hide may
// have switched off before the group existed.
void SpiritChatUI::SetShown(bool shown) {
    if (!group_) {
        ui::CanvasGroup* g = gameObject()->GetComponent<ui::CanvasGroup>();
        group_ = g ? g : gameObject()->AddComponent<ui::CanvasGroup>();
    }
    group_->SetAlpha(shown ? 1 : 0);
    group_->SetInteractable(shown);
    group_->SetBlocksRaycasts(shown);
    if (panel && shown) panel->SetActive(true);
}

// SetShown writes alpha as 0 or 1, so 0.5 separates the two states. Until the first SetShown
// creates the group, the panel's active flag is the answer.
bool SpiritChatUI::IsPanelOpen() const {
    if (group_) return group_->alpha() > 0.5f;
    return panel && panel->activeSelf();
}

void SpiritChatUI::SetStatus(const char* text) {
    if (chatStatusText) chatStatusText->SetText(text);
}

std::shared_ptr<engine::render::Texture2D> SpiritChatUI::avatarTexture() const {
    if (!chatAvatarImage || !chatAvatarImage->sprite()) return nullptr;
    return chatAvatarImage->sprite()->texture;
}

void SpiritChatUI::ShowChat(std::int64_t spiritId, std::optional<std::string> name,
                            std::optional<std::string> spiritType,
                            std::optional<std::string> photoUrl,
                            std::optional<std::string> greeting) {
    // Leaving an unanswered reach-out for another conversation dismisses it, unless a message
    // of it is still on its way (that counts as the answer).
    if (ReachSpiritId > 0 && !reachResponded_ && !sending_)
        PostReach(this, ReachSpiritId, "dismiss");
    // Raised before ApplyAvatar, which hands the new value to the photo routine. sending_ is left
    // alone: a message of the previous conversation still blocks sending here until its answer
    // arrives.
    ++generation_;
    currentSpiritId_ = spiritId;
    ReachSpiritId = 0;
    reachResponded_ = false;
    history_.clear();
    spiritName_ = name.value_or("");
    if (chatTitleText) chatTitleText->SetText(spiritName_);
    SetStatus(kOnlineStatus);
    if (chatAvatarText) chatAvatarText->SetText(AvatarLetter(name));
    ApplyAvatar(photoUrl);
    EnsureVoice();
    if (voice_) voice_->SetVoiceStyle(spiritType);

    fmt::ClearBubbles(chatContent ? chatContent->gameObject() : nullptr, contentOffset_);
    // The greeting is only a bubble; it never enters history_, so the turns sent to the backend
    // start with the player's first message.
    AppendMessage(false, greeting && !greeting->empty() ? *greeting : kDefaultGreeting);

    SetShown(true);
    if (!started_) shownBeforeStart_ = true;
    // A popup animation from an earlier opening is stopped first, so that two routines never drive
    // popupRoot together.
    if (popupRoutine_.IsRunning()) StopRoutine(popupRoutine_);
    if (popupRoot) popupRoutine_ = StartRoutine(fmt::PopupOpen(popupRoot));
    SizeInput();
}

void SpiritChatUI::BeginReach(std::int64_t spiritId) {
    ReachSpiritId = spiritId;
    reachResponded_ = false;
}

void SpiritChatUI::Hide() {
    if (ReachSpiritId > 0 && !reachResponded_ && !sending_) {
        // The id is cleared before posting, so a second Hide sends no second dismissal. While a
        // message is in flight the id is kept instead, and SendMessage reads it to post "respond".
        const std::int64_t id = ReachSpiritId;
        ReachSpiritId = 0;
        PostReach(this, id, "dismiss");
    }
    if (group_ || !panel) {
        SetShown(false);
    } else {
        panel->SetActive(false);
    }
    if (voice_) voice_->StopSpeak();
}

// Shows the local portrait, or the letter when there is none, at once; a server photo then
// replaces either when it arrives. It reads currentSpiritId_ and generation_, so ShowChat sets
// both beforehand.
void SpiritChatUI::ApplyAvatar(const std::optional<std::string>& photoUrl) {
    if (!chatAvatarImage || !chatAvatarText) return;
    if (auto sprite = fmt::LocalPortrait(currentSpiritId_)) {
        chatAvatarImage->SetSprite(std::move(sprite));
        chatAvatarImage->SetColor(engine::Color::white());
        chatAvatarImage->gameObject()->SetActive(true);
        chatAvatarText->gameObject()->SetActive(false);
    } else {
        chatAvatarImage->SetSprite(nullptr);
        chatAvatarImage->gameObject()->SetActive(false);
        chatAvatarText->gameObject()->SetActive(true);
    }
    if (!photoUrl || photoUrl->empty() || !HttpClient::Instance) return;
    StartRoutine(LoadAvatar(Core::ResolveImageAddress(*photoUrl), currentSpiritId_, generation_));
}

engine::Routine SpiritChatUI::LoadAvatar(std::string url, std::int64_t spiritId,
                                         std::uint64_t generation) {
    auto result = std::make_shared<Core::PictureResult>();
    engine::Routine download = Core::DownloadTexture(std::move(url), result);
    co_await download;
    // A photo for a conversation that has since been replaced is dropped.
    if (generation != generation_) co_return;
    if (!result->texture) {
        engine::Log::Warning("[SpiritChat] Server avatar not loaded for " +
                             std::to_string(spiritId) + ": " + result->error);
        co_return;
    }
    if (!chatAvatarImage) co_return;
    chatAvatarImage->SetSprite(fmt::SpriteOfTexture(std::move(result->texture)));
    chatAvatarImage->SetColor(engine::Color::white());
    chatAvatarImage->gameObject()->SetActive(true);
    if (chatAvatarText) chatAvatarText->gameObject()->SetActive(false);
}

void SpiritChatUI::AppendMessage(bool user, const std::string& text) {
    fmt::AppendBubble(chatContent ? chatContent->gameObject() : nullptr, chatScrollRect.get(), user,
                      text, kBubbleWidth, contentOffset_);
}

// The height follows the font size, not the typed text: size 40 gives 40 * 1.28 * 3 + 26 = 179.6,
// while size 30 gives 141.2 and is raised to the default minimum of 150. Without a usable font
// size, 140 goes through the same clamp. The width is kept.
void SpiritChatUI::SizeInput() {
    if (!messageInput) return;
    ui::Text* t = messageInput->textComponent();
    float height = 140;
    if (t && t->fontSize() >= 1) height = static_cast<float>(t->fontSize()) * 1.28f * 3 + 26;
    height = std::clamp(height, inputBaseHeight, inputMaxHeight);
    ui::RectTransform* rt = ui::RectOf(messageInput->gameObject());
    rt->SetSizeDelta({rt->sizeDelta().x, height});
}

void SpiritChatUI::OnSendClicked() {
    if (!messageInput) return;
    const std::string text(engine::text::Trim(messageInput->text()));
    if (text.empty()) return;
    // One message at a time; a second one stays in the field until the first is answered.
    if (sending_) return;
    messageInput->SetText("");
    SizeInput();
    StartRoutine(SendMessage(text, generation_));
}

engine::Routine SpiritChatUI::SendMessage(std::string text, std::uint64_t generation) {
    if (sending_) co_return;
    sending_ = true;
    SetStatus(kTypingStatus);
    AppendMessage(true, text);
    // Pushed before the body is built, so the history passed to BuildChatBody already ends with
    // this message. If the request fails, the turn stays without an assistant turn after it.
    history_.push_back(fmt::UserTurn(text));
    const std::int64_t spiritId = currentSpiritId_;
    // Remembered before the wait, because ShowChat may reset ReachSpiritId while the answer is on
    // its way.
    const std::int64_t reachAtStart = ReachSpiritId;

    auto answer = RequestAnswer::Make();
    RequestAnswer::Wait wait = Core::Ask(
        answer, Core::AskRequest::Post(fmt::ChatPath(spiritId), fmt::BuildChatBody(text, history_)),
        this);
    if (!co_await wait) co_return;

    const bool current = generation == generation_;
    if (current) {
        if (answer->ok) {
            const fmt::ChatReply reply = fmt::ReadChatReply(answer->text);
            if (reply.readable) {
                AppendMessage(false, reply.reply);
                history_.push_back(fmt::AssistantTurn(reply.reply));
                if (voice_) voice_->Speak(reply.reply);
            } else {
                AppendMessage(false, "…непонятный ответ (" + reply.error + ")");
            }
        } else {
            AppendMessage(false, "…молчание. Связь потеряна («" + answer->text + "»).");
        }
    }
    if (current) SetStatus(kOnlineStatus);
    // Cleared for a replaced conversation too, since the flag is shared by all conversations of
    // this object and would otherwise keep the new one from sending.
    sending_ = false;

    // The finished message answers the reach-out it was sent in.
    const std::int64_t reachId = current ? ReachSpiritId : reachAtStart;
    if (current && reachId > 0) reachResponded_ = true;
    if (reachId > 0) PostReach(this, reachId, "respond");
}

}  // namespace Vyr::UI
