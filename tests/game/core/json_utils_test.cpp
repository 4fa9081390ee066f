#include "game/core/json_utils.h"

#include <gtest/gtest.h>

#include <cmath>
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
            return *v.ToText();
        case JsonValue::Kind::String:
            return "\"" + std::string(*v.stringValue()) + "\"";
        case JsonValue::Kind::Array: {
            std::string out = "[";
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
    return "?";
}

std::string DumpObject(std::string_view json) {
    auto o = JsonUtils::ParseObject(json);
    return o ? Dump(JsonValue(*o)) : "none";
}

std::string DumpArray(std::string_view json) {
    return Dump(JsonUtils::ParseValue(json));
}

struct ReadCase {
    const char* json;
    const char* expected;
};

TEST(JsonUtilsReadTest, LenientReadingKeepsWhatWasRead) {
    const ReadCase cases[] = {
        {"  {\"a\":1} and more words", "{a:1}"},
        {"{\"a\":x,\"b\":2}", "{a:0}"},
        {"{\"a\":{\"b\":1 stray},\"c\":2}", "{a:{b:1}}"},
        {"{\"a\":,\"b\":2}", "{a:0,b:2}"},
        {"{\"a\":null,\"b\":true}", "{a:null,b:true}"},
        {"{\"a\":1,\"a\":2,\"b\":3}", "{a:2,b:3}"},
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

    const ReadCase arrays[] = {
        {"[1,]", "[1,0]"},    {"[1,,2]", "[1,0,2]"},          {"[1,2", "[1,2]"},
        {"[tru]", "[false]"}, {"[nope]", "[null]"},           {"[f,1,2]", "[false]"},
        {"[1, ", "[1]"},      {"[[1,2],[3]]", "[[1,2],[3]]"}, {"[\"a\\u00zz\",2]", "[\"a\"]"},
    };
    for (const ReadCase& c : arrays) EXPECT_EQ(DumpArray(c.json), c.expected) << c.json;
}

TEST(JsonUtilsReadTest, ArrayOperations) {
    auto objects = JsonUtils::ParseObjectArray("[{\"a\":1},5,null,{\"b\":2},\"x\"]");
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->size(), 2u);
    EXPECT_EQ(JsonUtils::GetInt((*objects)[0], "a"), 1);
    EXPECT_EQ(JsonUtils::GetInt((*objects)[1], "b"), 2);
    EXPECT_TRUE(JsonUtils::ParseObjectArray("[1,2]")->empty());
    EXPECT_FALSE(JsonUtils::ParseObjectArray("{\"a\":[]}"));

    EXPECT_EQ(JsonUtils::ParseJsonArray("[\"a\",7,true,null,{\"x\":1},[1]]"),
              (std::vector<std::string>{"a", "7", "True", "", "JsonObject", "JsonArray"}));
    EXPECT_TRUE(JsonUtils::ParseJsonArray("{\"a\":1}").empty());
    EXPECT_TRUE(JsonUtils::ParseJsonArray("").empty());
    // The container names are not JSON: read again they give no object.
    EXPECT_FALSE(JsonUtils::ParseObject(std::string(JsonValue::kObjectText)));
}

TEST(JsonUtilsReadTest, DeepNestingStopsAtTheLimit) {
    std::string deep(100000, '[');
    JsonValue v = JsonUtils::ParseValue(deep);
    int levels = 0;
    const JsonValue* at = &v;
    while (const JsonArray* a = at->arrayValue()) {
        ++levels;
        ASSERT_EQ(a->size(), 1u);
        at = &(*a)[0];
    }
    EXPECT_EQ(levels, JsonUtils::kMaxDepth);
    EXPECT_TRUE(at->isNumber());  // the bracket past the limit reads like an unexpected character

    std::string objects;
    for (int i = 0; i < 50000; ++i) objects += "{\"a\":";
    EXPECT_TRUE(JsonUtils::ParseObject(objects));
}

