/*
 * Checks a lenient JSON reader, its typed getters and its one-line writer. Small helpers turn a
 * parsed value into a compact text, so the reading tests can compare whole results against tables
 * of input and expected output. Further tests cover what the tables can't show: nesting depth,
 * random input, text lengths around a storage limit, and copies that must survive their source.
 * The getter tests then parse one object each and read it through several conversions, separating
 * missing values, which give defaults, from values that can't be converted, which throw. The tests
 * share no objects, but one of them switches the current culture and has to put it back.
 */
#include "game/core/json_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "engine/runtime/format.h"

namespace Vyr::Core {
namespace {

// A canonical rendering of a parsed value, so that each case is one line of expected text.
std::string Dump(const JsonValue& v) {
    switch (v.kind()) {
        case JsonValue::Kind::Null:
            return "null";
        case JsonValue::Kind::Bool:
            return v.boolValue() ? "true" : "false";
        case JsonValue::Kind::Number:
            // Numbers go through the value's own text conversion, so the tables expect its form:
            // -1.5e2 is written as -150.
            return *v.ToText();
        case JsonValue::Kind::String:
            return "\"" + std::string(*v.stringValue()) + "\"";
        case JsonValue::Kind::Array: {
            std::string out = "[";
            // The opening bracket is already in the text, so a size above 1 means an element came
            // before and a comma is due.
            for (const JsonValue& e : *v.arrayValue()) out += (out.size() > 1 ? "," : "") + Dump(e);
            return out + "]";
        }
        case JsonValue::Kind::Object: {
            std::string out = "{";
            for (const auto& [k, e] : *v.objectValue())
                out += (out.size() > 1 ? "," : "") + std::string(k) + ":" + Dump(e);
            return out + "}";
        }
    }
    // Reached only if the kind matches none of the cases above.
    return "?";
}

// Gives "none" when no object could be read at all, which keeps that apart from "{}", an object
// that was read but is empty.
std::string DumpObject(std::string_view json) {
    auto o = JsonUtils::ParseObject(json);
    return o ? Dump(JsonValue(*o)) : "none";
}

// Renders whatever value the text holds, not only an array; the cases that use it all start with a
// bracket.
std::string DumpArray(std::string_view json) {
    return Dump(JsonUtils::ParseValue(json));
}

struct ReadCase {
    const char* json;
    const char* expected;
};

TEST(JsonUtilsReadTest, LenientReadingKeepsWhatWasRead) {
    // An unexpected character where a value should start reads as the number 0, and what follows
    // decides whether reading goes on. In {"a":,"b":2} a comma stands there, so a is 0 and b is
    // still read; in {"a":x,"b":2} the x stays in the way and the object ends after a. A repeated
    // key takes the last value but keeps its first position, hence {a:2,b:3}. An unclosed object
    // keeps the entries read so far.
    const ReadCase cases[] = {
        {"  {\"a\":1} and more words", "{a:1}"},
        {"{\"a\":x,\"b\":2}", "{a:0}"},
        {"{\"a\":{\"b\":1 stray},\"c\":2}", "{a:{b:1}}"},
        {"{\"a\":,\"b\":2}", "{a:0,b:2}"},
        {"{\"a\":null,\"b\":true}", "{a:null,b:true}"},
        {"{\"a\":1,\"a\":2,\"b\":3}", "{a:2,b:3}"},
        {"{\"key-longer-than-15\":1,\"b\":2,\"key-longer-than-15\":3}",
         "{key-longer-than-15:3,b:2}"},
        {"{a:1}", "{}"},
        {"{}", "{}"},
        {"{", "{}"},
        {"{\"a\":", "{a:null}"},
        {"{\"a\":tr", "{a:false}"},  // the bool rule stops at the end of the text
        {"{\"a\":n", "{a:null}"},
        {"{\"a\":1,", "{a:1}"},
        {"{\"a\":-1.5e2,\"b\":+3,\"c\":1-2}", "{a:-150,b:3,c:0}"},
        {"\xC2\xA0{\"a\":1}\xE3\x80\x80", "{a:1}"},  // Unicode blanks around the value
        {"[1]", "none"},
        {"", "none"},
        {" \t\n", "none"},
        // Strings and escapes.
        {"{\"s\":\"\\u0041\\/\\q\\t\"}", "{s:\"A/q\t\"}"},
        {"{\"s\":\"\\u41", "{s:\"41\"}"},
        {"{\"s\":\"ab\\", "{s:\"ab\"}"},
        {"{\"s\":\"open", "{s:\"open\"}"},
        {"{\"s\":\"\\ud83d\\ude00\"}", "{s:\"\xF0\x9F\x98\x80\"}"},
        {"{\"s\":\"\\ud83dx\"}", "{s:\"\xEF\xBF\xBDx\"}"},
        {"{\"s\":\"\xD0\xB4\xD1\x83\xD1\x85\"}", "{s:\"\xD0\xB4\xD1\x83\xD1\x85\"}"},
        // A malformed \u escape stops the reading where it stands, at every level.
        {"{\"a\":\"x\\u00zzy\",\"b\":1}", "{a:\"x\"}"},
        {"{\"o\":{\"k\\u12G4\":1},\"b\":1}", "{o:{}}"},
    };
    for (const ReadCase& c : cases) EXPECT_EQ(DumpObject(c.json), c.expected) << c.json;

    // A comma promises another element unless the text ends: [1,] gives a second element of 0,
    // while "[1, " gives just [1]. A misspelt word still gives a value by its first letter, so tru
    // is false and nope is null, and after a lone f the remaining elements are lost.
    const ReadCase arrays[] = {
        {"[1,]", "[1,0]"},    {"[1,,2]", "[1,0,2]"},          {"[1,2", "[1,2]"},
        {"[tru]", "[false]"}, {"[nope]", "[null]"},           {"[f,1,2]", "[false]"},
        {"[1, ", "[1]"},      {"[[1,2],[3]]", "[[1,2],[3]]"}, {"[\"a\\u00zz\",2]", "[\"a\"]"},
    };
    for (const ReadCase& c : arrays) EXPECT_EQ(DumpArray(c.json), c.expected) << c.json;
}

TEST(JsonUtilsReadTest, ArrayOperations) {
    // Elements that are not objects are dropped without leaving a gap, so the object with b moves
    // from index 3 to index 1.
    auto objects = JsonUtils::ParseObjectArray("[{\"a\":1},5,null,{\"b\":2},\"x\"]");
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->size(), 2u);
    EXPECT_EQ(JsonUtils::GetInt((*objects)[0], "a"), 1);
    EXPECT_EQ(JsonUtils::GetInt((*objects)[1], "b"), 2);
    EXPECT_TRUE(JsonUtils::ParseObjectArray("[1,2]")->empty());
    // Text that is not an array gives no result, unlike an array without objects, which gives an
    // empty list.
    EXPECT_FALSE(JsonUtils::ParseObjectArray("{\"a\":[]}"));

