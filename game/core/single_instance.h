#pragma once

#include <string>
#include <string_view>

#include "engine/runtime/game_object.h"
#include "engine/runtime/ref.h"

namespace Vyr::Core {

// The single-instance rule shared by the game's managers and screens: the first component
// registers itself as T::Instance; a later duplicate removes its component only (its scene
// object stays). An instance destroyed in any way reads as null through the Ref from the Destroy
// call on, so the next component registers in its turn and nothing has to be released.
//
// Every single-instance component derives from RegisteredComponent<T>
// (game/core/registered_component.h), which claims in Awake; Claim and Ensure are its parts.
template <class T>
struct SingleInstance {
    // Registers `self` when no live instance exists. Otherwise destroys `self` (the component
    // only) and returns false; the caller does nothing more.
    static bool Claim(T* self) {
        if (T::Instance && T::Instance.get() != self) {
            engine::Destroy(static_cast<engine::Component*>(self));
            return false;
        }
        T::Instance = self;
        return true;
    }

    // The registered instance, else a new scene object named `objectName` carrying a fresh T.
    static T* Ensure(std::string_view objectName) {
        if (T* existing = T::Instance.get()) return existing;
        engine::GameObject* go = engine::GameObject::Create(std::string(objectName));
        T* created = go->AddComponent<T>();
        return T::Instance.get() ? T::Instance.get() : created;
    }
};

}  // namespace Vyr::Core
