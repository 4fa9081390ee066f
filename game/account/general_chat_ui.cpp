/*
 * Builds and runs the shared chat window. Show opens the panel and starts Refresh, which asks the
 * backend for the messages, lets LoadMessages replace the held list and has Rebuild draw it. A
 * typed text goes from OnSendClicked to SendMessage, which posts it and on success starts Refresh
 * again, so the player's own message appears only once the reloaded list carries it. The
 * references to the window's controls are filled by Build, which runs from whichever of Start and
 * Show first finds no panel.
 */
#include "game/account/general_chat_ui.h"

#include <algorithm>

#include "engine/render/sprite.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/text.h"
#include "engine/ui/factory.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "game/account/error_text.h"
#include "game/account/player_manager.h"
#include "game/core/escape_layers.h"
#include "game/core/http_client.h"
#include "game/core/json_utils.h"
#include "game/core/json_writer.h"
#include "game/core/request_answer.h"
#include "game/core/single_instance.h"
#include "game/core/ui_builders.h"

namespace Vyr::UI {

namespace ui = engine::ui;
using Core::JsonUtils;
using engine::GameObject;

engine::Ref<GeneralChatUI> GeneralChatUI::Instance;

void GeneralChatUI::Start() {
    // A chat that Show has already built (and opened) stays as it is.
    if (!panel) Build();
}

void GeneralChatUI::Show() {
    // Show can be called on a new instance before its Start has run, so it builds the window
    // itself.
    if (!panel) Build();
    if (GameObject* p = panel.get()) p->SetActive(true);
    StartRoutine(Refresh());
}

void GeneralChatUI::Hide() {
    if (GameObject* p = panel.get()) p->SetActive(false);
}

bool GeneralChatUI::IsOpen() const {
    GameObject* p = panel.get();
    // Tests the whole hierarchy, so a chat whose parent is switched off counts as closed too.
    return p && p->activeInHierarchy();
}

void GeneralChatUI::Update() {
    // IsOpen is tested first, so a closed chat does not try to take the key press from another
    // layer.
    if (IsOpen() && EscapeLayers::Take(this)) Hide();
}

void GeneralChatUI::Build() {
    const ScreenStyle style = ScreenStyles::GeneralChat();
    // The callbacks below hold this reference and test it, so a click that comes after the
    // component is gone does nothing.
    engine::Ref<GeneralChatUI> self(this);
    ui::Canvas* canvas = FindOrCreateCanvas(style, this);
    // The layer takes its rank from the canvas, so the canvas must be found before this call. The
    // predicate asks IsOpen afresh each time instead of storing a state.
    EscapeLayers::Register(this, canvas->sortingOrder(), [this] { return IsOpen(); });

    ChatCardSpec spec;
    spec.panelName = "GeneralChatPanel";
    spec.size = {760, 1200};
    spec.title = "Общий чат";
    spec.belowList = {"Status", "", 22, DimColor, ui::TextAnchor::MiddleLeft, 30};
    spec.listSpacing = BubbleGap;
    spec.placeholder = "Напишите сообщение…";
    spec.inputLimit = kInputLimit;
    spec.onClose = [self] {
        if (self) self->Hide();
    };
    spec.onSend = [self] {
        if (self) self->OnSendClicked();
    };
    const ChatCard chat = BuildChatCard(style, canvas->gameObject(), spec);
    panel = chat.panel;
    titleText = chat.title;
    closeButton = chat.closeButton;
    statusText = chat.belowList;
    scroll = chat.scroll;
    content = chat.content;
    input = chat.input;
    sendButton = chat.sendButton;
    // Start may build the window long before anyone asks for it; only Show makes it visible.
    chat.panel->SetActive(false);
}

void GeneralChatUI::SetStatus(const std::string& text, const engine::Color& colour) {
    if (ui::Text* t = statusText.get()) {
        t->SetText(text);
        t->SetColor(colour);
    }
}

engine::Routine GeneralChatUI::Refresh() {
    SetStatus("Загружаю…", DimColor);
    auto answer = Core::RequestAnswer::Make();
    Core::RequestAnswer::Wait wait = Core::Ask(
        answer, Core::AskRequest::Get("/chat").RefusedAs(Core::PlayerManager::kNoConnection), this);
    if (!co_await wait) co_return;
    if (!answer->ok) {
        SetStatus("Не удалось загрузить: " + Core::ErrorForPlayer(answer->text), ErrorColor());
    } else {
        LoadMessages(answer->text);
        SetStatus("", DimColor);
    }
    // Runs after a failure as well: messages is then unchanged, so the earlier list stays visible
    // beneath the error.
    Rebuild();
}

// All or nothing: records are collected in a local list that replaces messages only after the last
// one has been read. If the third of five records throws, the two already read are dropped and the
// old list is kept.
void GeneralChatUI::LoadMessages(const std::string& json) {
    std::optional<std::vector<Core::JsonObject>> items = JsonUtils::ParseObjectArray(json);
    if (!items) return;
    std::vector<Message> loaded;
    try {
        for (const Core::JsonObject& obj : *items) {
            Message m;
            m.Id = JsonUtils::GetLong(obj, "id");
            m.AuthorName = JsonUtils::GetString(obj, "authorName").value_or("???");
            m.Text = JsonUtils::GetString(obj, "text").value_or("");
            m.IsSpirit = JsonUtils::GetBool(obj, "isSpirit");
            m.CreatedAt = JsonUtils::GetString(obj, "createdAt").value_or("");
            m.PlayerId = JsonUtils::GetLong(obj, "playerId");
            loaded.push_back(std::move(m));
        }
    } catch (const Core::JsonConversionError&) {
        // A record that cannot be read: the list stays as it was.
        return;
    }
    messages = std::move(loaded);
}

void GeneralChatUI::Rebuild() {
    GameObject* list = content.get();
    if (!list) return;
    // Rows are not matched against the old ones; the list is emptied and drawn again in full,
    // which also removes the "Empty" notice.
    ClearChildren(list);
    if (messages.empty()) {
        ui::Text* empty = CreateText(ScreenStyles::GeneralChat(), list, "Empty",
                                     "Пока нет сообщений. Напишите первым!", 28, DimColor,
                                     ui::TextAnchor::MiddleCenter);
        FixLayoutHeight(empty, 120);
        return;
    }
    for (const Message& m : messages) AppendMessageRow(m);
    // The newest message (the answer's last) in view.
    if (ui::ScrollRect* s = scroll.get()) {
        // The new rows get their heights only in a layout pass. Without forcing it here, the
        // scroll position would be applied to the old content height. Position 0 is the bottom of
        // the list.
        ui::LayoutRebuilder::ForceRebuildLayoutImmediate(ui::RectOf(panel.get()));
        s->SetVerticalNormalizedPosition(0);
    }
}

void GeneralChatUI::AppendMessageRow(const Message& message) {
    // Used only for messages without a sender id. If there is no manager or no nickname then, the
    // message counts as someone else's.
    Core::PlayerManager* pm = Core::PlayerManager::Instance.get();
    // Nicknames change and repeat: the sender's id decides where the answer carries it.
    const bool own = message.PlayerId != 0
                         ? message.PlayerId == Core::PlayerManager::PlayerId()
                         : pm && pm->Nickname() && *pm->Nickname() == message.AuthorName;
    // Spirit is tested before own, so a spirit's message keeps its look even when the id matches
    // the player.
    const char* name = message.IsSpirit ? "MsgSpirit" : own ? "MsgSelf" : "MsgOther";
    const engine::Color colour = message.IsSpirit ? BubbleSpirit : own ? BubbleUser : BubbleOther;

    GameObject* bubble = ui::CreateUIObject(name, content.get());
    auto* img = bubble->AddComponent<ui::Image>();
    img->SetSprite(engine::render::LoadSprite("UI/chat_bubble"));
    img->SetType(ui::ImageType::Sliced);
    // The bubble ignores the pointer, so a drag that begins on it can reach the list behind.
    img->SetRaycastTarget(false);
    img->SetColor(colour);

    ui::Text* text =
        CreateText(ScreenStyles::GeneralChat(), bubble, "Text",
                   (message.IsSpirit ? "👻 " : "") + message.AuthorName + ": " + message.Text, 26,
                   TextColor, ui::TextAnchor::UpperLeft);
    // Inside the bubble's rounded edge.
    text->rectTransform()->SetOffsetMin({18, 13});
    text->rectTransform()->SetOffsetMax({-18, -13});

    // The list's width less its margins, and the text's width inside the bubble.
    float width = 0;
    if (auto* list = ui::RectOf(content.get())) width = list->rect().width - 8;
    // Before the first layout the list has no width, so the card's width stands in: 760 - 52 - 8 =
    // 700.
    if (width <= 0) width = 760 - 52 - 8;
    // The 36 and 26 are the text's insets, 18 on each side and 13 above and below. At a width of
    // 700 the text is measured at 664; a text 90 high gives a bubble of 116, and a short one of 30
    // is raised to 40 and gives 66.
    const float height = std::max(40.0f, text->PreferredHeightAt(width - 36)) + 26;
    ui::LayoutElement* le = EnsureLayoutElement(bubble);
    // Equal minimum and preferred heights with no flexible share keep the layout from squeezing or
    // stretching the bubble.
    le->SetPreferredHeight(height);
    le->SetMinHeight(height);
    le->SetFlexibleHeight(0);
}

std::string GeneralChatUI::EscapeJson(std::string_view text) {
    return Core::EscapeJsonChat(text);
}

std::string GeneralChatUI::PostBody(std::string_view text) {
    return Core::JsonWriter(Core::JsonEscape::Chat)
        .BeginObject()
        .Field("text", text)
        .EndObject()
        .Take();
}

void GeneralChatUI::OnSendClicked() {
    ui::InputField* field = input.get();
    if (!field) return;
    // An own copy of the text is needed, because the field is cleared before the text is sent.
    const std::string text(engine::text::Trim(field->text()));
    if (text.empty()) return;
    // A post on its way: the typed text stays in the field for the next try.
    if (sending) return;
    field->SetText("");
    StartRoutine(SendMessage(text));
}

// The text is taken by value so that the routine still owns it after the wait, when a failed post
// puts it back in the field.
engine::Routine GeneralChatUI::SendMessage(std::string text) {
    if (sending) co_return;
    // Raised before the wait, so that OnSendClicked leaves the field alone while this post is
    // under way.
    sending = true;
    auto answer = Core::RequestAnswer::Make();
    Core::RequestAnswer::Wait wait = Core::Ask(answer,
                                               Core::AskRequest::Post("/chat", PostBody(text))
                                                   .RefusedAs(Core::PlayerManager::kNoConnection),
                                               this);
    if (!co_await wait) co_return;
    // Lowered before the outcome is examined, so a refused post can be tried again at once.
    sending = false;
    if (!answer->ok) {
        SetStatus("Не отправлено: " + Core::ErrorForPlayer(answer->text), ErrorColor());
        // The text was not posted: give it back unless the player has typed anew.
        if (ui::InputField* f = input.get(); f && f->text().empty()) f->SetText(text);
        co_return;
    }
    StartRoutine(Refresh());
}

}  // namespace Vyr::UI
