#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/math.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "engine/ui/input_field.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "game/core/registered_component.h"
#include "game/core/ui_theme.h"

namespace Vyr::UI {

// The chat all players share: the backend's messages, one bubble each, and a field to post.
// The list reloads when the chat opens and after each message sent; nothing polls.
class GeneralChatUI : public Core::RegisteredComponent<GeneralChatUI> {
public:
    struct Message {
        std::int64_t Id = 0;
        std::string AuthorName = "???";
        std::string Text;
        bool IsSpirit = false;
        std::string CreatedAt;
        // The sender's player id ("playerId"); 0 when the answer does not carry it.
        std::int64_t PlayerId = 0;
    };

    static constexpr engine::Color TextColor = UiTheme::TextColor;
    static constexpr engine::Color DimColor = UiTheme::DimColor;
    static constexpr engine::Color BubbleSpirit = UiTheme::BubbleSpiritColor;
    static constexpr engine::Color BubbleUser = UiTheme::BubbleUserColor;
    static constexpr engine::Color BubbleOther = UiTheme::BubbleOtherColor;
    static constexpr float BubbleGap = 12;
    static constexpr int kInputLimit = 1000;
    static constexpr engine::Color ErrorColor() { return UiTheme::DangerColor; }

    static engine::Ref<GeneralChatUI> Instance;

    engine::Ref<engine::GameObject> panel;
    engine::Ref<engine::ui::Text> titleText;
    engine::Ref<engine::ui::Text> statusText;
    engine::Ref<engine::GameObject> content;
    engine::Ref<engine::ui::InputField> input;
    engine::Ref<engine::ui::Button> sendButton;
    engine::Ref<engine::ui::Button> closeButton;
    engine::Ref<engine::ui::ScrollRect> scroll;
    std::vector<Message> messages;
    bool sending = false;

    static constexpr const char* kObjectName = "GeneralChatUI";
    void Show();
    void Hide();
    bool IsOpen() const;
    engine::Routine Refresh();

    // The body of POST /chat: {"text":"..."} with the chat's escaping.
    static std::string EscapeJson(std::string_view text);
    static std::string PostBody(std::string_view text);

protected:
    void Start() override;
    void Update() override;

private:
    void Build();
    void LoadMessages(const std::string& json);
    void Rebuild();
    void AppendMessageRow(const Message& message);
    void OnSendClicked();
    engine::Routine SendMessage(std::string text);
    void SetStatus(const std::string& text, const engine::Color& colour);
};

}  // namespace Vyr::UI
