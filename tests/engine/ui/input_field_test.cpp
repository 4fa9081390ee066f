/*
 * Checks how an input field filters, limits, masks, scrolls and reports its text. Each test builds
 * fields on the fixture's canvas, then acts on them through setters or through the harness, which
 * finds a field by its path and sends it taps, text and keys. Expected values are compared with
 * the stored text, the displayed text, the caret and the values passed to listeners. Typed text
 * goes in at the caret of a focused field, so steps within a test build on each other and their
 * order matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/input_field.h"
#include "tests/engine/ui/ui_fixture.h"

namespace engine::ui::testing {
namespace {

// Fields made at y 300 and y 0 are 90 high, so two in one test stay 210 units apart and a tap on
// one can't land on the other.
class FieldTest : public UiTest {
public:
    // A field as the sign-in card builds it: image, "Text" and "Placeholder" children inset 26.
    InputField* MakeField(const std::string& name, float y) {
        GameObject* go = Sized(canvas, name, {480, 90});
        Rt(go)->SetAnchoredPosition({0, y});
        Paint(go);
        auto* f = go->AddComponent<InputField>();
        // The anchors span the whole field and the offsets take 26 from each side, which leaves
        // 480 - 52 = 428 units for text. The scrolling test relies on a long line being wider than
        // that.
        Text* t = Label(Box(go, "Text", {0, 0}, {1, 1}, {26, 0}, {-26, 0}), "", 30);
        t->SetAlignment(TextAnchor::MiddleLeft);
        Text* p = Label(Box(go, "Placeholder", {0, 0}, {1, 1}, {26, 0}, {-26, 0}), "Email", 30);
        p->SetAlignment(TextAnchor::MiddleLeft);
        f->SetTextComponent(t);
        f->SetPlaceholder(p);
        return f;
    }
    // Holds for direct children of the canvas, which is where MakeField puts its fields. Fields
    // active at the same time need different names for the path to pick out one of them.
    std::string Path(const std::string& name) { return "Canvas/" + name; }
};

struct FilterCase {
    const char* name;
    InputField::ContentType type;
    const char* input;
    const char* expected;
};

// FieldTest already brings in the gtest Test base, so the parameter comes from WithParamInterface.
// TestWithParam would add a second Test base.
class FilterTest : public FieldTest, public ::testing::WithParamInterface<FilterCase> {};

// The same filter applies whether the text is typed or set by the program.
TEST_P(FilterTest, TypedAndProgramSetTextPassTheSameFilter) {
    const FilterCase& c = GetParam();
    InputField* set = MakeField("Set", 300);
    // The type is set before the text in both halves, so the filter is already in force when the
    // first character arrives.
    set->SetContentType(c.type);
    set->SetText(c.input);
    EXPECT_EQ(set->text(), c.expected) << "set";

    InputField* typed = MakeField("Typed", 0);
    typed->SetContentType(c.type);
    ASSERT_TRUE(h.Type(Path("Typed"), c.input));
    EXPECT_EQ(typed->text(), c.expected) << "typed";
}

// Characters that don't fit are dropped one by one and the rest is kept. In "-12a-3" the first
// minus stays, while the letter and the later minus go, giving "-123". A decimal keeps its first
// separator, point or comma, as written: "0,5,1" becomes "0,51". The email case loses the space,
// the second @ and the second of two adjacent dots. Names also change case and reduce a double
// space to one.
const FilterCase kFilterCases[] = {
    {"standard", InputField::ContentType::Standard, "Привет, мир ✕ «ок»", "Привет, мир ✕ «ок»"},
    {"integer", InputField::ContentType::IntegerNumber, "-12a-3", "-123"},
    {"integer sign only first", InputField::ContentType::IntegerNumber, "12-", "12"},
    {"decimal", InputField::ContentType::DecimalNumber, "-3.14.15", "-3.1415"},
    {"decimal comma", InputField::ContentType::DecimalNumber, "0,5,1", "0,51"},
    {"alphanumeric", InputField::ContentType::Alphanumeric, "abc Дом 12!", "abc12"},
    {"name capitals", InputField::ContentType::Name, "иван  петров", "Иван Петров"},
    {"name small letters", InputField::ContentType::Name, "ОЛЕГ", "Олег"},
    {"email", InputField::ContentType::EmailAddress, "a b@c@d..e", "ab@cd.e"},
    {"pin", InputField::ContentType::Pin, "12ab34", "1234"},
    {"password keeps text", InputField::ContentType::Password, "пароль 1", "пароль 1"},
};

INSTANTIATE_TEST_SUITE_P(Ui, FilterTest, ::testing::ValuesIn(kFilterCases),
                         [](const ::testing::TestParamInfo<FilterCase>& info) {
                             // Test names can't contain spaces, so "pin" stays as it is and
                             // "decimal comma" becomes "decimal_comma". Two cases must not end up
                             // with the same name after this replacement, since gtest requires
                             // unique names.
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

TEST_F(FieldTest, LineBreaksBelongToMultiLineFieldsOnly) {
    InputField* single = MakeField("Single", 300);
    // A single-line field drops the line feed, the tab and the carriage return without putting a
    // space in their place, so the words run together.
    single->SetText("Привет\nмир\tok\r");
    EXPECT_EQ(single->text(), "Приветмирok");
    InputField* multi = MakeField("Multi", 0);
    multi->SetLineType(InputField::LineType::MultiLineNewline);
    // Here the line feed and the tab survive, but the carriage return of the \r\n pair and the
    // control character \x01 are still removed.
    multi->SetText("a\r\nb\tc\x01");
    EXPECT_EQ(multi->text(), "a\nb\tc");
    // Return adds a line in a multi-line field and keeps it focused.
    ASSERT_TRUE(h.Type(Path("Multi"), "d"));
    h.Key(KeyCode::Return);
    EXPECT_EQ(multi->text(), "a\nb\tcd\n");
    EXPECT_TRUE(multi->isFocused());
    multi->SetLineType(InputField::LineType::MultiLineSubmit);
    // The field is still focused from the step above; with this line type the same key ends the
    // edit instead of adding a line.
    h.Key(KeyCode::Return);
    EXPECT_FALSE(multi->isFocused());
}

TEST_F(FieldTest, LimitCountsUtf16UnitsAndNeverSplitsACharacter) {
    struct Case {
        int limit;
        const char* input;
        const char* expected;
    };
    // The emoji takes two UTF-16 units. With limit 5, "ab😀c" uses 2 + 2 + 1 and fits exactly,
    // while "abcd😀" would need 6, so the emoji is dropped whole and one unit stays unused.
    // Cyrillic letters count one each, although they take two bytes in UTF-8. Limit 0 means no
    // limit.
    const Case cases[] = {
        {5, "ab😀cd", "ab😀c"},
        {5, "abcd😀", "abcd"},
        {3, "Дух", "Дух"},
        {2, "Дух", "Ду"},
        {0, "без предела", "без предела"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "F" + std::to_string(n++);
        InputField* f = MakeField(name, 0);
        f->SetCharacterLimit(c.limit);
        f->SetText(c.input);
        EXPECT_EQ(f->text(), c.expected) << c.input << " set";
        f->SetText("");
        ASSERT_TRUE(h.Type(Path(name), c.input));
        EXPECT_EQ(f->text(), c.expected) << c.input << " typed";
        // All these fields sit at the same place, so each is hidden before the next one is tapped.
        f->gameObject()->SetActive(false);
    }

    // The chat's field: the 1001st character cannot be typed.
    InputField* chat = MakeField("Chat", 0);
    chat->SetCharacterLimit(1000);
    chat->SetText(std::string(1000, 'x'));
    // A true result from Type doesn't mean the text was accepted: here the y is dropped. The text
    // must be compared separately.
    ASSERT_TRUE(h.Type(Path("Chat"), "y"));
    EXPECT_EQ(chat->text(), std::string(1000, 'x'));
    // Lowering the limit cuts the text.
    chat->SetCharacterLimit(10);
    EXPECT_EQ(chat->text(), std::string(10, 'x'));
}

TEST_F(FieldTest, EventsOfTypingSettingAndEndingAnEdit) {
    InputField* a = MakeField("A", 300);
    InputField* b = MakeField("B", 0);
    std::vector<std::string> changed, endedA, endedB, submitted;
    bool returnDownAtEnd = false;
    a->onValueChanged.AddListener([&](std::string s) { changed.push_back(s); });
    a->onEndEdit.AddListener([&](std::string s) { endedA.push_back(s); });
    b->onEndEdit.AddListener([&](std::string s) {
        endedB.push_back(s);
        // Read inside the listener, because the key counts as down just for the frame in which the
        // edit ends. This is how a listener can tell Return from a tap elsewhere.
        returnDownAtEnd = Input::GetKeyDown(KeyCode::Return);
    });
    b->onSubmit.AddListener([&](std::string s) {
        submitted.push_back(s);
        // endedB is never cleared, so this check holds for the first submit; a second Return on B
        // in this test would fail it.
        EXPECT_TRUE(endedB.empty()) << "submit comes before the end of the edit";
    });

    ASSERT_TRUE(h.Type(Path("A"), "abc"));
    // The three typed letters arrive as one change, not three.
    EXPECT_EQ(changed, (std::vector<std::string>{"abc"}));
    a->SetText("xyz");
    // The silent setter leaves "q" in place, so the SetText("q") after it finds no difference and
    // raises no event either. Just "xyz" is added to the list.
    a->SetTextWithoutNotify("q");
    a->SetText("q");
    EXPECT_EQ(changed, (std::vector<std::string>{"abc", "xyz"}));
    EXPECT_TRUE(endedA.empty());

    // Tapping another field ends the first edit; the text stays.
    ASSERT_TRUE(h.Type(Path("B"), "Дух"));
    EXPECT_EQ(endedA, (std::vector<std::string>{"q"}));
    EXPECT_FALSE(a->isFocused());
    EXPECT_TRUE(b->isFocused());

    h.Key(KeyCode::Return);
    EXPECT_EQ(submitted, (std::vector<std::string>{"Дух"}));
    EXPECT_EQ(endedB, (std::vector<std::string>{"Дух"}));
    EXPECT_TRUE(returnDownAtEnd);
    EXPECT_FALSE(b->isFocused());

    // A tap elsewhere ends the edit without Return.
    ASSERT_TRUE(h.Type(Path("B"), "!"));
    h.TapAt({5, 5});
    EXPECT_EQ(endedB.size(), 2u);
    EXPECT_FALSE(returnDownAtEnd);
    EXPECT_EQ(submitted.size(), 1u);

    // Escape puts back the text the edit started with; hiding the field ends an edit too.
    ASSERT_TRUE(h.Type(Path("A"), "123"));
    h.Key(KeyCode::Escape);
    EXPECT_EQ(a->text(), "q");
    EXPECT_EQ(endedA.back(), "q");
    ASSERT_TRUE(h.Type(Path("A"), "4"));
    a->gameObject()->SetActive(false);
    EXPECT_EQ(endedA.back(), "q4");
}

TEST_F(FieldTest, EditingKeysWorkOnWholeCharacters) {
    InputField* f = MakeField("F", 0);
    ASSERT_TRUE(h.Type(Path("F"), "a😀b"));
    // The caret counts UTF-16 units: 1 + 2 + 1 = 4. Left moves it to 3, and Backspace then removes
    // both units of the emoji, leaving it at 1.
    EXPECT_EQ(f->caretPosition(), 4);
    h.Key(KeyCode::LeftArrow);
    h.Key(KeyCode::Backspace);
    EXPECT_EQ(f->text(), "ab");
    EXPECT_EQ(f->caretPosition(), 1);
    // The field is still focused, so the letter goes in at caret position 1, between a and b,
    // rather than at the end.
    ASSERT_TRUE(h.Type(Path("F"), "ё"));
    EXPECT_EQ(f->text(), "aёb");
    h.Key(KeyCode::Home);
    h.Key(KeyCode::Delete);
    EXPECT_EQ(f->text(), "ёb");
    h.Key(KeyCode::End);
    EXPECT_EQ(f->caretPosition(), 2);

    f->readOnly = true;
    // A read-only field still accepts the tap, so Type succeeds while the text stays unchanged.
    ASSERT_TRUE(h.Type(Path("F"), "z"));
    h.Key(KeyCode::Backspace);
    EXPECT_EQ(f->text(), "ёb");
}

TEST_F(FieldTest, PasswordMaskAndPlaceholder) {
    InputField* f = MakeField("Password", 0);
    Graphic* placeholder = f->placeholder();
    EXPECT_TRUE(placeholder->enabled());
    f->SetContentType(InputField::ContentType::Password);
    ASSERT_TRUE(h.Type(Path("Password"), "пар😀"));
    EXPECT_FALSE(placeholder->enabled());
    // One asterisk stands for each character, not each UTF-16 unit: the emoji takes two units but
    // shows as one. The mask is on the text component alone; text() keeps the real value.
    EXPECT_EQ(f->textComponent()->text(), "****");
    EXPECT_EQ(f->text(), "пар😀");
    // The show/hide toggle of the sign-in card: plain text, then masked again.
    f->SetContentType(InputField::ContentType::Standard);
    EXPECT_EQ(f->textComponent()->text(), "пар😀");
    f->SetContentType(InputField::ContentType::Password);
    EXPECT_EQ(f->textComponent()->text(), "****");
    f->SetText("");
    EXPECT_TRUE(placeholder->enabled());
}

TEST_F(FieldTest, FocusCaretAndBlink) {
    InputField* f = MakeField("F", 0);
    f->SetText("Начало");
    EXPECT_FALSE(f->isFocused());
    EXPECT_TRUE(h.Tap(Path("F")));
    EXPECT_TRUE(f->isFocused());
    EXPECT_EQ(f->caretPosition(), 6);
    EXPECT_TRUE(f->caretVisible());
    Rect caret;
    ASSERT_TRUE(f->CaretRect(caret));
    // At the end of the text, inside the text's rectangle.
    EXPECT_NEAR(caret.x, f->textComponent()->preferredWidth(), 2);
    // 0.85 blinks a second: on for the first half of each 1/0.85 s.
    h.StepSeconds(0.6);
    EXPECT_FALSE(f->caretVisible());
    h.StepSeconds(0.6);
    EXPECT_TRUE(f->caretVisible());

    // A field that cannot be interacted with takes no focus.
    InputField* off = MakeField("Off", 300);
    off->SetInteractable(false);
    EXPECT_FALSE(h.Type(Path("Off"), "x"));
    EXPECT_EQ(off->text(), "");
}

TEST_F(FieldTest, LongSingleLineScrollsToKeepTheCaretInView) {
    InputField* f = MakeField("F", 0);
    ASSERT_TRUE(h.Type(Path("F"), std::string(60, 'W')));
    Text* t = f->textComponent();
    EXPECT_EQ(t->horizontalOverflow(), HorizontalWrapMode::Overflow);
    EXPECT_GT(t->fieldScroll(), 0);
    Rect caret;
    ASSERT_TRUE(f->CaretRect(caret));
    // The text shifts just far enough for the caret's right edge to meet the right edge of the
    // text's rectangle.
    EXPECT_NEAR(caret.xMax(), t->rectTransform()->rect().width, 0.01);
    h.Key(KeyCode::Home);
    EXPECT_FLOAT_EQ(t->fieldScroll(), 0);
}

}  // namespace
}  // namespace engine::ui::testing
