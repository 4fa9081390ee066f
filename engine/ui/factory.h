#pragma once

#include <string>

#include "engine/runtime/game_object.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {

// A UI object: a GameObject with a RectTransform, under `parent` when given (keeping its local
// placement).
GameObject* CreateUIObject(std::string name, GameObject* parent = nullptr);
inline RectTransform* RectOf(const GameObject* go) {
    return go ? dynamic_cast<RectTransform*>(go->transform()) : nullptr;
}

}  // namespace engine::ui
