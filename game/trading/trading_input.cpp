#include "game/trading/trading_input.h"

#include "engine/input/input.h"
#include "engine/runtime/game_object.h"
#include "engine/ui/event_system.h"
#include "engine/ui/input_field.h"

namespace Vyr::UI {

namespace {
bool InputFieldHasFocus() {
    engine::ui::EventSystem* events = engine::ui::EventSystem::current();
    engine::GameObject* selected = events ? events->currentSelectedGameObject() : nullptr;
    if (!selected) return false;
    auto* field = selected->GetComponent<engine::ui::InputField>();
    return field && field->isFocused();
}
}  // namespace

bool BackspaceIsTyping() {
    using engine::Input;
    using engine::KeyCode;
    return Input::GetKeyDown(KeyCode::Backspace) && !Input::GetKeyDown(KeyCode::Escape) &&
           InputFieldHasFocus();
}

}  // namespace Vyr::UI
