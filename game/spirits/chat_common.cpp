/*
 * Turns a chat into request text and its answer back into a reply, and lays out the bubbles that
 * show both. Turns travel as "role|text" strings: the two turn builders write them and the body
 * builder splits them again, so the separator must stay the same on both sides. No state is kept
 * here between calls. The caller owns the history and the running offset that places the next
 * bubble, and must pass the same offset with the same content object, both when adding and when
 * clearing. The popup animation and the sprite helpers stand apart from this path.
 */
#include "game/spirits/chat_common.h"

#include <algorithm>

#include "engine/render/sprite.h"
#include "engine/render/texture.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/factory.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/text.h"
#include "game/core/json_record.h"
#include "game/core/json_writer.h"
#include "game/core/ui_theme.h"

namespace Vyr::UI::SpiritChatFormat {

namespace ui = engine::ui;
using engine::GameObject;

// The text goes in unescaped, bars included, because the reader splits at the first bar only.
std::string UserTurn(std::string_view text) {
    return "user|" + std::string(text);
}
std::string AssistantTurn(std::string_view text) {
    return "assistant|" + std::string(text);
}

std::string ChatPath(std::int64_t spiritId) {
    return "/spirits/" + std::to_string(spiritId) + "/chat";
}

std::string BuildChatBody(std::string_view message, const std::vector<std::string>& history) {
    Core::JsonWriter w(Core::JsonEscape::Chat);
    w.BeginObject().Field("message", message).Key("history").BeginArray();
    // Index of the first turn to send: with 11 stored turns it is 11 - 8 = 3, so turns 3 to 10 go
    // out, oldest first. The size test comes first because the subtraction is unsigned and would
    // wrap for a shorter history.
    const std::size_t from = history.size() > kHistoryTurns ? history.size() - kHistoryTurns : 0;
    for (std::size_t i = from; i < history.size(); ++i) {
        std::string_view turn = history[i];
        // Only the first bar separates, so "user|a|b" gives the role "user" and the content "a|b".
        // A turn without a bar is taken whole as the role, with empty content.
        const std::size_t bar = turn.find('|');
        const std::string_view role = bar == std::string_view::npos ? turn : turn.substr(0, bar);
        const std::string_view content =
            bar == std::string_view::npos ? std::string_view() : turn.substr(bar + 1);
        // A role other than exactly "user" is sent as "assistant", so the body holds no third
        // role.
        w.BeginObject()
            .Field("role", role == "user" ? "user" : "assistant")
            .Field("content", content)
            .EndObject();
    }
    return w.EndArray().EndObject().Take();
}

// Both failure paths return with `readable` still false and `error` set; the flag turns true only
// after the fields have been read.
ChatReply ReadChatReply(std::string_view json) {
    ChatReply out;
    auto reader = Core::JsonRecordReader::Parse(json);
    if (!reader) {
        out.error = "ответ не является объектом JSON";
        return out;
    }
    std::int64_t spiritId = 0;
    std::optional<std::string> reply, provider;
    if (!reader->Field("spiritId", spiritId)
             .Field("reply", reply)
             .Field("provider", provider)
             .ok()) {
        out.error = "поле ответа неверного типа";
        return out;
    }
    out.readable = true;
    // The ellipsis replaces an absent value only; an empty string in the answer stays empty.
    out.reply = reply.value_or("…");
    return out;
}

// Returns null and leaves `contentOffset` alone when the content or the scroll is missing.
// Otherwise the offset is the distance from the content's top to the new bubble, and it is moved
// past the bubble for the next call.
GameObject* AppendBubble(GameObject* content, ui::ScrollRect* scroll, bool user,
                         const std::string& text, float width, float& contentOffset) {
    if (!content || !scroll) return nullptr;
    GameObject* go = ui::CreateUIObject(user ? "MessageUser" : "MessageSpirit", content);
    auto* img = go->AddComponent<ui::Image>();
    img->SetRaycastTarget(false);
    if (auto sprite = UiTheme::Sprite("chat_bubble")) {
        img->SetSprite(std::move(sprite));
        img->SetType(ui::ImageType::Sliced);
    }
    img->SetColor(user ? UiTheme::BubbleUserColor : UiTheme::BubbleSpiritColor);

    GameObject* textGo = ui::CreateUIObject("Text", go);
    auto* t = textGo->AddComponent<ui::Text>();
    t->SetFont(UiTheme::UiFont());
    t->SetFontSize(28);
    t->SetColor(UiTheme::BubbleTextColor);
    t->SetAlignment(ui::TextAnchor::UpperLeft);
    t->SetHorizontalOverflow(ui::HorizontalWrapMode::Wrap);
    t->SetVerticalOverflow(ui::VerticalWrapMode::Overflow);
    t->SetLineSpacing(1.12f);
    t->SetRaycastTarget(false);
    t->SetText(text);
    ui::RectTransform* trt = ui::RectOf(textGo);
    trt->SetAnchors({0, 0}, {1, 1});
    // These insets, 18 at each side and 14 at top and bottom, are the 36 and 28 used in the size
    // calculation below; change them together.
    trt->SetOffsetMin({18, 14});
    trt->SetOffsetMax({-18, -14});

    ui::RectTransform* rt = ui::RectOf(go);
    // Both anchors and the pivot share one top corner, so the size delta is the bubble's real size
    // and a negative y moves it down from the top.
    const engine::Vector2 corner = user ? engine::Vector2{1, 1} : engine::Vector2{0, 1};
    rt->SetAnchors(corner, corner);
    rt->SetPivot(corner);
    rt->SetAnchoredPosition({0, -contentOffset});
    rt->SetSizeDelta({width, 60});
    // The height depends on wrapping, so the text is measured at its inner width: a 460 wide
    // bubble wraps at 424. A measured 100 gives a bubble of 128, while a measured 30 is raised to
    // 40 and gives 68.
    const float textHeight = t->PreferredHeightAt(width - 36);
    const float height = std::max(textHeight, 40.0f) + 28;
    rt->SetSizeDelta({width, height});

    // Leaves a gap of 14 between bubbles. After a first bubble of 128 the next one starts at 142
    // and the content becomes 152 high.
    contentOffset += height + 14;
    if (ui::RectTransform* crt = ui::RectOf(content)) {
        crt->SetSizeDelta({crt->sizeDelta().x, contentOffset + 10});
        // Rebuilt at once, before the scroll position is set, so that the bottom is that of the
        // enlarged content.
        ui::LayoutRebuilder::ForceRebuildLayoutImmediate(crt);
    }
    scroll->SetVerticalNormalizedPosition(0);
    return go;
}

// The offset is reset even without a content object. The height of 10 is the bottom margin that
// the bubble code adds to its offset, here with an offset of 0.
void ClearBubbles(GameObject* content, float& contentOffset) {
    contentOffset = 0;
    if (!content) return;
    const auto children = content->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) engine::Destroy(*it);
    if (ui::RectTransform* crt = ui::RectOf(content)) crt->SetSizeDelta({crt->sizeDelta().x, 10});
}

