/*
 * Reads JSON text leniently in one pass and holds the result as compact values, arrays and objects
 * that convert on demand. While a container is read, its parts gather on a stack; when it ends
 * they are copied into an arena, one block of memory with a reference count shared by everything
 * from that parse. Parsed containers are views of the arena, and a view copies its parts into
 * storage of its own before it changes. The parse functions must add the counts for the views they
 * return before the reader goes, because the reader gives up its own count then. Malformed text
 * shortens the result, while a value of an unfitting type throws only when a getter converts it.
 */
#include "game/core/json_utils.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <new>

#include "engine/runtime/text.h"
#include "game/core/json_writer.h"

namespace Vyr::Core {

namespace {

// ---- characters ----

bool IsAsciiSpace(unsigned char c) {
    // The range 9 to 13 is tab, line feed, vertical tab, form feed and carriage return.
    return c == ' ' || (c >= 9 && c <= 13);
}

// The text without the Unicode white space around it (and, when asked, NUL characters too,
// mixed in with the white space).
std::string_view TrimUnicode(std::string_view s, bool alsoNul = false) {
    // Taking off NULs can uncover white space and the other way round, so the rounds go on until
    // one removes nothing. With NUL, space, "true", space, NUL the first round takes the NULs, the
    // second the spaces, and the third finds nothing more.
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

// A continuation byte in lead position counts as a character of one byte, so malformed text still
// moves forward. The length comes from the lead byte alone and may reach past the end of the text;
// AdvanceUnits cuts it there.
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
    // The caller makes sure that four characters exist from i on. Valid results lie between 0 and
    // 65535, so -1 cannot be mistaken for one.
    long v = 0;
    for (size_t k = 0; k < 4; ++k) {
        int h = HexValue(s[i + k]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

// Tells which characters belong to a run, not whether the run is a number: "1-2" is collected
// whole and refused later by ParseDecimal.
bool IsNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
}

// ---- numbers ----

// A floating-point literal in the invariant culture: optional sign, digits with an optional
// decimal point (at least one digit), optional exponent. Out-of-range magnitudes become infinity
// or zero. `exact` receives the integer value when the literal is a plain integer that fits.
bool ParseDecimal(std::string_view run, double& out, std::optional<std::int64_t>* exact) {
    // The form is checked by hand first, because from_chars stops quietly at the first character
    // it cannot use and would accept "12abc" as 12.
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
    // One digit on either side of the point is enough: "5." and ".5" pass, "." and "-" do not.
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
        // An exponent mark needs digits after it, so "1e" and "1e+" are refused as a whole and not
        // read as 1.
        if (d == 0) return false;
    }
    if (i != n) return false;

    // from_chars takes a leading minus but no plus, so a plus is cut off. Reading run[0] is fine
    // here because at least one digit was found.
    std::string_view body = run.substr(run[0] == '+' ? 1 : 0);
    // "123" sets exact, while "1.0" and "1e3" leave it empty although their values are whole. An
    // integer too long for 64 bits leaves it empty too and goes on as a double.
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
    // from_chars does not say in which direction the value left the range. The loop counts the
    // integer digits from the first non-zero one, or takes off the zeros right after the point,
    // and then the exponent is added. "1e400" gives 1 + 400 = 401, so infinity; "0.001e-400" gives
    // -2 - 400 = -402, so zero. Only the sign of the sum is used.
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
    // The sign survives in both cases: "-1e400" becomes minus infinity and "-1e-400" minus zero.
    out = magnitude > 0 ? (negative ? -inf : inf) : (negative ? -0.0 : 0.0);
    return true;
}

// Round to the nearest integer, a half to the even neighbour.
double RoundHalfEven(double d) {
    // Working from the floor makes one rule serve both signs: 2.5 gives 2, 3.5 gives 4, and -2.5
    // has the floor -3, which is odd, so it gives -2. NaN and the infinities come out unchanged
    // and are left for the callers' range tests to refuse.
    double f = std::floor(d);
    double diff = d - f;
    if (diff > 0.5) return f + 1;
    if (diff < 0.5) return f;
    return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

// Every failed conversion leaves through here as a JsonConversionError, the type that
// ReadRecordList and the LenientField readers catch. Because it does not return, the switches that
// end in it need no value after it.
[[noreturn]] void Fail(const char* what) {
    throw JsonConversionError(what);
}

// Stricter than the conversion of a number: " +42 " gives 42, but "4.0", "4e1" and empty text
// throw, although the number 4.0 converts to 4.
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
    // The characters have been checked, so the only failure left for from_chars is a value outside
    // 64 bits.
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc()) Fail("JsonUtils: integer text out of range");
    return v;
}

// Infinity is compared without its sign, so "-Infinity" works, but NaN is compared with the sign
// still on, so "-NaN" falls through to ParseDecimal and throws. A text too large for a double,
// such as "1e400", gives infinity and no error.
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

// ---- the memory of one parse ----

}  // namespace

namespace json_detail {

// Blocks are handed out by moving cur forward and are not given back one by one; all memory goes
// together when refs reaches zero. No destructors run for what lies inside, so nothing placed here
// may own memory from elsewhere or hold a count of this arena. The initial count of 1 belongs to
// the reader that creates it.
struct Arena {
    std::atomic<std::size_t> refs{1};
    void* chunks = nullptr;  // further chunks, each starting with the pointer to the next
    char* cur = nullptr;
    char* end = nullptr;
    std::size_t nextChunk = 0;

    // The first chunk starts right after the arena itself.
    static Arena* Create(std::size_t textSize) {
        // A quarter of the text, held between 256 and 65536 bytes: a text of 1000 bytes starts
        // with 256, one of 100000 with 25000, and one of a million with 65536.
        const std::size_t first = std::clamp<std::size_t>(textSize / 4, 256, kFirstMax);
        void* block = ::operator new(sizeof(Arena) + first);
        Arena* a = new (block) Arena();
        a->cur = static_cast<char*>(block) + sizeof(Arena);
        a->end = a->cur + first;
        a->nextChunk = std::min(first * 2, kChunkMax);
        return a;
    }

    void* Allocate(std::size_t n) {
        // Rounds up to a multiple of 8 so that cur stays aligned for pointers and 64-bit words: 13
        // + 7 = 20, and clearing the low three bits gives 16.
        n = (n + 7) & ~std::size_t{7};
        if (static_cast<std::size_t>(end - cur) < n) return AllocateSlow(n);
        void* p = cur;
        cur += n;
        return p;
    }

    // The link to the next chunk lies inside the chunk, so it must be read before the chunk is
    // freed. The first chunk is part of the arena's own block and goes with the last delete.
    void Destroy() noexcept {
        for (void* c = chunks; c;) {
            void* next = *static_cast<void**>(c);
            ::operator delete(c);
            c = next;
        }
        this->~Arena();
        ::operator delete(static_cast<void*>(this));
    }

private:
    // The first bytes of each further chunk hold the link to the next one, and its usable memory
    // starts kHeader bytes in.
    static constexpr std::size_t kFirstMax = 64 << 10, kChunkMax = 64 << 10, kHeader = 16;

    void* AllocateSlow(std::size_t n) {
        if (n > nextChunk / 2) {
            // A large block gets a chunk of its own; the current one stays open.
            char* c = static_cast<char*>(::operator new(kHeader + n));
            Link(c);
            return c + kHeader;
        }
        // The unused rest of the old chunk is given up. A request that gets here is at most half
        // of nextChunk, so it fits the new chunk. The size doubles with each new chunk up to
        // kChunkMax.
        char* c = static_cast<char*>(::operator new(kHeader + nextChunk));
        Link(c);
        cur = c + kHeader;
        end = cur + nextChunk;
        nextChunk = std::min(nextChunk * 2, kChunkMax);
        void* p = cur;
        cur += n;
        return p;
    }
    void Link(char* c) {
        *reinterpret_cast<void**>(c) = chunks;
        chunks = c;
    }
};

// Relaxed order is enough as long as the caller already holds a count, since the arena cannot go
// away during the call.
void AddRef(Arena* arena, std::size_t count) noexcept {
    arena->refs.fetch_add(count, std::memory_order_relaxed);
}

void Release(Arena* arena) noexcept {
    // fetch_sub returns the count before the step, so 1 means that this was the last holder.
    // Acquire and release order makes what other threads did with the memory before their own
    // release come before its destruction.
    if (arena->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) arena->Destroy();
}

// The reader's way into the values' representation.
struct Access {
    struct Entries;
    static const KeyBits& Key(const JsonKey& k) { return k.k_; }
    // Copies the two words as they are and takes neither a count nor ownership. The tags built by
    // the reader carry no kOwned bit, so such a value frees nothing; it is good only while the
    // arena lives.
    template <class Raw>
    static JsonValue FromRaw(const Raw& r) noexcept {
        static_assert(sizeof(Raw) == sizeof(ValueBits));
        JsonValue v;
        std::memcpy(static_cast<void*>(&v.v_), &r, sizeof r);
        return v;
    }

