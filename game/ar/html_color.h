#pragma once

#include <optional>
#include <string>

#include "engine/runtime/math.h"

namespace Vyr::AR {

// A colour as the server writes it for a spirit's glow: a CSS name of the basic set, or
// "#rgb", "#rgba", "#rrggbb", "#rrggbbaa" in either case. Anything else is no colour.
std::optional<engine::Color> ParseHtmlColor(std::string text);

}  // namespace Vyr::AR
