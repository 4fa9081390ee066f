#pragma once

#include "engine/runtime/component.h"
#include "game/core/single_instance.h"

namespace Vyr::Core {

// A trading service with one registered instance per scene (T::Instance), made on first use as a
// scene object named T::kObjectName. A later duplicate removes itself.
template <class T>
class RegisteredComponent : public engine::Component {
public:
    // The registered instance, else a new scene object with one.
    static T* EnsureInstance() { return SingleInstance<T>::Ensure(T::kObjectName); }

protected:
    void Awake() override { registered_ = SingleInstance<T>::Claim(static_cast<T*>(this)); }
    void OnDestroy() override {
        if (registered_) SingleInstance<T>::Release(static_cast<T*>(this));
    }

private:
    bool registered_ = false;
};

}  // namespace Vyr::Core
