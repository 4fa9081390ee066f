#pragma once

#include <string_view>

namespace Vyr::Core {

// The e-mail test of the sign-in card and the profile panel, the same as the backend's, so that
// the player reads the game's own message instead of a refused request: not empty, at most 255
// bytes, exactly one "@" that is neither the first nor the last character, and no blank or
// control character anywhere. Callers pass the text trimmed at both ends.
inline bool IsAcceptableEmail(std::string_view email) {
    if (email.empty() || email.size() > 255) return false;
    const std::size_t at = email.find('@');
    if (at == std::string_view::npos || email.find('@', at + 1) != std::string_view::npos)
        return false;
    if (at == 0 || at + 1 == email.size()) return false;
    for (unsigned char c : email)
        if (c < 0x21 || c == 0x7F) return false;
    return true;
}

}  // namespace Vyr::Core
