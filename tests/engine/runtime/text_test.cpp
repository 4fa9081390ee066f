/*
 * Checks the UTF-8 text helpers against literal input and output: lengths and cuts counted in
 * UTF-16 units, conversion both ways, validation, case mapping, trimming and splitting. The
 * cutting functions take and return UTF-8, but their counts refer to the UTF-16 form, so a
 * character beyond U+FFFF takes two places. Decoding turns malformed input into U+FFFD, while the
 * validity check refuses it. The tests share no state.
 */
#include <gtest/gtest.h>

#include "engine/runtime/text.h"

namespace text = engine::text;

namespace {

TEST(TextTest, Utf16LengthsCountSurrogatePairsAsTwo) {
    struct {
        const char* s;
        // UTF-16 code units: "a😀b" is 1 + 2 + 1 = 4, and a malformed byte counts as one
        // replacement character, so 0xFF and "a" make 2. That literal is split because "\xffa"
        // would read as one longer hex escape.
        size_t units;
    } cases[] = {{"", 0},
                 {"abc", 3},
                 {"Ёжик", 4},
                 {"✕", 1},
                 {"a😀b", 4},
                 {"\xff"
                  "a",
                  2}};
    for (auto& c : cases) EXPECT_EQ(text::Utf16Length(c.s), c.units) << c.s;
}

TEST(TextTest, Utf16SubstringAndTruncation) {
    EXPECT_EQ(text::Utf16Substring("Привет, мир", 8), "мир");
    EXPECT_EQ(text::Utf16Substring("Привет", 1, 3), "рив");
    // A start past the end gives an empty string, not an error.
    EXPECT_EQ(text::Utf16Substring("abc", 5), "");
    EXPECT_EQ(text::Utf16Substring("a😀b", 0, 2), "a\xEF\xBF\xBD");  // half a pair
    EXPECT_EQ(text::TruncateUtf16("a😀b", 2), "a");                  // never half a pair
    EXPECT_EQ(text::TruncateUtf16("дух", 2), "ду");
}

TEST(TextTest, ConversionsRoundTripAndReplaceMalformedInput) {
    std::string s = "Зимогорск ★ 😀";
    EXPECT_EQ(text::Utf16ToUtf8(text::Utf8ToUtf16(s)), s);
    EXPECT_EQ(text::Utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
    // Overlong encodings and stray continuation bytes are not decoded as characters.
    EXPECT_EQ(text::CodePoints("\xC0\xAF\x80"), (std::vector<char32_t>{0xFFFD, 0xFFFD, 0xFFFD}));
}

TEST(TextTest, ValidUtf8RefusesEveryMalformedForm) {
    struct Case {
        std::string s;
        bool valid;
    } cases[] = {
        {"", true},
        {"Зимогорск ★ 😀", true},
        {"\xEF\xBF\xBD", true},       // a literal replacement character
        {"\x80", false},              // stray continuation byte
        {"\xC0\xAF", false},          // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xD0", false},              // cut short
        {"ok\xE2\x98", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(text::IsValidUtf8(c.s), c.valid) << ::testing::PrintToString(c.s);
}

TEST(TextTest, InvariantCaseMappingCoversLatinAndCyrillic) {
    EXPECT_EQ(text::ToLowerInvariant("ADMIN Ёлка ÀÉ Ў"), "admin ёлка àé ў");
    // One character maps to one: "ÿ" becomes "Ÿ", which lies outside Latin-1, while "ß" stays
    // because its usual capital form is two letters.
    EXPECT_EQ(text::ToUpperInvariant("player ёж éÿ ß"), "PLAYER ЁЖ ÉŸ ß");
    EXPECT_TRUE(text::EqualsIgnoreCase("Admin", "aDMIN"));
    EXPECT_TRUE(text::EqualsIgnoreCase("ЁЛКА", "ёлка"));
    EXPECT_FALSE(text::EqualsIgnoreCase("ёлка", "елка"));
    EXPECT_FALSE(text::EqualsIgnoreCase("abc", "ab"));
    EXPECT_TRUE(text::StartsWithIgnoreCase("HTTPS://x", "http"));
    EXPECT_FALSE(text::StartsWithIgnoreCase("ht", "http"));
}

TEST(TextTest, TrimRemovesUnicodeWhiteSpace) {
    EXPECT_EQ(text::Trim("\u00A0\t  привет \u3000\n"), "привет");
    EXPECT_EQ(text::TrimStart("  a "), "a ");
    EXPECT_EQ(text::TrimEnd("  a "), "  a");
    EXPECT_TRUE(text::IsNullOrWhiteSpace(" \u2003 "));
    EXPECT_FALSE(text::IsNullOrWhiteSpace(" x "));
}

TEST(TextTest, SplitAndReplace) {
    EXPECT_EQ(text::Split("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
    // Empty input yields one empty field, not an empty list, just as "a,,b" keeps its middle
    // field.
    EXPECT_EQ(text::Split("", ','), (std::vector<std::string>{""}));
    EXPECT_EQ(text::ReplaceAll("a\r\nb\r\n", "\r\n", "\n"), "a\nb\n");
}

}  // namespace
