#pragma once

#include "engine/ui/text.h"

namespace Vyr::UI {

// Fixes a text's height inside a layout.
class CalibrationUITextExtensions {
public:
    // Preferred and minimum height `height`, flexible height 0, on the text's layout element
    // (added when missing). A missing text is ignored.
    // Kept for callers not yet moved to FixLayoutHeight (ui_builders.h), the one name for it.
    static void ResizeHeight(engine::ui::Text* t, float height);
};

}  // namespace Vyr::UI