    // Each element becomes one text: a string stays as it is, true is capitalised, null is empty,
    // and a container gives only the name of its type.
    EXPECT_EQ(JsonUtils::ParseJsonArray("[\"a\",7,true,null,{\"x\":1},[1]]"),
              (std::vector<std::string>{"a", "7", "True", "", "JsonObject", "JsonArray"}));
    EXPECT_TRUE(JsonUtils::ParseJsonArray("{\"a\":1}").empty());
    EXPECT_TRUE(JsonUtils::ParseJsonArray("").empty());
    // The container names are not JSON: read again they give no object.
    EXPECT_FALSE(JsonUtils::ParseObject(std::string(JsonValue::kObjectText)));
}

TEST(JsonUtilsReadTest, DeepNestingStopsAtTheLimit) {
    // Far deeper than the limit, so a reader that recursed once per bracket without a bound would
    // risk exhausting the stack.
    std::string deep(100000, '[');
    JsonValue v = JsonUtils::ParseValue(deep);
    int levels = 0;
    const JsonValue* at = &v;
    // Walks down through the single element of each array until it meets something that is not an
    // array, counting the levels on the way.
    while (const JsonArray* a = at->arrayValue()) {
        ++levels;
        ASSERT_EQ(a->size(), 1u);
        at = &(*a)[0];
    }
    EXPECT_EQ(levels, JsonUtils::kMaxDepth);
    EXPECT_TRUE(at->isNumber());  // the bracket past the limit reads like an unexpected character

    // Objects must survive the same depth; here it is enough that an outer object comes back.
    std::string objects;
    for (int i = 0; i < 50000; ++i) objects += "{\"a\":";
    EXPECT_TRUE(JsonUtils::ParseObject(objects));
}

TEST(JsonUtilsReadTest, LargeObjectKeepsOrderAndLastValue) {
    std::string json = "{";
    for (int i = 0; i < 3000; ++i)
        json += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // Each entry above ends with a comma, so this repeated key can be appended directly. It must
    // replace the value of k100 without adding an entry: the size stays 3000 and k100 stays at
    // index 100.
    json += "\"k100\":-1}";
    auto o = JsonUtils::ParseObject(json);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->size(), 3000u);
    EXPECT_EQ(JsonUtils::GetInt(o, "k100"), -1);
    EXPECT_EQ(JsonUtils::GetInt(o, "k2999"), 2999);
    EXPECT_EQ(o->entries()[100].first, "k100");
    EXPECT_EQ(o->entries()[2999].first, "k2999");
    EXPECT_FALSE(JsonUtils::Get(o, "k3000"));
}

