#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Vyr::Core {

// The two claims that the client reads from the payload of a bearer token shaped like a JSON Web
// Token. They only choose how a stored session is restored; nothing is granted on them, since the
// signature is not (and cannot be) checked here.
struct TokenClaims {
    // The payload (the second "."-separated part) as text: base64url or base64, padding optional.
    // None when there are fewer than two parts or the part is not valid base64.
    static std::optional<std::string> DecodePayload(std::string_view token);
    // The first "role" member with a non-empty quoted text value (no escapes), used unchanged.
    static std::optional<std::string> Role(std::string_view token);
    // The first "uid" member whose value is decimal digits, quoted or not; 0 on any failure,
    // including a number beyond the 64-bit range.
    static std::int64_t Uid(std::string_view token);
};

}  // namespace Vyr::Core
