// The spirit chat's scene layout: what the camera scene's editor would have placed.
#include "engine/runtime/game_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/factory.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"
#include "game/core/ui_builders.h"
#include "game/spirits/spirit_chat_ui.h"
#include "game/spirits/spirit_layout_parts.h"

namespace Vyr::UI {

namespace ui = engine::ui;
using engine::GameObject;

SpiritChatUI* BuildSpiritChat(GameObject* parent) {
    const ScreenStyle style = ScreenStyles::SpiritChat();
    const SpiritLayout::Popup screen =
        SpiritLayout::BuildPopup(style, parent, "SpiritChatUI", {960, 1560});
    GameObject* root = screen.root;
    GameObject* panel = screen.panel;
    ui::Button* overlayButton = screen.overlay;
    GameObject* popup = screen.card;

    // Header: avatar, name and status, close.
    SpiritLayout::Header header = SpiritLayout::BuildHeader(style, popup, 170, 128, "✕");
    header.title->SetFontSize(42);
    ui::Text* status = CreateText(style, header.textBlock, "Status", SpiritChatUI::kOnlineStatus,
                                  26, UiTheme::OkColor, ui::TextAnchor::UpperLeft);
    SpiritLayout::Place(status->gameObject(), {0, 0}, {1, 0.45f});
    SpiritLayout::Place(header.title->gameObject(), {0, 0.45f}, {1, 1});

    // Bubble list between the header and the input row; the shared bubbles size its content.
    const ScrollContent list = CreateScrollContent(style, popup, "Scroll", {0, 0}, {1, 1},
                                                   {28, 210}, {-28, -200}, 8, false);

    // Input row: a multi-line field that submits on Enter, and the send button.
    SpiritLayout::InputRow input = SpiritLayout::BuildInputRow(
        style, popup, "Напишите духу…", ui::InputField::LineType::MultiLineSubmit, 150, 120);

    auto* chat = root->AddComponent<SpiritChatUI>();
    chat->panel = panel;
    chat->popupRoot = ui::RectOf(popup);
    chat->overlayButton = overlayButton;
    chat->chatTitleText = header.title;
    chat->chatStatusText = status;
    chat->chatAvatarText = header.avatarLetter;
    chat->chatAvatarImage = header.avatarImage;
    chat->chatScrollRect = list.scroll;
    chat->chatContent = ui::RectOf(list.content);
    chat->messageInput = input.field;
    chat->sendButton = input.send;
    chat->closeButton = header.close;
    return chat;
}

}  // namespace Vyr::UI
