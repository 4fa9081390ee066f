#include "game/spirits/quest_card_ui.h"

#include "engine/input/input.h"
#include "engine/runtime/game_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/factory.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/layout.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "game/core/escape_layers.h"
#include "game/core/http_client.h"
#include "game/core/request_answer.h"
#include "game/core/single_instance.h"
#include "game/core/ui_builders.h"
#include "game/spirits/chat_common.h"

namespace Vyr::UI {

namespace ui = engine::ui;
using Core::HttpClient;
using engine::GameObject;
namespace fmt = SpiritChatFormat;

engine::Ref<QuestCardUI> QuestCardUI::Instance;

QuestCardUI* QuestCardUI::EnsureInstance() {
    return Core::SingleInstance<QuestCardUI>::Ensure("QuestCardUI");
}

void QuestCardUI::Start() {
    // Built hidden unless Show built it already; an open card stays open.
    if (registered_ && !panel) Build();
}

void QuestCardUI::Update() {
    if (IsOpen() && EscapeLayers::Take(this)) Hide();
}

bool QuestCardUI::IsOpen() const {
    return panel && panel->activeSelf();
}

void QuestCardUI::Hide() {
    if (panel) panel->SetActive(false);
}

const std::vector<std::string>& QuestCardUI::HistoryOf(std::int64_t spiritId) {
    for (auto& [id, turns] : histories_)
        if (id == spiritId) return turns;
    histories_.emplace_back(spiritId, std::vector<std::string>{});
    return histories_.back().second;
}

void QuestCardUI::Build() {
    const ScreenStyle style = ScreenStyles::QuestCard();
    engine::Ref<QuestCardUI> self(this);
    ui::Canvas* canvas = FindOrCreateCanvas(style, this);
    EscapeLayers::Register(this, canvas->sortingOrder(), [this] { return IsOpen(); });
    GameObject* panelGo = ui::CreateUIObject("QuestCardPanel", canvas->gameObject());
    ui::RectTransform* prt = ui::RectOf(panelGo);
    prt->SetAnchors({0, 0}, {1, 1});
    prt->SetOffsetMin({0, 0});
    prt->SetOffsetMax({0, 0});

    GameObject* overlay = CreateFullscreen(panelGo, "Overlay", {0, 0, 0, 0.55f});
    auto* overlayBtn = overlay->AddComponent<ui::Button>();
    overlayBtn->SetTransition(ui::Selectable::Transition::None);
    overlayBtn->onClick.AddListener([self] {
        if (self) self->Hide();
    });

    GameObject* card = ui::CreateUIObject("Card", panelGo);
    ui::RectTransform* crt = ui::RectOf(card);
    crt->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    crt->SetSizeDelta({720, 1180});
    auto* cardImg = card->AddComponent<ui::Image>();
    cardImg->SetSprite(UiSprite("panel_card"));
    cardImg->SetType(ui::ImageType::Sliced);
    auto* column = card->AddComponent<ui::VerticalLayoutGroup>();
    column->SetPadding({28, 28, 28, 28});
    column->SetSpacing(16);
    column->SetChildControlWidth(true);
    column->SetChildControlHeight(true);
    column->SetChildForceExpandWidth(true);
    column->SetChildForceExpandHeight(false);

    // Header: the title and the close button.
    GameObject* header = CreateRect(style, card, "Header", 72)->gameObject();
    auto* row = header->AddComponent<ui::HorizontalLayoutGroup>();
    row->SetSpacing(12);
    row->SetChildAlignment(ui::TextAnchor::MiddleCenter);
    row->SetChildControlWidth(true);
    row->SetChildControlHeight(true);
    row->SetChildForceExpandWidth(false);
    row->SetChildForceExpandHeight(true);
    GameObject* titleBlock = CreateRect(style, header, "TitleBlock", 0)->gameObject();
    titleBlock->AddComponent<ui::LayoutElement>()->SetFlexibleWidth(1);
    ui::Text* title = CreateText(style, titleBlock, "Title", "Задание · Дух", 38, TextColor,
                                 ui::TextAnchor::MiddleLeft);
    title->SetFontStyle(ui::FontStyle::Bold);
    title->SetHorizontalOverflow(ui::HorizontalWrapMode::Overflow);
    ui::RectTransform* titleRt = ui::RectOf(title->gameObject());
    titleRt->SetAnchors({0, 0}, {1, 1});
    titleRt->SetOffsetMin({0, 0});
    titleRt->SetOffsetMax({0, 0});
    ui::Button* close = CreateCardButton(style, header, "CloseButton", "✕", 72, 72, [self] {
        if (self) self->Hide();
    });

    // The quest text.
    GameObject* descRow = CreateRect(style, card, "Desc", 180)->gameObject();
    ui::Text* desc =
        CreateText(style, descRow, "Text", kDefaultQuest, 28, DimColor, ui::TextAnchor::UpperLeft);
    ui::RectTransform* drt = ui::RectOf(desc->gameObject());
    drt->SetAnchors({0, 0}, {1, 1});
    drt->SetOffsetMin({0, 0});
    drt->SetOffsetMax({0, 0});

    // The bubble list, taking the free height.
    GameObject* area = CreateRect(style, card, "MessageArea", 0)->gameObject();
    auto* areaLe = area->AddComponent<ui::LayoutElement>();
    areaLe->SetFlexibleHeight(1);
    auto* scroll = area->AddComponent<ui::ScrollRect>();
    scroll->horizontal = false;
    scroll->vertical = true;
    scroll->movementType = ui::ScrollRect::MovementType::Clamped;
    scroll->inertia = true;
    scroll->scrollSensitivity = 40;
    GameObject* viewport = ui::CreateUIObject("Viewport", area);
    ui::RectTransform* vrt = ui::RectOf(viewport);
    vrt->SetAnchors({0, 0}, {1, 1});
    vrt->SetOffsetMin({0, 0});
    vrt->SetOffsetMax({0, 0});
    viewport->AddComponent<ui::RectMask2D>();
    viewport->AddComponent<ui::Image>()->SetColor({0, 0, 0, 0});
    GameObject* content = ui::CreateUIObject("Content", viewport);
    ui::RectTransform* contentRt = ui::RectOf(content);
    contentRt->SetAnchors({0, 1}, {1, 1});
    contentRt->SetPivot({0.5f, 1});
    contentRt->SetSizeDelta({0, 10});
    scroll->SetViewport(vrt);
    scroll->SetContent(contentRt);

    // The input row.
    GameObject* inputRow = CreateRect(style, card, "InputRow", 96)->gameObject();
    auto* irow = inputRow->AddComponent<ui::HorizontalLayoutGroup>();
    irow->SetSpacing(12);
    irow->SetChildAlignment(ui::TextAnchor::MiddleCenter);
    irow->SetChildControlWidth(true);
    irow->SetChildControlHeight(true);
    irow->SetChildForceExpandWidth(false);
    irow->SetChildForceExpandHeight(true);
    GameObject* wrap = CreateRect(style, inputRow, "InputWrap", 0)->gameObject();
    wrap->AddComponent<ui::LayoutElement>()->SetFlexibleWidth(1);
    auto* wrapImg = wrap->AddComponent<ui::Image>();
    wrapImg->SetSprite(UiSprite("field_input"));
    wrapImg->SetType(ui::ImageType::Sliced);
    GameObject* fieldGo = ui::CreateUIObject("Input", wrap);
    ui::RectTransform* frt = ui::RectOf(fieldGo);
    frt->SetAnchors({0, 0}, {1, 1});
    frt->SetOffsetMin({0, 0});
    frt->SetOffsetMax({0, 0});
    auto* field = fieldGo->AddComponent<ui::InputField>();
    field->SetTargetGraphic(wrapImg);
    ui::Text* text =
        CreateText(style, fieldGo, "Text", "", 28, TextColor, ui::TextAnchor::MiddleLeft);
    ui::Text* hint = CreateText(style, fieldGo, "Placeholder", "Ответьте духу…", 28, DimColor,
                                ui::TextAnchor::MiddleLeft);
    for (ui::Text* t : {text, hint}) {
        t->SetHorizontalOverflow(ui::HorizontalWrapMode::Overflow);
        ui::RectTransform* rt = ui::RectOf(t->gameObject());
        rt->SetAnchors({0, 0}, {1, 1});
        rt->SetOffsetMin({20, 0});
        rt->SetOffsetMax({-20, 0});
    }
    field->SetTextComponent(text);
    field->SetPlaceholder(hint);
    field->SetContentType(ui::InputField::ContentType::Standard);
    field->SetLineType(ui::InputField::LineType::SingleLine);
    field->SetCharacterLimit(kMaxMessage);
    field->onSubmit.AddListener([self](const std::string&) {
        if (self) self->OnSendClicked();
    });
    ui::Button* send = CreateCardButton(style, inputRow, "SendButton", "➤", 96, 96, [self] {
        if (self) self->OnSendClicked();
    });

    panel = panelGo;
    messageArea = scroll;
    messageContent = content;
    titleText = title;
    questDescText = desc;
    input = field;
    sendButton = send;
    closeButton = close;
    panelGo->SetActive(false);
}

void QuestCardUI::Show(std::int64_t spiritId, std::optional<std::string> spiritName,
                       std::optional<std::string> questDesc) {
    currentSpiritName_ = spiritName.value_or("Дух");
    currentSpiritId_ = spiritId;
    ++generation_;
    if (!panel) Build();
    if (titleText) titleText->SetText("Задание · " + currentSpiritName_);
    if (questDescText)
        questDescText->SetText(questDesc && !questDesc->empty() ? *questDesc : kDefaultQuest);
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
    std::string text = input->text();
    const char* ws = " \t\r\n\v\f";
    const auto b = text.find_first_not_of(ws);
    if (b == std::string::npos) return;
    text = text.substr(b, text.find_last_not_of(ws) - b + 1);
    // One message at a time; a second one stays in the field.
    if (sending_) return;
    input->SetText("");
    StartRoutine(SendMessage(std::move(text), currentSpiritId_, generation_));
}

engine::Routine QuestCardUI::SendMessage(std::string text, std::int64_t spiritId,
                                         std::uint64_t generation) {
    if (sending_) co_return;
    sending_ = true;
    AppendBubble(true, text);
    HistoryOf(spiritId);  // make sure the entry exists
    std::vector<std::string>* turns = nullptr;
    for (auto& [id, t] : histories_)
        if (id == spiritId) turns = &t;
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
            for (auto& [id, t] : histories_)
                if (id == spiritId) t.push_back(fmt::AssistantTurn(reply.reply));
            if (shown) AppendBubble(false, reply.reply);
        } else if (shown) {
            AppendBubble(false, "…непонятный ответ (" + reply.error + ")");
        }
    } else if (shown) {
        AppendBubble(false, "…связь потеряна («" + answer->text + "»).");
    }
    sending_ = false;
}

}  // namespace Vyr::UI
