/*
 * Turns a string and a style into shaped lines and places them in a rectangle. TextLayout::Shape
 * is the common path: it tries the layout's own last shape, then the process-wide cache, and only
 * then has Pango shape the text. Measuring reads the resulting lines; Fit positions them through
 * PlaceLines and lets Cut shorten those that need an ellipsis, and Place reports what Fit decided.
 * The cache and the Pango context are shared by all layouts without a lock. Setting a new text or
 * style drops what a layout remembers, but not the shared entries.
 */
#include "engine/render/text.h"

#include <pango/pangocairo.h>

#include <charconv>
#include <cmath>
#include <list>
#include <unordered_map>

namespace engine::render {
namespace {

// Beyond this many entries the least recently used one is dropped.
constexpr std::size_t kMaxCacheEntries = 4096;
// Shape clamps to this before it builds the key, so sizes 3000 and 2048 share one cache entry.
constexpr float kMaxFontSize = 2048;

// Measurement and drawing use one context without hinting, so that a layout measured in
// reference pixels keeps its line breaks when the frame is drawn at another scale.
class TextContext {
public:
    TextContext() {
        fontMap_ = pango_cairo_font_map_new();
        context_ = pango_font_map_create_context(fontMap_);
        cairo_font_options_t* opts = cairo_font_options_create();
        cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(context_, opts);
        cairo_font_options_destroy(opts);
        // Glyphs may sit at fractions of a pixel; rounding them would make line widths depend on
        // the scale.
        pango_context_set_round_glyph_positions(context_, FALSE);
    }
    ~TextContext() {
        g_object_unref(context_);
        g_object_unref(fontMap_);
    }
    PangoContext* context() const { return context_; }

private:
    PangoFontMap* fontMap_ = nullptr;
    PangoContext* context_ = nullptr;
};

// Kept for the life of the process: fonts are shared by every frame, and tearing the font map
// down at exit would only race other static destructors.
TextContext& Context() {
    static TextContext* ctx = new TextContext;
    return *ctx;
}

// The list holds the entries by recency and the map finds them by key. List iterators survive
// insertions and moves of other nodes, so the map can store them. Each entry repeats its key so
// that eviction from the back of the list can find the map entry too.
struct Cache {
    using Entry = std::pair<std::string, std::shared_ptr<const ShapedText>>;
    std::list<Entry> order;  // most recent first
    std::unordered_map<std::string, std::list<Entry>::iterator> index;
    std::size_t shapes = 0;
    std::size_t hits = 0;
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

// Writes the shortest form that reads back as the same number, so different values never share a
// key. The longest double fits the buffer.
void AppendNumber(std::string& out, double v) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec == std::errc()) out.append(buf, end);
    out.push_back('|');
}

// Holds just what changes the shaping: size, weight, wrap width, family and text, such as
// "14|r100|DejaVu Sans|Hi". Alignment, line spacing, truncation and ellipsis are applied after
// shaping, so layouts that differ only in those share an entry. A style field that affects glyphs
// or line breaks must be added here.
std::string CacheKey(const std::string& text, const TextStyle& s, float wrapWidth) {
    std::string key;
    key.reserve(text.size() + s.family.size() + 48);
    AppendNumber(key, s.fontSize);
    key.push_back(s.bold ? 'b' : 'r');
    AppendNumber(key, wrapWidth);
    key += s.family;
    key.push_back('|');
    key += text;
    return key;
}

// Text from outside may hold invalid UTF-8 or NUL bytes; Pango must only ever see valid text.
std::string ValidText(const std::string& text) {
    // With an explicit length the check also fails on NUL bytes, so those take the repair path as
    // well.
    bool clean = g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
    if (clean) return text;
    gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(fixed);
    g_free(fixed);
    return out;
}

// Shapes without looking at the cache. The font size must be positive and within the limit, which
// Shape sees to; a negative wrapWidth means no wrapping.
std::shared_ptr<const ShapedText> ShapeNow(const std::string& text, const TextStyle& style,
                                           float wrapWidth) {
    auto shaped = std::make_shared<ShapedText>();
    PangoContext* ctx = Context().context();
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, style.family.c_str());
    pango_font_description_set_weight(desc, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // An absolute size is in pixels rather than points, so no screen resolution enters; Pango
    // counts in 1/1024 units, making size 14 into 14336.
    pango_font_description_set_absolute_size(desc, style.fontSize * PANGO_SCALE);

    // The line height comes from the font's metrics, not from the glyphs, so it is the same for
    // every line and is known even for empty text.
    PangoFontMetrics* metrics = pango_context_get_metrics(ctx, desc, nullptr);
    const float ascent = pango_font_metrics_get_ascent(metrics) / float(PANGO_SCALE);
    const float descent = pango_font_metrics_get_descent(metrics) / float(PANGO_SCALE);
    pango_font_metrics_unref(metrics);
    shaped->lineHeight = ascent + descent;

    PangoLayout* layout = pango_layout_new(ctx);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    // Literal text only: set_text never parses markup.
    shaped->text = ValidText(text);
    // The layout's byte indexes refer to the repaired text, so lines must be cut from this string
    // and not from the argument.
    const std::string& valid = shaped->text;
    pango_layout_set_text(layout, valid.data(), static_cast<int>(valid.size()));
    if (wrapWidth >= 0) {
        pango_layout_set_width(layout, static_cast<int>(std::lround(wrapWidth * PANGO_SCALE)));
        // Breaks between words where possible, and inside a word that is wider than the line.
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    } else {
        pango_layout_set_width(layout, -1);
    }
    // The shape takes over the layout's reference and releases it in its destructor.
    shaped->layout = layout;

    // Pango reports one line even for empty text; skipping it gives such text no lines and a
    // preferred height of 0.
    if (!text.empty()) {
        const int count = pango_layout_get_line_count(layout);
        for (int i = 0; i < count; ++i) {
            PangoLayoutLine* line = pango_layout_get_line_readonly(layout, i);
            PangoRectangle logical;
            pango_layout_line_get_extents(line, nullptr, &logical);
            ShapedText::Line l;
            l.width = logical.width / float(PANGO_SCALE);
            l.offsetX = logical.x / float(PANGO_SCALE);
            l.baseline = ascent;
            l.pangoIndex = i;
            l.start = static_cast<std::size_t>(std::max(0, line->start_index));
            l.length = static_cast<std::size_t>(std::max(0, line->length));
            shaped->maxLineWidth = std::max(shaped->maxLineWidth, l.width);
            shaped->lines.push_back(l);
        }
    }
    return shaped;
}

// The first line counts in full and each further one adds a spaced step: three lines of height 20
// at spacing 1.5 give 20 + 2 * 30 = 80.
float ContentHeight(int lines, float lineHeight, float spacing) {
    if (lines <= 0) return 0;
    return lineHeight + (lines - 1) * lineHeight * spacing;
}

bool UsableSize(float size) {
    return std::isfinite(size) && size > 0;
}

}  // namespace

