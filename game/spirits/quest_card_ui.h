#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/math.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "game/core/registered_component.h"
#include "game/core/ui_theme.h"

namespace engine {
class GameObject;
namespace ui {
class Button;
class InputField;
class ScrollRect;
class Text;
}  // namespace ui
}  // namespace engine

namespace Vyr::UI {

// The quest card over the spirit card: the quest's text and a small chat with its spirit. The
// same request as the spirit chat, but nothing is spoken, and the history is kept per spirit.
class QuestCardUI : public Core::RegisteredComponent<QuestCardUI> {
public:
    static engine::Ref<QuestCardUI> Instance;
    static constexpr const char* kObjectName = "QuestCardUI";

    static constexpr engine::Color TextColor = UiTheme::TextColor;
    static constexpr engine::Color DimColor = UiTheme::DimColor;
    static constexpr const char* kDefaultQuest =
        "Поговорите с духом — он подскажет, что делать дальше.";
    static constexpr const char* kGreeting = "Я слушаю. Что скажешь?";
    static constexpr float kBubbleWidth = 460;
    static constexpr int kMaxMessage = 500;

    engine::Ref<engine::GameObject> panel;
    engine::Ref<engine::ui::ScrollRect> messageArea;
    engine::Ref<engine::GameObject> messageContent;
    engine::Ref<engine::ui::Text> titleText;
    engine::Ref<engine::ui::Text> questDescText;
    engine::Ref<engine::ui::InputField> input;
    engine::Ref<engine::ui::Button> sendButton;
    engine::Ref<engine::ui::Button> closeButton;

    void Show(std::int64_t spiritId, std::optional<std::string> spiritName,
              std::optional<std::string> questDesc);
    void Hide();
    bool IsOpen() const;
    void OnSendClicked();

    std::int64_t currentSpiritId() const { return currentSpiritId_; }
    // The conversation with that spirit (kept across openings).
    const std::vector<std::string>& HistoryOf(std::int64_t spiritId);
    bool sending() const { return sending_; }

protected:
    void Start() override;
    void Update() override;

private:
    void Build();
    void AppendBubble(bool user, const std::string& text);
    engine::Routine SendMessage(std::string text, std::int64_t spiritId, std::uint64_t generation);

    std::int64_t currentSpiritId_ = 0;
    std::string currentSpiritName_;
    std::vector<std::pair<std::int64_t, std::vector<std::string>>> histories_;
    float contentOffset_ = 0;
    bool sending_ = false;
    std::uint64_t generation_ = 0;
};

}  // namespace Vyr::UI