TEST(JsonUtilsReadTest, RandomBytesNeverCrash) {
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    const std::string alphabet = "{}[]\",:\\u0123456789abcdefnulltrue-+.eE \t\n\xC2\xA0\xD0\xB4";
    for (int round = 0; round < 3000; ++round) {
        std::string text(rng() % 120, ' ');
        // About one byte in eight is arbitrary; the rest come from characters that JSON uses, plus
        // pieces of two-byte UTF-8 letters, so that many texts get past the first character.
        for (char& c : text)
            c = rng() % 8 == 0 ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
        JsonValue v = JsonUtils::ParseValue(text);
        auto o = JsonUtils::ParseObject(text);
        auto a = JsonUtils::ParseObjectArray(text);
        (void)JsonUtils::ParseJsonArray(text);
        if (!o) continue;
        for (const auto& [key, value] : *o) {
            (void)value.ToText();
            // A conversion error is an acceptable outcome for random values. Any other exception
            // leaves the test and fails it.
            try {
                (void)JsonUtils::GetLong(o, key);
                (void)JsonUtils::GetInt(o, key);
                (void)JsonUtils::GetDouble(o, key);
                (void)JsonUtils::GetBool(o, key);
            } catch (const JsonConversionError&) {
            }
        }
    }
}

// Keys and texts at the edge of what a value keeps in place, read from inside the text, from
// its very end (fewer than sixteen bytes left) and through escapes.
TEST(JsonUtilsReadTest, KeysAndTextsAroundTheInlineLimit) {
    std::vector<std::string> words;
    for (size_t n : {0, 1, 7, 8, 9, 13, 14, 15, 16, 17, 40}) words.push_back(std::string(n, 'k'));
    words.push_back("\xD0\xB4\xD1\x83\xD1\x85\xD0\xB4\xD1\x83\xD1\x85\xD0\xB4");  // 14 bytes
    words.push_back("\xD0\xB4\xD1\x83\xD1\x85\xD0\xB4\xD1\x83\xD1\x85\xD0\xB4!");
    for (const std::string& w : words) {
        // The first text closes properly and has a long tail after the word; the second ends right
        // after the value's last byte, with no closing quote or brace, so a read of a fixed-size
        // block there would run past the end.
        for (const std::string& json :
             {"{\"" + w + "\":\"" + w + "\",\"tail\":\"" + std::string(20, 't') + "\"}",
              "{\"" + w + "\":\"" + w}) {
            auto o = JsonUtils::ParseObject(json);
            ASSERT_TRUE(o) << json;
            EXPECT_EQ(o->entries()[0].first, w) << json;
            EXPECT_EQ(JsonUtils::GetString(o, w), w) << json;
            // Keys one byte longer and one byte shorter must not match, which catches a comparison
            // that ignores the length or looks only at part of the key.
            EXPECT_FALSE(JsonUtils::Get(o, w + "x")) << json;
            // The empty word has no shorter neighbour, and substr(1) on it would throw.
            if (!w.empty()) {
                EXPECT_FALSE(JsonUtils::Get(o, w.substr(1))) << json;
            }
        }
    }
    // An escape that brings a text to 14, 15 or 16 bytes, and one split by the limit.
    const ReadCase escaped[] = {
        {"{\"s\":\"abcdefghijklm\\n\"}", "abcdefghijklm\n"},
        {"{\"s\":\"abcdefghijklmn\\n\"}", "abcdefghijklmn\n"},
        {"{\"s\":\"abcdefghijklmno\\u0041\"}", "abcdefghijklmnoA"},
        {"{\"s\":\"abcdefghijkl\\u0434z\"}", "abcdefghijkl\xD0\xB4z"},
        {"{\"s\":\"\\\"abcdefghijklmnopqrstuvwxyz\\\"\"}", "\"abcdefghijklmnopqrstuvwxyz\""},
    };
    for (const ReadCase& c : escaped)
        EXPECT_EQ(JsonUtils::GetString(JsonUtils::ParseObject(c.json), "s"), c.expected) << c.json;
    EXPECT_EQ(JsonUtils::ParseObject("{\"abcdefghijklm\\n\":1}")->entries()[0].first,
              "abcdefghijklm\n");
}

