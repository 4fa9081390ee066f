/*
 * Creates objects whose transform is a RectTransform, so RectOf finds one on them.
 */
#include "engine/ui/factory.h"

#include <utility>

namespace engine::ui {

GameObject* CreateUIObject(std::string name, GameObject* parent) {
    return GameObject::Create<RectTransform>(std::move(name), parent);
}

}  // namespace engine::ui
