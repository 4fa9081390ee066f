#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/math.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"

namespace engine {
class GameObject;
namespace render {
class Texture2D;
struct Sprite;
}  // namespace render
namespace ui {
class CanvasGroup;
class Image;
class RectTransform;
class ScrollRect;
}  // namespace ui
}  // namespace engine

// What the spirit chat and the quest card share: the chat request and reply format, the
// message bubbles, the popup's opening animation and the spirit portrait.
namespace Vyr::UI::SpiritChatFormat {

// The turns that travel with a message.
inline constexpr std::size_t kHistoryTurns = 8;
// Turns are "user|text" or "assistant|text".
std::string UserTurn(std::string_view text);
std::string AssistantTurn(std::string_view text);

// POST "/spirits/{id}/chat".
std::string ChatPath(std::int64_t spiritId);
// {"message":"...","history":[{"role":"user","content":"..."},...]} with the last 8 turns; the
// texts escaped with the chats' escaping, every control character included.
std::string BuildChatBody(std::string_view message, const std::vector<std::string>& history);

struct ChatReply {
    // False when the answer could not be read; `error` says why.
    bool readable = false;
    std::string error;
    // The reply, "…" when missing or null.
    std::string reply;
};
ChatReply ReadChatReply(std::string_view json);

// Adds a bubble below the others: "MessageUser" at the content's top right for the player,
// "MessageSpirit" at its top left for the spirit, `width` wide, as high as its text (at least
// 40) plus 28; grows `contentOffset` and the content and scrolls to the bottom.
engine::GameObject* AppendBubble(engine::GameObject* content, engine::ui::ScrollRect* scroll,
                                 bool user, const std::string& text, float width,
                                 float& contentOffset);
// Destroys every bubble and puts the list back to its empty height.
void ClearBubbles(engine::GameObject* content, float& contentOffset);

// The popups' opening: scale 0.88 -> 1 and opacity 0 -> 1 over 0.22 s of unscaled time along
// e = 1 - (1 - t/0.22)^3, ending exactly at 1 and 1. Adds a group opacity when there is none.
engine::Routine PopupOpen(engine::Ref<engine::ui::RectTransform> root);
inline constexpr double kPopupSeconds = 0.22;

// The local portrait "Content/SpiritPortraits/Spirit_<id>", or null.
std::shared_ptr<engine::render::Sprite> LocalPortrait(std::int64_t spiritId);
// A sprite of the whole texture, pivot at the centre, 100 pixels per unit.
std::shared_ptr<engine::render::Sprite> SpriteOfTexture(
    std::shared_ptr<engine::render::Texture2D> texture);

}  // namespace Vyr::UI::SpiritChatFormat