ShapedText::~ShapedText() {
    if (layout) g_object_unref(layout);
}

TextLayout::TextLayout(std::string text, TextStyle style)
    : text_(std::move(text)), style_(std::move(style)) {}

void TextLayout::SetText(std::string text) {
    // Setting the same text again keeps the remembered shapes, so callers can do it every frame.
    if (text == text_) return;
    text_ = std::move(text);
    last_.reset();
    unwrapped_.reset();
    // Marks the remembered fit as stale.
    fitWidth_ = -2;
}

void TextLayout::SetStyle(const TextStyle& style) {
    if (style == style_) return;
    style_ = style;
    last_.reset();
    unwrapped_.reset();
    fitWidth_ = -2;
}

float TextLayout::WrapWidth(float width) const {
    if (style_.horizontalOverflow == HorizontalWrapMode::Overflow) return -1;
    if (!std::isfinite(width) || width < 0) return 0;
    // Quantised so that tiny layout jitter does not shape the text again.
    return std::round(width * 64.0f) / 64.0f;
}

std::shared_ptr<const ShapedText> TextLayout::Shape(float width) const {
    const float wrap = WrapWidth(width);
    if (last_ && lastWidth_ == wrap) return last_;
    TextStyle style = style_;
    // Zero, negative and non-finite sizes all become 0, so they share a key and get an empty shape
    // with no lines, no height and no Pango layout.
    if (!UsableSize(style.fontSize)) style.fontSize = 0;
    style.fontSize = std::min(style.fontSize, kMaxFontSize);

    Cache& cache = TheCache();
    std::string key = CacheKey(text_, style, wrap);
    std::shared_ptr<const ShapedText> shaped;
    if (auto it = cache.index.find(key); it != cache.index.end()) {
        // Moves the entry to the front without copying it; the iterator in the index stays valid.
        cache.order.splice(cache.order.begin(), cache.order, it->second);
        shaped = it->second->second;
        ++cache.hits;
    } else {
        if (style.fontSize <= 0) {
            shaped = std::make_shared<ShapedText>();
        } else {
            shaped = ShapeNow(text_, style, wrap);
        }
        ++cache.shapes;
        // The list copies the key first, because the next line moves it into the index.
        cache.order.emplace_front(key, shaped);
        cache.index.emplace(std::move(key), cache.order.begin());
        if (cache.order.size() > kMaxCacheEntries) {
            // The index entry goes first, since its key is read from the list node that is dropped
            // next. A layout still holding the evicted shape keeps it alive.
            cache.index.erase(cache.order.back().first);
            cache.order.pop_back();
        }
    }
    last_ = shaped;
    lastWidth_ = wrap;
    return shaped;
}

