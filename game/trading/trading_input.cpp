/*
 * Tells a Backspace press that edits a focused input field from one free to act as Back.
 */
#include "game/trading/trading_input.h"

#include "engine/input/input.h"
#include "game/core/ui_builders.h"

namespace Vyr::UI {

bool BackspaceIsTyping() {
    using engine::Input;
    using engine::KeyCode;
    return Input::GetKeyDown(KeyCode::Backspace) && !Input::GetKeyDown(KeyCode::Escape) &&
           AnyInputFieldFocused();
}

}  // namespace Vyr::UI
