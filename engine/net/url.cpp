/*
 * Splits absolute URLs strictly, compares their origins and converts percent escapes. ParseUrl
 * cuts off the scheme, then the authority, then the fragment and query, and gives up at the first
 * part that breaks a rule. SameOrigin relies on the lower-casing done there for its plain string
 * comparison. Escapes inside a parsed URL stay as written; decoding them is left to PercentDecode.
 */
#include "engine/net/url.h"

#include <arpa/inet.h>

#include <charconv>
#include <string>

namespace engine::net {
namespace {

char ToLowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ToLowerAscii(c);
    return out;
}

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A registered name (letters, digits and "-._~", as DNS names and IPv4 addresses are written).
// Anything else, such as ":" or "]", would let two parsers disagree on where the host ends.
bool IsValidRegName(std::string_view host) {
    if (host.empty()) return false;
    for (char c : host) {
        if (!IsAlpha(c) && !IsDigit(c) && c != '-' && c != '.' && c != '_' && c != '~')
            return false;
    }
    return true;
}

bool IsValidIpv6(std::string_view host) {
    // 45 characters is the longest text form of an IPv6 address. The copy gives inet_pton the
    // terminating NUL that a string_view may lack.
    if (host.empty() || host.size() > 45) return false;
    const std::string text(host);
    unsigned char address[16];
    return ::inet_pton(AF_INET6, text.c_str(), address) == 1;
}

}  // namespace

int Url::EffectivePort() const {
    // Port 0 counts as explicit; only a negative port means none was given.
    if (port >= 0) return port;
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    return -1;
}

std::optional<Url> ParseUrl(std::string_view text) {
    // Checked over the whole text first, so no part can hold a space, a control character or a
    // NUL.
    if (text.empty() || HasControlOrSpace(text)) return std::nullopt;
    Url url;

    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !IsAlpha(text[0])) return std::nullopt;
    for (char c : text.substr(0, colon)) {
        if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    url.scheme = LowerAscii(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);

    const auto authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    // The delimiter stays at the front of rest. The npos case is split off because substr(npos)
    // would throw.
    rest = authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);

    // The last '@' splits: in "a@b@c" the userinfo is "a@b" and the host "c".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        url.userinfo = std::string(authority.substr(0, at));
        authority.remove_prefix(at + 1);
    }

    std::string_view portText;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // "[::1]:8080" gives host "::1" and port text "8080"; only a colon with a port may follow
        // the bracket.
        url.host = LowerAscii(authority.substr(1, close - 1));
        if (!IsValidIpv6(url.host)) return std::nullopt;
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            portText = after.substr(1);
            if (portText.empty()) return std::nullopt;
        }
    } else {
        // A colon left in the host fails the name check, so an unbracketed "::1" is refused: it
        // splits into ":" and "1".
        const auto portColon = authority.rfind(':');
        if (portColon != std::string_view::npos) {
            portText = authority.substr(portColon + 1);
            if (portText.empty()) return std::nullopt;
            authority = authority.substr(0, portColon);
        }
        url.host = LowerAscii(authority);
        if (!IsValidRegName(url.host)) return std::nullopt;
    }
    if (!portText.empty()) {
        int port = 0;
        const auto* end = portText.data() + portText.size();
        // Digits only: from_chars would take a sign.
        if (portText.size() > 5 ||
            portText.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        // At most five digits get here, so the value fits an int and the range test can follow the
        // conversion. "00080" gives 80; "000080" was refused above.
        const auto [ptr, ec] = std::from_chars(portText.data(), end, port);
        if (ec != std::errc{} || ptr != end || port > 65535) return std::nullopt;
        url.port = port;
    }

    // The fragment goes first, as a '?' after '#' belongs to it: "/a?b#c?d" gives path "/a", query
    // "b" and fragment "c?d". An empty query or fragment looks the same as a missing one.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    url.path = std::string(rest);
    return url;
}

bool SameOrigin(std::string_view a, std::string_view b) {
    const auto ua = ParseUrl(a);
    const auto ub = ParseUrl(b);
    if (!ua || !ub) return false;
    // Userinfo and path play no part. Without ports, two URLs of the same other scheme both have
    // -1 and so agree.
    return ua->scheme == ub->scheme && ua->host == ub->host &&
           ua->EffectivePort() == ub->EffectivePort();
}

std::string PercentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // A char may be negative, and c >> 4 must stay within the 16 digits. Byte 0xE9 becomes
        // "%E9".
        const auto c = static_cast<unsigned char>(ch);
        if (IsAlpha(ch) || IsDigit(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

std::optional<std::string> PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must exist: "%41" has size 3 and passes at i = 0, "%4" does not.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = HexValue(text[i + 1]);
        const int lo = HexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "%41" gives 4 * 16 + 1 = 65, 'A'. The output is not scanned again, so "%2541" becomes
        // "%41".
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

bool HasControlOrSpace(std::string_view text) {
    for (char ch : text) {
        // Without the cast, bytes from 0x80 up could be negative and be taken for control
        // characters; they are let through.
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F) return true;
    }
    return false;
}

}  // namespace engine::net