// A parsed object shares the memory of its parse: whatever is copied out of it stays whole when
// the text, the object and every other copy are gone.
TEST(JsonUtilsValueTest, CopiesOutliveTheTextAndTheirSource) {
    const std::string longText(40, 'x');
    // Held by pointer, like the parsed object below, so that both can be destroyed before the
    // checks run.
    auto text = std::make_unique<std::string>(
        "{\"id\":9007199254740993,\"a key longer than fifteen\":\"" + longText +
        "\",\"inner\":{\"n\":\"" + longText + "\"},\"list\":[\"" + longText + "\",2]}");
    auto parsed = std::make_unique<std::optional<JsonObject>>(JsonUtils::ParseObject(*text));
    ASSERT_TRUE(*parsed);
    JsonObject copy = **parsed;
    JsonValue inner = *(*parsed)->Find("inner");
    JsonObject innerObject = *(*parsed)->Find("inner")->objectValue();
    JsonValue list = *(*parsed)->Find("list");
    JsonValue textValue = *(*parsed)->Find("a key longer than fifteen");
    // The object it is moved from is a temporary that is gone at the end of this statement, so the
    // list must keep its memory alive by itself.
    JsonValue moved = std::move(*JsonUtils::ParseObject(*text)->Find("list"));
    JsonValue whole = JsonUtils::ParseValue(*text);
    // From here on nothing but the copies is left. One that still pointed into the text or relied
    // on the parsed object would read freed memory.
    text.reset();
    parsed.reset();

    // This is 2^53 + 1, which a double can't hold, so the exact result also shows that the id was
    // not passed through one.
    EXPECT_EQ(JsonUtils::GetLong(copy, "id"), 9007199254740993LL);
    EXPECT_EQ(copy.entries()[1].first, "a key longer than fifteen");
    EXPECT_EQ(JsonUtils::GetString(copy, "a key longer than fifteen"), longText);
    EXPECT_EQ(JsonUtils::GetString(inner.objectValue(), "n"), longText);
    EXPECT_EQ(JsonUtils::GetString(innerObject, "n"), longText);
    ASSERT_TRUE(list.arrayValue());
    EXPECT_EQ((*list.arrayValue())[0].stringValue(), longText);
    EXPECT_EQ((*moved.arrayValue())[0].stringValue(), longText);
    EXPECT_EQ(textValue.stringValue(), longText);
    EXPECT_EQ(JsonUtils::GetString(whole.objectValue(), "a key longer than fifteen"), longText);
    JsonValue wholeCopy = whole;
    // Overwriting the source must leave the copy made just before it intact.
    whole = JsonValue();
    EXPECT_EQ(JsonUtils::GetLong(wholeCopy.objectValue(), "id"), 9007199254740993LL);
}