    static constexpr std::uint8_t kString = JsonValue::Tag(JsonValue::Kind::String);
    static constexpr std::uint8_t kNumber = JsonValue::Tag(JsonValue::Kind::Number);
    static constexpr std::uint8_t kBool = JsonValue::Tag(JsonValue::Kind::Bool);
    static constexpr std::uint8_t kArray = JsonValue::Tag(JsonValue::Kind::Array);
    static constexpr std::uint8_t kObject = JsonValue::Tag(JsonValue::Kind::Object);
    static constexpr std::uint8_t kExact = JsonValue::kExact, kUnsigned = JsonValue::kUnsigned,
                                  kNegativeZero = JsonValue::kNegativeZero,
                                  kInline = JsonValue::kInline;
    static constexpr std::uint8_t kKeyBorrowed = JsonKey::kBorrowed;

    // The object is built in the arena itself and its arena pointer is not counted. That balances,
    // because an object inside the arena is not destroyed on its own and so gives no count back.
    static JsonObject* PlaceObject(void* at, JsonObject::Entry* data, std::uint32_t size,
                                   Arena* arena) {
        JsonObject* o = new (at) JsonObject();
        SetObject(*o, data, size, arena);
        return o;
    }
    static JsonObject ObjectView(JsonObject::Entry* data, std::uint32_t size, Arena* arena) {
        JsonObject o;
        SetObject(o, data, size, arena);
        return o;
    }
    static void SetObject(JsonObject& o, JsonObject::Entry* data, std::uint32_t size,
                          Arena* arena) {
        o.data_ = data;
        o.size_ = size;
        // An empty object points to no arena memory, so it keeps no arena pointer. The callers
        // follow the same rule and add a count only for objects with entries.
        o.arena_ = size ? arena : nullptr;
    }
    static JsonArray* PlaceArray(void* at, JsonValue* data, std::uint32_t size, Arena* arena) {
        JsonArray* a = new (at) JsonArray();
        a->data_ = data;
        a->size_ = size;
        a->arena_ = size ? arena : nullptr;
        return a;
    }
};

}  // namespace json_detail

using json_detail::Access;
using json_detail::Arena;
using json_detail::KeyBits;
using json_detail::ValueBits;

namespace {

// The slots of a parsed object's hash index, which follows its entries in the parse's memory.
std::size_t IndexCapacity(std::size_t keys) {
    // A power of two, so that a mask can replace the division, and at least twice the keys, so
    // that at most half the slots are used: 32 keys get 64 slots, 40 keys get 128.
    std::size_t cap = 64;
    while (cap < keys * 2) cap *= 2;
    return cap;
}

// The parser's index, Reindex, Set and Lookup must all use this one hash; with another in any of
// them Lookup would probe from the wrong slot and miss keys that are there.
std::size_t KeyHash(std::string_view key) {
    return std::hash<std::string_view>{}(key);
}

// The reader keeps keys and values as two words each, built in registers: a record written
// field by field and then copied whole stalls on every copy.
struct Raw16 {
    // The top byte of hi is the meta byte of a key or the tag of a value. Under it a long text has
    // its length in the low 32 bits of hi and its address in lo; a short text fills both words
    // from the start.
    std::uint64_t lo, hi;
};
static_assert(sizeof(Raw16) == sizeof(KeyBits) && sizeof(Raw16) == sizeof(ValueBits));

constexpr std::uint64_t TopByte(std::uint8_t b) {
    return std::uint64_t{b} << 56;
}

// Short keys compare as two numbers, which works because PackShort clears the bytes past the end.
// The length in the top byte keeps "a" apart from "a" followed by a NUL. Long keys compare by
// length first, so memcmp reads no more than both have.
bool SameKey(const Raw16& a, const Raw16& b) {
    if ((a.hi >> 56) <= JsonKey::kInlineMax) return a.lo == b.lo && a.hi == b.hi;
    return (b.hi >> 56) > JsonKey::kInlineMax && std::uint32_t(a.hi) == std::uint32_t(b.hi) &&
           std::memcmp(reinterpret_cast<const char*>(a.lo), reinterpret_cast<const char*>(b.lo),
                       std::uint32_t(a.hi)) == 0;
}

// For a short key the view points into k itself, so it lasts only as long as the key passed in and
// must not be taken from a temporary.
std::string_view KeyView(const Raw16& k) {
    const std::size_t meta = k.hi >> 56;
    if (meta <= JsonKey::kInlineMax) return {reinterpret_cast<const char*>(&k), meta};
    return {reinterpret_cast<const char*>(k.lo), std::uint32_t(k.hi)};
}

// Up to 15 bytes of `p` in two words, the bytes past `len` zero, and `top` in byte 15. The
// words are read whole when `wide` says 16 bytes may be read from `p`; the bytes are written
// with two stores, which a later load of the whole key reads back at once.
inline Raw16 PackShort(const char* p, std::size_t len, bool wide, std::uint64_t top) {
    std::uint64_t lo = 0, hi = 0;
    // A wide read may pick up bytes that follow the text, such as its closing quote; the masks
    // below remove them.
    if (wide) {
        std::memcpy(&lo, p, 8);
        std::memcpy(&hi, p + 8, 8);
    } else {
        char buf[16] = {};
        for (std::size_t i = 0; i < len; ++i) buf[i] = p[i];
        std::memcpy(&lo, buf, 8);
        std::memcpy(&hi, buf + 8, 8);
    }
    // Keeps the lowest len bytes: for 3 the shift is 64 - 24 = 40, which leaves 24 bits of lo, and
    // for 10 it is 64 - 16 = 48, which leaves 16 bits of hi. Lengths 0 and 8 are handled apart
    // because a shift by 64 is undefined.
    if (len < 8) {
        lo &= len ? ~std::uint64_t{0} >> (64 - 8 * len) : 0;
        hi = 0;
    } else {
        hi &= len == 8 ? 0 : ~std::uint64_t{0} >> (64 - 8 * (len - 8));
    }
    return {lo, hi | top};
}

// A key of up to 15 bytes, laid out as an inline key is (also the probe of a lookup).
Raw16 InlineKey(std::string_view s, bool wide = false) {
    // The top byte of a short key is its length, so the words serve directly as the stored key and
    // nothing else has to be filled in.
    return PackShort(s.data(), s.size(), wide, TopByte(static_cast<std::uint8_t>(s.size())));
}

// The caller owns the bytes and frees them with operator delete. Texts beyond 32 bits are refused
// because keys and values keep their length in 32 bits.
char* CopyBytes(std::string_view s) {
    if (s.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("JsonUtils: text too long");
    char* p = static_cast<char*>(::operator new(s.size()));
    std::memcpy(p, s.data(), s.size());
    return p;
}

// ---- the reader ----

// Keys and values travel in pairs of general registers; combining a pair into one vector store
// makes it go through memory, and the wider load waits for the two narrow stores.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("no-tree-slp-vectorize")
#endif

// Laid out like JsonObject::Entry: ReadObject copies these words into the arena and then treats
// them as entries without constructing them.
struct RawEntry {
    Raw16 key;
    Raw16 value;
};
static_assert(sizeof(RawEntry) == sizeof(JsonObject::Entry));
static_assert(sizeof(ValueBits) == sizeof(JsonValue) && sizeof(KeyBits) == sizeof(JsonKey));

// Copies words one by one: the stack's words were just written one by one, and wider loads of
// them would wait for those stores to land.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize", "no-tree-loop-distribute-patterns")))
#endif
void CopyWords(std::uint64_t* to, const std::uint64_t* from, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
}

// A stack of trivially copyable records whose push stays inline.
template <class T>
class PodStack {
public:
    PodStack() = default;
    PodStack(const PodStack&) = delete;
    PodStack& operator=(const PodStack&) = delete;
    // No element destructors run; the stack is meant for plain words that own nothing.
    ~PodStack() { ::operator delete(data_); }

    std::size_t size() const { return size_; }
    T* data() { return data_; }
    T& operator[](std::size_t i) { return data_[i]; }
    void push_back(const T& v) {
        if (size_ == cap_) Grow();
        data_[size_++] = v;
    }
    void resize(std::size_t n) { size_ = n; }  // shrinks only
    // For entries: the key now, the value once it is read.
    void PushKey(Raw16 key) {
        // The value's words stay unset until SetValue, so an entry whose value cannot be read must
        // be taken off again.
        if (size_ == cap_) Grow();
        T& e = data_[size_++];
        e.key.lo = key.lo;
        e.key.hi = key.hi;
    }
    // Takes a position and not a reference, because reading the value may push further entries and
    // move the whole storage.
    void SetValue(std::size_t at, Raw16 value) {
        data_[at].value.lo = value.lo;
        data_[at].value.hi = value.hi;
    }

private:
    void Grow() {
        const std::size_t cap = cap_ ? cap_ * 2 : 64;
        T* data = static_cast<T*>(::operator new(cap * sizeof(T)));
        if (size_) std::memcpy(static_cast<void*>(data), data_, size_ * sizeof(T));
        ::operator delete(data_);
        data_ = data;
        cap_ = cap;
    }
    T* data_ = nullptr;
    std::size_t size_ = 0, cap_ = 0;
};

// A parsed object's entries in the parse's memory.
struct ObjectSpan {
    JsonObject::Entry* data;
    std::uint32_t size;
};

// Walks the text with one position and no way back, and does not report errors: where it cannot go
// on, what was read so far stands. All levels share the two stacks, and each container remembers
// the height at which it began and cuts the stack back to it at its end. The destructor gives up
// the reader's arena count, so anything that is to outlive the reader needs a count of its own
// before that.
class Reader {
public:
    explicit Reader(std::string_view text) : s_(text), n_(text.size()) {}
    ~Reader() {
        if (arena_) json_detail::Release(arena_);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    Arena* arena() const { return arena_; }

    Raw16 Value() {
        SkipWhitespace();
        // Two zero words are the JSON null, which is also what the end of the text gives.
        if (pos_ >= n_) return Raw16{0, 0};
        switch (s_[pos_]) {
            case '"':
                return TextValue(ParseString());
            case '[':
                // At the depth limit ParseNumber finds no digit at the bracket, returns 0 and does
                // not move. The enclosing container then sees neither a comma nor its own closing
                // bracket and ends, and so does each level above it, so the recursion cannot go
                // deeper than kMaxDepth.
                if (depth_ >= JsonUtils::kMaxDepth) return ParseNumber();
                return ArrayValue();
            case '{':
                if (depth_ >= JsonUtils::kMaxDepth) return ParseNumber();
                return ObjectValue();
            case 't':
            case 'f':
                return ParseBool();
            case 'n':
                // The word is not compared: whatever starts with n counts as null and is skipped
                // for four units.
                AdvanceUnits(4);
                return Raw16{0, 0};
            default:
                return ParseNumber();
        }
    }

    // The object whose brace is current, its entries in the parse's memory after `front`
    // bytes kept for the caller. Its entries gather on a stack shared by every level and are
    // copied out at its end. A key given twice keeps its first place and its last value; an
    // object with many keys gets a hash index, so that no object turns quadratic.
    ObjectSpan ReadObject(std::size_t front, void** block) {
        // Entries below base belong to the enclosing objects, which are still being read.
        const size_t base = entries_.size();
        std::vector<std::uint32_t> index;  // over entries_[base..), only for large objects
        // A bit per key length and last letter seen: a new key whose bit is clear needs no
        // search for an earlier one.
        std::uint64_t seen = 0;
        ParseContainer('}',
                       [&] {
                           const std::string_view text = ParseString();
                           // The entry takes its place at once, so that its words go straight to
                           // the stack.
                           const size_t at = entries_.size();
                           // The key is packed or copied now because text may lie in the scratch
                           // string, which the next string overwrites. The hash and the bit are
                           // taken before the value is read for the same reason.
                           entries_.PushKey(Key(text));
                           const std::size_t hash = index.empty() ? 0 : KeyHash(text);
                           // Equal keys have the same bit, so a clear bit proves a key new, while
                           // a set one proves nothing. "id" gives 2 * 7 + 100 = 114, so bit 50,
                           // and "ad" shares it and has to be compared.
                           const std::uint64_t bit =
                               std::uint64_t{1}
                               << ((text.size() * 7 +
                                    (text.empty() ? 0 : static_cast<unsigned char>(text.back()))) &
                                   63);
                           SkipWhitespace();
                           if (!AtChar(':')) {
                               // Without a colon the half-made entry goes and the object ends
                               // here; the entries before it are kept.
                               entries_.resize(at);
                               return false;
                           }
                           ++pos_;
                           entries_.SetValue(at, Value());
                           if (!index.empty()) {
                               // A slot holds an entry's position within this object plus one, so
                               // that zero can mean free. A repeated key writes its value into the
                               // older entry, and the new entry is taken off again.
                               const size_t mask = index.size() - 1;
                               size_t slot = hash & mask;
                               for (; index[slot] != 0; slot = (slot + 1) & mask) {
                                   RawEntry& old = entries_[base + index[slot] - 1];
                                   if (SameKey(old.key, entries_[at].key)) {
                                       old.value = entries_[at].value;
                                       entries_.resize(at);
                                       return true;
                                   }
                               }
                               index[slot] = static_cast<std::uint32_t>(at + 1 - base);
                               // Keeps the index at most half full, so that each search meets a
                               // free slot and ends: in 64 slots the 33rd key makes 66 > 64, and
                               // the rebuilt index has 128.
                               if ((at + 1 - base) * 2 > index.size()) Rehash(index, base);
                               return true;
                           }
                           if (seen & bit) {
                               for (size_t i = base; i < at; ++i)
                                   if (SameKey(entries_[i].key, entries_[at].key)) {
                                       entries_[i].value = entries_[at].value;
                                       entries_.resize(at);
                                       return true;
                                   }
                           }
                           seen |= bit;
                           // From this size on the object has an index, and later keys take the
                           // branch above and no longer the scan.
                           if (at + 1 - base >= JsonObject::kIndexFrom) Rehash(index, base);
                           return true;
                       });
        const std::size_t n = entries_.size() - base;
        const std::size_t entryBytes = n * sizeof(RawEntry);
        // One block holds the caller's front bytes, the entries and then the slots.
        // JsonObject::Index relies on the slots starting right after the last entry.
        const std::size_t indexBytes =
            n >= JsonObject::kIndexFrom ? IndexCapacity(n) * sizeof(std::uint32_t) : 0;
        ObjectSpan span{nullptr, static_cast<std::uint32_t>(n)};
        // An empty object without front bytes needs no memory, so a text such as "{}" may end with
        // no arena at all.
        if (front + entryBytes + indexBytes == 0) {
            *block = nullptr;
            return span;
        }
        char* p = static_cast<char*>(Memory().Allocate(front + entryBytes + indexBytes));
        *block = p;
        if (n) {
            CopyWords(reinterpret_cast<std::uint64_t*>(p + front),
                      reinterpret_cast<const std::uint64_t*>(entries_.data() + base),
                      entryBytes / 8);
            span.data = reinterpret_cast<JsonObject::Entry*>(p + front);
        }
        if (indexBytes) {
            auto* slots = reinterpret_cast<std::uint32_t*>(p + front + entryBytes);
            std::memset(slots, 0, indexBytes);
            // The number of slots is stored nowhere: Lookup works it out again from the object's
            // size through IndexCapacity. Both must agree, so the index is built here from the
            // final count and not copied from the working one.
            const size_t mask = IndexCapacity(n) - 1;
            for (size_t i = 0; i < n; ++i) {
                size_t slot = KeyHash(KeyView(entries_[base + i].key)) & mask;
                while (slots[slot] != 0) slot = (slot + 1) & mask;
                slots[slot] = static_cast<std::uint32_t>(i + 1);
            }
        }
        // Hands the stack back to the enclosing object, whose last entry is waiting for this
        // value.
        entries_.resize(base);
        return span;
    }

    Raw16 ObjectValue() {
        void* block = nullptr;
        // The front bytes make room for the JsonObject itself, so it and its entries come from one
        // allocation.
        ObjectSpan span = ReadObject(sizeof(JsonObject), &block);
        JsonObject* o = Access::PlaceObject(block, span.data, span.size, arena_);
        return {reinterpret_cast<std::uintptr_t>(o), TopByte(Access::kObject)};
    }

    Raw16 ArrayValue() {
        const size_t base = values_.size();
        ParseContainer(']', [&] {
            // Containers inside the element use the same stack but cut it back before Value
            // returns, so the elements of this array stay next to each other above base.
            Raw16 v = Value();
            values_.push_back(v);
            return true;
        });
        const std::size_t n = values_.size() - base;
        // An empty array gets memory for its JsonArray too, so the returned word is an address
        // that can be followed.
        char* p = static_cast<char*>(Memory().Allocate(sizeof(JsonArray) + n * sizeof(Raw16)));
        JsonValue* data = nullptr;
        if (n) {
            std::memcpy(p + sizeof(JsonArray), values_.data() + base, n * sizeof(Raw16));
            data = reinterpret_cast<JsonValue*>(p + sizeof(JsonArray));
        }
        values_.resize(base);
        JsonArray* a = Access::PlaceArray(p, data, static_cast<std::uint32_t>(n), arena_);
        return {reinterpret_cast<std::uintptr_t>(a), TopByte(Access::kArray)};
    }

    // The array whose bracket is current, keeping only its object elements.
    // The array whose bracket is current, keeping only its object elements, each a view of the
    // parse's memory. `shared` counts the views that hold entries: the caller adds them to the
    // memory's count at the end, in one step.
    void ReadObjectArray(std::vector<JsonObject>& out, std::size_t& shared) {
        ParseContainer(']', [&] {
            // Elements of other kinds are read to get past them and then dropped, so [1,{"a":2}]
            // gives one object.
            if (AtChar('{') && depth_ < JsonUtils::kMaxDepth) {
                void* block = nullptr;
                const ObjectSpan span = ReadObject(0, &block);
                // Equality makes the estimate happen once, just before the 33rd object is stored.
                if (out.size() == kEstimateAfter) ReserveEstimate(out);
                out.push_back(Access::ObjectView(span.data, span.size, arena_));
                if (span.size) ++shared;
            } else {
                (void)Value();
            }
            return true;
        });
    }

private:
    // A long list reserves its length as the first elements foretell it, so that it is not
    // copied as it grows; never more than the text's own size.
    static constexpr std::size_t kEstimateAfter = 32;
    void ReserveEstimate(std::vector<JsonObject>& out) const {
        if (pos_ == 0) return;
        // With 32 objects stored at position 3200 of 100000 bytes, an element takes about 100
        // bytes. That foretells 1000 elements, and with an eighth more and 16 on top the vector
        // reserves room for 1141, if the cap allows it.
        const double perElement = static_cast<double>(pos_) / static_cast<double>(out.size());
        const double estimate = static_cast<double>(n_) / perElement * 1.125 + 16;
        const std::size_t cap = n_ / sizeof(JsonObject);
        out.reserve(std::max(out.size(), std::min(cap, static_cast<std::size_t>(estimate))));
    }

    json_detail::Arena& Memory() {
        // Created at first need: a text that holds just a number or a short string leaves arena_
        // null.
        if (!arena_) arena_ = json_detail::Arena::Create(n_);
        return *arena_;
    }

    // Serves both for the first index and for a larger one: assign clears the slots, and the
    // positions are entered again from the entries themselves, whose order does not change.
    void Rehash(std::vector<std::uint32_t>& index, size_t base) {
        const size_t n = entries_.size() - base;
        index.assign(IndexCapacity(n), 0);
        const size_t mask = index.size() - 1;
        for (size_t i = 0; i < n; ++i) {
            size_t slot = KeyHash(KeyView(entries_[base + i].key)) & mask;
            while (index[slot] != 0) slot = (slot + 1) & mask;
            index[slot] = static_cast<std::uint32_t>(i + 1);
        }
    }

    Raw16 Key(std::string_view text) {
        if (text.size() <= JsonKey::kInlineMax) return InlineKey(text, InText(text));
        // The borrowed mark says that the bytes belong to the arena: JsonKey does not free them,
        // and it copies them when such a key is copied or moved.
        return {reinterpret_cast<std::uintptr_t>(Copy(text)),
                static_cast<std::uint32_t>(text.size()) | TopByte(Access::kKeyBorrowed)};
    }

    Raw16 TextValue(std::string_view text) {
        // A short text keeps its length in bits 48 to 55, right under the tag, and needs no arena
        // memory. A long one is copied, so the result does not depend on the caller's text.
        if (text.size() <= JsonValue::kInlineTextMax)
            return PackShort(
                text.data(), text.size(), InText(text),
                std::uint64_t{text.size()} << 48 | TopByte(Access::kString | Access::kInline));
        return {reinterpret_cast<std::uintptr_t>(Copy(text)),
                static_cast<std::uint32_t>(text.size()) | TopByte(Access::kString)};
    }

    // Sixteen bytes may be read from the start of `text`.
    bool InText(std::string_view text) const {
        // False for text in the scratch string and for text that starts in the last 15 bytes of
        // the source; PackShort then copies byte by byte.
        return text.data() >= s_.data() && text.data() + 16 <= s_.data() + n_;
    }

    const char* Copy(std::string_view text) {
        char* p = static_cast<char*>(Memory().Allocate(text.size()));
        std::memcpy(p, text.data(), text.size());
        return p;
    }

    bool AtChar(char c) const { return pos_ < n_ && s_[pos_] == c; }

    // Reads the elements of the container whose opening bracket is current, up to `close`.
    // `element` reads one and returns false where it cannot go on. Reading is lenient: a
    // missing separator or a failed element ends the container where it stands.
    template <class Element>
    void ParseContainer(char close, Element element) {
        // Steps over the current character without checking it; the callers have seen the bracket.
        // In "[1 2]" the reader finds neither a comma nor the bracket after 1, so the array ends
        // with one element and the position stays on the 2. A text that stops after a comma ends
        // the loop and keeps the elements so far.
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
        // Each way out of the loop comes by here, so the depth that Value compares with its limit
        // matches the open containers.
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
            // The next position goes into a copy first, so that a character that is not white
            // space is left unread.
            size_t next = pos_;
            if (!engine::text::IsWhiteSpace(engine::text::NextCodePoint(s_, next))) return;
            pos_ = next;
        }
    }

    // Moves by UTF-16 units, never past the end; a character is never split.
    void AdvanceUnits(int units) {
        // A character of four bytes counts as two units and is passed whole even when one unit was
        // asked for. The minimum stops at the end when the last character is cut short.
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

    Raw16 ParseBool() {
        // Only the exact letters "true" give true. Anything else that starts with t or f is
        // skipped for five units, the length of "false", and reads as false.
        if (n_ - pos_ >= 4 && std::memcmp(s_.data() + pos_, "true", 4) == 0) {
            pos_ += 4;
            return {1, TopByte(Access::kBool)};
        }
        AdvanceUnits(5);
        return {0, TopByte(Access::kBool)};
    }

    static Raw16 Double(double d) {
        return {std::bit_cast<std::uint64_t>(d), TopByte(Access::kNumber)};
    }

    // An integer zero has no sign, so the minus of "-0" is kept in a flag for numberValue to put
    // back.
    static Raw16 Exact(std::int64_t i, bool negativeZero) {
        return {static_cast<std::uint64_t>(i), TopByte(Access::kNumber | Access::kExact |
                                                       (negativeZero ? Access::kNegativeZero : 0))};
    }

    Raw16 ParseNumber() {
        const size_t start = pos_;
        // The common case, a plain integer of up to 18 digits, is exact in 64 bits and its
        // double is the correctly rounded conversion of that integer.
        {
            // Eighteen digits reach at most 999999999999999999, below the 64-bit limit of
            // 9223372036854775807, so the sum cannot overflow. A 19th digit, a point or an
            // exponent is a number character after the run, so such a literal falls through to the
            // slower way from the same start.
            size_t i = start;
            const bool negative = i < n_ && s_[i] == '-';
            if (negative) ++i;
            const size_t digitsFrom = i;
            std::int64_t v = 0;
            for (; i < n_ && i - digitsFrom < 18; ++i) {
                // The unsigned difference makes characters below '0' very large, so one comparison
                // refuses both sides.
                const unsigned digit = static_cast<unsigned char>(s_[i]) - unsigned{'0'};
                if (digit > 9) break;
                v = v * 10 + digit;
            }
            if (i > digitsFrom && (i >= n_ || !IsNumberChar(s_[i]))) {
                pos_ = i;
                return Exact(negative ? -v : v, negative && v == 0);
            }
        }
        while (pos_ < n_ && IsNumberChar(s_[pos_])) ++pos_;
        // Nothing here looks like a number: the value is 0 and the position does not move. Value
        // depends on this to stop the containers at a character it does not know.
        if (pos_ == start) return Double(0.0);
        double d = 0;
        std::optional<std::int64_t> exact;
        std::string_view run = s_.substr(start, pos_ - start);
        // A malformed run such as "1-2" is passed over as a whole and reads as 0, so the container
        // can go on after it.
        if (!ParseDecimal(run, d, &exact)) return Double(0.0);
        if (exact) return Exact(*exact, *exact == 0 && std::signbit(d));
        // An unsigned literal above the signed range still reads back exactly.
        if (run[0] == '+') run.remove_prefix(1);
        std::uint64_t u = 0;
        // 18446744073709551615 does not fit a signed integer but is read here to its last digit. A
        // fraction stops at its point and a negative number at its minus, so both end up as
        // doubles.
        auto r = std::from_chars(run.data(), run.data() + run.size(), u);
        if (r.ec == std::errc() && r.ptr == run.data() + run.size())
            return {u, TopByte(Access::kNumber | Access::kUnsigned)};
        return Double(d);
    }

    // Reads a string from the character after the current one (the opening quote, or whatever
    // stands where a key's quote should be). A malformed \u escape ends the reading there: the
    // position stays on its backslash, which no container accepts, so every level stops. The
    // view is good until the next string is read.
    std::string_view ParseString() {
        if (pos_ < n_ && s_[pos_] == '"')
            ++pos_;
        else
            AdvanceUnits(1);
        // Most texts have no escape: they are read in place.
        size_t i = SkipPlainText(pos_);
        // The view points into the source text. Without a closing quote the string takes the rest
        // of the text.
        if (i >= n_ || s_[i] == '"') {
            std::string_view text = s_.substr(pos_, i - pos_);
            pos_ = i < n_ ? i + 1 : n_;
            return text;
        }
        // One buffer serves all strings with escapes, so a caller has to use up the returned view
        // before it reads another string.
        std::string& out = scratch_;
        out.assign(s_.data() + pos_, i - pos_);
        pos_ = i;
        while (true) {
            // At a backslash.
            if (pos_ + 1 >= n_) {
                // A backslash as the very last character has nothing to escape and is dropped.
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
                    pos_ -= 2;  // the escape has been read; the step below is undone
                    break;
                default:
                    // For a character of several bytes only the first is added here; the others
                    // follow as plain text in the copy below.
                    out += e;
                    break;  // '"', '/', '\\' and any other character: itself
            }
            pos_ += 2;
            i = SkipPlainText(pos_);
            out.append(s_.data() + pos_, i - pos_);
            pos_ = i;
            if (pos_ >= n_) return out;
            if (s_[pos_] == '"') {
                ++pos_;
                return out;
            }
        }
    }

    // The first quote or backslash from `i` on (n_ when none), eight bytes at a time.
    size_t SkipPlainText(size_t i) const {
        // The exclusive or turns a matching byte into zero, and hasZeroByte then sets that byte's
        // top bit. On a little-endian machine byte 0 is the lowest, so a match in byte 3 sets bit
        // 31, and 31 >> 3 gives 3. Other machines leave the loop and find the place byte by byte.
        constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
        auto hasZeroByte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
        while (n_ - i >= 8) {
            std::uint64_t w;
            std::memcpy(&w, s_.data() + i, 8);
            const std::uint64_t found =
                hasZeroByte(w ^ (kOnes * '"')) | hasZeroByte(w ^ (kOnes * '\\'));
            if (found) {
                // The lowest flag is exact (a borrow only ever flags bytes above a match).
                if constexpr (std::endian::native == std::endian::little)
                    return i + (std::countr_zero(found) >> 3);
                break;
            }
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
        // The position has not moved from the backslash, which is what stops the containers above.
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

    // The text must outlive the reader but not the results, whose long texts are copied to the
    // arena.
    std::string_view s_;
    size_t n_;
    size_t pos_ = 0;
    int depth_ = 0;
    json_detail::Arena* arena_ = nullptr;
    // The entries and elements of the containers being read, innermost last.
    PodStack<RawEntry> entries_;
    PodStack<Raw16> values_;
    std::string scratch_;
};

}  // namespace

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

// ---- JsonKey ----

JsonKey::JsonKey(std::string_view s) : k_{} {
    if (s.size() <= kInlineMax) {
        // The packed words already hold the length in the byte that is the meta field, so copying
        // them sets the whole key.
        const Raw16 k = InlineKey(s);
        std::memcpy(static_cast<void*>(&k_), &k, sizeof k);
        return;
    }
    k_.ptr = CopyBytes(s);
    k_.len = static_cast<std::uint32_t>(s.size());
    k_.meta = kOwned;
}

// The bits alone are enough for a short key. A long one gets its own bytes, whether the source
// owned or borrowed them, so the copy does not depend on the arena.
JsonKey::JsonKey(const JsonKey& o) : k_(o.k_) {
    if (o.k_.meta > kInlineMax) {
        k_.ptr = CopyBytes(o.view());
        k_.meta = kOwned;
    }
}

JsonKey::JsonKey(JsonKey&& o) noexcept : k_(o.k_) {
    // A key in a parse's memory is copied out, never taken.
    if (o.k_.meta == kBorrowed) {
        k_.ptr = CopyBytes(o.view());
        k_.meta = kOwned;
        return;
    }
    // The bytes have changed hands; the source becomes the empty key so that it does not free
    // them.
    o.k_ = {};
}

JsonKey& JsonKey::operator=(const JsonKey& o) {
    // The copy is finished before the old key is touched, so a failed allocation leaves this key
    // as it was.
    if (this != &o) *this = JsonKey(o);
    return *this;
}

JsonKey& JsonKey::operator=(JsonKey&& o) noexcept {
    if (this != &o) {
        // The source is taken into a temporary first, which also copies a borrowed key out.
        // Afterwards the temporary is emptied, or its destructor would free the bytes this key now
        // holds.
        JsonKey moved(std::move(o));
        Free();
        k_ = moved.k_;
        moved.k_ = {};
    }
    return *this;
}

void JsonKey::Free() noexcept {
    // Short keys have nothing to free, and borrowed bytes belong to the arena. The zero state left
    // behind is the empty short key.
    if (k_.meta == kOwned) ::operator delete(const_cast<char*>(k_.ptr));
    k_ = {};
}

// ---- JsonValue ----

JsonValue::JsonValue(std::uint64_t v) noexcept : v_{} {
    // Above the signed range the bits are kept in i and marked unsigned, so 18446744073709551615
    // is stored as -1. Readers must test kUnsigned and cast back before they use i.
    v_.i = static_cast<std::int64_t>(v);
    v_.tag =
        Tag(Kind::Number) |
        (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? kExact
                                                                                   : kUnsigned);
}

JsonValue::JsonValue(std::string_view s) : v_{} {
    if (s.size() <= kInlineTextMax) {
        std::memcpy(&v_, s.data(), s.size());
        v_.inlineLen = static_cast<std::uint8_t>(s.size());
        v_.tag = Tag(Kind::String) | kInline;
        return;
    }
    v_.str = CopyBytes(s);
    v_.len = static_cast<std::uint32_t>(s.size());
    v_.tag = Tag(Kind::String) | kOwned;
}

JsonValue::JsonValue(JsonArray a) : v_{} {
    v_.arr = new JsonArray(std::move(a));
    v_.tag = Tag(Kind::Array) | kOwned;
}

JsonValue::JsonValue(JsonObject o) : v_{} {
    v_.obj = new JsonObject(std::move(o));
    v_.tag = Tag(Kind::Object) | kOwned;
}

// When exact is given, numberValue answers from that integer, and d counts only for the sign of a
// zero.
JsonValue JsonValue::Number(double d, std::optional<std::int64_t> exact) noexcept {
    JsonValue v(d);
    if (exact) {
        v.v_.i = *exact;
        v.v_.tag =
            Tag(Kind::Number) | kExact | (*exact == 0 && std::signbit(d) ? kNegativeZero : 0);
    }
    return v;
}

JsonValue::JsonValue(const JsonValue& o) : v_{} {
    CopyFrom(o);
}

JsonValue::JsonValue(JsonValue&& o) noexcept : v_(o.v_) {
    const Kind k = o.kind();
    // Three cases: numbers, bools and inline texts are plain bits and are taken over; owned
    // pointers are taken over and the source becomes null; pointers into an arena are copied and
    // the source stays as it is, since the new value may outlive the arena.
    const bool pointsOut =
        (k == Kind::String && !(o.v_.tag & kInline)) || k == Kind::Array || k == Kind::Object;
    if (pointsOut && !(o.v_.tag & kOwned)) {
        // Parts of a parse's memory are copied out, never taken.
        v_ = {};
        CopyFrom(o);
        return;
    }
    o.v_ = {};
}

JsonValue& JsonValue::operator=(const JsonValue& o) {
    if (this != &o) *this = JsonValue(o);
    return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& o) noexcept {
    if (this != &o) {
        // Built before the old content is freed, so the source may be a part of this very value.
        JsonValue moved(std::move(o));
        if (v_.tag & kOwned) Free();
        v_ = moved.v_;
        moved.v_ = {};
    }
    return *this;
}

// A copy owns what it points to: a text of its own, or a container of its own (which, for a
// parsed one, shares the parse's memory by a count).
void JsonValue::CopyFrom(const JsonValue& o) {
    // Expects v_ to be empty, as its callers leave it, and does not free anything held before. The
    // cases that break hold no pointer, so their bits are copied at the end.
    switch (o.kind()) {
        case Kind::String:
            if (o.v_.tag & kInline) break;
            v_.str = CopyBytes(o.Text());
            v_.len = o.v_.len;
            v_.tag = Tag(Kind::String) | kOwned;
            return;
        case Kind::Array:
            v_.arr = new JsonArray(*o.v_.arr);
            v_.tag = Tag(Kind::Array) | kOwned;
            return;
        case Kind::Object:
            v_.obj = new JsonObject(*o.v_.obj);
            v_.tag = Tag(Kind::Object) | kOwned;
            return;
        default:
            break;
    }
    v_ = o.v_;
}

void JsonValue::Free() noexcept {
    // Does not look at kOwned itself: called on a value that borrows from an arena it would free
    // memory inside the arena, so the caller tests the bit first.
    switch (kind()) {
        case Kind::String:
            ::operator delete(const_cast<char*>(v_.str));
            break;
        case Kind::Array:
            delete v_.arr;
            break;
        case Kind::Object:
            delete v_.obj;
            break;
        default:
            break;
    }
    v_ = {};
}

double JsonValue::numberValue() const {
    // The flags have to be tested before d is read, because an exact or unsigned number keeps its
    // value in i.
    if (!isNumber()) return 0.0;
    if (v_.tag & kExact) return (v_.tag & kNegativeZero) ? -0.0 : static_cast<double>(v_.i);
    if (v_.tag & kUnsigned) return static_cast<double>(static_cast<std::uint64_t>(v_.i));
    return v_.d;
}

std::optional<std::string> JsonValue::ToText() const {
    switch (kind()) {
        case Kind::Null:
            return std::nullopt;
        case Kind::Bool:
            // Capitalised words, which ToBool still reads back because it ignores case.
            return std::string(v_.b ? "True" : "False");
        case Kind::Number: {
            // The longest integer in 64 bits, with its sign if it is negative, takes 20
            // characters.
            char buf[24];
            if (v_.tag & kUnsigned) {
                auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint64_t>(v_.i));
                return std::string(buf, r.ptr);
            }
            if (v_.tag & kExact) {
                auto r = std::to_chars(buf, buf + sizeof buf, v_.i);
                return std::string(buf, r.ptr);
            }
            return ShortestNumberText(v_.d);
        }
        case Kind::String:
            return std::string(Text());
        case Kind::Array:
            // A container does not throw here as it does in the other conversions; it gives a
            // fixed text that says nothing of its content.
            return std::string(kArrayText);
        case Kind::Object:
            return std::string(kObjectText);
    }
    return std::nullopt;
}

std::int64_t JsonValue::ToLong() const {
    switch (kind()) {
        case Kind::Null:
            return 0;
        case Kind::Bool:
            return v_.b ? 1 : 0;
        case Kind::Number: {
            // An exact integer skips the double, which would lose digits above 2^53. Other numbers
            // round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
            if (v_.tag & kExact) return v_.i;
            if (v_.tag & kUnsigned) Fail("JsonUtils: number out of the range of a 64-bit integer");
            double r = RoundHalfEven(v_.d);
            // Written as a negated range test so that NaN, which fails each comparison, is refused
            // too. The upper bound is excluded because it is 2^63, one more than the largest
            // integer.
            if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
                Fail("JsonUtils: number out of the range of a 64-bit integer");
            return static_cast<std::int64_t>(r);
        }
        case Kind::String:
            return TextToLong(Text());
        default:
            Fail("JsonUtils: a container is not an integer");
    }
}

std::int32_t JsonValue::ToInt() const {
    if (isNumber()) {
        if (v_.tag & kUnsigned) Fail("JsonUtils: number out of the range of a 32-bit integer");
        if (v_.tag & kExact) {
            if (v_.i < std::numeric_limits<std::int32_t>::min() ||
                v_.i > std::numeric_limits<std::int32_t>::max())
                Fail("JsonUtils: number out of the range of a 32-bit integer");
            return static_cast<std::int32_t>(v_.i);
        }
        double r = RoundHalfEven(v_.d);
        // Here the upper bound is included, since a double holds 2147483647 exactly. The test
        // follows the rounding: 2147483647.4 passes, while 2147483647.5 rounds up to 2147483648
        // and throws.
        if (!(r >= -2147483648.0 && r <= 2147483647.0))
            Fail("JsonUtils: number out of the range of a 32-bit integer");
        return static_cast<std::int32_t>(r);
    }
    // Null, bools and texts take the 64-bit way and are narrowed afterwards; containers throw
    // inside ToLong.
    std::int64_t v = ToLong();
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        Fail("JsonUtils: integer text out of the range of a 32-bit integer");
    return static_cast<std::int32_t>(v);
}

double JsonValue::ToDouble() const {
    switch (kind()) {
        case Kind::Null:
            return 0;
        case Kind::Bool:
            return v_.b ? 1 : 0;
        case Kind::Number:
            return numberValue();
        case Kind::String:
            return TextToDouble(Text());
        default:
            Fail("JsonUtils: a container is not a number");
    }
}

bool JsonValue::ToBool() const {
    switch (kind()) {
        case Kind::Null:
            return false;
        case Kind::Bool:
            return v_.b;
        case Kind::Number:
            // Both zeros are false; NaN differs from 0 and so counts as true.
            return numberValue() != 0;
        case Kind::String: {
            // Only the two words are accepted, in any case and with white space or NULs around
            // them: a text "1" throws although the number 1 is true.
            std::string_view t = TrimUnicode(Text(), true);
            if (engine::text::EqualsIgnoreCase(t, "true")) return true;
            if (engine::text::EqualsIgnoreCase(t, "false")) return false;
            Fail("JsonUtils: text is not a bool");
        }
        default:
            Fail("JsonUtils: a container is not a bool");
    }
}

// ---- JsonArray ----

namespace {

// Values of their own, copied from `from` (whose parts may be a parse's memory).
JsonValue* CopyValues(const JsonValue* from, std::uint32_t n, std::uint32_t cap) {
    // Raw memory for cap values, of which the first n are built; n must not exceed cap. If a copy
    // throws, those already built are destroyed and the memory is freed, so nothing leaks. Whoever
    // takes the result destroys the values and then uses operator delete.
    auto* data = static_cast<JsonValue*>(::operator new(cap * sizeof(JsonValue)));
    std::uint32_t done = 0;
    try {
        for (; done < n; ++done) new (data + done) JsonValue(from[done]);
    } catch (...) {
        for (std::uint32_t i = 0; i < done; ++i) data[i].~JsonValue();
        ::operator delete(data);
        throw;
    }
    return data;
}

}  // namespace

// Lies right before the entries in the same block. keep is a count of the arena the object was
// once a view of, or null; index is a hash index with memory of its own, or null while there is
// none.
struct JsonObject::Owned {
    json_detail::Arena* keep;
    std::uint32_t* index;
};

JsonObject::Owned& JsonObject::Head() const {
    // Good only for an object with entries of its own: a view's entries lie in the arena with no
    // header before them, and an empty object has no block at all.
    return *(reinterpret_cast<Owned*>(data_) - 1);
}

// Entries of an object's own, after their header.
struct json_detail::Access::Entries {
    using Entry = JsonObject::Entry;
    using Owned = JsonObject::Owned;
    // The entries start right after the header, so its size must keep them aligned.
    static_assert(sizeof(Owned) % alignof(Entry) == 0);

    // Room for `cap` entries after an empty header.
    static Entry* New(std::uint32_t cap) {
        void* block = ::operator new(sizeof(Owned) + cap * sizeof(Entry));
        new (block) Owned{nullptr, nullptr};
        return reinterpret_cast<Entry*>(static_cast<char*>(block) + sizeof(Owned));
    }

    // Frees only the block. Entries must be destroyed and the header's two pointers taken out
    // before this.
    static void Delete(Entry* data) { ::operator delete(reinterpret_cast<Owned*>(data) - 1); }

    static Entry* Copy(const Entry* from, std::uint32_t n, std::uint32_t cap) {
        Entry* data = New(cap);
        std::uint32_t done = 0;
        try {
            for (; done < n; ++done) new (data + done) Entry(from[done]);
        } catch (...) {
            for (std::uint32_t i = 0; i < done; ++i) std::destroy_at(data + i);
            Delete(data);
            throw;
        }
        return data;
    }
};

namespace {
using Entries = json_detail::Access::Entries;
}  // namespace

JsonArray::JsonArray(std::initializer_list<JsonValue> values) {
    for (const JsonValue& v : values) push_back(v);
}

JsonArray::JsonArray(const JsonArray& o) : SharedRun() {
    // ShareView comes first: a view is shared by a count and no values are copied; otherwise each
    // value is copied into new storage.
    if (!ShareView(o) && o.size_) {
        data_ = CopyValues(o.data_, o.size_, o.size_);
        size_ = cap_ = o.size_;
    }
}

JsonArray& JsonArray::operator=(const JsonArray& o) {
    if (this != &o) *this = JsonArray(o);
    return *this;
}

void JsonArray::Free() noexcept {
    // A view only gives back its count, since its elements belong to the arena and are not
    // destroyed here. Own elements are destroyed one by one before their storage goes.
    if (IsView()) {
        json_detail::Release(arena_);
    } else if (data_) {
        for (std::uint32_t i = 0; i < size_; ++i) data_[i].~JsonValue();
        ::operator delete(data_);
    }
    Forget();
}

void JsonArray::MakeOwned() {
    if (!IsView()) return;
    // The copy comes before the release, because that may free the very values being copied. If
    // copying throws, the array is still an intact view.
    JsonValue* data = CopyValues(data_, size_, size_);
    json_detail::Arena* arena = arena_;
    data_ = data;
    cap_ = size_;
    arena_ = nullptr;
    json_detail::Release(arena);
}

void JsonArray::push_back(JsonValue v) {
    // A view has to get its own storage first, since the arena's values may be shared with other
    // views. The parameter is taken by value, so pushing one of the array's own elements works
    // even when the storage moves below.
    MakeOwned();
    if (size_ == cap_) {
        // Checked before doubling so that the 32-bit capacity cannot wrap around. Capacities run
        // 4, 8, 16 and so on.
        if (cap_ >= std::numeric_limits<std::uint32_t>::max() / 2)
            throw std::length_error("JsonArray: too many values");
        const std::uint32_t cap = cap_ ? cap_ * 2 : 4;
        auto* data = static_cast<JsonValue*>(::operator new(cap * sizeof(JsonValue)));
        for (std::uint32_t i = 0; i < size_; ++i) {
            new (data + i) JsonValue(std::move(data_[i]));
            data_[i].~JsonValue();
        }
        ::operator delete(data_);
        data_ = data;
        cap_ = cap;
    }
    new (data_ + size_) JsonValue(std::move(v));
    ++size_;
}

// ---- JsonObject ----

JsonObject::JsonObject(std::initializer_list<Entry> entries) {
    // Goes through Set, so a key listed twice keeps its first place and takes its last value.
    for (const Entry& e : entries) Set(e.first, e.second);
}

JsonObject::JsonObject(const JsonObject& o) : SharedRun() {
    if (!ShareView(o) && o.size_) {
        data_ = Entries::Copy(o.data_, o.size_, o.size_);
        size_ = cap_ = o.size_;
        // An index is not copied with the entries; a large object builds its own.
        if (size_ >= kIndexFrom) Reindex();
    }
}

JsonObject& JsonObject::operator=(const JsonObject& o) {
    if (this != &o) *this = JsonObject(o);
    return *this;
}

void JsonObject::Free() noexcept {
    if (IsView()) {
        json_detail::Release(arena_);
    } else if (cap_) {
        // The header is copied out before its block is deleted, because the index and the arena
        // count are reached only through it.
        for (std::uint32_t i = 0; i < size_; ++i) data_[i].~Entry();
        const Owned head = Head();
        Entries::Delete(data_);
        if (head.index) ::operator delete(head.index);
        if (head.keep) json_detail::Release(head.keep);
    }
    Forget();
}

void JsonObject::MakeOwned() {
    if (!IsView()) return;
    // Differs from the array's version in that the arena is not released: its count moves to keep.
    // Pointers that the const Find gave out while this was a view therefore stay valid until the
    // object is freed.
    Entry* data = Entries::Copy(data_, size_, size_);
    data_ = data;
    cap_ = size_;
    Head().keep = arena_;  // its count moves to the header
    arena_ = nullptr;
    if (size_ >= kIndexFrom) Reindex();
}

void JsonObject::Grow() {
    if (cap_ >= std::numeric_limits<std::uint32_t>::max() / 2)
        throw std::length_error("JsonObject: too many keys");
    const std::uint32_t cap = cap_ ? cap_ * 2 : 4;
    Entry* data = Entries::New(cap);
    for (std::uint32_t i = 0; i < size_; ++i) {
        new (data + i) Entry(std::move(data_[i]));
        data_[i].~Entry();
    }
    if (cap_) {
        // The header moves along with the arena count and the index. The index stays right because
        // it holds positions, not addresses, and the old block is deleted without releasing
        // either. An object without capacity has no header to carry over.
        reinterpret_cast<Owned*>(data)[-1] = Head();
        Entries::Delete(data_);
    }
    data_ = data;
    cap_ = cap;
}

// The index's slots: for a parsed object they follow its entries; one of its own keeps its
// capacity in slot 0.
const std::uint32_t* JsonObject::Index() const {
    // Null means that Lookup scans: small objects have no index, and neither does a large one of
    // its own until Reindex has run.
    if (size_ < kIndexFrom) return nullptr;
    if (IsView()) return reinterpret_cast<const std::uint32_t*>(data_ + size_);
    return Head().index ? Head().index + 1 : nullptr;
}

std::size_t JsonObject::Lookup(std::string_view key) const {
    if (const std::uint32_t* slots = Index()) {
        const size_t mask = (IsView() ? IndexCapacity(size_) : Head().index[0]) - 1;
        // Starts at the key's own slot and steps on, wrapping at the end. A free slot proves the
        // key absent, because a stored key would have been put there at the latest. At most half
        // the slots are used, so the loop ends.
        for (size_t slot = KeyHash(key) & mask;; slot = (slot + 1) & mask) {
            std::uint32_t v = slots[slot];
            if (v == 0) return std::string::npos;
            if (data_[v - 1].first.view() == key) return v - 1;
        }
    }
    if (key.size() <= JsonKey::kInlineMax) {
        // The probe is packed like a stored short key, so two word comparisons replace a text
        // comparison. A long key cannot match by chance, since its top byte lies above kInlineMax.
        const Raw16 probe = InlineKey(key);
        for (std::uint32_t i = 0; i < size_; ++i) {
            Raw16 k;
            std::memcpy(&k, &Access::Key(data_[i].first), sizeof k);
            if (k.lo == probe.lo && k.hi == probe.hi) return i;
        }
        return std::string::npos;
    }
    for (std::uint32_t i = 0; i < size_; ++i)
        if (data_[i].first.view() == key) return i;
    return std::string::npos;
}

void JsonObject::Reindex() {
    // Slot 0 keeps the capacity and the real slots follow, hence the extra element and the 1 +
    // slot below. The object must have entries of its own, since the result goes into their
    // header.
    const size_t cap = IndexCapacity(size_);
    auto* index = static_cast<std::uint32_t*>(::operator new((cap + 1) * sizeof(std::uint32_t)));
    std::memset(index, 0, (cap + 1) * sizeof(std::uint32_t));
    index[0] = static_cast<std::uint32_t>(cap);
    const size_t mask = cap - 1;
    for (size_t i = 0; i < size_; ++i) {
        size_t slot = KeyHash(data_[i].first.view()) & mask;
        while (index[1 + slot] != 0) slot = (slot + 1) & mask;
        index[1 + slot] = static_cast<std::uint32_t>(i + 1);
    }
    // The old index goes only once the new one is complete.
    if (Head().index) ::operator delete(Head().index);
    Head().index = index;
}

void JsonObject::Set(JsonKey key, JsonValue value) {
    // Must come before the look-up, so that the position found is in the object's own entries and
    // not in the shared arena.
    MakeOwned();
    size_t at = Lookup(key.view());
    if (at != std::string::npos) {
        // A known key keeps its place and its stored key; only the value changes, so the index
        // needs no update.
        data_[at].second = std::move(value);
        return;
    }
    if (size_ == cap_) Grow();
    new (data_ + size_) Entry(std::move(key), std::move(value));
    ++size_;
    if (size_ < kIndexFrom) return;
    std::uint32_t* index = Head().index;
    // Reached with no index when the object has just grown to kIndexFrom. Reindex already enters
    // the new entry, so nothing is left to insert afterwards.
    if (!index || size_ * 2 > index[0]) {
        Reindex();
        return;
    }
    const size_t mask = index[0] - 1;
    // The key parameter has been moved from, so the hash is taken from the stored entry. size_ is
    // already the new entry's position plus one, which is the form a slot holds.
    size_t slot = KeyHash(data_[size_ - 1].first.view()) & mask;
    while (index[1 + slot] != 0) slot = (slot + 1) & mask;
    index[1 + slot] = size_;
}

// The pointer leads into the entries: a later Set may move them, so it should not be kept across
// changes.
const JsonValue* JsonObject::Find(std::string_view key) const {
    size_t at = Lookup(key);
    return at == std::string::npos ? nullptr : &data_[at].second;
}

// On a parsed object the first call copies all the entries even if nothing is changed afterwards;
// reading through a const object avoids that.
JsonValue* JsonObject::Find(std::string_view key) {
    // A caller that may change the value gets one of this object's own.
    MakeOwned();
    size_t at = Lookup(key);
    return at == std::string::npos ? nullptr : &data_[at].second;
}

// ---- JsonUtils ----

std::optional<JsonObject> JsonUtils::ParseObject(std::string_view json) {
    // Null means that the text does not start with a brace. Broken text after the brace still
    // gives an object with the entries read so far, and text after its closing brace is not looked
    // at.
    std::string_view t = TrimUnicode(json);
    // Only an opening brace can give an object; nothing else needs reading.
    if (t.empty() || t[0] != '{') return std::nullopt;
    Reader reader(t);
    void* block = nullptr;
    ObjectSpan span = reader.ReadObject(0, &block);
    // The reader gives up its count when the function ends, so the returned object's count must be
    // added before that. An empty object takes none, and the arena may not even exist then.
    if (span.size) json_detail::AddRef(reader.arena());
    return Access::ObjectView(span.data, span.size, reader.arena());
}

std::optional<std::vector<JsonObject>> JsonUtils::ParseObjectArray(std::string_view json) {
    std::string_view t = TrimUnicode(json);
    if (t.empty() || t[0] != '[') return std::nullopt;
    std::vector<JsonObject> out;
    Reader reader(t);
    std::size_t shared = 0;
    // If reading throws, the objects gathered so far are destroyed, and each one with entries
    // gives back a count. Those counts have to be added first, or the arena would be released more
    // often than it was counted. The reader, declared after the vector, goes before it.
    try {
        reader.ReadObjectArray(out, shared);
    } catch (...) {
        if (shared) json_detail::AddRef(reader.arena(), shared);
        throw;
    }
    if (shared) json_detail::AddRef(reader.arena(), shared);
    return out;
}

std::vector<std::string> JsonUtils::ParseJsonArray(std::string_view json) {
    std::string_view t = TrimUnicode(json);
    std::vector<std::string> out;
    if (t.empty() || t[0] != '[') return out;
    Reader reader(t);
    const Raw16 read = reader.ArrayValue();
    // The list lies in the reader's arena and is used only while the reader lives; the results are
    // strings of their own. A null element becomes an empty string, so the positions stay in step
    // with the text.
    const JsonArray& list = *reinterpret_cast<const JsonArray*>(read.lo);
    out.reserve(list.size());
    for (const JsonValue& e : list) out.push_back(e.ToText().value_or(std::string()));
    return out;
}

JsonValue JsonUtils::ParseValue(std::string_view json) {
    std::string_view t = TrimUnicode(json);
    if (t.empty()) return JsonValue();
    Reader reader(t);
    // The top value owns what it points to; a container shares the parse's memory by a count.
    const JsonValue read = Access::FromRaw(reader.Value());
    return JsonValue(read);
}

const JsonValue* JsonUtils::Get(const JsonObject* dict, std::string_view key) {
    if (!dict) return nullptr;
    const JsonValue* v = dict->Find(key);
    // A missing object, a missing key and a JSON null all become a null pointer here, so the
    // getters below need one test for their default. A default of 0 or false therefore does not
    // tell whether the key was present.
    return v && !v->isNull() ? v : nullptr;
}

std::optional<std::string> JsonUtils::GetString(const JsonObject* dict, std::string_view key) {
    const JsonValue* v = Get(dict, key);
    return v ? v->ToText() : std::nullopt;
}

std::int64_t JsonUtils::GetLong(const JsonObject* dict, std::string_view key) {
    const JsonValue* v = Get(dict, key);
    // Only absence gives 0; a value that is there but does not convert throws JsonConversionError.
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

// Writes the pairs in the order given and does not look for repeated keys. Texts are escaped and
// quoted, other values go in bare through ToText: a number 5 under "id" and a text "Al" under
// "name" give {"id":5,"name":"Al"}.
std::string JsonUtils::FormatJson(const std::vector<std::pair<std::string, JsonValue>>& pairs) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : pairs) {
        if (!first) out += ',';
        first = false;
        out += '"';
        AppendEscapedJson(out, key, JsonEscape::Full);
        out += "\":";
        if (const std::optional<std::string_view> s = value.stringValue()) {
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
