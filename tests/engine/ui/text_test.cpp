/*
 * Checks how Text measures and shows strings: markup stays literal, wrapping and overflow modes
 * decide the visible lines, and style, size and spacing change the measurements. Expected values
 * come from the text's own layout or from a second label, so apart from the defaults no font
 * metrics are written into the tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/ui/ui_fixture.h"

namespace engine::ui::testing {
namespace {

class TextTest : public UiTest {};

TEST_F(TextTest, BackendTextIsShownLiterally) {
    // Markup characters from a chat message measure as the characters they are.
    struct Case {
        // Has to come out wider than plain, the string that a markup parser would leave behind.
        const char* literal;
        const char* plain;
    };
    const Case cases[] = {
        {"<b>Дух</b>", "Дух"}, {"a &amp; b", "a & b"}, {"<span size='99999'>x</span>", "x"}};
    for (const auto& c : cases) {
        Text* lit = Label(Sized(canvas, "Lit", {100, 100}), c.literal, 26);
        Text* plain = Label(Sized(canvas, "Plain", {100, 100}), c.plain, 26);
        EXPECT_EQ(lit->text(), c.literal);
        EXPECT_GT(lit->preferredWidth(), plain->preferredWidth()) << c.literal;
        // An obeyed size tag would change the line height, so equal heights show it was treated as
        // text.
        EXPECT_NEAR(lit->layout().LineHeight(), plain->layout().LineHeight(), 0.01) << c.literal;
    }
}

TEST_F(TextTest, WrapTruncateAndOverflow) {
    GameObject* box = Sized(canvas, "Box", {300, 10});
    Text* t = Label(box, "Ссылка приходит на почту и действует тридцать минут, а потом — нет.", 26);
    const float line = t->layout().LineHeight();
    // The line height is measured first so that the box fits two lines and not three, whatever the
    // font. The extra unit keeps rounding from dropping the second line.
    Rt(box)->SetSizeDelta({300, line * 2 + 1});
    h.Step();
    // Adds the same slack that Text allows when it wraps; without it the count could differ at a
    // line that barely fits.
    const int lines = t->layout().LineCount(300 + Text::kWrapSlack);
    // With two lines or fewer nothing would be cut off and the next check would prove nothing.
    ASSERT_GT(lines, 2);
    EXPECT_EQ(t->visibleLineCount(), 2);
    // The preferred height covers the whole text, including the lines that truncation hides.
    EXPECT_NEAR(t->preferredHeight(), t->layout().PreferredHeight(300 + Text::kWrapSlack), 0.01);
    t->SetVerticalOverflow(VerticalWrapMode::Overflow);
    EXPECT_EQ(t->visibleLineCount(), lines);
    t->SetHorizontalOverflow(HorizontalWrapMode::Overflow);
    // Without wrapping the whole sentence is one line, however narrow the box is.
    EXPECT_EQ(t->visibleLineCount(), 1);
    EXPECT_NEAR(t->preferredHeight(), line, 0.01);

    // Bold is wider; a larger size is taller; line spacing spreads the lines.
    Text* regular = Label(Sized(canvas, "R", {100, 100}), "Инвентарь", 40);
    Text* bold = Label(Sized(canvas, "B", {100, 100}), "Инвентарь", 40);
    bold->SetFontStyle(FontStyle::Bold);
    EXPECT_GT(bold->preferredWidth(), regular->preferredWidth());
    Text* spaced = Label(Sized(canvas, "S", {300, 100}), t->text(), 26);
    Text* tight = Label(Sized(canvas, "T", {300, 100}), t->text(), 26);
    spaced->SetLineSpacing(1.5f);
    EXPECT_GT(spaced->preferredHeight(), tight->preferredHeight());
}

TEST_F(TextTest, DefaultsOfANewText) {
    // Added directly and not through Label, which would overwrite the defaults being checked here.
    Text* t = CreateUIObject("T", canvas)->AddComponent<Text>();
    EXPECT_EQ(t->fontSize(), 14);
    EXPECT_EQ(t->alignment(), TextAnchor::UpperLeft);
    EXPECT_EQ(t->horizontalOverflow(), HorizontalWrapMode::Wrap);
    EXPECT_EQ(t->verticalOverflow(), VerticalWrapMode::Truncate);
    EXPECT_TRUE(t->raycastTarget());
    EXPECT_EQ(t->font(), nullptr);
    EXPECT_EQ(Font::BuiltIn()->family, "DejaVu Sans");
}

}  // namespace
}  // namespace engine::ui::testing
