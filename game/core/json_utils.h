#pragma once

#include <cstdint>
#include <initializer_list>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Vyr::Core {

class JsonValue;
class JsonObject;
using JsonArray = std::vector<JsonValue>;

// A getter could not convert the stored value (wrong kind, bad text, out of range).
class JsonConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One parsed value. Null stands for an absent value (JSON null, or a value missing at the end of
// the text). A number keeps its double and, when the literal was an integer that fits, its exact
// 64-bit value, so ids above 2^53 survive.
class JsonValue {
public:
    enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

    JsonValue() noexcept : kind_(Kind::Null) {}
    JsonValue(std::nullptr_t) noexcept : kind_(Kind::Null) {}
    JsonValue(bool b) noexcept : kind_(Kind::Bool) { b_ = b; }
    JsonValue(double d) noexcept : kind_(Kind::Number) { num_ = {d, 0}; }
    JsonValue(int v) noexcept : JsonValue(static_cast<std::int64_t>(v)) {}
    JsonValue(std::int64_t v) noexcept : kind_(Kind::Number), exact_(true) {
        num_ = {static_cast<double>(v), v};
    }
    // Unsigned values above the signed 64-bit range keep their exact value too.
    JsonValue(std::uint64_t v) noexcept;
    JsonValue(std::string s) : kind_(Kind::String) { new (&s_) std::string(std::move(s)); }
    JsonValue(std::string_view s) : JsonValue(std::string(s)) {}
    JsonValue(const char* s) : JsonValue(std::string(s ? s : "")) {}
    JsonValue(JsonArray a);
    JsonValue(JsonObject o);

    JsonValue(const JsonValue& o);
    JsonValue(JsonValue&& o) noexcept;
    JsonValue& operator=(const JsonValue& o);
    JsonValue& operator=(JsonValue&& o) noexcept;
    ~JsonValue() { Clear(); }

    // A number from its literal: the double, plus the exact integer when there is one.
    static JsonValue Number(double d, std::optional<std::int64_t> exact) noexcept {
        JsonValue v(d);
        if (exact) {
            v.exact_ = true;
            v.num_.i = *exact;
        }
        return v;
    }

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null; }
    bool isBool() const { return kind_ == Kind::Bool; }
    bool isNumber() const { return kind_ == Kind::Number; }
    bool isString() const { return kind_ == Kind::String; }
    bool isArray() const { return kind_ == Kind::Array; }
    bool isObject() const { return kind_ == Kind::Object; }
    // The number had an integer literal that fits 64 bits.
    bool isExactInteger() const { return kind_ == Kind::Number && exact_; }
    // The number had an unsigned integer literal above the signed 64-bit range.
    bool isExactUnsigned() const { return kind_ == Kind::Number && unsigned_; }
    std::uint64_t unsignedValue() const {
        return unsigned_ ? static_cast<std::uint64_t>(num_.i) : 0;
    }

    // Direct access; null (or false / 0) when the value is of another kind.
    bool boolValue() const { return kind_ == Kind::Bool && b_; }
    double numberValue() const { return kind_ == Kind::Number ? num_.d : 0.0; }
    const std::string* stringValue() const { return kind_ == Kind::String ? &s_ : nullptr; }
    const JsonArray* arrayValue() const { return kind_ == Kind::Array ? a_ : nullptr; }
    const JsonObject* objectValue() const { return kind_ == Kind::Object ? o_ : nullptr; }
    JsonArray* arrayValue() { return kind_ == Kind::Array ? a_ : nullptr; }
    JsonObject* objectValue() { return kind_ == Kind::Object ? o_ : nullptr; }

    // The getters' conversions (all in the invariant culture). Each throws JsonConversionError
    // when the value cannot be converted; a Null value gives the getters' defaults.
    // Text form: a text as it is, a number in its shortest invariant form (integral numbers
    // without an exponent), "True"/"False", and a fixed non-JSON name for containers.
    std::optional<std::string> ToText() const;
    std::int64_t ToLong() const;
    std::int32_t ToInt() const;
    double ToDouble() const;
    bool ToBool() const;

    static constexpr std::string_view kObjectText = "JsonObject";
    static constexpr std::string_view kArrayText = "JsonArray";

private:
    void Clear() noexcept;
    void CopyFrom(const JsonValue& o);
    void MoveFrom(JsonValue&& o) noexcept;

    struct Num {
        double d;
        std::int64_t i;
    };

    Kind kind_;
    bool exact_ = false;
    bool unsigned_ = false;  // num_.i holds the bits of a uint64 above INT64_MAX
    union {
        bool b_;
        Num num_;
        std::string s_;
        JsonArray* a_;
        JsonObject* o_;
    };
};

