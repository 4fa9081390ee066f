/*
 * Shows a spirit's quest with a small chat and keeps a separate conversation for each spirit. The
 * panel is built once, by whichever of the start-up and the first opening comes first, and is
 * afterwards only shown and hidden. Sending adds the player's turn and bubble, posts the recent
 * turns and waits for the answer. Every opening raises a generation number, and the send routine
 * compares its own copy with it, so a late answer reaches the right history without appearing on a
 * card opened since.
 */
#include "game/spirits/quest_card_ui.h"

#include "engine/runtime/game_object.h"
#include "engine/runtime/text.h"
#include "engine/ui/canvas.h"
#include "engine/ui/input_field.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "game/core/escape_layers.h"
#include "game/core/request_answer.h"
#include "game/core/single_instance.h"
#include "game/core/ui_builders.h"
#include "game/spirits/chat_common.h"

namespace Vyr::UI {

namespace ui = engine::ui;
using engine::GameObject;
namespace fmt = SpiritChatFormat;

engine::Ref<QuestCardUI> QuestCardUI::Instance;

void QuestCardUI::Start() {
    // Built hidden unless Show built it already; an open card stays open.
    if (registered_ && !panel) Build();
}

void QuestCardUI::Update() {
    // The open test comes first, so a hidden card never asks for the Escape press.
    if (IsOpen() && EscapeLayers::Take(this)) Hide();
}

bool QuestCardUI::IsOpen() const {
    return panel && panel->activeSelf();
}

// Changes visibility only. The generation stays as it is, so a reply that arrives while the card
// is hidden still gets its bubble.
void QuestCardUI::Hide() {
    if (panel) panel->SetActive(false);
}

// Creates an empty conversation for an unknown spirit. The returned reference holds only until
// another spirit is added, because growing the vector can move its entries.
const std::vector<std::string>& QuestCardUI::HistoryOf(std::int64_t spiritId) {
    for (auto& [id, turns] : histories_)
        if (id == spiritId) return turns;
    histories_.emplace_back(spiritId, std::vector<std::string>{});
    return histories_.back().second;
}

void QuestCardUI::Build() {
    const ScreenStyle style = ScreenStyles::QuestCard();
    // The button callbacks hold this reference and test it, so a click after the component is gone
    // does nothing.
    engine::Ref<QuestCardUI> self(this);
    ui::Canvas* canvas = FindOrCreateCanvas(style, this);
    EscapeLayers::Register(this, canvas->sortingOrder(), [this] { return IsOpen(); });

    ChatCardSpec spec;
    spec.panelName = "QuestCardPanel";
    spec.size = {720, 1180};
    spec.padding = 28;
    spec.spacing = 16;
    spec.backdropTint = false;
    spec.title = "Задание · Дух";
    spec.titleSize = 38;
    spec.headerHeight = 72;
    spec.aboveList = {"Desc", kDefaultQuest, 28, DimColor, ui::TextAnchor::UpperLeft, 180};
    // The shared bubbles place themselves and size the list.
    spec.listColumn = false;
    spec.placeholder = "Ответьте духу…";
    spec.inputLimit = kMaxMessage;
    spec.inputHeight = 96;
    spec.onClose = [self] {
        if (self) self->Hide();
    };
    spec.onSend = [self] {
        if (self) self->OnSendClicked();
    };
    const ChatCard card = BuildChatCard(style, canvas->gameObject(), spec);
    panel = card.panel;
    messageArea = card.scroll;
    messageContent = card.content;
    titleText = card.title;
    questDescText = card.aboveList;
    input = card.input;
    sendButton = card.sendButton;
    closeButton = card.closeButton;
    card.panel->SetActive(false);
}

void QuestCardUI::Show(std::int64_t spiritId, std::optional<std::string> spiritName,
                       std::optional<std::string> questDesc) {
    currentSpiritName_ = spiritName.value_or("Дух");
    currentSpiritId_ = spiritId;
    // Raised even when the same spirit is opened again, since the bubbles are cleared below and a
    // reply still on its way belongs to the former list.
    ++generation_;
    if (!panel) Build();
    if (titleText) titleText->SetText("Задание · " + currentSpiritName_);
    if (questDescText)
        questDescText->SetText(questDesc && !questDesc->empty() ? *questDesc : kDefaultQuest);
    // Only the bubbles go. The spirit's stored turns remain and are sent with the next message,
    // though they are not drawn again; the greeting is drawn but never stored as a turn.
    fmt::ClearBubbles(messageContent.get(), contentOffset_);
    AppendBubble(false, kGreeting);
    if (panel) panel->SetActive(true);
}

void QuestCardUI::AppendBubble(bool user, const std::string& text) {
    fmt::AppendBubble(messageContent.get(), messageArea.get(), user, text, kBubbleWidth,
                      contentOffset_);
}

void QuestCardUI::OnSendClicked() {
    if (!input) return;
    // Text made only of whitespace counts as empty and is left in the field.
    std::string text(engine::text::Trim(input->text()));
    if (text.empty()) return;
    // One message at a time; a second one stays in the field.
    if (sending_) return;
    input->SetText("");
    // The spirit and generation are passed as they are now, because the card may be opened for
    // another spirit while the request runs.
    StartRoutine(SendMessage(std::move(text), currentSpiritId_, generation_));
}

engine::Routine QuestCardUI::SendMessage(std::string text, std::int64_t spiritId,
                                         std::uint64_t generation) {
    if (sending_) co_return;
    // One flag serves the whole card, so a request pending for one spirit also holds back a
    // message to another.
    sending_ = true;
    AppendBubble(true, text);
    HistoryOf(spiritId);  // make sure the entry exists
    std::vector<std::string>* turns = nullptr;
    for (auto& [id, t] : histories_)
        if (id == spiritId) turns = &t;
    // Stored before the body is built, so the new text is both the message and the last history
    // turn, and counts as one of the eight. It stays in the history if the request fails.
    turns->push_back(fmt::UserTurn(text));
    const std::string body = fmt::BuildChatBody(text, *turns);

    auto answer = Core::RequestAnswer::Make();
    Core::RequestAnswer::Wait wait =
        Core::Ask(answer, Core::AskRequest::Post(fmt::ChatPath(spiritId), body), this);
    if (!co_await wait) co_return;
    // The reply belongs to its spirit's history; its bubble only to the card that asked.
    const bool shown = generation == generation_;
    if (answer->ok) {
        const fmt::ChatReply reply = fmt::ReadChatReply(answer->text);
        if (reply.readable) {
            // Looked up again by id instead of reusing `turns`: conversations added during the
            // wait may have moved the entries and left that pointer dangling.
            for (auto& [id, t] : histories_)
                if (id == spiritId) t.push_back(fmt::AssistantTurn(reply.reply));
            if (shown) AppendBubble(false, reply.reply);
        } else if (shown) {
            // An answer that cannot be read, like a failed request below, gives a notice in the
            // card but adds no assistant turn.
            AppendBubble(false, "…непонятный ответ (" + reply.error + ")");
        }
    } else if (shown) {
        AppendBubble(false, "…связь потеряна («" + answer->text + "»).");
    }
    sending_ = false;
}

}  // namespace Vyr::UI
