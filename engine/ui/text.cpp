/*
 * Keeps a text's content and style in step with one render::TextLayout, and draws that layout.
 * Style setters store a value and go through UpdateStyle, which hands the style on and asks for a
 * new layout only if the result differs. Line queries and drawing use that same layout at the
 * rectangle's width plus kWrapSlack, so the reported lines match the drawn ones.
 */
#include "engine/ui/text.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/input_field.h"
#include "engine/ui/ui_system.h"

namespace engine::ui {

std::shared_ptr<const Font> Font::BuiltIn() {
    static const auto font = std::make_shared<const Font>();
    return font;
}

Text::Text() {
    // The toolkit's default text colour: a dark grey.
    SetColor(Color{50 / 255.0f, 50 / 255.0f, 50 / 255.0f, 1});
    // The layout gets its first style here, because UpdateStyle passes one on only when a setter
    // runs.
    style_.fontSize = static_cast<float>(fontSize_);
    layout_.SetStyle(style_);
}

void Text::SetText(std::string text) {
    if (text == layout_.text()) return;
    layout_.SetText(std::move(text));
    SetLayoutDirty();
}

void Text::SetFont(std::shared_ptr<const Font> font) {
    // A null font is accepted: UpdateStyle then falls back to kUiFontFamily.
    font_ = std::move(font);
    UpdateStyle();
}

void Text::SetFontSize(int size) {
    // Clamping comes before the comparison, so 5000 set twice becomes 1000 once and then counts as
    // unchanged.
    size = std::clamp(size, 0, 1000);
    if (size == fontSize_) return;
    fontSize_ = size;
    UpdateStyle();
}

void Text::SetFontStyle(FontStyle style) {
    if (style == fontStyle_) return;
    fontStyle_ = style;
    UpdateStyle();
}

void Text::SetAlignment(TextAnchor alignment) {
    if (alignment == style_.alignment) return;
    style_.alignment = alignment;
    UpdateStyle();
}

void Text::SetHorizontalOverflow(HorizontalWrapMode mode) {
    if (mode == style_.horizontalOverflow) return;
    style_.horizontalOverflow = mode;
    UpdateStyle();
}

void Text::SetVerticalOverflow(VerticalWrapMode mode) {
    if (mode == style_.verticalOverflow) return;
    style_.verticalOverflow = mode;
    UpdateStyle();
}

void Text::SetLineSpacing(float spacing) {
    // NaN never equals itself, so it would pass the comparison below as a change on every call.
    if (!std::isfinite(spacing)) return;
    if (spacing == style_.lineSpacing) return;
    style_.lineSpacing = spacing;
    UpdateStyle();
}

void Text::SetEllipsis(bool value) {
    if (value == style_.ellipsis) return;
    style_.ellipsis = value;
    UpdateStyle();
}

void Text::UpdateStyle() {
    style_.fontSize = static_cast<float>(fontSize_);
    style_.bold = fontStyle_ == FontStyle::Bold || fontStyle_ == FontStyle::BoldAndItalic;
    style_.family = font_ ? font_->family : std::string(render::kUiFontFamily);
    if (!(style_ == layout_.style())) {
        layout_.SetStyle(style_);
        SetLayoutDirty();
    }
}

float Text::preferredWidth() const {
    return layout_.PreferredWidth();
}

float Text::preferredHeight() const {
    const RectTransform* rt = rectTransform();
    // The height depends on the wrap width, so the width must be settled first; without a
    // rectangle it counts as 0.
    return PreferredHeightAt(rt ? rt->rect().width : 0);
}

int Text::visibleLineCount() const {
    const RectTransform* rt = rectTransform();
    if (!rt) return 0;
    Rect r = rt->rect();
    return static_cast<int>(layout_.Place(r.width + kWrapSlack, r.height).size());
}

std::vector<std::string> Text::shownLines() const {
    std::vector<std::string> out;
    const RectTransform* rt = rectTransform();
    if (!rt) return out;
    const Rect r = rt->rect();
    for (const auto& line : layout_.Fit(r.width + kWrapSlack, r.height).lines)
        out.push_back(line.text);
    return out;
}

float Text::shownWidth() const {
    const RectTransform* rt = rectTransform();
    if (!rt) return 0;
    const Rect r = rt->rect();
    float widest = 0;
    for (const auto& line : layout_.Fit(r.width + kWrapSlack, r.height).lines)
        widest = std::max(widest, line.width);
    return widest;
}

void Text::SetFieldView(bool clip, float scroll, Component* field) {
    if (clip == fieldClip_ && scroll == fieldScroll_ && field_.get() == field) return;
    fieldClip_ = clip;
    fieldScroll_ = scroll;
    field_ = field;
    // Clip, scroll and caret leave the preferred size alone, so a redraw is enough.
    SetVerticesDirty();
}

void Text::OnDraw(render::Painter& painter, const Rect& rect, const Color& color) {
    auto* field = dynamic_cast<InputField*>(field_.get());
    // The caret comes before the empty-text return, so that an empty field still shows it, and it
    // lies under the glyphs.
    if (field && field->caretVisible()) {
        Rect caret;
        if (field->CaretRect(caret)) {
            Color c = color;
            // A custom caret colour still fades with the text: its alpha of 0.8 under a text alpha
            // of 0.5 gives 0.4.
            if (field->customCaretColor)
                c = field->caretColor.WithAlpha(field->caretColor.a * color.a);
            painter.PushClip(rect);
            painter.FillRect(Rect{rect.x + caret.x, rect.y + caret.y, caret.width, caret.height},
                             c);
            painter.PopClip();
        }
    }
    if (layout_.text().empty()) return;
    std::optional<render::TextEffect> shadow, outline;
    if (const Shadow* s = FindShadow()) {
        Vector2 d = s->effectDistance();
        // Effect distances have y up and the painter has y down: a distance of (1, -1) lands one
        // right and one below.
        shadow = render::TextEffect{s->effectColor(), {d.x, -d.y}, s->useGraphicAlpha()};
    }
    if (const Outline* o = FindOutline()) {
        Vector2 d = o->effectDistance();
        outline = render::TextEffect{o->effectColor(), {d.x, -d.y}, o->useGraphicAlpha()};
    }
    if (fieldClip_) {
        painter.PushClip(rect);
        // Only the text moves; the clip stays on the unshifted rectangle. With a scroll of 30,
        // what lay 30 from the left edge now starts at it.
        Rect shifted{rect.x - fieldScroll_, rect.y, rect.width + kWrapSlack, rect.height};
        painter.DrawText(layout_, shifted, color, shadow, outline);
        painter.PopClip();
        return;
    }
    painter.DrawText(layout_, Rect{rect.x, rect.y, rect.width + kWrapSlack, rect.height}, color,
                     shadow, outline);
}

}  // namespace engine::ui
