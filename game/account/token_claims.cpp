/*
 * Reads a role and a numeric uid out of a dot-separated token by scanning text, without a JSON
 * parser. Role and Uid each decode the payload afresh, look for the quoted member name and then
 * examine what follows its colon. Matches are taken in text order, whatever their nesting.
 * Malformed input ends in an empty optional or 0.
 */
#include "game/account/token_claims.h"

#include <charconv>

namespace Vyr::Core {

namespace {

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard base64 with padding: the length is a multiple of four and "=" only closes the text.
std::optional<std::string> DecodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // At most two closing "=" are taken off. A third stays in the text and fails in Base64Value,
    // which is how a five-character part that DecodePayload padded with "===" is refused.
    size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned buffer = 0;
    int bits = 0;
    for (size_t i = 0; i < text.size() - padding; ++i) {
        int v = Base64Value(text[i]);
        if (v < 0) return std::nullopt;
        // Bits already written out are not masked off; they drift up and fall off the unsigned
        // buffer, and the 0xFF below hides them. For "TWFu", T=19 and W=22 make 1238, and with 4
        // bits left over 1238 >> 4 is 77, the letter M.
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

size_t SkipSpace(std::string_view s, size_t i) {
    while (i < s.size() && IsSpace(s[i])) ++i;
    return i;
}

// Position just after `"name"`, white space and a colon, white space; npos when this occurrence
// of the name is not followed by a colon.
size_t AfterMemberName(std::string_view s, size_t at, std::string_view quotedName) {
    size_t i = SkipSpace(s, at + quotedName.size());
    if (i >= s.size() || s[i] != ':') return std::string_view::npos;
    return SkipSpace(s, i + 1);
}

}  // namespace

std::optional<std::string> TokenClaims::DecodePayload(std::string_view token) {
    size_t first = token.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    std::string_view rest = token.substr(first + 1);
    // With no second dot, find gives npos and substr takes everything to the end, so two parts are
    // enough. The copy is needed because the characters are rewritten in place.
    std::string part(rest.substr(0, rest.find('.')));
    for (char& c : part) {
        if (c == '-') c = '+';
        if (c == '_') c = '/';
    }
    while (part.size() % 4 != 0) part += '=';
    return DecodeBase64(part);
}

std::optional<std::string> TokenClaims::Role(std::string_view token) {
    auto payload = DecodePayload(token);
    if (!payload) return std::nullopt;
    std::string_view s = *payload;
    constexpr std::string_view kName = "\"role\"";
    // The quoted name may also occur as a value: in {"x":"role","role":"a"} the first hit has no
    // colon after it, so the search moves on to the second.
    for (size_t at = s.find(kName); at != std::string_view::npos; at = s.find(kName, at + 1)) {
        size_t i = AfterMemberName(s, at, kName);
        // The size test also catches npos from AfterMemberName.
        if (i >= s.size() || s[i] != '"') continue;
        size_t end = s.find('"', i + 1);
        if (end == std::string_view::npos || end == i + 1) continue;
        return std::string(s.substr(i + 1, end - i - 1));
    }
    return std::nullopt;
}

std::int64_t TokenClaims::Uid(std::string_view token) {
    auto payload = DecodePayload(token);
    if (!payload) return 0;
    std::string_view s = *payload;
    constexpr std::string_view kName = "\"uid\"";
    for (size_t at = s.find(kName); at != std::string_view::npos; at = s.find(kName, at + 1)) {
        size_t i = AfterMemberName(s, at, kName);
        // An npos from AfterMemberName skips this and the digit scan, leaving end equal to i, so
        // the search continues.
        if (i < s.size() && s[i] == '"') ++i;
        size_t end = i;
        while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
        if (end == i) continue;
        std::int64_t value = 0;
        auto r = std::from_chars(s.data() + i, s.data() + end, value);
        // A digit run too large for 64 bits ends the search with 0; later "uid" members are not
        // tried.
        if (r.ec != std::errc() || r.ptr != s.data() + end) return 0;
        return value;
    }
    return 0;
}

}  // namespace Vyr::Core