TEST(JsonUtilsReadTest, LargeObjectKeepsOrderAndLastValue) {
    std::string json = "{";
    for (int i = 0; i < 3000; ++i)
        json += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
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
    std::mt19937 rng(12345);
    const std::string alphabet = "{}[]\",:\\u0123456789abcdefnulltrue-+.eE \t\n\xC2\xA0\xD0\xB4";
    for (int round = 0; round < 3000; ++round) {
        std::string text(rng() % 120, ' ');
        for (char& c : text)
            c = rng() % 8 == 0 ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
        JsonValue v = JsonUtils::ParseValue(text);
        auto o = JsonUtils::ParseObject(text);
        auto a = JsonUtils::ParseObjectArray(text);
        (void)JsonUtils::ParseJsonArray(text);
        if (!o) continue;
        for (const auto& [key, value] : *o) {
            (void)value.ToText();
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

TEST(JsonUtilsGetterTest, MissingAndNullGiveDefaults) {
    auto o = JsonUtils::ParseObject("{\"n\":null}");
    const JsonObject* none = nullptr;
    for (const char* key : {"n", "missing"}) {
        EXPECT_EQ(JsonUtils::Get(o, key), nullptr);
        EXPECT_EQ(JsonUtils::GetString(o, key), std::nullopt);
        EXPECT_EQ(JsonUtils::GetInt(o, key), 0);
        EXPECT_EQ(JsonUtils::GetLong(o, key), 0);
        EXPECT_EQ(JsonUtils::GetDouble(o, key), 0.0);
        EXPECT_FALSE(JsonUtils::GetBool(o, key));
    }
    EXPECT_EQ(JsonUtils::GetString(none, "n"), std::nullopt);
    EXPECT_EQ(JsonUtils::GetLong(std::optional<JsonObject>(), "n"), 0);
}

TEST(JsonUtilsGetterTest, ConversionsAreInvariantAndExact) {
    auto o = JsonUtils::ParseObject(
        "{\"big\":9007199254740993,\"neg\":-9223372036854775808,\"h1\":2.5,\"h2\":3.5,"
        "\"h3\":-2.5,\"f\":12.5,\"e10\":1e10,\"e21\":1e21,\"tiny\":1e-7,\"seven\":7,"
        "\"t\":true,\"fa\":false,\"zero\":0,\"text\":\" 42 \",\"dtext\":\"1.5\",\"btext\":\" TRUE "
        "\"}");
    ASSERT_TRUE(o);
    EXPECT_EQ(JsonUtils::GetLong(o, "big"), 9007199254740993LL);
    EXPECT_EQ(JsonUtils::GetDouble(o, "big"), 9007199254740992.0);
    EXPECT_EQ(JsonUtils::GetString(o, "big"), "9007199254740993");
    EXPECT_EQ(JsonUtils::GetLong(o, "neg"), INT64_MIN);
    EXPECT_EQ(JsonUtils::GetLong(o, "h1"), 2);
    EXPECT_EQ(JsonUtils::GetLong(o, "h2"), 4);
    EXPECT_EQ(JsonUtils::GetInt(o, "h3"), -2);
    EXPECT_EQ(JsonUtils::GetLong(o, "e10"), 10000000000LL);
    EXPECT_EQ(JsonUtils::GetInt(o, "t"), 1);
    EXPECT_EQ(JsonUtils::GetDouble(o, "fa"), 0.0);
    EXPECT_TRUE(JsonUtils::GetBool(o, "seven"));
    EXPECT_FALSE(JsonUtils::GetBool(o, "zero"));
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
        EXPECT_THROW(call(), JsonConversionError) << f.key << " getter " << f.getter;
    }
    EXPECT_TRUE(std::isnan(JsonUtils::GetDouble(o, "nan")));
}

TEST(JsonUtilsFormatTest, FormatJsonKeepsOrderAndEscapesText) {
    std::string out = JsonUtils::FormatJson(
        {{"b", JsonValue("say \"hi\"\n")}, {"a", JsonValue(12.5)}, {"id", JsonValue(int64_t{7})}});
    EXPECT_EQ(out, "{\"b\":\"say \\\"hi\\\"\\n\",\"a\":12.5,\"id\":7}");
    EXPECT_EQ(JsonUtils::GetString(JsonUtils::ParseObject(out), "b"), "say \"hi\"\n");
}

}  // namespace
}  // namespace Vyr::Core