float TextLayout::PreferredWidth() const {
    return Unwrapped()->maxLineWidth;
}

// An overflowing style ignores the width, so Shape(0) is already unwrapped. A wrapping style is
// shaped through a temporary overflowing layout and the result is kept apart, so last_ still holds
// the wrapped shape.
std::shared_ptr<const ShapedText> TextLayout::Unwrapped() const {
    if (style_.horizontalOverflow == HorizontalWrapMode::Overflow) return Shape(0);
    if (!unwrapped_) {
        TextLayout overflow(text_, style_);
        overflow.style_.horizontalOverflow = HorizontalWrapMode::Overflow;
        unwrapped_ = overflow.Shape(0);
    }
    return unwrapped_;
}

float TextLayout::PreferredHeight(float atWidth) const {
    auto shaped = Shape(atWidth);
    return ContentHeight(static_cast<int>(shaped->lines.size()), shaped->lineHeight,
                         style_.lineSpacing);
}

float TextLayout::LineHeight() const {
    // Line height does not depend on the wrap width, so whichever shape is at hand will do.
    return last_ ? last_->lineHeight : Unwrapped()->lineHeight;
}

int TextLayout::LineCount(float atWidth) const {
    return static_cast<int>(Shape(atWidth)->lines.size());
}

std::vector<TextLayout::PlacedLine> TextLayout::Place(float width, float height) const {
    const Fitted& fit = Fit(width, height);
    std::vector<PlacedLine> out;
    out.reserve(fit.lines.size());
    for (std::size_t i = 0; i < fit.lines.size(); ++i) {
        const FittedLine& l = fit.lines[i];
        // The index counts the lines Fit kept; it is not an index into the shaped lines.
        out.push_back(PlacedLine{static_cast<int>(i), l.x, l.y, l.width});
    }
    return out;
}

std::vector<TextLayout::PlacedLine> TextLayout::PlaceLines(const ShapedText& shaped, float width,
                                                           float height) const {
    std::vector<PlacedLine> out;
    const int total = static_cast<int>(shaped.lines.size());
    if (total == 0) return out;
    const float lh = shaped.lineHeight;
    const float step = lh * style_.lineSpacing;

    int visible = total;
    // Counts whole lines from the top until one no longer fits: with lines of 20 at spacing 1, a
    // height of 50 shows two. The small tolerance keeps a rounding error from dropping a line in a
    // rectangle of exactly the right height.
    if (style_.verticalOverflow == VerticalWrapMode::Truncate) {
        visible = 0;
        while (visible < total &&
               ContentHeight(visible + 1, lh, style_.lineSpacing) <= height + 1e-3f)
            ++visible;
    }
    if (visible == 0) return out;

    // Relies on TextAnchor listing its values row by row, three to a row: MiddleRight is 5, giving
    // row 1 and column 2. Halved, these are the shares of free space put above and to the left,
    // here 0.5 and 1.
    const int row = static_cast<int>(style_.alignment) / 3;
    const int col = static_cast<int>(style_.alignment) % 3;
    const float content = ContentHeight(visible, lh, style_.lineSpacing);
    // Content taller than the rectangle makes this negative: at height 50, content of 80 starts at
    // -15 for the middle row and -30 for the lower one.
    const float top = (height - content) * (row * 0.5f);
    for (int i = 0; i < visible; ++i) {
        const auto& line = shaped.lines[i];
        PlacedLine p;
        p.index = i;
        p.width = line.width;
        p.x = (width - line.width) * (col * 0.5f);
        p.y = top + i * step;
        out.push_back(p);
    }
    return out;
}

namespace {

// Code point boundaries of a valid UTF-8 text, from 0 to its size.
std::vector<std::size_t> Boundaries(std::string_view s) {
    std::vector<std::size_t> out{0};
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte tells the length of the sequence: "aé" takes one byte and then two, giving
        // the boundaries 0, 1 and 3.
        i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        out.push_back(std::min(i, s.size()));
    }
    return out;
}

