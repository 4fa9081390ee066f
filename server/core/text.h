#pragma once

#include <cstddef>
#include <string_view>

namespace devserver {

// Bytes of the well-formed UTF-8 sequence that starts at text[i] (1 for ASCII), 0 when none
// does: lead bytes C0, C1 and F5..FF, overlong forms, surrogates, code points past U+10FFFF,
// missing continuation bytes and sequences cut short are all malformed.
size_t Utf8SequenceLength(std::string_view text, size_t i);

}  // namespace devserver
