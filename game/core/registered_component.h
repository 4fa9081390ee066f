#pragma once

#include <type_traits>

#include "engine/runtime/component.h"
#include "game/core/single_instance.h"

namespace Vyr::Core {

// The base of every single-instance component (a manager, a screen, a loader): the first one
// registers itself as T::Instance in Awake, a later duplicate removes its component (see
// SingleInstance). `registered_` says which of the two this one is; a derived Awake that does
// more calls this Awake first and returns when it is false.
//
// Nothing needs to be undone in OnDestroy: T::Instance is a Ref, which reads null from the
// Destroy call on, whether the component, its object, its scene or the engine goes (the test
// "InstanceReadsNullInsideOnDestroyOnEveryPath" shows each path), so the next component
// registers in its turn.
//
// `Base` is the component class T extends when that is not engine::Component itself (the model
// loaders share a download base).
//
//   class WalletManager : public RegisteredComponent<WalletManager> {
//   public:
//       static constexpr const char* kObjectName = "WalletManager";
//       static engine::Ref<WalletManager> Instance;
//   };
template <class T, class Base = engine::Component>
class RegisteredComponent : public Base {
    static_assert(std::is_base_of_v<engine::Component, Base>);

public:
    // The registered instance, else a new scene object named T::kObjectName with one.
    static T* EnsureInstance() { return SingleInstance<T>::Ensure(T::kObjectName); }

protected:
    void Awake() override { registered_ = SingleInstance<T>::Claim(static_cast<T*>(this)); }

    bool registered_ = false;
};

}  // namespace Vyr::Core
