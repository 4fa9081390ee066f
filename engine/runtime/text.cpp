/*
 * Decodes UTF-8 one code point at a time and builds conversion, counting, case mapping, comparison
 * and trimming on that decoder. NextCodePoint carries the shared contract: the caller loops while
 * its position is inside the string, and each call then moves forward by at least one byte, so
 * malformed input cannot stall a loop. The UTF-16 helpers agree on what one unit is, which keeps
 * lengths, substrings and truncation consistent. The JSON depth scan, ReplaceAll and Split work on
 * plain bytes instead. The functions keep no state between calls.
 */
#include "engine/runtime/text.h"

namespace engine::text {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// Code points from 0x10000 up become a surrogate pair: the offset above 0x10000 is split into its
// high and low 10 bits. U+1F600 leaves 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
// 0xDE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

// Must match the number of units AppendUtf16 writes, or Utf16Length and TruncateUtf16 would
// disagree with Utf8ToUtf16.
size_t Units(char32_t cp) {
    return cp >= 0x10000 ? 2 : 1;
}
}  // namespace

// At the end of the string this returns 0 without moving, which looks the same as a decoded NUL
// byte, so callers test the position and not the result. A malformed sequence consumes only its
// first byte and decoding resumes at the next one: a cut-off E2 82 yields two U+FFFD.
char32_t NextCodePoint(std::string_view s, size_t& pos) {
    if (pos >= s.size()) return 0;
    unsigned char b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int len;
    char32_t cp;
    // The smallest value that really needs this many bytes; a lower result is an overlong form.
    char32_t min;
    // C0 and C1 are left out because they could only start overlong forms of ASCII. They fall to
    // the last branch, together with stray continuation bytes and F5 to FF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        ++pos;
        return kReplacement;
    }
    // Checked before the loop below, which reads the continuation bytes without further bounds
    // tests.
    if (pos + static_cast<size_t>(len) > s.size()) {
        ++pos;
        return kReplacement;
    }
    for (int i = 1; i < len; ++i) {
        unsigned char b = static_cast<unsigned char>(s[pos + static_cast<size_t>(i)]);
        if (!IsContinuation(b)) {
            ++pos;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, below 0x800; ED A0 80
    // gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += static_cast<size_t>(len);
    return cp;
}

// Each branch puts the top bits in the lead byte and six bits in each following byte: U+20AC
// becomes E2 82 AC. Values that UTF-8 cannot carry are replaced first, so the output stays well
// formed.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::vector<char32_t> CodePoints(std::string_view s) {
    std::vector<char32_t> out;
    for (size_t pos = 0; pos < s.size();) out.push_back(NextCodePoint(s, pos));
    return out;
}

bool IsValidUtf8(std::string_view s) {
    for (size_t pos = 0; pos < s.size();) {
        const size_t start = pos;
        // A replacement decoded from anything but its own three bytes marks a malformed sequence.
        if (NextCodePoint(s, pos) == kReplacement && s.substr(start, 3) != "\xEF\xBF\xBD")
            return false;
    }
    return true;
}

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    // An upper bound: a code point of one to three bytes gives one unit and one of four bytes
    // gives two, so units never outnumber bytes.
    out.reserve(s.size());
    for (size_t pos = 0; pos < s.size();) AppendUtf16(out, NextCodePoint(s, pos));
    return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    // Only a lower bound, since a single unit can need three bytes; the string grows when it has
    // to.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t u = s[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            // Reverses the split in AppendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra increment skips the low half just used.
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00));
            ++i;
        } else {
            AppendUtf8(out, u);  // a lone surrogate becomes U+FFFD
        }
    }
    return out;
}

size_t Utf16Length(std::string_view s) {
    size_t n = 0;
    for (size_t pos = 0; pos < s.size();) n += Units(NextCodePoint(s, pos));
    return n;
}

// Goes through UTF-16 and back, so malformed bytes come out as U+FFFD, unlike in TruncateUtf16,
// which copies the original bytes.
std::string Utf16Substring(std::string_view s, size_t start, size_t length) {
    std::u16string units = Utf8ToUtf16(s);
    // string_view::substr throws when the start lies past the end, so that case returns early.
    if (start >= units.size()) return {};
    return Utf16ToUtf8(std::u16string_view(units).substr(start, length));
}

std::string TruncateUtf16(std::string_view s, size_t maxUnits) {
    size_t units = 0;
    size_t pos = 0;
    while (pos < s.size()) {
        // Decoding moves a copy of the position, so a character that does not fit leaves `pos` at
        // the end of the last one that did. With a limit of 2, "a" followed by U+1F600 would need
        // 3 units and is cut to "a".
        size_t next = pos;
        char32_t cp = NextCodePoint(s, next);
        if (units + Units(cp) > maxUnits) break;
        units += Units(cp);
        pos = next;
    }
    return std::string(s.substr(0, pos));
}

