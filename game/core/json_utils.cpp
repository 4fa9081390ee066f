#include "game/core/json_utils.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <new>

#include "engine/runtime/text.h"
#include "game/core/json_writer.h"

namespace Vyr::Core {

namespace {

// ---- characters ----

bool IsAsciiSpace(unsigned char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

// The text without the Unicode white space around it (and, when asked, NUL characters too,
// mixed in with the white space).
std::string_view TrimUnicode(std::string_view s, bool alsoNul = false) {
    for (;;) {
        std::string_view t = engine::text::Trim(s);
        if (!alsoNul) return t;
        while (!t.empty() && t.front() == '\0') t.remove_prefix(1);
        while (!t.empty() && t.back() == '\0') t.remove_suffix(1);
        if (t.size() == s.size()) return t;
        s = t;
    }
}

std::string_view TrimAscii(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsAsciiSpace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && IsAsciiSpace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

size_t Utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hex digits at s[i..i+4) as one UTF-16 unit; -1 when they are not hex.
long HexUnit(std::string_view s, size_t i) {
    long v = 0;
    for (size_t k = 0; k < 4; ++k) {
        int h = HexValue(s[i + k]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

bool IsNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
}

// ---- numbers ----

// A floating-point literal in the invariant culture: optional sign, digits with an optional
// decimal point (at least one digit), optional exponent. Out-of-range magnitudes become infinity
// or zero. `exact` receives the integer value when the literal is a plain integer that fits.
bool ParseDecimal(std::string_view run, double& out, std::optional<std::int64_t>* exact) {
    size_t i = 0, n = run.size();
    bool negative = false;
    if (i < n && (run[i] == '+' || run[i] == '-')) negative = run[i++] == '-';
    size_t intDigits = 0, fracDigits = 0;
    while (i < n && run[i] >= '0' && run[i] <= '9') ++i, ++intDigits;
    bool point = false;
    if (i < n && run[i] == '.') {
        point = true;
        ++i;
        while (i < n && run[i] >= '0' && run[i] <= '9') ++i, ++fracDigits;
    }
    if (intDigits + fracDigits == 0) return false;
    bool hasExponent = false;
    size_t expStart = 0;
    if (i < n && (run[i] == 'e' || run[i] == 'E')) {
        hasExponent = true;
        ++i;
        expStart = i;
        if (i < n && (run[i] == '+' || run[i] == '-')) ++i;
        size_t d = 0;
        while (i < n && run[i] >= '0' && run[i] <= '9') ++i, ++d;
        if (d == 0) return false;
    }
    if (i != n) return false;

    std::string_view body = run.substr(run[0] == '+' ? 1 : 0);
    if (exact && !point && !hasExponent) {
        std::int64_t v = 0;
        auto r = std::from_chars(body.data(), body.data() + body.size(), v);
        if (r.ec == std::errc() && r.ptr == body.data() + body.size()) *exact = v;
    }
    double v = 0;
    auto r = std::from_chars(body.data(), body.data() + body.size(), v);
    if (r.ec == std::errc()) {
        out = v;
        return true;
    }
    // Out of range: decide between infinity and zero from the decimal magnitude.
    long magnitude = 0;
    size_t k = negative || run[0] == '+' ? 1 : 0;
    bool seenNonZero = false, inFraction = false;
    for (; k < n && run[k] != 'e' && run[k] != 'E'; ++k) {
        if (run[k] == '.') {
            inFraction = true;
            continue;
        }
        if (!seenNonZero && run[k] != '0') seenNonZero = true;
        if (!inFraction && seenNonZero) ++magnitude;
        if (inFraction && !seenNonZero) --magnitude;
    }
    if (hasExponent) {
        long e = 0;
        bool eneg = false;
        size_t j = expStart;
        if (run[j] == '+' || run[j] == '-') eneg = run[j++] == '-';
        for (; j < n; ++j) e = std::min<long>(e * 10 + (run[j] - '0'), 1000000000L);
        magnitude += eneg ? -e : e;
    }
    double inf = std::numeric_limits<double>::infinity();
    out = magnitude > 0 ? (negative ? -inf : inf) : (negative ? -0.0 : 0.0);
    return true;
}

// Round to the nearest integer, a half to the even neighbour.
double RoundHalfEven(double d) {
    double f = std::floor(d);
    double diff = d - f;
    if (diff > 0.5) return f + 1;
    if (diff < 0.5) return f;
    return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

[[noreturn]] void Fail(const char* what) {
    throw JsonConversionError(what);
}

std::int64_t TextToLong(std::string_view text) {
    std::string_view t = TrimAscii(text);
    // One optional sign, then digits only: "+-5" or "-+5" is not a decimal integer.
    const bool plus = !t.empty() && t[0] == '+';
    if (plus) t.remove_prefix(1);
    if (t.empty() || t[0] == '+' || (plus && t[0] == '-'))
        Fail("JsonUtils: text is not an integer");
    size_t digitsFrom = t[0] == '-' ? 1 : 0;
    if (digitsFrom == t.size()) Fail("JsonUtils: text is not an integer");
    for (size_t i = digitsFrom; i < t.size(); ++i)
        if (t[i] < '0' || t[i] > '9') Fail("JsonUtils: text is not an integer");
    std::int64_t v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc()) Fail("JsonUtils: integer text out of range");
    return v;
}

double TextToDouble(std::string_view text) {
    std::string_view t = TrimAscii(text);
    std::string_view body = t;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (engine::text::EqualsIgnoreCase(body, "Infinity"))
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    if (engine::text::EqualsIgnoreCase(t, "NaN")) return std::numeric_limits<double>::quiet_NaN();
    double v = 0;
    if (!ParseDecimal(t, v, nullptr)) Fail("JsonUtils: text is not a number");
    return v;
}

// ---- the reader ----

}  // namespace

// Builds an object from entries whose keys are known to be distinct, in one allocation.
struct JsonObjectAccess {
    template <class It>
    static JsonObject FromDistinct(It first, It last) {
        JsonObject o;
        o.entries_.assign(first, last);
        if (o.entries_.size() >= JsonObject::kIndexFrom) o.Reindex();
        return o;
    }
    static constexpr std::size_t kIndexFrom = JsonObject::kIndexFrom;
};

namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : s_(text), n_(text.size()) {}

    JsonValue Value() {
        SkipWhitespace();
        if (pos_ >= n_) return JsonValue();
        switch (s_[pos_]) {
            case '"':
                return JsonValue(ParseString());
            case '[':
                if (depth_ >= JsonUtils::kMaxDepth) return ParseNumber();
                return ParseArrayInternal();
            case '{':
                if (depth_ >= JsonUtils::kMaxDepth) return ParseNumber();
                return ParseObjectInternal();
            case 't':
            case 'f':
                return ParseBool();
            case 'n':
                AdvanceUnits(4);
                return JsonValue();
            default:
                return ParseNumber();
        }
    }

    JsonValue ParseObjectInternal() { return JsonValue(ParseObjectBody()); }

    // The object whose brace is current. Its entries gather on a stack shared by every level
    // and the object is made from them at its end, in one allocation of the exact size. A key
    // given twice keeps its first place and its last value; an object with many keys moves to
    // the hashed Set, so that no object turns quadratic.
    JsonObject ParseObjectBody() {
        const size_t base = entries_.size();
        std::optional<JsonObject> large;
        // A bit per key length and last letter seen: a new key whose bit is clear needs no
        // search for an earlier one.
        std::uint64_t seen = 0;
        ParseContainer('}', [&] {
            std::string key = ParseString();
            SkipWhitespace();
            if (!AtChar(':')) return false;
            ++pos_;
            JsonValue value = Value();
            if (large) {
                large->Set(std::move(key), std::move(value));
                return true;
            }
            const std::uint64_t bit =
                std::uint64_t{1} << ((key.size() * 7 +
                                      (key.empty() ? 0 : static_cast<unsigned char>(key.back()))) &
                                     63);
            if (seen & bit) {
                for (size_t i = base; i < entries_.size(); ++i)
                    if (entries_[i].first == key) {
                        entries_[i].second = std::move(value);
                        return true;
                    }
            }
            seen |= bit;
            entries_.emplace_back(std::move(key), std::move(value));
            if (entries_.size() - base >= JsonObjectAccess::kIndexFrom) {
                large.emplace(
                    JsonObjectAccess::FromDistinct(std::make_move_iterator(entries_.begin() + base),
                                                   std::make_move_iterator(entries_.end())));
                entries_.resize(base);
            }
            return true;
        });
        JsonObject dict =
            large ? std::move(*large)
                  : JsonObjectAccess::FromDistinct(std::make_move_iterator(entries_.begin() + base),
                                                   std::make_move_iterator(entries_.end()));
        entries_.resize(base);
        return dict;
    }

    JsonValue ParseArrayInternal() {
        const size_t base = values_.size();
        ParseContainer(']', [&] {
            JsonValue v = Value();
            values_.push_back(std::move(v));
            return true;
        });
        JsonArray list(std::make_move_iterator(values_.begin() + base),
                       std::make_move_iterator(values_.end()));
        values_.resize(base);
        return JsonValue(std::move(list));
    }

    // The array whose bracket is current, keeping only its object elements, each read straight
    // into `out`.
    void ParseObjectArray(std::vector<JsonObject>& out) {
        ParseContainer(']', [&] {
            if (AtChar('{') && depth_ < JsonUtils::kMaxDepth) {
                out.push_back(ParseObjectBody());
            } else {
                JsonValue skipped = Value();
            }
            return true;
        });
    }

    bool AtChar(char c) const { return pos_ < n_ && s_[pos_] == c; }

private:
    // Reads the elements of the container whose opening bracket is current, up to `close`.
    // `element` reads one and returns false where it cannot go on. Reading is lenient: a
    // missing separator or a failed element ends the container where it stands.
    template <class Element>
    void ParseContainer(char close, Element element) {
        ++pos_;
        ++depth_;
        SkipWhitespace();
        if (AtChar(close)) {
            ++pos_;
        } else {
            while (pos_ < n_) {
                SkipWhitespace();
                if (!element()) break;
                SkipWhitespace();
                if (AtChar(',')) {
                    ++pos_;
                    continue;
                }
                if (AtChar(close)) ++pos_;
                break;
            }
        }
        --depth_;
    }

    void SkipWhitespace() {
        while (pos_ < n_) {
            unsigned char c = static_cast<unsigned char>(s_[pos_]);
            if (c < 0x80) {
                if (!IsAsciiSpace(c)) return;
                ++pos_;
                continue;
            }
            size_t next = pos_;
            if (!engine::text::IsWhiteSpace(engine::text::NextCodePoint(s_, next))) return;
            pos_ = next;
        }
    }

    // Moves by UTF-16 units, never past the end; a character is never split.
    void AdvanceUnits(int units) {
        while (units > 0 && pos_ < n_) {
            size_t len = Utf8SequenceLength(static_cast<unsigned char>(s_[pos_]));
            units -= len == 4 ? 2 : 1;
            pos_ += std::min(len, n_ - pos_);
        }
    }

    // UTF-16 units in s_[from..), counted up to `limit`.
    size_t UnitsLeft(size_t from, size_t limit) const {
        size_t units = 0;
        while (from < n_ && units < limit) {
            size_t len = Utf8SequenceLength(static_cast<unsigned char>(s_[from]));
            units += len == 4 ? 2 : 1;
            from += len;
        }
        return units;
    }

    JsonValue ParseBool() {
        if (n_ - pos_ >= 4 && std::memcmp(s_.data() + pos_, "true", 4) == 0) {
            pos_ += 4;
            return JsonValue(true);
        }
        AdvanceUnits(5);
        return JsonValue(false);
    }

    JsonValue ParseNumber() {
        size_t start = pos_;
        while (pos_ < n_ && IsNumberChar(s_[pos_])) ++pos_;
        if (pos_ == start) return JsonValue(0.0);
        // The common case, a plain integer of up to 18 digits, is exact in 64 bits and its
        // double is the correctly rounded conversion of that integer.
        {
            size_t i = start;
            const bool negative = s_[i] == '-';
            if (negative) ++i;
            const size_t digits = pos_ - i;
            if (digits >= 1 && digits <= 18) {
                std::int64_t v = 0;
                for (; i < pos_ && s_[i] >= '0' && s_[i] <= '9'; ++i) v = v * 10 + (s_[i] - '0');
                if (i == pos_) {
                    const double d = static_cast<double>(v);
                    return JsonValue::Number(negative ? -d : d, negative ? -v : v);
                }
            }
        }
        double d = 0;
        std::optional<std::int64_t> exact;
        std::string_view run = s_.substr(start, pos_ - start);
        if (!ParseDecimal(run, d, &exact)) return JsonValue(0.0);
        if (!exact) {
            // An unsigned literal above the signed range still reads back exactly.
            if (run[0] == '+') run.remove_prefix(1);
            std::uint64_t u = 0;
            auto r = std::from_chars(run.data(), run.data() + run.size(), u);
            if (r.ec == std::errc() && r.ptr == run.data() + run.size()) return JsonValue(u);
        }
        return JsonValue::Number(d, exact);
    }

    // Reads a string from the character after the current one (the opening quote, or whatever
    // stands where a key's quote should be). A malformed \u escape ends the reading there: the
    // position stays on its backslash, which no container accepts, so every level stops.
    std::string ParseString() {
        if (pos_ < n_ && s_[pos_] == '"')
            ++pos_;
        else
            AdvanceUnits(1);
        std::string out;
        while (true) {
            size_t i = SkipPlainText(pos_);
            out.append(s_.data() + pos_, i - pos_);
            pos_ = i;
            if (pos_ >= n_) return out;
            if (s_[pos_] == '"') {
                ++pos_;
                return out;
            }
            if (pos_ + 1 >= n_) {
                pos_ = n_;
                return out;
            }
            char e = s_[pos_ + 1];
            switch (e) {
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u':
                    if (!ParseUnicodeEscape(out)) return out;
                    continue;
                default:
                    out += e;
                    break;  // '"', '/', '\\' and any other character: itself
            }
            pos_ += 2;
        }
    }

    // The first quote or backslash from `i` on (n_ when none), eight bytes at a time.
    size_t SkipPlainText(size_t i) const {
        constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
        auto hasZeroByte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
        while (n_ - i >= 8) {
            std::uint64_t w;
            std::memcpy(&w, s_.data() + i, 8);
            if (hasZeroByte(w ^ (kOnes * '"')) | hasZeroByte(w ^ (kOnes * '\\'))) break;
            i += 8;
        }
        while (i < n_ && s_[i] != '"' && s_[i] != '\\') ++i;
        return i;
    }

    // At "\u": appends the escaped character and moves past it. Fewer than four characters left
    // in the text drops the escape (they are read as ordinary text). False for a malformed one.
    bool ParseUnicodeEscape(std::string& out) {
        size_t h = pos_ + 2;
        bool fourAscii = n_ - h >= 4;
        for (size_t k = 0; fourAscii && k < 4; ++k)
            if (static_cast<unsigned char>(s_[h + k]) >= 0x80) fourAscii = false;
        if (!fourAscii && UnitsLeft(h, 4) < 4) {
            pos_ = h;
            return true;
        }
        long unit = fourAscii ? HexUnit(s_, h) : -1;
        if (unit < 0) return false;
        pos_ = h + 4;
        if (unit >= 0xD800 && unit < 0xDC00) {
            if (n_ - pos_ >= 6 && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') {
                long low = HexUnit(s_, pos_ + 2);
                if (low >= 0xDC00 && low < 0xE000) {
                    pos_ += 6;
                    engine::text::AppendUtf8(
                        out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                 (static_cast<char32_t>(low) - 0xDC00));
                    return true;
                }
            }
            engine::text::AppendUtf8(out, 0xFFFD);
        } else if (unit >= 0xDC00 && unit < 0xE000) {
            engine::text::AppendUtf8(out, 0xFFFD);
        } else {
            engine::text::AppendUtf8(out, static_cast<char32_t>(unit));
        }
        return true;
    }

    std::string_view s_;
    size_t n_;
    size_t pos_ = 0;
    int depth_ = 0;
    // The entries and elements of the containers being read, innermost last.
    std::vector<JsonObject::Entry> entries_;
    std::vector<JsonValue> values_;
};

}  // namespace

// ---- JsonValue ----

JsonValue::JsonValue(std::uint64_t v) noexcept : kind_(Kind::Number) {
    num_ = {static_cast<double>(v), static_cast<std::int64_t>(v)};
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        exact_ = true;
    else
        unsigned_ = true;
}

JsonValue::JsonValue(JsonArray a) : kind_(Kind::Array) {
    a_ = new JsonArray(std::move(a));
}
JsonValue::JsonValue(JsonObject o) : kind_(Kind::Object) {
    o_ = new JsonObject(std::move(o));
}

JsonValue::JsonValue(const JsonValue& o) : kind_(Kind::Null) {
    CopyFrom(o);
}
JsonValue::JsonValue(JsonValue&& o) noexcept : kind_(Kind::Null) {
    MoveFrom(std::move(o));
}

JsonValue& JsonValue::operator=(const JsonValue& o) {
    if (this != &o) {
        JsonValue copy(o);
        Clear();
        MoveFrom(std::move(copy));
    }
    return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& o) noexcept {
    if (this != &o) {
        Clear();
        MoveFrom(std::move(o));
    }
    return *this;
}

void JsonValue::Clear() noexcept {
    switch (kind_) {
        case Kind::String:
            s_.~basic_string();
            break;
        case Kind::Array:
            delete a_;
            break;
        case Kind::Object:
            delete o_;
            break;
        default:
            break;
    }
    kind_ = Kind::Null;
    exact_ = false;
    unsigned_ = false;
}

void JsonValue::CopyFrom(const JsonValue& o) {
    switch (o.kind_) {
        case Kind::Null:
            break;
        case Kind::Bool:
            b_ = o.b_;
            break;
        case Kind::Number:
            num_ = o.num_;
            break;
        case Kind::String:
            new (&s_) std::string(o.s_);
            break;
        case Kind::Array:
            a_ = new JsonArray(*o.a_);
            break;
        case Kind::Object:
            o_ = new JsonObject(*o.o_);
            break;
    }
    kind_ = o.kind_;
    exact_ = o.exact_;
    unsigned_ = o.unsigned_;
}

void JsonValue::MoveFrom(JsonValue&& o) noexcept {
    switch (o.kind_) {
        case Kind::Null:
            break;
        case Kind::Bool:
            b_ = o.b_;
            break;
        case Kind::Number:
            num_ = o.num_;
            break;
        case Kind::String:
            new (&s_) std::string(std::move(o.s_));
            o.s_.~basic_string();
            break;
        case Kind::Array:
            a_ = o.a_;
            break;
        case Kind::Object:
            o_ = o.o_;
            break;
    }
    kind_ = o.kind_;
    exact_ = o.exact_;
    unsigned_ = o.unsigned_;
    o.kind_ = Kind::Null;
    o.exact_ = false;
    o.unsigned_ = false;
}

std::optional<std::string> JsonValue::ToText() const {
    switch (kind_) {
        case Kind::Null:
            return std::nullopt;
        case Kind::Bool:
            return std::string(b_ ? "True" : "False");
        case Kind::Number:
            if (unsigned_) {
                char buf[24];
                auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint64_t>(num_.i));
                return std::string(buf, r.ptr);
            }
            if (exact_) {
                char buf[24];
                auto r = std::to_chars(buf, buf + sizeof buf, num_.i);
                return std::string(buf, r.ptr);
            }
            return ShortestNumberText(num_.d);
        case Kind::String:
            return s_;
        case Kind::Array:
            return std::string(kArrayText);
        case Kind::Object:
            return std::string(kObjectText);
    }
    return std::nullopt;
}

std::int64_t JsonValue::ToLong() const {
    switch (kind_) {
        case Kind::Null:
            return 0;
        case Kind::Bool:
            return b_ ? 1 : 0;
        case Kind::Number: {
            if (exact_) return num_.i;
            if (unsigned_) Fail("JsonUtils: number out of the range of a 64-bit integer");
            double r = RoundHalfEven(num_.d);
            if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
                Fail("JsonUtils: number out of the range of a 64-bit integer");
            return static_cast<std::int64_t>(r);
        }
        case Kind::String:
            return TextToLong(s_);
        default:
            Fail("JsonUtils: a container is not an integer");
    }
}

std::int32_t JsonValue::ToInt() const {
    if (kind_ == Kind::Number) {
        if (unsigned_) Fail("JsonUtils: number out of the range of a 32-bit integer");
        double r = exact_ ? static_cast<double>(num_.i) : RoundHalfEven(num_.d);
        if (exact_ && (num_.i < std::numeric_limits<std::int32_t>::min() ||
                       num_.i > std::numeric_limits<std::int32_t>::max()))
            Fail("JsonUtils: number out of the range of a 32-bit integer");
        if (!(r >= -2147483648.0 && r <= 2147483647.0))
            Fail("JsonUtils: number out of the range of a 32-bit integer");
        return static_cast<std::int32_t>(r);
    }
    std::int64_t v = ToLong();
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        Fail("JsonUtils: integer text out of the range of a 32-bit integer");
    return static_cast<std::int32_t>(v);
}

double JsonValue::ToDouble() const {
    switch (kind_) {
        case Kind::Null:
            return 0;
        case Kind::Bool:
            return b_ ? 1 : 0;
        case Kind::Number:
            return num_.d;
        case Kind::String:
            return TextToDouble(s_);
        default:
            Fail("JsonUtils: a container is not a number");
    }
}

bool JsonValue::ToBool() const {
    switch (kind_) {
        case Kind::Null:
            return false;
        case Kind::Bool:
            return b_;
        case Kind::Number:
            return num_.d != 0;
        case Kind::String: {
            std::string_view t = TrimUnicode(s_, true);
            if (engine::text::EqualsIgnoreCase(t, "true")) return true;
            if (engine::text::EqualsIgnoreCase(t, "false")) return false;
            Fail("JsonUtils: text is not a bool");
        }
        default:
            Fail("JsonUtils: a container is not a bool");
    }
}

// ---- JsonObject ----

JsonObject::JsonObject(std::initializer_list<Entry> entries) {
    for (const Entry& e : entries) Set(e.first, e.second);
}

std::size_t JsonObject::Lookup(std::string_view key) const {
    if (index_.empty()) {
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].first == key) return i;
        return std::string::npos;
    }
    size_t mask = index_.size() - 1;
    for (size_t slot = std::hash<std::string_view>{}(key)&mask;; slot = (slot + 1) & mask) {
        std::uint32_t v = index_[slot];
        if (v == 0) return std::string::npos;
        if (entries_[v - 1].first == key) return v - 1;
    }
}