engine::Routine PopupOpen(engine::Ref<ui::RectTransform> root) {
    if (!root) co_return;
    engine::Ref<ui::CanvasGroup> group(root->gameObject()->GetComponent<ui::CanvasGroup>());
    if (!group) group = root->gameObject()->AddComponent<ui::CanvasGroup>();
    root->SetLocalScale({0.88f, 0.88f, 0.88f});
    group->SetAlpha(0);
    double t = 0;
    while (t < kPopupSeconds) {
        co_await engine::NextFrame{};
        // The popup can be destroyed while the routine waits for a frame, so both references are
        // tested after each resume, before they are used.
        if (!root || !group) co_return;
        t += engine::Time::unscaledDeltaTime();
        // The clamp keeps a long frame from overshooting. Halfway, at t = 0.11, k is 0.5, so e = 1
        // - 0.125 = 0.875, which gives a scale of 0.985 and an opacity of 0.875.
        const double k = 1 - std::min(t / kPopupSeconds, 1.0);
        const float e = static_cast<float>(1 - k * k * k);
        const float s = 0.88f + 0.12f * e;
        root->SetLocalScale({s, s, s});
        group->SetAlpha(e);
    }
    root->SetLocalScale({1, 1, 1});
    group->SetAlpha(1);
}

std::shared_ptr<engine::render::Sprite> LocalPortrait(std::int64_t spiritId) {
    return engine::render::LoadSprite("Content/SpiritPortraits/Spirit_" + std::to_string(spiritId));
}

std::shared_ptr<engine::render::Sprite> SpriteOfTexture(
    std::shared_ptr<engine::render::Texture2D> texture) {
    if (!texture) return nullptr;
    auto sprite = engine::render::Sprite::Create(std::move(texture));
    sprite->pivot = {0.5f, 0.5f};
    sprite->pixelsPerUnit = 100;
    return sprite;
}

}  // namespace Vyr::UI::SpiritChatFormat
