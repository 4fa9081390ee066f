#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "game/core/registered_component.h"

namespace engine {
class GameObject;
namespace render {
class Texture2D;
}
namespace ui {
class Button;
class CanvasGroup;
class Image;
class InputField;
class RectTransform;
class ScrollRect;
class Text;
}  // namespace ui
}  // namespace engine

namespace Vyr::UI {

class VoiceService;

// The conversation with one spirit: each message goes to the backend with the recent turns; the
// reply shows as the spirit's bubble and is spoken by the voice service in the spirit's style.
// A scene object of the camera scene (BuildSpiritChat makes its layout); hidden, not
// destroyed, when closed.
class SpiritChatUI : public Core::RegisteredComponent<SpiritChatUI> {
public:
    static engine::Ref<SpiritChatUI> Instance;

    // The layout's references (any may be missing except chatTitleText).
    engine::Ref<engine::GameObject> panel;
    engine::Ref<engine::ui::RectTransform> popupRoot;
    engine::Ref<engine::ui::Button> overlayButton;
    engine::Ref<engine::ui::Text> chatTitleText;
    engine::Ref<engine::ui::Text> chatStatusText;
    engine::Ref<engine::ui::Text> chatAvatarText;
    engine::Ref<engine::ui::Image> chatAvatarImage;
    engine::Ref<engine::ui::ScrollRect> chatScrollRect;
    engine::Ref<engine::ui::RectTransform> chatContent;
    engine::Ref<engine::ui::InputField> messageInput;
    engine::Ref<engine::ui::Button> sendButton;
    engine::Ref<engine::ui::Button> closeButton;

    float inputBaseHeight = 150;
    float inputMaxHeight = 340;

    // The spirit whose reach-out this conversation answers, or 0.
    std::int64_t ReachSpiritId = 0;

    static constexpr const char* kOnlineStatus = "в сети · хранитель";
    static constexpr const char* kTypingStatus = "печатает…";
    static constexpr const char* kDefaultGreeting = "Здравствуй, путник. Я здесь уже очень давно…";
    static constexpr float kBubbleWidth = 480;

    // Opens a fresh conversation; an unanswered reach-out still open is dismissed first.
    void ShowChat(std::int64_t spiritId, std::optional<std::string> spiritName,
                  std::optional<std::string> spiritType, std::optional<std::string> photoUrl,
                  std::optional<std::string> greeting);
    // Marks the open conversation as the answer to that spirit's reach-out.
    void BeginReach(std::int64_t spiritId);
    // Dismisses an unanswered reach-out on the backend, hides the chat and stops the speech.
    void Hide();
    bool IsPanelOpen() const;
    VoiceService* Voice() const { return voice_.get(); }

    // The send button and the input's submit.
    void OnSendClicked();

    std::int64_t currentSpiritId() const { return currentSpiritId_; }
    const std::string& spiritName() const { return spiritName_; }
    const std::vector<std::string>& history() const { return history_; }
    bool sending() const { return sending_; }
    bool reachResponded() const { return reachResponded_; }
    float contentOffset() const { return contentOffset_; }
    // The portrait texture on show (the local one or the server's).
    std::shared_ptr<engine::render::Texture2D> avatarTexture() const;

protected:
    void Awake() override;
    void Start() override;

private:
    void EnsureVoice();
    void SetShown(bool shown);
    void SizeInput();
    void AppendMessage(bool user, const std::string& text);
    void SetStatus(const char* text);
    void ApplyAvatar(const std::optional<std::string>& photoUrl);
    engine::Routine SendMessage(std::string text, std::uint64_t generation);
    engine::Routine LoadAvatar(std::string url, std::int64_t spiritId, std::uint64_t generation);

    engine::Ref<VoiceService> voice_;
    engine::Ref<engine::ui::CanvasGroup> group_;
    engine::RoutineHandle popupRoutine_;
    std::int64_t currentSpiritId_ = 0;
    std::string spiritName_;
    std::vector<std::string> history_;
    bool sending_ = false;
    bool reachResponded_ = false;
    bool started_ = false;
    bool shownBeforeStart_ = false;
    float contentOffset_ = 0;
    // Bumped by every ShowChat: answers for an earlier conversation are dropped.
    std::uint64_t generation_ = 0;
};

// The chat's scene layout, as the camera scene places it: "SpiritChatCanvas" (sorting order
// 170) under `parent`, holding the chat object with its panel, popup, header, bubble list and
// input row, the references wired.
SpiritChatUI* BuildSpiritChat(engine::GameObject* parent = nullptr);

}  // namespace Vyr::UI