// A string-keyed dictionary that keeps insertion order. Keys compare exactly; setting a key that
// is present replaces its value in place. Larger objects get a hash index so that neither
// building nor lookup turns quadratic on hostile input.
class JsonObject {
public:
    using Entry = std::pair<std::string, JsonValue>;

    JsonObject() = default;
    JsonObject(std::initializer_list<Entry> entries);

    void Set(std::string key, JsonValue value);
    // The stored value, Null ones included; null when the key is missing.
    const JsonValue* Find(std::string_view key) const;
    JsonValue* Find(std::string_view key);
    bool Contains(std::string_view key) const { return Find(key) != nullptr; }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    // The reader builds objects from distinct keys at once, without Set's lookups.
    friend struct JsonObjectAccess;
    // Up to this many keys a lookup reads them in order; from here on a hash index is kept.
    static constexpr std::size_t kIndexFrom = 32;
    std::size_t Lookup(std::string_view key) const;  // npos when missing
    void Reindex();

    std::vector<Entry> entries_;
    std::vector<std::uint32_t> index_;  // open addressing: entry index + 1, 0 = empty
};

// The game's lenient JSON reader: it reads what it can, stops quietly at the first character that
// does not fit, and keeps everything read up to that point. It never throws while parsing.
class JsonUtils {
public:
    // Containers nested deeper than this stop the reading like an unexpected character.
    static constexpr int kMaxDepth = 512;

    // The dictionary when the top value is an object; otherwise none.
    static std::optional<JsonObject> ParseObject(std::string_view json);
    // When the top value is an array, its object elements in order (others skipped).
    static std::optional<std::vector<JsonObject>> ParseObjectArray(std::string_view json);
    // When the top value is an array, the text form of each element ("" for an absent one);
    // otherwise an empty list.
    static std::vector<std::string> ParseJsonArray(std::string_view json);
    // The top value of any kind; Null for empty or blank text.
    static JsonValue ParseValue(std::string_view json);

    // Null when the dictionary is absent, the key is missing or the value is absent.
    static const JsonValue* Get(const JsonObject* dict, std::string_view key);
    static std::optional<std::string> GetString(const JsonObject* dict, std::string_view key);
    static std::int64_t GetLong(const JsonObject* dict, std::string_view key);
    static std::int32_t GetInt(const JsonObject* dict, std::string_view key);
    static double GetDouble(const JsonObject* dict, std::string_view key);
    static bool GetBool(const JsonObject* dict, std::string_view key);

    static const JsonValue* Get(const JsonObject& d, std::string_view key) { return Get(&d, key); }
    static std::optional<std::string> GetString(const JsonObject& d, std::string_view key) {
        return GetString(&d, key);
    }
    static std::int64_t GetLong(const JsonObject& d, std::string_view k) { return GetLong(&d, k); }
    static std::int32_t GetInt(const JsonObject& d, std::string_view k) { return GetInt(&d, k); }
    static double GetDouble(const JsonObject& d, std::string_view k) { return GetDouble(&d, k); }
    static bool GetBool(const JsonObject& d, std::string_view k) { return GetBool(&d, k); }

    static const JsonValue* Get(const std::optional<JsonObject>& d, std::string_view key) {
        return Get(d ? &*d : nullptr, key);
    }
    static std::optional<std::string> GetString(const std::optional<JsonObject>& d,
                                                std::string_view key) {
        return GetString(d ? &*d : nullptr, key);
    }
    static std::int64_t GetLong(const std::optional<JsonObject>& d, std::string_view key) {
        return GetLong(d ? &*d : nullptr, key);
    }
    static std::int32_t GetInt(const std::optional<JsonObject>& d, std::string_view key) {
        return GetInt(d ? &*d : nullptr, key);
    }
    static double GetDouble(const std::optional<JsonObject>& d, std::string_view key) {
        return GetDouble(d ? &*d : nullptr, key);
    }
    static bool GetBool(const std::optional<JsonObject>& d, std::string_view key) {
        return GetBool(d ? &*d : nullptr, key);
    }

    // A flat object text from (key, value) pairs in the given order. Text values are quoted and
    // escaped; other values are written in their text form.
    static std::string FormatJson(const std::vector<std::pair<std::string, JsonValue>>& pairs);
};

}  // namespace Vyr::Core