// A change to a copy of a parsed object, or through one, leaves the others as they were.
TEST(JsonUtilsValueTest, ChangesToAParsedObjectStayInTheirCopy) {
    std::string json = "{\"a\":1,\"a text longer than fourteen\":\"a text longer than fourteen\"";
    for (int i = 0; i < 40; ++i) json += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    json += ",\"list\":[1]}";
    const std::optional<JsonObject> original = JsonUtils::ParseObject(json);
    ASSERT_TRUE(original);
    JsonObject changed = *original;
    changed.Set("a", JsonValue(2));
    changed.Set("new", JsonValue("added"));
    *changed.Find("k39") = JsonValue(-39);
    // Changes an array nested inside the copy, so separating only the top-level entries would not
    // be enough: the original's list must still have one element.
    changed.Find("list")->arrayValue()->push_back(JsonValue(2));
    // This copy is changed only through the pointer from Find, with no Set before it, so Find
    // alone has to separate it from the original.
    JsonObject viaFind = *original;
    *viaFind.Find("a") = JsonValue(3);

    EXPECT_EQ(JsonUtils::GetInt(original, "a"), 1);
    EXPECT_EQ(JsonUtils::GetInt(original, "k39"), 39);
    EXPECT_FALSE(JsonUtils::Get(original, "new"));
    EXPECT_EQ(JsonUtils::Get(original, "list")->arrayValue()->size(), 1u);
    EXPECT_EQ(JsonUtils::GetInt(viaFind, "a"), 3);
    EXPECT_EQ(JsonUtils::GetInt(changed, "a"), 2);
    EXPECT_EQ(JsonUtils::GetString(changed, "new"), "added");
    EXPECT_EQ(JsonUtils::GetInt(changed, "k39"), -39);
    EXPECT_EQ(JsonUtils::Get(changed, "list")->arrayValue()->size(), 2u);
    // Setting a replaces its value and only new adds an entry.
    EXPECT_EQ(changed.size(), original->size() + 1);
    // Stops at k38 because k39 was changed above.
    for (int i = 0; i < 39; ++i) EXPECT_EQ(JsonUtils::GetInt(changed, "k" + std::to_string(i)), i);
    EXPECT_EQ(JsonUtils::GetString(changed, "a text longer than fourteen"),
              "a text longer than fourteen");

    // A value read before the object took entries of its own can still be read.
    std::optional<JsonObject> only = JsonUtils::ParseObject(
        "{\"a\":1,\"a text longer than fourteen\":\"a text longer than fourteen\"}");
    // Points into the object before its first change; the Set below must not leave it dangling.
    const JsonValue* before = JsonUtils::Get(only, "a text longer than fourteen");
    only->Set("a", JsonValue(5));
    EXPECT_EQ(before->stringValue(), "a text longer than fourteen");
}

// A long list is read whole however its first elements foretell its length, and the room it
// keeps for them never passes the text's own size.
TEST(JsonUtilsReadTest, LongListsReadWholeWithinTheTextsSize) {
    std::string ids = "[";
    for (int i = 0; i < 1000; ++i) ids += (i ? ",{\"id\":" : "{\"id\":") + std::to_string(i) + "}";
    ids += "]";
    auto list = JsonUtils::ParseObjectArray(ids);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(JsonUtils::GetInt((*list)[i], "id"), i);

    std::string skewed = "[";
    // Forty elements of three characters each, followed by one huge string. An element count
    // carried on from this start would come to some 33,000 for a text of about 100,000 characters,
    // although only 41 objects are kept.
    for (int i = 0; i < 40; ++i) skewed += "{},";
    skewed += "\"" + std::string(100000, 'x') + "\",{\"last\":1}]";
    auto read = JsonUtils::ParseObjectArray(skewed);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 41u);
    EXPECT_EQ(JsonUtils::GetInt(read->back(), "last"), 1);
    // Bounds the memory reserved, in bytes, and not just the number of elements.
    EXPECT_LE(read->capacity() * sizeof(JsonObject), skewed.size());
}

