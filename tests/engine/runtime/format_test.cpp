/*
 * Checks composite format strings such as "{0:F2}" under the invariant and the Russian culture. A
 * table pairs a format and an argument with the text expected from each culture, and one test runs
 * all its rows through FormatArgs. The remaining tests cover several arguments, the current
 * culture, malformed formats and plain number-to-string conversion. The current culture is shared
 * state, so the test that switches it also restores it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "engine/runtime/format.h"

using engine::Culture;
using engine::DateTime;
using engine::Format;
using engine::FormatArg;
using engine::FormatError;

namespace {

// The no-break space that the Russian culture puts between digit groups and before the percent
// sign. As a literal it joins its neighbours at compile time, so "12" NB "345" is one string.
#define NB "\u00A0"

// One row of the table: the same format and argument, with the text expected from each culture.
struct Case {
    const char* format;
    FormatArg arg;
    const char* invariant;
    const char* ru;
};

// Single-digit parts show whether a pattern pads: HH gives 07 where d gives 9, and 42 milliseconds
// print as 042.
const DateTime kMorning{2024, 3, 9, 7, 5, 3, 42};
// Zero milliseconds make FFF vanish together with the dot before it, and hour 23 becomes 11 PM in
// the 12-hour pattern.
const DateTime kEvening{2024, 12, 31, 23, 59, 0, 0};

// Some rows need care. 1.005 is stored slightly below its written value, yet F2 gives 1.01 because
// rounding works on the shortest decimal digits. The trailing comma in "#,##0," divides by a
// thousand, so 1234567 becomes 1234.567 and prints as 1,235. X follows the width of the argument's
// type: -1 gives eight F digits as an int and sixteen as an int64_t. A negative value that rounds
// to zero loses its sign. A slash in a date pattern stands for the culture's separator, hence
// 09.03.2024 in Russian.
const Case kCases[] = {
    // Default formats: shortest round-trip digits, bools as words.
    {"{0}", 5, "5", "5"},
    {"{0}", -5, "-5", "-5"},
    {"{0}", 1.5, "1.5", "1,5"},
    {"{0}", 0.1, "0.1", "0,1"},
    {"{0}", 0.1f, "0.1", "0,1"},
    {"{0}", 1e15, "1E+15", "1E+15"},
    {"{0}", 123456789012345.0, "123456789012345", "123456789012345"},
    {"{0}", 0.0001, "0.0001", "0,0001"},
    {"{0}", 0.00001, "1E-05", "1E-05"},
    {"{0}", 1e7f, "1E+07", "1E+07"},
    {"{0}", -0.0, "0", "0"},
    {"{0}", true, "True", "True"},
    {"{0}", false, "False", "False"},
    {"{0}", "текст", "текст", "текст"},
    {"{0}", std::numeric_limits<double>::quiet_NaN(), "NaN", "не число"},
    {"{0}", -std::numeric_limits<double>::infinity(), "-Infinity", "-∞"},
    // Fixed: halves of the shortest digits round away from zero.
    {"{0:F2}", 1.005, "1.01", "1,01"},
    {"{0:F2}", 2.675, "2.68", "2,68"},
    {"{0:F2}", 0.125, "0.13", "0,13"},
    {"{0:F2}", -0.001, "0.00", "0,00"},
    {"{0:F0}", 2.5, "3", "3"},
    {"{0:F0}", -2.5, "-3", "-3"},
    {"{0:F2}", 5, "5.00", "5,00"},
    {"{0:F}", 9.999, "10.00", "10,00"},
    {"{0:F1}", 0.05f, "0.1", "0,1"},
    // Grouped.
    {"{0:N0}", 12345, "12,345", "12" NB "345"},
    {"{0:N2}", -1234567.891, "-1,234,567.89", "-1" NB "234" NB "567,89"},
    {"{0:N0}", 999.5, "1,000", "1" NB "000"},
    // Percent.
    {"{0:P0}", 0.5, "50 %", "50" NB "%"},
    {"{0:P0}", 1.0, "100 %", "100" NB "%"},
    {"{0:P0}", 0.005, "1 %", "1" NB "%"},
    {"{0:P1}", 0.125, "12.5 %", "12,5" NB "%"},
    {"{0:P0}", -0.5, "-50 %", "-50" NB "%"},
    {"{0:P}", 12.3456, "1,234.56 %", "1" NB "234,56" NB "%"},
    // Custom numeric patterns.
    {"{0:0.#}", 1.25, "1.3", "1,3"},
    {"{0:0.#}", 2.0, "2", "2"},
    {"{0:0.00}", 0.5, "0.50", "0,50"},
    {"{0:#.##}", 0.5, ".5", ",5"},
    {"{0:#,##0}", 1234567, "1,234,567", "1" NB "234" NB "567"},
    {"{0:#,##0,}", 1234567, "1,235", "1" NB "235"},
    {"{0:00}", 7, "07", "07"},
    {"{0:00-00}", 1234, "12-34", "12-34"},
    {"{0:0%}", 0.25, "25%", "25%"},
    {"{0:0.0;(0.0)}", -1.5, "(1.5)", "(1,5)"},
    {"{0:0.0;(0.0);'zero'}", 0.0, "zero", "zero"},
    {"{0:0.0 'м'}", 3.14159, "3.1 м", "3,1 м"},
    {"{0:0.##}", -0.004, "0", "0"},
    // Integers only.
    {"{0:D3}", 7, "007", "007"},
    {"{0:D3}", -7, "-007", "-007"},
    {"{0:X}", 255, "FF", "FF"},
    {"{0:x4}", 255, "00ff", "00ff"},
    {"{0:X}", -1, "FFFFFFFF", "FFFFFFFF"},
    {"{0:X}", int64_t{-1}, "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF"},
    {"{0:D}", std::numeric_limits<int64_t>::min(), "-9223372036854775808", "-9223372036854775808"},
    // General and scientific with precision.
    {"{0:G3}", 1234.5, "1.23E+03", "1,23E+03"},
    {"{0:G3}", 0.5, "0.5", "0,5"},
    {"{0:E2}", 12345.678, "1.23E+004", "1,23E+004"},
    {"{0:R}", 1.0 / 3, "0.3333333333333333", "0,3333333333333333"},
    // Alignment counts UTF-16 units; braces escape by doubling.
    {"{0,5}|", "ab", "   ab|", "   ab|"},
    {"{0,-5}|", "ab", "ab   |", "ab   |"},
    {"{0,4}", "жж", "  жж", "  жж"},
    {"{0,6:F1}", 2.25, "   2.3", "   2,3"},
    {"{{{0}}}", 5, "{5}", "{5}"},
    // Dates.
    {"{0:yyyyMMdd_HHmmss}", kMorning, "20240309_070503", "20240309_070503"},
    {"{0:HH:mm:ss.fff}", kMorning, "07:05:03.042", "07:05:03.042"},
    {"{0:HH:mm:ss.FFF}", kEvening, "23:59:00", "23:59:00"},
    {"{0:dd/MM/yyyy}", kMorning, "09/03/2024", "09.03.2024"},
    {"{0:h:mm tt}", kEvening, "11:59 PM", "11:59 PM"},
    {"{0:d.M.yy}", kMorning, "9.3.24", "9.3.24"},
    {"{0}", kMorning, "03/09/2024 07:05:03", "09.03.2024 7:05:03"},
    {"{0:t}", kEvening, "23:59", "23:59"},
    {"{0:s}", kMorning, "2024-03-09T07:05:03", "2024-03-09T07:05:03"},
    {"{0:'at' HH\\h}", kMorning, "at 07h", "at 07h"},
};

TEST(FormatTest, ItemsUnderBothCultures) {
    for (const Case& c : kCases) {
        // A single argument, so index 0 is the only valid one in the table's formats.
        const FormatArg args[] = {c.arg};
        // Non-fatal, with the format in the message, so one run reports all failing rows.
        EXPECT_EQ(engine::FormatArgs(Culture::Invariant(), c.format, args), c.invariant)
            << c.format << " (invariant)";
        EXPECT_EQ(engine::FormatArgs(Culture::RuRU(), c.format, args), c.ru)
            << c.format << " (ru-RU)";
    }
}

TEST(FormatTest, SeveralArgumentsAndTheCurrentCulture) {
    EXPECT_EQ(Format(Culture::Invariant(), "[SceneManager] targetFrameRate={0} scene={1}", 30,
                     std::string("ARScene")),
              "[SceneManager] targetFrameRate=30 scene=ARScene");
    // Items may repeat and come in any order, and a char prints as a character, not as its number.
    EXPECT_EQ(Format(Culture::Invariant(), "{1}{0}{1}", "a", 'b'), "bab");

    // Kept so that the last line can put it back; otherwise later calls without a culture argument
    // would see the change. The checks between are non-fatal, so a mismatch still reaches that
    // line.
    const Culture& before = Culture::Current();
    Culture::SetCurrent(Culture::RuRU());
    EXPECT_EQ(Format("Загрузка... {0:P0}", 0.5), "Загрузка... 50" NB "%");
    Culture::SetCurrent(Culture::Invariant());
    EXPECT_EQ(Format("Загрузка... {0:P0}", 0.5), "Загрузка... 50 %");
    Culture::SetCurrent(before);
}

TEST(FormatTest, MalformedFormatsThrow) {
    // In order: an unclosed item, an index past the one argument, a lone closing brace, an index
    // that is not a number, an alignment without a width, an integer-only format given 1.5, and an
    // unknown format letter.
    const char* bad[] = {"{0", "{1}", "}", "{a}", "{0,}", "{0:D2}", "{0:Q}"};
    for (const char* f : bad) EXPECT_THROW(Format(Culture::Invariant(), f, 1.5), FormatError) << f;
    // MMMM is refused with an error, not copied to the output as it stands.
    EXPECT_THROW(Format(Culture::Invariant(), "{0:MMMM}", kMorning), FormatError);
}

TEST(FormatTest, InvariantStringsRoundTrip) {
    struct {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},           {100.0, "100"},     {1e15, "1E+15"},         {1e-7, "1E-07"},
        {-123.456, "-123.456"}, {5e-324, "5E-324"}, {55.755831, "55.755831"}};
    // The expected text is the shortest that still identifies the double: 5e-324, the smallest
    // positive one, needs a single digit.
    for (auto& c : cases) EXPECT_EQ(engine::ToInvariantString(c.value), c.text);
    // The float must be handled as a float. Widened to double first, 0.3f would print as
    // 0.30000001192092896.
    EXPECT_EQ(engine::ToInvariantString(0.3f), "0.3");
    // This value has 19 digits, more than a double holds exactly, so a detour through double would
    // change the last ones.
    EXPECT_EQ(engine::ToString(std::numeric_limits<int64_t>::max()), "9223372036854775807");
}

}  // namespace
