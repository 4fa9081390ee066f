/*
 * Tests for measuring, wrapping, placing, caching and drawing text. A case builds a TextLayout
 * from a string and a style, then asks it for sizes and line counts, for positioned lines with
 * Place, or for lines with the ellipsis applied with Fit. Expected values are mostly stated
 * relative to the layout's own LineHeight or PreferredWidth, so they do not pin the exact metrics
 * of a font. The shape cache is shared between layouts, so the test that counts shapes clears it
 * first. One test goes through Renderer and inspects pixels instead.
 */
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <string>

#include "engine/render/renderer.h"
#include "engine/render/text.h"

namespace engine::render {
namespace {

// Sets just these four fields. Tests that need bold, an alignment or the ellipsis change them on
// the returned copy.
TextStyle Style(float size, HorizontalWrapMode h = HorizontalWrapMode::Wrap,
                VerticalWrapMode v = VerticalWrapMode::Truncate, float spacing = 1) {
    TextStyle s;
    s.fontSize = size;
    s.horizontalOverflow = h;
    s.verticalOverflow = v;
    s.lineSpacing = spacing;
    return s;
}

TEST(Text, LineHeightFollowsTheEmSize) {
    for (float size : {12.0f, 30.0f, 36.0f, 72.0f}) {
        TextLayout t("Ag", Style(size));
        // The em size is the lower bound and 1.3 em the upper one: at size 30 a line must be
        // between 30 and 39 high.
        EXPECT_GE(t.LineHeight(), size) << size;
        EXPECT_LE(t.LineHeight(), size * 1.3f) << size;
        // 10000 is far wider than "Ag", so the text stays on one line and its preferred height is
        // exactly one line height.
        EXPECT_FLOAT_EQ(t.PreferredHeight(10000), t.LineHeight());
    }
    // Empty text takes no height at all, not the height of one blank line. A zero font size
    // likewise measures as zero width.
    EXPECT_EQ(TextLayout("", Style(30)).PreferredHeight(100), 0);
    EXPECT_EQ(TextLayout("", Style(30)).PreferredWidth(), 0);
    EXPECT_EQ(TextLayout("x", Style(0)).PreferredWidth(), 0);
}

TEST(Text, PreferredWidthGrowsAndBoldIsWider) {
    const TextLayout a("Привет", Style(30));
    const TextLayout b("Привет, мир", Style(30));
    EXPECT_GT(a.PreferredWidth(), 30);
    EXPECT_GT(b.PreferredWidth(), a.PreferredWidth());
    TextStyle bold = Style(30);
    bold.bold = true;
    EXPECT_GT(TextLayout("Привет", bold).PreferredWidth(), a.PreferredWidth());
    // Twice the size, about twice the width (no hinting, so it scales).
    EXPECT_NEAR(TextLayout("Привет", Style(60)).PreferredWidth(), 2 * a.PreferredWidth(), 1.0);
}

TEST(Text, MarkupIsDrawnLiterally) {
    const TextLayout plain("x", Style(30));
    const TextLayout tagged("<b>x</b>", Style(30));
    // Parsed as markup, both strings would measure as a single "x". Drawn literally, the tagged
    // one has eight characters against one, so more than four times the width is a loose but
    // sufficient bound.
    EXPECT_GT(tagged.PreferredWidth(), plain.PreferredWidth() * 4);
    // Text that is not valid markup (or valid UTF-8) is still measured, never refused.
    for (const char* s :
         {"<span foreground=\"red\">a", "a & b < c", "&amp;", "bad \xFF\xFE utf8"}) {
        EXPECT_GT(TextLayout(s, Style(30)).PreferredWidth(), 0) << s;
    }
    // The explicit length of 3 keeps the embedded NUL, where a plain C string would end after "a".
    // The result must be wider than "a" alone, so measuring may not stop at the NUL.
    EXPECT_GT(TextLayout(std::string("a\0b", 3), Style(30)).PreferredWidth(),
              TextLayout("a", Style(30)).PreferredWidth());
}

TEST(Text, CyrillicAndSymbolsHaveGlyphs) {
    TextLayout t("Зимогорск ✕ ➤ ★ … «ёЁ»", Style(30));
    auto shaped = t.Shape(10000);
    // Fatal on purpose: the next check uses the layout pointer.
    ASSERT_TRUE(shaped->layout);
    // A count of zero means the fonts in use supplied a glyph for each character, the symbols
    // included.
    EXPECT_EQ(pango_layout_get_unknown_glyphs_count(shaped->layout), 0);
    EXPECT_EQ(t.LineCount(10000), 1);
}

TEST(Text, WrapsAtTheWidthAndOverflowDoesNot) {
    const std::string words = "Дух ждёт у старого моста уже много дней";
    TextLayout wrap(words, Style(30));
    // The preferred width is that of the text on one line. The extra 1 below keeps rounding from
    // forcing a break at exactly that width.
    const float full = wrap.PreferredWidth();
    EXPECT_EQ(wrap.LineCount(full + 1), 1);
    EXPECT_GE(wrap.LineCount(full / 2), 2);
    EXPECT_GE(wrap.LineCount(full / 4), 4);
    for (const auto& line : wrap.Place(full / 2, 1000)) EXPECT_LE(line.width, full / 2 + 0.5f);

    TextLayout over(words, Style(30, HorizontalWrapMode::Overflow));
    // The same words at the same quarter width stay on one line, because Overflow ignores the
    // width when breaking.
    EXPECT_EQ(over.LineCount(full / 4), 1);
    EXPECT_FLOAT_EQ(over.PreferredHeight(10), over.LineHeight());
    // Explicit breaks count in both modes.
    EXPECT_EQ(TextLayout("a\nb\nc", Style(30, HorizontalWrapMode::Overflow)).LineCount(10), 3);
    // A word longer than the width is broken rather than overflowing.
    TextLayout longWord("Ааааааааааааааааааааааааааааа", Style(30));
    EXPECT_GE(longWord.LineCount(100), 2);
}

TEST(Text, HeightCountsLineSpacing) {
    for (float spacing : {1.0f, 1.5f, 0.8f}) {
        TextLayout t("один\nдва\nтри",
                     Style(30, HorizontalWrapMode::Wrap, VerticalWrapMode::Truncate, spacing));
        const float lh = t.LineHeight();
        // The first line takes a full line height and each later one takes the line height times
        // the spacing. Three lines at 1.5 need 1 + 2 * 1.5 = 4 line heights, and at 0.8 they need
        // 2.6.
        EXPECT_NEAR(t.PreferredHeight(1000), lh + 2 * lh * spacing, 0.01) << spacing;
        auto lines = t.Place(1000, 1000);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_NEAR(lines[2].y - lines[0].y, 2 * lh * spacing, 0.01);
    }
}

TEST(Text, TruncateDropsLinesThatDoNotFitFully) {
    TextLayout t("один\nдва\nтри\nчетыре", Style(30));
    const float lh = t.LineHeight();
    // A line is kept only when its whole height fits. One unit under two line heights leaves one
    // line, and one unit under a single line height leaves none, so even the first line can be
    // dropped.
    EXPECT_EQ(t.Place(1000, lh * 2 + 1).size(), 2u);
    EXPECT_EQ(t.Place(1000, lh * 2 - 1).size(), 1u);
    EXPECT_EQ(t.Place(1000, lh - 1).size(), 0u);
    EXPECT_EQ(t.Place(1000, lh * 10).size(), 4u);
    TextLayout over("один\nдва\nтри\nчетыре",
                    Style(30, HorizontalWrapMode::Wrap, VerticalWrapMode::Overflow));
    EXPECT_EQ(over.Place(1000, lh - 1).size(), 4u);
}

TEST(Text, NineAlignmentsPlaceTheBlock) {
    TextLayout t("ab\nabcd", Style(20));
    const float lh = t.LineHeight();
    const float W = 200, H = 100;
    struct Case {
        TextAnchor anchor;
        float col, row;  // 0, 0.5 or 1 of the free space
    };
    const Case cases[] = {
        {TextAnchor::UpperLeft, 0, 0},          {TextAnchor::UpperCenter, 0.5f, 0},
        {TextAnchor::UpperRight, 1, 0},         {TextAnchor::MiddleLeft, 0, 0.5f},
        {TextAnchor::MiddleCenter, 0.5f, 0.5f}, {TextAnchor::MiddleRight, 1, 0.5f},
        {TextAnchor::LowerLeft, 0, 1},          {TextAnchor::LowerCenter, 0.5f, 1},
        {TextAnchor::LowerRight, 1, 1},
    };
    for (const auto& c : cases) {
        // Starts from the layout's current style, so only the alignment changes between cases and
        // the same layout is placed anew each time.
        TextStyle s = t.style();
        s.alignment = c.anchor;
        t.SetStyle(s);
        auto lines = t.Place(W, H);
        ASSERT_EQ(lines.size(), 2u);
        // The two lines move as one block: the free height is H minus two line heights, and row
        // picks none, half or all of it as the top offset.
        EXPECT_NEAR(lines[0].y, (H - 2 * lh) * c.row, 0.01) << int(c.anchor);
        // Horizontally each line is aligned by its own width, so the short and the long line start
        // at different x unless they are left aligned.
        for (const auto& l : lines) EXPECT_NEAR(l.x, (W - l.width) * c.col, 0.01) << int(c.anchor);
        EXPECT_LT(lines[0].width, lines[1].width);
    }
}

TEST(Text, StillTextIsNotShapedAgain) {
    // The cache outlives a single layout, so it is emptied to keep earlier tests from affecting
    // the count.
    ClearTextCache();
    TextLayout a("кэш", Style(30));
    a.PreferredHeight(200);
    // Read after the first measurement, so the one shaping that new text needs is already in the
    // baseline.
    const auto shapes = GetTextCacheStats().shapes;
    for (int i = 0; i < 5; ++i) {
        a.PreferredHeight(200);
        TextLayout b("кэш", Style(30));  // a new layout of the same text finds the same shape
        b.PreferredHeight(200);
    }
    EXPECT_EQ(GetTextCacheStats().shapes, shapes);
    a.SetText("кэш!");
    a.PreferredHeight(200);
    EXPECT_EQ(GetTextCacheStats().shapes, shapes + 1);
}

TEST(Text, DrawsInsideItsRectWithEffects) {
    TextLayout t("Ж", Style(40, HorizontalWrapMode::Overflow, VerticalWrapMode::Overflow));
    t.SetStyle([&] {
        TextStyle s = t.style();
        s.alignment = TextAnchor::MiddleCenter;
        return s;
    }());
    Renderer r(120, 60);
    r.AddPass(0, [&](Painter& p) {
        p.DrawText(t, Rect{0, 0, 60, 60}, Color{1, 1, 1, 1});
        // The text drawn with this effect has alpha 0 while the shadow colour is opaque red, so
        // red pixels in the right half could only come from the shadow.
        TextEffect shadow{Color{1, 0, 0, 1}, Vector2{8, 8}, true};
        p.DrawText(t, Rect{60, 0, 60, 60}, Color{1, 1, 1, 0}, shadow);
    });
    r.RenderFrame();
    auto shot = r.CaptureScreenshot();
    // The minimums start beyond the 120 by 60 image and the maximums below it, so the first lit
    // pixel replaces them. With nothing lit they would average 499 and fail the centre checks.
    int lit = 0, red = 0, minX = 999, maxX = -1, minY = 999, maxY = -1;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) {
            const Color c = shot->GetPixel(x, y);
            if (x < 60 && c.r > 0.5f) {
                ++lit;
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
            // The shadow follows the text's alpha: an invisible text has no shadow.
            if (x >= 60 && c.r > 0.1f) ++red;
        }
    EXPECT_GT(lit, 100);
    // Centred: the glyph's box sits in the middle of its rect.
    EXPECT_NEAR((minX + maxX) / 2.0, 30, 3);
    EXPECT_NEAR((minY + maxY) / 2.0, 30, 4);
    EXPECT_EQ(red, 0);
}

TextStyle Ellipsized(TextStyle s, TextAnchor a = TextAnchor::MiddleCenter) {
    s.ellipsis = true;
    s.alignment = a;
    return s;
}

// "…" is three bytes in UTF-8. The size check comes first because size() - 3 is unsigned and would
// wrap around on a shorter string.
bool EndsWithEllipsis(const std::string& s) {
    return s.size() >= 3 && s.compare(s.size() - 3, 3, "…") == 0;
}

// A label that does not wrap and is longer than its rectangle ends in "…" inside it, at every
// alignment; one that fits is drawn whole.
TEST(TextEllipsis, ANonWrappingLineLongerThanItsRectEndsInsideIt) {
    const std::string label = "Колокольчик Метелицы и ещё много слов";
    for (TextAnchor a :
         {TextAnchor::MiddleLeft, TextAnchor::MiddleCenter, TextAnchor::MiddleRight}) {
        TextLayout t(label, Ellipsized(Style(34, HorizontalWrapMode::Overflow), a));
        const float full = t.PreferredWidth();
        const float w = full * 0.5f;
        const auto& fit = t.Fit(w, 60);
        ASSERT_EQ(fit.lines.size(), 1u);
        const auto& line = fit.lines[0];
        EXPECT_TRUE(fit.cut);
        EXPECT_TRUE(EndsWithEllipsis(line.text)) << line.text;
        EXPECT_LE(line.width, w + 1e-3f);
        EXPECT_GE(line.x, -1e-3f) << "never spills past the left edge";
        EXPECT_LE(line.x + line.width, w + 1e-3f) << "nor the right one";
        // Removes the three bytes of "…", leaving the part of the label that was kept.
        const std::string kept = line.text.substr(0, line.text.size() - 3);
        EXPECT_EQ(label.compare(0, kept.size(), kept), 0) << "the start of the label: " << kept;
        // Sizes are in bytes. Half the width must keep more than a quarter of the label's bytes.
        EXPECT_GT(kept.size(), label.size() / 4) << "as much as fits, not a stub";

        const auto& whole = t.Fit(full + 1, 60);
        ASSERT_EQ(whole.lines.size(), 1u);
        EXPECT_FALSE(whole.cut);
        EXPECT_EQ(whole.lines[0].text, label);
    }
    // Without the ellipsis the line overflows, as set.
    TextLayout plain(label, Style(34, HorizontalWrapMode::Overflow));
    const float w = plain.PreferredWidth() * 0.5f;
    ASSERT_EQ(plain.Fit(w, 60).lines.size(), 1u);
    EXPECT_GT(plain.Fit(w, 60).lines[0].width, w);
    // Too narrow for even the ellipsis: nothing is drawn.
    TextLayout tiny(label, Ellipsized(Style(34, HorizontalWrapMode::Overflow)));
    // A width of 3 cannot hold "…" at size 34, so the result has no lines instead of one that
    // spills out.
    EXPECT_TRUE(tiny.Fit(3, 60).lines.empty());
}

// A wrapping text cut by its height ends its last shown line in "…".
TEST(TextEllipsis, TheLastShownLineOfACutTextEndsInTheEllipsis) {
    const std::string message =
        "Карточка сохранена в галерею. Её можно найти в папке и отправить друзьям, когда "
        "захочется вспомнить эту встречу.";
    TextLayout t(message, Ellipsized(Style(30)));
    const float w = 400;
    // The test needs at least three lines, otherwise a height of two lines would cut nothing.
    ASSERT_GT(t.LineCount(w), 2);
    // Two lines plus a slack of 2, which is too little for a third line.
    const float h = t.LineHeight() * 2 + 2;
    const auto& fit = t.Fit(w, h);
    ASSERT_EQ(fit.lines.size(), 2u);
    EXPECT_FALSE(EndsWithEllipsis(fit.lines[0].text)) << fit.lines[0].text;
    EXPECT_TRUE(EndsWithEllipsis(fit.lines[1].text)) << fit.lines[1].text;
    for (const auto& line : fit.lines) EXPECT_LE(line.width, w + 1e-3f) << line.text;
    // A text whose lines all fit shows them unchanged.
    const auto& all = t.Fit(w, t.PreferredHeight(w) + 1);
    EXPECT_FALSE(all.cut);
    EXPECT_EQ(static_cast<int>(all.lines.size()), t.LineCount(w));
}

}  // namespace
}  // namespace engine::render
