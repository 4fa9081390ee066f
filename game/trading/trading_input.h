#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/runtime/text.h"

namespace Vyr::UI {

// The whole decimal number the text holds (white space around it allowed), or none when it holds
// anything else or does not fit T.
template <class T>
std::optional<T> ParseWholeNumber(std::string_view text);

template <class T>
std::optional<T> ParseWholeNumber(std::string_view text) {
    text = engine::text::Trim(text);
    if (text.empty()) return std::nullopt;
    T value{};
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace Vyr::UI
