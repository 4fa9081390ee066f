#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/render/text.h"
#include "engine/runtime/ref.h"
#include "engine/ui/graphic.h"

namespace engine::ui {

using HorizontalWrapMode = render::HorizontalWrapMode;
using VerticalWrapMode = render::VerticalWrapMode;

enum class FontStyle { Normal, Bold, Italic, BoldAndItalic };

// A font family; the engine's built-in UI font is DejaVu Sans.
struct Font {
    std::string family = render::kUiFontFamily;
    static std::shared_ptr<const Font> BuiltIn();
};

// A text drawn in the rectangle with Pango. The text is always shown literally: characters such
// as < > & never start markup, whatever their source.
//
// Its preferred width is that of the text on one line; its preferred height is that of the text
// wrapped at the rectangle's current width.
class Text : public Graphic, public PreferredSizeElement {
public:
    // Added to the width a text is laid out at: given exactly its preferred width, a text must
    // not wrap through rounding.
    static constexpr float kWrapSlack = 0.05f;

    Text();

    const std::string& text() const { return layout_.text(); }
    void SetText(std::string text);
    const std::shared_ptr<const Font>& font() const { return font_; }
    void SetFont(std::shared_ptr<const Font> font);
    int fontSize() const { return fontSize_; }
    void SetFontSize(int size);
    FontStyle fontStyle() const { return fontStyle_; }
    void SetFontStyle(FontStyle style);
    TextAnchor alignment() const { return style_.alignment; }
    void SetAlignment(TextAnchor alignment);
    HorizontalWrapMode horizontalOverflow() const { return style_.horizontalOverflow; }
    void SetHorizontalOverflow(HorizontalWrapMode mode);
    VerticalWrapMode verticalOverflow() const { return style_.verticalOverflow; }
    void SetVerticalOverflow(VerticalWrapMode mode);
    float lineSpacing() const { return style_.lineSpacing; }
    void SetLineSpacing(float spacing);
    // A line wider than the rectangle (when the text does not wrap), and the last shown line when
    // lines below it are cut, end in "…" inside the rectangle. Off by default: such a text
    // overflows (or loses its cut lines) as set.
    bool ellipsis() const { return style_.ellipsis; }
    void SetEllipsis(bool value);

    // The layout as drawn (its style follows the fields above).
    const render::TextLayout& layout() const { return layout_; }
    // Lines shown at the current size (after truncation).
    int visibleLineCount() const;
    // The texts of those lines as drawn, "…" included.
    std::vector<std::string> shownLines() const;
    // Width of the widest line as drawn.
    float shownWidth() const;
    // Height of the text laid out at this width with the current wrap mode.
    float PreferredHeightAt(float width) const {
        return layout_.PreferredHeight(width + kWrapSlack);
    }

    void OnDraw(render::Painter& painter, const Rect& rect, const Color& color) override;

    float preferredWidth() const override;
    float preferredHeight() const override;

    // For input fields: draw clipped to the rectangle and shifted left by `scroll`, with the
    // caret of `field` (an InputField) when it is focused.
    void SetFieldView(bool clip, float scroll, Component* field = nullptr);
    float fieldScroll() const { return fieldScroll_; }

private:
    void UpdateStyle();

    render::TextLayout layout_;
    render::TextStyle style_;
    std::shared_ptr<const Font> font_;
    int fontSize_ = 14;
    FontStyle fontStyle_ = FontStyle::Normal;
    bool fieldClip_ = false;
    float fieldScroll_ = 0;
    Ref<Component> field_;
};

}  // namespace engine::ui