char32_t ToLowerInvariant(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0x80) return c;
    // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    if (c == 0x178) return 0xFF;                  // Ÿ
    if (c >= 0x410 && c <= 0x42F) return c + 32;  // А..Я
    // This row lies 80 below its small letters, not 32: Ё is 0x401 and ё is 0x451.
    if (c >= 0x400 && c <= 0x40F) return c + 80;  // Ѐ..Џ, Ё
    return c;
}

char32_t ToUpperInvariant(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c < 0x80) return c;
    // Starts at 0xE0, so ß (0xDF) stays as it is. 0xF7 is the division sign, and ÿ (0xFF) has its
    // capital outside Latin-1, handled next.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
    if (c == 0xFF) return 0x178;                  // ÿ
    if (c >= 0x430 && c <= 0x44F) return c - 32;  // а..я
    if (c >= 0x450 && c <= 0x45F) return c - 80;  // ѐ..џ, ё
    return c;
}

namespace {
// Keeping malformed bytes relies on `map` returning U+FFFD unchanged, as both case maps do;
// otherwise they would be re-encoded.
template <class F>
std::string MapCase(std::string_view s, F map) {
    std::string out;
    out.reserve(s.size());
    for (size_t pos = 0; pos < s.size();) {
        size_t start = pos;
        char32_t cp = NextCodePoint(s, pos);
        char32_t mapped = map(cp);
        if (mapped == cp)
            out.append(s.substr(start, pos - start));  // keep the bytes, even malformed ones
        else
            AppendUtf8(out, mapped);
    }
    return out;
}
}  // namespace

std::string ToLowerInvariant(std::string_view s) {
    return MapCase(s, [](char32_t c) { return ToLowerInvariant(c); });
}

std::string ToUpperInvariant(std::string_view s) {
    return MapCase(s, [](char32_t c) { return ToUpperInvariant(c); });
}

// Compares code point by code point in lower case. Malformed bytes all read as U+FFFD, so they
// match one another whatever their values.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (ToLowerInvariant(NextCodePoint(a, i)) != ToLowerInvariant(NextCodePoint(b, j)))
            return false;
    }
    return i == a.size() && j == b.size();
}

// An empty prefix matches any string; a string that runs out before the prefix does not match.
bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix) {
    size_t i = 0, j = 0;
    while (j < prefix.size()) {
        if (i >= s.size()) return false;
        if (ToLowerInvariant(NextCodePoint(s, i)) != ToLowerInvariant(NextCodePoint(prefix, j)))
            return false;
    }
    return true;
}

bool IsWhiteSpace(char32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The result is a view into the caller's text, as with TrimEnd and Trim, and must not outlive it.
std::string_view TrimStart(std::string_view s) {
    size_t pos = 0;
    while (pos < s.size()) {
        size_t next = pos;
        if (!IsWhiteSpace(NextCodePoint(s, next))) break;
        pos = next;
    }
    return s.substr(pos);
}

std::string_view TrimEnd(std::string_view s) {
    // From the end backwards, so that trimming a long text costs only its trailing blanks. A
    // white-space character is a whole valid sequence; anything else (malformed bytes too) ends
    // the trim, as a forward read would.
    size_t end = s.size();
    while (end > 0) {
        size_t start = end - 1;
        // Steps back over at most three continuation bytes, because the longest sequence is four
        // bytes.
        while (start > 0 && end - start < 4 &&
               (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        size_t next = start;
        const char32_t cp = NextCodePoint(s, next);
        // The sequence must end exactly at `end`. For a space followed by a stray 0x80, the
        // decoder reads the space but stops one byte short, so nothing is trimmed.
        if (next != end || !IsWhiteSpace(cp)) break;
        end = start;
    }
    return s.substr(0, end);
}

std::string_view Trim(std::string_view s) {
    return TrimEnd(TrimStart(s));
}

bool IsNullOrWhiteSpace(std::string_view s) {
    return TrimStart(s).empty();
}

int JsonNestingDepth(std::string_view json, int limit) {
    int depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            // Skips the escaped character, so that \" does not close the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
            // Once over the limit the answer is settled, and the rest of the text is not scanned.
            if (deepest > limit) return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
    // An empty pattern is found at every position without advancing, so the loop below would never
    // end.
    if (from.empty()) return std::string(s);
    std::string out;
    size_t pos = 0;
    while (true) {
        size_t hit = s.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(s.substr(pos, hit - pos));
        out.append(to);
        // Continues after the match in the source, so inserted text is not searched again:
        // replacing "aa" with "b" in "aaa" gives "ba".
        pos = hit + from.size();
    }
    out.append(s.substr(pos));
    return out;
}

// Returns one piece more than there are separators, keeping empty ones: "a,,b," gives "a", "",
// "b", "", and an empty string gives one empty piece.
std::vector<std::string> Split(std::string_view s, char separator) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (true) {
        size_t hit = s.find(separator, pos);
        out.emplace_back(s.substr(pos, hit == std::string_view::npos ? hit : hit - pos));
        if (hit == std::string_view::npos) break;
        pos = hit + 1;
    }
    return out;
}

}  // namespace engine::text
