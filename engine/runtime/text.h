#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// UTF-8 strings, with UTF-16 unit counting where the game counts characters.
// Malformed UTF-8 bytes read as U+FFFD, one unit each.
namespace engine::text {

// Decodes the code point at `pos` and moves `pos` past it; U+FFFD for a malformed sequence.
char32_t NextCodePoint(std::string_view s, size_t& pos);
void AppendUtf8(std::string& out, char32_t cp);
std::vector<char32_t> CodePoints(std::string_view s);
// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates or values past
// U+10FFFF.
bool IsValidUtf8(std::string_view s);

std::u16string Utf8ToUtf16(std::string_view s);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);

size_t Utf16Length(std::string_view s);
// `length` UTF-16 units from unit `start`, clamped to the string. A surrogate pair cut in half
// keeps its half as U+FFFD.
std::string Utf16Substring(std::string_view s, size_t start, size_t length = std::string::npos);
// The longest prefix of at most `maxUnits` UTF-16 units that does not split a code point.
std::string TruncateUtf16(std::string_view s, size_t maxUnits);

// Case mapping of ASCII, Latin-1 and Cyrillic (including Ё/ё); other characters are kept.
char32_t ToLowerInvariant(char32_t cp);
char32_t ToUpperInvariant(char32_t cp);
std::string ToLowerInvariant(std::string_view s);
std::string ToUpperInvariant(std::string_view s);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix);

// Unicode white space (as in String.Trim), including U+00A0.
bool IsWhiteSpace(char32_t cp);
std::string_view Trim(std::string_view s);
std::string_view TrimStart(std::string_view s);
std::string_view TrimEnd(std::string_view s);
bool IsNullOrWhiteSpace(std::string_view s);

inline bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.starts_with(prefix);
}
inline bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.ends_with(suffix);
}
inline bool Contains(std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
}
// JSON nesting: the deepest arrays and objects go inside one another, brackets inside strings
// aside. Counting stops once past `limit`. Parsers that keep a frame per level are handed only
// texts within kJsonDepthLimit, so that a text of brackets cannot exhaust the stack or memory.
int JsonNestingDepth(std::string_view json, int limit);
inline constexpr int kJsonDepthLimit = 64;
inline bool JsonNestsTooDeep(std::string_view json, int limit = kJsonDepthLimit) {
    return JsonNestingDepth(json, limit) > limit;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
std::vector<std::string> Split(std::string_view s, char separator);

}  // namespace engine::text
