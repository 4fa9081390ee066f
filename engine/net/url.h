#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine::net {

// An absolute URL split into its parts. Scheme and host are lower-cased; an IPv6 host is kept
// without its brackets. `port` is -1 when the URL names none.
struct Url {
    std::string scheme;
    std::string userinfo;
    std::string host;
    int port = -1;
    std::string path;
    std::string query;
    std::string fragment;

    // The port in use: the explicit one, else 80 for http and 443 for https, else -1.
    int EffectivePort() const;
};

// Nullopt unless the URL is absolute with an authority. The host must be a name of letters,
// digits and "-._~" (as DNS names and IPv4 addresses are) or a bracketed IPv6 address; the port,
// when given, 0 to 65535 in decimal digits.
std::optional<Url> ParseUrl(std::string_view url);

// Scheme, host and port agree (default ports filled in). Unparseable URLs share no origin.
bool SameOrigin(std::string_view a, std::string_view b);

// Keeps the RFC 3986 unreserved characters (letters, digits, "-._~"); every other byte becomes
// %XX with upper-case hex digits.
std::string PercentEncode(std::string_view text);

// Reverses %XX escapes; "+" stays "+". A broken escape ("%", "%4", "%zz") gives nullopt.
std::optional<std::string> PercentDecode(std::string_view text);

// True when the text holds a control character (below 0x20 or 0x7F) or a space: such a URL or
// header could split a request on the wire.
bool HasControlOrSpace(std::string_view text);

}  // namespace engine::net