void JsonObject::Reindex() {
    size_t cap = 64;
    while (cap < entries_.size() * 2) cap *= 2;
    index_.assign(cap, 0);
    size_t mask = cap - 1;
    for (size_t i = 0; i < entries_.size(); ++i) {
        size_t slot = std::hash<std::string_view>{}(entries_[i].first) & mask;
        while (index_[slot] != 0) slot = (slot + 1) & mask;
        index_[slot] = static_cast<std::uint32_t>(i + 1);
    }
}

void JsonObject::Set(std::string key, JsonValue value) {
    size_t at = Lookup(key);
    if (at != std::string::npos) {
        entries_[at].second = std::move(value);
        return;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    if (entries_.size() < kIndexFrom) return;
    if (index_.empty() || entries_.size() * 2 > index_.size()) {
        Reindex();
        return;
    }
    size_t mask = index_.size() - 1;
    size_t slot = std::hash<std::string_view>{}(entries_.back().first) & mask;
    while (index_[slot] != 0) slot = (slot + 1) & mask;
    index_[slot] = static_cast<std::uint32_t>(entries_.size());
}

const JsonValue* JsonObject::Find(std::string_view key) const {
    size_t at = Lookup(key);
    return at == std::string::npos ? nullptr : &entries_[at].second;
}

JsonValue* JsonObject::Find(std::string_view key) {
    size_t at = Lookup(key);
    return at == std::string::npos ? nullptr : &entries_[at].second;
}

// ---- JsonUtils ----

std::optional<JsonObject> JsonUtils::ParseObject(std::string_view json) {
    std::string_view t = TrimUnicode(json);
    // Only an opening brace can give an object; nothing else needs reading.
    if (t.empty() || t[0] != '{') return std::nullopt;
    Reader reader(t);
    return reader.ParseObjectBody();
}

std::optional<std::vector<JsonObject>> JsonUtils::ParseObjectArray(std::string_view json) {
    std::string_view t = TrimUnicode(json);
    if (t.empty() || t[0] != '[') return std::nullopt;
    Reader reader(t);
    std::vector<JsonObject> out;
    reader.ParseObjectArray(out);
    return out;
}

std::vector<std::string> JsonUtils::ParseJsonArray(std::string_view json) {
    std::string_view t = TrimUnicode(json);
    std::vector<std::string> out;
    if (t.empty() || t[0] != '[') return out;
    Reader reader(t);
    JsonValue v = reader.ParseArrayInternal();
    out.reserve(v.arrayValue()->size());
    for (const JsonValue& e : *v.arrayValue()) out.push_back(e.ToText().value_or(std::string()));
    return out;
}

JsonValue JsonUtils::ParseValue(std::string_view json) {
    std::string_view t = TrimUnicode(json);
    if (t.empty()) return JsonValue();
    Reader reader(t);
    return reader.Value();
}

const JsonValue* JsonUtils::Get(const JsonObject* dict, std::string_view key) {
    if (!dict) return nullptr;
    const JsonValue* v = dict->Find(key);
    return v && !v->isNull() ? v : nullptr;
}

std::optional<std::string> JsonUtils::GetString(const JsonObject* dict, std::string_view key) {
    const JsonValue* v = Get(dict, key);
    return v ? v->ToText() : std::nullopt;
}

std::int64_t JsonUtils::GetLong(const JsonObject* dict, std::string_view key) {
    const JsonValue* v = Get(dict, key);
    return v ? v->ToLong() : 0;
}

std::int32_t JsonUtils::GetInt(const JsonObject* dict, std::string_view key) {
    const JsonValue* v = Get(dict, key);
    return v ? v->ToInt() : 0;
}

double JsonUtils::GetDouble(const JsonObject* dict, std::string_view key) {
    const JsonValue* v = Get(dict, key);
    return v ? v->ToDouble() : 0.0;
}

bool JsonUtils::GetBool(const JsonObject* dict, std::string_view key) {
    const JsonValue* v = Get(dict, key);
    return v ? v->ToBool() : false;
}

std::string JsonUtils::FormatJson(const std::vector<std::pair<std::string, JsonValue>>& pairs) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : pairs) {
        if (!first) out += ',';
        first = false;
        out += '"';
        AppendEscapedJson(out, key, JsonEscape::Full);
        out += "\":";
        if (const std::string* s = value.stringValue()) {
            out += '"';
            AppendEscapedJson(out, *s, JsonEscape::Full);
            out += '"';
        } else {
            out += value.ToText().value_or(std::string());
        }
    }
    out += '}';
    return out;
}

}  // namespace Vyr::Core
