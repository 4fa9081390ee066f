#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Vyr::Core {

class JsonValue;
class JsonArray;
class JsonObject;

namespace json_detail {

// The memory of one parse: every text, key and container it read, freed as a whole when the
// last value that points into it is gone. Its contents are never changed once written.
struct Arena;
void AddRef(Arena* arena, std::size_t count = 1) noexcept;
void Release(Arena* arena) noexcept;

// The storage of a list or an object: a run of elements that is either a view of a parse's
// memory (no capacity; the run holds a count on that memory) or the container's own. A move
// steals the run; copying and freeing depend on the element and stay with the container, whose
// Free the move assignment calls.
template <class Container, class Element>
class SharedRun {
protected:
    SharedRun() noexcept = default;
    SharedRun(SharedRun&& o) noexcept
        : data_(o.data_), size_(o.size_), cap_(o.cap_), arena_(o.arena_) {
        o.Forget();
    }
    SharedRun& operator=(SharedRun&& o) noexcept {
        if (this != &o) {
            static_cast<Container*>(this)->Free();
            data_ = o.data_;
            size_ = o.size_;
            cap_ = o.cap_;
            arena_ = o.arena_;
            o.Forget();
        }
        return *this;
    }
    ~SharedRun() = default;

    bool IsView() const { return cap_ == 0 && size_ != 0; }
    // Shares `o`'s run when it is a view; true then.
    bool ShareView(const SharedRun& o) noexcept {
        if (!o.IsView()) return false;
        data_ = o.data_;
        size_ = o.size_;
        arena_ = o.arena_;
        AddRef(arena_);
        return true;
    }
    // Empty, holding nothing (what was held is the caller's to release first).
    void Forget() noexcept {
        data_ = nullptr;
        size_ = cap_ = 0;
        arena_ = nullptr;
    }

    Element* data_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t cap_ = 0;  // 0 with elements: a view of a parse's memory
    Arena* arena_ = nullptr;
};

// A value's sixteen bytes. A text of up to 14 bytes is kept in bytes 0..13 with its length in
// byte 14; byte 15 is the tag.
struct ValueBits {
    union {
        const char* str;
        JsonObject* obj;
        JsonArray* arr;
        double d;
        std::int64_t i;
        bool b;
    };
    std::uint32_t len;
    char tail[2];
    std::uint8_t inlineLen;
    std::uint8_t tag;
};

// A key's sixteen bytes: up to 15 bytes in place (unused bytes zero, byte 15 its length), or a
// pointer and a length (byte 15 then above 15).
struct KeyBits {
    union {
        const char* ptr;
        char head[8];
    };
    std::uint32_t len;
    char tail[3];
    std::uint8_t meta;
};

struct Access;

}  // namespace json_detail

// A getter could not convert the stored value (wrong kind, bad text, out of range).
class JsonConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An object's key: short keys live in place, longer ones behind a pointer.
class JsonKey {
public:
    JsonKey() noexcept : k_{} {}
    JsonKey(std::string_view s);
    JsonKey(const std::string& s) : JsonKey(std::string_view(s)) {}
    JsonKey(const char* s) : JsonKey(std::string_view(s ? s : "")) {}
    JsonKey(const JsonKey& o);
    JsonKey(JsonKey&& o) noexcept;
    JsonKey& operator=(const JsonKey& o);
    JsonKey& operator=(JsonKey&& o) noexcept;
    ~JsonKey() { Free(); }

    std::string_view view() const noexcept {
        if (k_.meta <= kInlineMax) return {reinterpret_cast<const char*>(&k_), k_.meta};
        return {k_.ptr, k_.len};
    }
    operator std::string_view() const noexcept { return view(); }
    std::size_t size() const noexcept { return view().size(); }
    bool empty() const noexcept { return view().empty(); }

    friend bool operator==(const JsonKey& a, std::string_view b) noexcept { return a.view() == b; }

    static constexpr std::size_t kInlineMax = 15;

private:
    friend struct json_detail::Access;
    static constexpr std::uint8_t kBorrowed = 0x40, kOwned = 0x41;
    void Free() noexcept;
    json_detail::KeyBits k_;
};

// One parsed value. Null stands for an absent value (JSON null, or a value missing at the end of
// the text). A number keeps its exact 64-bit value when the literal was an integer that fits,
// so ids above 2^53 survive, and gives its double from it.
class JsonValue {
public:
    enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

    JsonValue() noexcept : v_{} {}
    JsonValue(std::nullptr_t) noexcept : v_{} {}
    JsonValue(bool b) noexcept : v_{} {
        v_.b = b;
        v_.tag = Tag(Kind::Bool);
    }
    JsonValue(double d) noexcept : v_{} {
        v_.d = d;
        v_.tag = Tag(Kind::Number);
    }
    JsonValue(int v) noexcept : JsonValue(static_cast<std::int64_t>(v)) {}
    JsonValue(std::int64_t v) noexcept : v_{} {
        v_.i = v;
        v_.tag = Tag(Kind::Number) | kExact;
    }
    // Unsigned values above the signed 64-bit range keep their exact value too.
    JsonValue(std::uint64_t v) noexcept;
    JsonValue(std::string_view s);
    JsonValue(const std::string& s) : JsonValue(std::string_view(s)) {}
    JsonValue(const char* s) : JsonValue(std::string_view(s ? s : "")) {}
    JsonValue(JsonArray a);
    JsonValue(JsonObject o);

