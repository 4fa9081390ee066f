#pragma once

#include "engine/runtime/math.h"
#include "game/core/ui_theme.h"

namespace Vyr::UI {

// The colour names the code-built screens paint with, each one of the theme's roles. A screen
// inherits them and names beside them only the colours that are its own.
struct ScreenPalette {
    static constexpr Color TextColor = UiTheme::TextColor;
    static constexpr Color DimColor = UiTheme::DimColor;
    static constexpr Color ErrorColor = UiTheme::DangerColor;
    static constexpr Color SuccessColor = UiTheme::SuccessColor;
    static constexpr Color GoldColor = UiTheme::GoldColor;
    static constexpr Color AccentColor = UiTheme::SoftAccentColor;
};

}  // namespace Vyr::UI