TEST(JsonUtilsGetterTest, MissingAndNullGiveDefaults) {
    auto o = JsonUtils::ParseObject("{\"n\":null}");
    const JsonObject* none = nullptr;
    for (const char* key : {"n", "missing"}) {
        // A key that is present with null gives no value, just like a missing key.
        EXPECT_EQ(JsonUtils::Get(o, key), nullptr);
        EXPECT_EQ(JsonUtils::GetString(o, key), std::nullopt);
        EXPECT_EQ(JsonUtils::GetInt(o, key), 0);
        EXPECT_EQ(JsonUtils::GetLong(o, key), 0);
        EXPECT_EQ(JsonUtils::GetDouble(o, key), 0.0);
        EXPECT_FALSE(JsonUtils::GetBool(o, key));
    }
    // The getters also accept a null object pointer and, below, an empty optional; both count as a
    // missing value.
    EXPECT_EQ(JsonUtils::GetString(none, "n"), std::nullopt);
    EXPECT_EQ(JsonUtils::GetLong(std::optional<JsonObject>(), "n"), 0);
}

TEST(JsonUtilsGetterTest, ConversionsAreInvariantAndExact) {
    auto o = JsonUtils::ParseObject(
        "{\"big\":9007199254740993,\"neg\":-9223372036854775808,\"h1\":2.5,\"h2\":3.5,"
        "\"h3\":-2.5,\"f\":12.5,\"e10\":1e10,\"e21\":1e21,\"tiny\":1e-7,\"seven\":7,"
        "\"t\":true,\"fa\":false,\"zero\":0,\"nz\":-0,\"text\":\" 42 "
        "\",\"dtext\":\"1.5\",\"btext\":\" TRUE "
        "\"}");
    ASSERT_TRUE(o);
    EXPECT_EQ(JsonUtils::GetLong(o, "big"), 9007199254740993LL);
    // The same number read as a double rounds to the nearest one it can hold, 2^53, while the long
    // and the text keep every digit.
    EXPECT_EQ(JsonUtils::GetDouble(o, "big"), 9007199254740992.0);
    EXPECT_EQ(JsonUtils::GetString(o, "big"), "9007199254740993");
    EXPECT_EQ(JsonUtils::GetLong(o, "neg"), INT64_MIN);
    // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
    EXPECT_EQ(JsonUtils::GetLong(o, "h1"), 2);
    EXPECT_EQ(JsonUtils::GetLong(o, "h2"), 4);
    EXPECT_EQ(JsonUtils::GetInt(o, "h3"), -2);
    EXPECT_EQ(JsonUtils::GetLong(o, "e10"), 10000000000LL);
    EXPECT_EQ(JsonUtils::GetInt(o, "t"), 1);
    EXPECT_EQ(JsonUtils::GetDouble(o, "fa"), 0.0);
    EXPECT_TRUE(JsonUtils::GetBool(o, "seven"));
    EXPECT_FALSE(JsonUtils::GetBool(o, "zero"));
    // Negative zero keeps its sign as a double but loses it as text.
    EXPECT_TRUE(std::signbit(JsonUtils::GetDouble(o, "nz")));
    EXPECT_EQ(JsonUtils::GetString(o, "nz"), "0");
    // Blanks around a number or a bool inside a string are ignored, and the bool's letter case
    // doesn't matter.
    EXPECT_EQ(JsonUtils::GetInt(o, "text"), 42);
    EXPECT_EQ(JsonUtils::GetDouble(o, "dtext"), 1.5);
    EXPECT_TRUE(JsonUtils::GetBool(o, "btext"));
    EXPECT_EQ(JsonUtils::GetString(o, "t"), "True");
    EXPECT_EQ(JsonUtils::GetString(o, "seven"), "7");
    EXPECT_EQ(JsonUtils::GetString(o, "e21"), "1000000000000000000000");
    EXPECT_EQ(JsonUtils::GetString(o, "tiny"), "1E-07");

    // Texts and numbers never take the device culture.
    engine::Culture::SetCurrent(engine::Culture::RuRU());
    EXPECT_EQ(JsonUtils::GetString(o, "f"), "12.5");
    EXPECT_EQ(JsonUtils::GetDouble(o, "dtext"), 1.5);
    // The culture outlives this test, so it is put back for those that run after it. A failed
    // EXPECT doesn't leave the function, so this line is still reached.
    engine::Culture::SetCurrent(engine::Culture::Invariant());
}

