/*
 * Turns a colour name or a # hex code into a Color with channels from 0 to 1, or nullopt if the
 * text is neither. Names are tried first, then the digits are checked and the length picks the
 * format.
 */
#include "game/ar/html_color.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace Vyr::AR {

using engine::Color;

std::optional<Color> ParseHtmlColor(std::string text) {
    static const std::pair<const char*, Color> kNames[] = {
        {"red", {1, 0, 0, 1}},           {"green", {0, 1, 0, 1}},
        {"blue", {0, 0, 1, 1}},          {"white", {1, 1, 1, 1}},
        {"black", {0, 0, 0, 1}},         {"yellow", {1, 0.92f, 0.016f, 1}},
        {"cyan", {0, 1, 1, 1}},          {"magenta", {1, 0, 1, 1}},
        {"gray", {0.5f, 0.5f, 0.5f, 1}}, {"grey", {0.5f, 0.5f, 0.5f, 1}},
        {"orange", {1, 0.647f, 0, 1}},   {"purple", {0.5f, 0, 0.5f, 1}}};
    // Lower case makes names match in either case and lets `nib` handle just a to f. The unsigned
    // char matters because tolower is undefined for negative values.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    for (auto& [n, c] : kNames)
        if (text == n) return c;
    if (text.empty() || text[0] != '#') return std::nullopt;
    std::string hex = text.substr(1);
    // `nib` does not check its input, so other characters must be rejected here.
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    auto nib = [&](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'a' + 10;
    };
    auto byte = [&](size_t i) { return (nib(hex[i]) * 16 + nib(hex[i + 1])) / 255.0f; };
    // Multiplying by 17 doubles the digit: 8 becomes 136, the same as hex 88.
    auto single = [&](size_t i) { return nib(hex[i]) * 17 / 255.0f; };
    // Alpha comes last and is 1 when omitted; other lengths, including a lone #, are rejected.
    switch (hex.size()) {
        case 3:
            return Color(single(0), single(1), single(2), 1);
        case 4:
            return Color(single(0), single(1), single(2), single(3));
        case 6:
            return Color(byte(0), byte(2), byte(4), 1);
        case 8:
            return Color(byte(0), byte(2), byte(4), byte(6));
        default:
            return std::nullopt;
    }
}

}  // namespace Vyr::AR
