/*
 * Passes the text's game object on to FixLayoutHeight; a null text does nothing.
 */
#include "game/core/calibration_text_extensions.h"

#include "game/core/ui_builders.h"

namespace Vyr::UI {

namespace ui = engine::ui;

void CalibrationUITextExtensions::ResizeHeight(ui::Text* t, float height) {
    if (t) FixLayoutHeight(t->gameObject(), height);
}

}  // namespace Vyr::UI
