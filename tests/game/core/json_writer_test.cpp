/*
 * Checks the text that EscapeJson, JsonWriter and the two number formatters produce, and reads
 * much of it back through JsonUtils so that writer and reader are held to the same rules. The
 * escaping cases compare three flavours on identical input. The writer cases chain calls from
 * BeginObject to Take, which hands over the finished string, and compare it byte for byte. The
 * number cases concentrate on the edges where precision, sign or notation changes.
 */
#include "game/core/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/core/json_utils.h"

namespace Vyr::Core {
namespace {

TEST(JsonWriterTest, EscapingFlavours) {
    struct Case {
        const char* text;
        const char* full;
        const char* chat;
        const char* market;
    };
    const Case cases[] = {
        {"Привет, дух!", "Привет, дух!", "Привет, дух!", "Привет, дух!"},
        {"a\"b\\c", "a\\\"b\\\\c", "a\\\"b\\\\c", "a\\\"b\\\\c"},
        {"l1\r\nl2", "l1\\r\\nl2", "l1\\nl2", "l1\\u000d\\u000al2"},
        {"t\tb\bf\f\x01", "t\\tb\\u0008f\\u000c\\u0001", "t\\u0009b\\u0008f\\u000c\\u0001",
         "t\\u0009b\\u0008f\\u000c\\u0001"},
        {"/ \x7f", "/ \x7f", "/ \x7f", "/ \x7f"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeJson(c.text, JsonEscape::Full), c.full) << c.text;
        EXPECT_EQ(EscapeJson(c.text, JsonEscape::Chat), c.chat) << c.text;
        EXPECT_EQ(EscapeJson(c.text, JsonEscape::Market), c.market) << c.text;
    }
    // Every flavour's output reads back as a JSON string.
    std::string all;
    // Covers the control characters 0x01 to 0x1f, which JSON forbids unescaped inside a string.
    for (int c = 1; c < 0x20; ++c) all += static_cast<char>(c);
    for (JsonEscape f : {JsonEscape::Full, JsonEscape::Chat, JsonEscape::Market}) {
        // The quote and backslash come last, right before the closing quote, where a missed escape
        // would swallow it. Reading "end" afterwards proves that the parser left the string at the
        // right place.
        auto o =
            JsonUtils::ParseObject("{\"s\":\"" + EscapeJson(all + "\"\\", f) + "\",\"end\":1}");
        EXPECT_EQ(JsonUtils::GetInt(o, "end"), 1);
    }
}

TEST(JsonWriterTest, WritesKeysInOrderWithInvariantNumbers) {
    // Each number takes a different path: 56.01 is padded to six decimals, 1.5f gets its shortest
    // form, and 9007199254740993 is 2^53 + 1, which a double cannot hold, so it would come out
    // changed if it passed through floating point.
    std::string body = JsonWriter(JsonEscape::Chat)
                           .BeginObject()
                           .Field("message", "a\r\nb")
                           .Field("lat", 56.01, 6)
                           .Field("speed", 1.5f)
                           .Field("id", int64_t{9007199254740993})
                           .Field("ok", true)
                           .Key("history")
                           .BeginArray()
                           .BeginObject()
                           .Field("role", "user")
                           .EndObject()
                           .Int(2)
                           .EndArray()
                           .Key("nothing")
                           .Null()
                           .EndObject()
                           .Take();
    EXPECT_EQ(body,
              "{\"message\":\"a\\nb\",\"lat\":56.010000,\"speed\":1.5,\"id\":9007199254740993,"
              "\"ok\":true,\"history\":[{\"role\":\"user\"},2],\"nothing\":null}");
    EXPECT_EQ(JsonWriter().BeginObject().EndObject().Take(), "{}");
    // JSON has no notation for NaN, so the writer puts null and the document stays parseable.
    EXPECT_EQ(JsonWriter().BeginObject().Field("x", std::nan("")).EndObject().Take(),
              "{\"x\":null}");
}

// Integers the writer sends read back exactly, across the whole signed and unsigned range.
TEST(JsonWriterTest, IntegersRoundTripThroughTheReader) {
    // The values sit on the boundaries: 2^53 + 1 is the first integer a double loses, then come
    // the largest signed 64-bit value, the one just above it, and the largest unsigned one.
    const std::uint64_t unsignedValues[] = {0, 9007199254740993ull, 9223372036854775807ull,
                                            9223372036854775808ull, 18446744073709551615ull};
    for (std::uint64_t u : unsignedValues) {
        const std::string body = JsonWriter().BeginObject().Key("n").UInt(u).EndObject().Take();
        const auto o = JsonUtils::ParseObject(body);
        ASSERT_TRUE(o) << body;
        EXPECT_EQ(JsonUtils::GetString(o, "n"), std::to_string(u)) << body;
        // The reader marks a number as exact unsigned just when it exceeds the signed maximum. Up
        // to 9223372036854775807 it is read with GetLong, and from 9223372036854775808 on with
        // unsignedValue, which is why the check below branches.
        EXPECT_EQ(JsonUtils::Get(o, "n")->isExactUnsigned(), u > 9223372036854775807ull) << body;
        if (u > 9223372036854775807ull)
            EXPECT_EQ(JsonUtils::Get(o, "n")->unsignedValue(), u);
        else
            EXPECT_EQ(static_cast<std::uint64_t>(JsonUtils::GetLong(o, "n")), u);
    }
    for (std::int64_t v : {INT64_MIN, std::int64_t{-1}, INT64_MAX}) {
        const auto o =
            JsonUtils::ParseObject(JsonWriter().BeginObject().Field("n", v).EndObject().Take());
        EXPECT_EQ(JsonUtils::GetLong(o, "n"), v);
    }
    // Beyond the unsigned range the number is a double, as any other.
    const auto big = JsonUtils::ParseObject("{\"n\":18446744073709551616}");
    EXPECT_FALSE(JsonUtils::Get(big, "n")->isExactUnsigned());
    // 2^64 is a power of two and therefore exact as a double, so plain equality works here without
    // a tolerance.
    EXPECT_EQ(JsonUtils::GetDouble(big, "n"), 18446744073709551616.0);
}

TEST(JsonWriterTest, NumberTexts) {
    struct Fixed {
        double value;
        int decimals;
        const char* text;
    };
    // Several rows rule out ordinary printf rounding. The double nearest 1.005 lies slightly below
    // it, yet 1.01 is expected; 0.125 is an exact tie and goes away from zero to 0.13. A value
    // that rounds to zero drops its minus sign, so -0.0001 gives 0.00.
    const Fixed fixed[] = {{56.01, 6, "56.010000"},
                           {92.87, 6, "92.870000"},
                           {1.005, 2, "1.01"},
                           {0.125, 2, "0.13"},
                           {-0.0001, 2, "0.00"},
                           {0.9999995, 6, "1.000000"},
                           {-12.3456789, 6, "-12.345679"},
                           {123456789.0, 0, "123456789"},
                           {1e-9, 6, "0.000000"}};
    for (const Fixed& f : fixed) EXPECT_EQ(FixedNumberText(f.value, f.decimals), f.text) << f.text;

    EXPECT_EQ(ShortestNumberText(12.5), "12.5");
    EXPECT_EQ(ShortestNumberText(100.0), "100");
    // Large values are written out in full digits; the exponent form is for small magnitudes.
    EXPECT_EQ(ShortestNumberText(1e21), "1000000000000000000000");
    EXPECT_EQ(ShortestNumberText(0.0001), "0.0001");
    // The exponent form starts below 1E-05 and has at least two exponent digits.
    struct Shortest {
        double value;
        const char* text;
    };
    const Shortest shortest[] = {
        {1e-5, "0.00001"},      {1.5e-5, "0.000015"}, {1e-6, "1E-06"},        {1e-7, "1E-07"},
        {9e-10, "9E-10"},       {1e-10, "1E-10"},     {1.25e-10, "1.25E-10"}, {1e-12, "1E-12"},
        {-2.5e-12, "-2.5E-12"}, {1e-100, "1E-100"}};
    for (const Shortest& c : shortest) EXPECT_EQ(ShortestNumberText(c.value), c.text) << c.text;
    // Widened to double, 0.1f is about 0.10000000149, so the shortest text has to be found at
    // float precision to give 0.1.
    EXPECT_EQ(ShortestNumberText(0.1f), "0.1");
    EXPECT_EQ(ShortestNumberText(std::numeric_limits<double>::infinity()), "Infinity");
}

}  // namespace
}  // namespace Vyr::Core