TEST(JsonUtilsGetterTest, FailedConversionsReportAnError) {
    auto o = JsonUtils::ParseObject(
        "{\"e10\":1e10,\"huge\":1e300,\"nan\":\"NaN\",\"obj\":{},\"arr\":[],\"half\":\"1.5\","
        "\"word\":\"yes\",\"comma\":\"1,5\",\"over\":\"99999999999999999999\",\"i32\":2147483648,"
        "\"pm\":\"+-5\",\"mp\":\"-+5\",\"pp\":\"++5\",\"u64\":18446744073709551615}");
    ASSERT_TRUE(o);
    struct Fails {
        const char* key;
        int getter;  // 0 long, 1 int, 2 double, 3 bool
    };
    // Range errors sit at or past the edges: 2147483648 is one more than an int holds, and
    // 18446744073709551615 is too big for a long. A fraction in a string is refused as a long,
    // although the number 2.5 is rounded. A string may not carry two signs, nor a decimal comma.
    const Fails fails[] = {{"e10", 1},  {"huge", 0}, {"obj", 0},   {"arr", 2},  {"obj", 3},
                           {"half", 0}, {"word", 3}, {"comma", 2}, {"over", 0}, {"i32", 1},
                           {"nan", 0},  {"pm", 0},   {"pm", 1},    {"mp", 0},   {"pp", 1},
                           {"u64", 0},  {"u64", 1}};
    for (const Fails& f : fails) {
        auto call = [&] {
            switch (f.getter) {
                case 0:
                    (void)JsonUtils::GetLong(o, f.key);
                    break;
                case 1:
                    (void)JsonUtils::GetInt(o, f.key);
                    break;
                case 2:
                    (void)JsonUtils::GetDouble(o, f.key);
                    break;
                default:
                    (void)JsonUtils::GetBool(o, f.key);
                    break;
            }
        };
        // The message names the key and the getter's number, since all the cases share this line.
        EXPECT_THROW(call(), JsonConversionError) << f.key << " getter " << f.getter;
    }
    // The text NaN is refused as a long above but is a valid double.
    EXPECT_TRUE(std::isnan(JsonUtils::GetDouble(o, "nan")));
}

TEST(JsonUtilsFormatTest, FormatJsonKeepsOrderAndEscapesText) {
    // The keys are deliberately not in alphabetical order, so a writer that sorted them would
    // fail.
    std::string out = JsonUtils::FormatJson(
        {{"b", JsonValue("say \"hi\"\n")}, {"a", JsonValue(12.5)}, {"id", JsonValue(int64_t{7})}});
    EXPECT_EQ(out, "{\"b\":\"say \\\"hi\\\"\\n\",\"a\":12.5,\"id\":7}");
    // Reading the output back must restore the quotes and the line break that were escaped.
    EXPECT_EQ(JsonUtils::GetString(JsonUtils::ParseObject(out), "b"), "say \"hi\"\n");
}

}  // namespace
}  // namespace Vyr::Core