// Keeps a gap from showing before the ellipsis: "Hello " becomes "Hello…".
std::string_view TrimEndSpaces(std::string_view s) {
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\n' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

// The longest start of `text` that, followed by the ellipsis, fits `width`, shaped as one line.
TextLayout::FittedLine TextLayout::Cut(std::string_view text, float width) const {
    TextStyle one = style_;
    one.horizontalOverflow = HorizontalWrapMode::Overflow;
    one.ellipsis = false;
    // Each probe is shaped through the shared cache and can leave an entry there.
    auto widthOf = [&](std::string_view prefix) {
        return TextLayout(std::string(TrimEndSpaces(prefix)) + std::string(kEllipsis), one)
            .PreferredWidth();
    };
    const std::vector<std::size_t> cuts = Boundaries(text);
    // Binary search over code points: the widths grow with the prefix.
    std::size_t lo = 0, hi = cuts.size() - 1;
    while (lo < hi) {
        // Rounds up so that the range shrinks each time: with lo 3 and hi 4, rounding down would
        // try 3 again without end.
        const std::size_t mid = (lo + hi + 1) / 2;
        if (widthOf(text.substr(0, cuts[mid])) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    FittedLine out;
    out.text = std::string(TrimEndSpaces(text.substr(0, cuts[lo]))) + std::string(kEllipsis);
    TextLayout line(out.text, one);
    out.shaped = line.Shape(0);
    // The search never measures the empty prefix, so the ellipsis alone may still be too wide. An
    // empty `shaped` tells Fit so.
    if (out.shaped->lines.empty() || out.shaped->lines[0].width > width + 1e-3f) {
        out.text.clear();  // not even the ellipsis fits
        out.shaped.reset();
        return out;
    }
    const auto& l = out.shaped->lines[0];
    out.width = l.width;
    out.offsetX = l.offsetX;
    out.baseline = l.baseline;
    out.pangoIndex = l.pangoIndex;
    return out;
}

// The result lives in this layout, and a call with another size overwrites it, so the reference
// must not be kept across calls.
const TextLayout::Fitted& TextLayout::Fit(float width, float height) const {
    if (fitWidth_ == width && fitHeight_ == height) return fit_;
    fit_ = Fitted{};
    fitWidth_ = width;
    fitHeight_ = height;
    auto shaped = Shape(width);
    const auto placed = PlaceLines(*shaped, width, height);
    const int col = static_cast<int>(style_.alignment) % 3;
    for (const PlacedLine& p : placed) {
        const auto& line = shaped->lines[p.index];
        FittedLine f{shaped, line.pangoIndex, p.x, p.y, p.width, line.offsetX, line.baseline, {}};
        const std::size_t start = std::min(line.start, shaped->text.size());
        const std::string_view all(shaped->text);
        f.text = std::string(all.substr(start, std::min(line.length, all.size() - start)));
        if (style_.ellipsis && std::isfinite(width)) {
            // Comparing addresses finds the last placed line; this needs `p` to be a reference
            // into `placed`.
            const bool hiddenBelow = &p == &placed.back() && placed.size() < shaped->lines.size();
            const bool tooWide = line.width > width + 1e-3f;
            if (hiddenBelow || tooWide) {
                // The last shown line stands for everything after it.
                FittedLine cut = Cut(hiddenBelow ? all.substr(start) : std::string_view(f.text),
                                     std::max(0.0f, width));
                fit_.cut = true;
                // Where not even the ellipsis fits, the line is left out, so there can be fewer
                // fitted lines than placed ones.
                if (!cut.shaped) continue;
                cut.y = p.y;
                // The cut line has its own width and is aligned anew; its height in the rectangle
                // stays that of the line it replaces.
                cut.x = (width - cut.width) * (col * 0.5f);
                f = std::move(cut);
            }
        }
        fit_.lines.push_back(std::move(f));
    }
    return fit_;
}

TextCacheStats GetTextCacheStats() {
    Cache& c = TheCache();
    return {c.order.size(), c.shapes, c.hits};
}

// Layouts keep the shapes they already hold, so one that is asked again for its last width does
// not shape anew.
void ClearTextCache() {
    Cache& c = TheCache();
    c.index.clear();
    c.order.clear();
    c.shapes = 0;
    c.hits = 0;
}

}  // namespace engine::render

// Fontconfig keeps its font lists for the life of the process and frees them only in FcFini,
// which is unsafe while any other library may still use it; leak checkers are told so here,
// once for every program that draws text.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
// Stops the leak checker from listing the suppressions it matched at exit.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
