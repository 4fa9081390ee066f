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

// Escape, or Backspace while no input field has the keyboard focus, went down this frame: so
// that deleting a typed digit never closes a screen.
bool BackPressedThisFrame();

// The item detail popup closes itself on Back. While it stands open over a trading screen, or
// stood open at the end of the last frame (it may have closed on this very press before the
// screen looked), the press is the popup's: one press closes one layer.
bool ItemPopupOpen();
class PopupWatch {
public:
    bool PopupHasBack() const { return wasOpen_ || ItemPopupOpen(); }
    // Once a frame, after every screen has looked at the keys.
    void Remember() { wasOpen_ = ItemPopupOpen(); }

private:
    bool wasOpen_ = false;
};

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