    JsonValue(const JsonValue& o);
    JsonValue(JsonValue&& o) noexcept;
    JsonValue& operator=(const JsonValue& o);
    JsonValue& operator=(JsonValue&& o) noexcept;
    ~JsonValue() {
        if (v_.tag & kOwned) Free();
    }

    // A number from its literal: the double, plus the exact integer when there is one (whose
    // double the literal's is).
    static JsonValue Number(double d, std::optional<std::int64_t> exact) noexcept;

    Kind kind() const { return static_cast<Kind>(v_.tag & kKindMask); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isNumber() const { return kind() == Kind::Number; }
    bool isString() const { return kind() == Kind::String; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isObject() const { return kind() == Kind::Object; }
    // The number had an integer literal that fits 64 bits.
    bool isExactInteger() const { return isNumber() && (v_.tag & kExact); }
    // The number had an unsigned integer literal above the signed 64-bit range.
    bool isExactUnsigned() const { return isNumber() && (v_.tag & kUnsigned); }
    std::uint64_t unsignedValue() const {
        return isExactUnsigned() ? static_cast<std::uint64_t>(v_.i) : 0;
    }

    // Direct access; null (or false / 0) when the value is of another kind.
    bool boolValue() const { return isBool() && v_.b; }
    double numberValue() const;
    std::optional<std::string_view> stringValue() const {
        if (!isString()) return std::nullopt;
        return Text();
    }
    const JsonArray* arrayValue() const { return isArray() ? v_.arr : nullptr; }
    const JsonObject* objectValue() const { return isObject() ? v_.obj : nullptr; }
    JsonArray* arrayValue() { return isArray() ? v_.arr : nullptr; }
    JsonObject* objectValue() { return isObject() ? v_.obj : nullptr; }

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
    static constexpr std::size_t kInlineTextMax = 14;

private:
    friend struct json_detail::Access;
    static constexpr std::uint8_t kKindMask = 0x07, kExact = 0x08, kUnsigned = 0x10,
                                  kNegativeZero = 0x20, kInline = 0x40, kOwned = 0x80;
    static constexpr std::uint8_t Tag(Kind k) { return static_cast<std::uint8_t>(k); }

    std::string_view Text() const {
        if (v_.tag & kInline) return {reinterpret_cast<const char*>(&v_), v_.inlineLen};
        return {v_.str, v_.len};
    }
    void Free() noexcept;
    void CopyFrom(const JsonValue& o);

    // Inline texts, numbers and owned parts move by their bytes; values that point into a
    // parse's memory (which only that memory holds) are copied out instead.
    json_detail::ValueBits v_;
};

// A list of values. A parsed list shares its parse's memory; it is copied into its own the first
// time it is changed.
class JsonArray : private json_detail::SharedRun<JsonArray, JsonValue> {
public:
    using value_type = JsonValue;
    using const_iterator = const JsonValue*;

    JsonArray() noexcept = default;
    JsonArray(std::initializer_list<JsonValue> values);
    JsonArray(const JsonArray& o);
    JsonArray(JsonArray&& o) noexcept = default;
    JsonArray& operator=(const JsonArray& o);
    JsonArray& operator=(JsonArray&& o) noexcept = default;
    ~JsonArray() { Free(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const JsonValue* begin() const { return data_; }
    const JsonValue* end() const { return data_ + size_; }
    const JsonValue& operator[](std::size_t i) const { return data_[i]; }
    void push_back(JsonValue v);

private:
    friend struct json_detail::Access;
    friend class json_detail::SharedRun<JsonArray, JsonValue>;
    void MakeOwned();
    void Free() noexcept;
};

// A string-keyed dictionary that keeps insertion order. Keys compare exactly; setting a key that
// is present replaces its value in place. Larger objects get a hash index so that neither
// building nor lookup turns quadratic on hostile input. A parsed object shares its parse's
// memory (a copy costs a count); it is copied into its own the first time it is changed.
class JsonObject : private json_detail::SharedRun<JsonObject, std::pair<JsonKey, JsonValue>> {
public:
    using Entry = std::pair<JsonKey, JsonValue>;

    JsonObject() noexcept = default;
    JsonObject(std::initializer_list<Entry> entries);
    JsonObject(const JsonObject& o);
    JsonObject(JsonObject&& o) noexcept = default;
    JsonObject& operator=(const JsonObject& o);
    JsonObject& operator=(JsonObject&& o) noexcept = default;
    ~JsonObject() { Free(); }

    // Set, and the Find that may change a value, give a parsed object entries of its own first;
    // values read from it before stay readable (unchanged) while it lives.
    void Set(JsonKey key, JsonValue value);
    // The stored value, Null ones included; null when the key is missing.
    const JsonValue* Find(std::string_view key) const;
    JsonValue* Find(std::string_view key);
    bool Contains(std::string_view key) const { return Find(key) != nullptr; }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Entry* begin() const { return data_; }
    const Entry* end() const { return data_ + size_; }
    std::span<const Entry> entries() const { return {data_, size_}; }

    // Up to this many keys a lookup reads them in order; from here on a hash index is kept.
    static constexpr std::size_t kIndexFrom = 32;

private:
    friend struct json_detail::Access;
    friend class json_detail::SharedRun<JsonObject, Entry>;
    const std::uint32_t* Index() const;
    std::size_t Lookup(std::string_view key) const;  // npos when missing
    void Reindex();
    void MakeOwned();
    void Grow();
    void Free() noexcept;
    struct Owned;
    Owned& Head() const;
    // A view's index follows its entries in the parse's memory. Entries of its own have a header
    // before them with the hash index (from kIndexFrom keys) and the parse's memory they were
    // copied from, kept so that values read before the copy stay readable.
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
