#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace Vyr::Core {

// How free text is escaped inside a JSON string. Every flavour writes each control character
// (below U+0020) in an escaped form, so the body is always valid JSON; the flavours differ only in
// which of them get a short form. Text without control characters, quotes or backslashes comes
// out byte for byte.
enum class JsonEscape {
    // Backslash, quote, tab, line feed and carriage return as \\ \" \t \n \r; every other
    // control character as \u with four hex digits. The account requests and the readers' texts.
    Full,
    // Backslash, quote and line feed as \\ \" \n; carriage returns are dropped; other control
    // characters as \u00XX. The chats.
    Chat,
    // Backslash and quote as \\ \"; every control character as \u00XX. The market offer and the
    // administrator's item placement.
    Market,
};

void AppendEscapedJson(std::string& out, std::string_view text, JsonEscape flavour);
std::string EscapeJson(std::string_view text, JsonEscape flavour = JsonEscape::Full);
inline std::string EscapeJsonFull(std::string_view t) {
    return EscapeJson(t, JsonEscape::Full);
}
inline std::string EscapeJsonChat(std::string_view t) {
    return EscapeJson(t, JsonEscape::Chat);
}
inline std::string EscapeJsonMarket(std::string_view t) {
    return EscapeJson(t, JsonEscape::Market);
}

// Writes request bodies: keys in call order, no white space, numbers in the invariant culture.
//
//   std::string body = JsonWriter()
//       .BeginObject().Field("lat", lat, 6).Field("message", text).EndObject().Take();
//
// Commas are placed automatically. A number that is not finite is written as null, since JSON
// has no spelling for it.
class JsonWriter {
public:
    explicit JsonWriter(JsonEscape flavour = JsonEscape::Full) : flavour_(flavour) {}

    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    JsonWriter& Key(std::string_view key);

    JsonWriter& String(std::string_view text);
    JsonWriter& String(std::string_view text, JsonEscape flavour);
    JsonWriter& Int(std::int64_t value);
    JsonWriter& UInt(std::uint64_t value);
    // Shortest text that reads back as the same double ("1.5", "12", "1E-07").
    JsonWriter& Number(double value);
    JsonWriter& Number(float value);
    // Fixed decimals, as coordinates are sent ("56.010000").
    JsonWriter& Fixed(double value, int decimals);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();
    // Text that is already JSON.
    JsonWriter& Raw(std::string_view json);

    JsonWriter& Field(std::string_view key, std::string_view text) { return Key(key).String(text); }
    JsonWriter& Field(std::string_view key, const char* text) { return Key(key).String(text); }
    JsonWriter& Field(std::string_view key, const std::string& text) {
        return Key(key).String(text);
    }
    JsonWriter& Field(std::string_view key, std::int64_t v) { return Key(key).Int(v); }
    JsonWriter& Field(std::string_view key, int v) { return Key(key).Int(v); }
    JsonWriter& Field(std::string_view key, double v) { return Key(key).Number(v); }
    JsonWriter& Field(std::string_view key, float v) { return Key(key).Number(v); }
    JsonWriter& Field(std::string_view key, double v, int decimals) {
        return Key(key).Fixed(v, decimals);
    }
    JsonWriter& Field(std::string_view key, bool v) { return Key(key).Bool(v); }

    const std::string& str() const { return out_; }
    std::string Take() { return std::move(out_); }

private:
    void BeforeValue();
    JsonWriter& Open(char bracket);
    JsonWriter& Close(char bracket);

    JsonEscape flavour_;
    std::string out_;
    bool needComma_ = false;
    bool afterKey_ = false;
};

// The shortest invariant text of a double that reads back as the same value: integral values
// without an exponent ("12", "9007199254740992"), others in fixed form down to 1E-05, below that
// in exponent form ("1E-07"); "NaN", "Infinity", "-Infinity".
std::string ShortestNumberText(double value);
// The same for a 32-bit float, with the float's own shortest digits ("0.1", not
// "0.10000000149011612").
std::string ShortestNumberText(float value);
// Fixed decimals in the invariant culture, halves rounded away from zero on the shortest
// representation (1.005 with 2 decimals gives "1.01").
std::string FixedNumberText(double value, int decimals);

}  // namespace Vyr::Core
