#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/math.h"

typedef struct _PangoLayout PangoLayout;

namespace engine::render {

enum class TextAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight,
};

enum class HorizontalWrapMode { Wrap, Overflow };
enum class VerticalWrapMode { Truncate, Overflow };

inline constexpr const char* kUiFontFamily = "DejaVu Sans";

struct TextStyle {
    // Em size in pixels of the space the text is laid out in.
    float fontSize = 14;
    bool bold = false;
    TextAnchor alignment = TextAnchor::UpperLeft;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
    // Factor on the distance between baselines.
    float lineSpacing = 1;
    // A line that does not fit the rectangle's width (a text that does not wrap), and the last
    // shown line when lines below it are cut (Truncate), end in "…" inside the rectangle.
    bool ellipsis = false;
    std::string family = kUiFontFamily;

    bool operator==(const TextStyle&) const = default;
};

// One shaped paragraph set at one width; shared by the cache and the layouts that use it.
struct ShapedText {
    struct Line {
        float width = 0;
        float offsetX = 0;   // logical start relative to the drawing origin
        float baseline = 0;  // from the top of the line
        int pangoIndex = 0;
        // The line's bytes in `text`.
        std::size_t start = 0;
        std::size_t length = 0;
    };
    PangoLayout* layout = nullptr;
    std::string text;  // as shaped (valid UTF-8)
    std::vector<Line> lines;
    float lineHeight = 0;
    float maxLineWidth = 0;

    ShapedText() = default;
    ~ShapedText();
    ShapedText(const ShapedText&) = delete;
    ShapedText& operator=(const ShapedText&) = delete;
};

// A text with its style. The text is always taken literally: no markup is interpreted.
// Main thread only, like the rest of the renderer.
// Measurements and shaped lines come from a process-wide cache keyed by (text, style, width),
// so a frame that changes nothing shapes nothing.
class TextLayout {
public:
    TextLayout() = default;
    explicit TextLayout(std::string text, TextStyle style = {});

    void SetText(std::string text);
    void SetStyle(const TextStyle& style);
    const std::string& text() const { return text_; }
    const TextStyle& style() const { return style_; }

    // Width of the widest line when nothing wraps.
    float PreferredWidth() const;
    // Height of every line when wrapped at atWidth (wrap mode Wrap; Overflow ignores the width).
    float PreferredHeight(float atWidth) const;
    // Height of one line of this style.
    float LineHeight() const;
    // Lines that the text breaks into at this width (before any truncation).
    int LineCount(float atWidth) const;

    // Where each visible line goes inside a rect of this size: lines that do not fit fully are
    // dropped under Truncate. Offsets are from the rect's top-left corner, y down.
    struct PlacedLine {
        int index = 0;
        float x = 0;
        float y = 0;  // top of the line
        float width = 0;
    };
    std::vector<PlacedLine> Place(float width, float height) const;

    // The lines as drawn in a rect of this size: placed as by Place, with the ellipsis applied
    // when the style asks for it (a cut line is shaped anew, so it carries its own shape).
    struct FittedLine {
        std::shared_ptr<const ShapedText> shaped;
        int pangoIndex = 0;
        float x = 0;
        float y = 0;
        float width = 0;
        float offsetX = 0;
        float baseline = 0;
        std::string text;
    };
    struct Fitted {
        std::vector<FittedLine> lines;
        bool cut = false;  // some line ends in the ellipsis
    };
    const Fitted& Fit(float width, float height) const;

    std::shared_ptr<const ShapedText> Shape(float width) const;

    static constexpr std::string_view kEllipsis = "…";

private:
    std::vector<PlacedLine> PlaceLines(const ShapedText& shaped, float width, float height) const;
    FittedLine Cut(std::string_view text, float width) const;
    float WrapWidth(float width) const;
    std::shared_ptr<const ShapedText> Unwrapped() const;

    std::string text_;
    TextStyle style_;
    // The last shape used, so repeated calls at one width skip even the cache lookup.
    mutable std::shared_ptr<const ShapedText> last_;
    mutable float lastWidth_ = -2;
    mutable std::shared_ptr<const ShapedText> unwrapped_;
    mutable Fitted fit_;
    mutable float fitWidth_ = -2;
    mutable float fitHeight_ = -2;
};

// Drop copies drawn behind the text: a shadow at one offset, an outline at four.
struct TextEffect {
    Color color{0, 0, 0, 0.5f};
    // In the painter's units, y down.
    Vector2 offset{1, 1};
    // Multiply the effect's alpha by the text colour's alpha.
    bool useGraphicAlpha = true;
};

// Cache statistics, for tests and benchmarks.
struct TextCacheStats {
    std::size_t entries = 0;
    std::size_t shapes = 0;  // layouts shaped since start (or since Clear)
    std::size_t hits = 0;
};
TextCacheStats GetTextCacheStats();
void ClearTextCache();

}  // namespace engine::render
