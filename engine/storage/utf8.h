#pragma once

#include <string_view>

namespace engine::storage {

// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates or values past
// U+10FFFF.
bool IsValidUtf8(std::string_view text);

}  // namespace engine::storage
