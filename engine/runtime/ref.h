#pragma once

#include <concepts>
#include <cstddef>
#include <memory>

#include "engine/runtime/object.h"

namespace engine {

// Weak handle to an engine Object. Reads null once the target is destroyed (from the Destroy
// call on), and stays safe to read after the engine that owned the target is gone. Needs no
// engine to exist, so it can be a static.
template <class T>
class Ref {
public:
    constexpr Ref() = default;
    constexpr Ref(std::nullptr_t) {}
    Ref(T* target) : ptr_(target) {
        if (target) life_ = target->life();
    }
    template <class U>
    requires(std::convertible_to<U*, T*> && !std::same_as<U, T>) Ref(const Ref<U>& other)
        : Ref(static_cast<T*>(other.get())) {}

    T* get() const { return life_ && life_->alive ? ptr_ : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    void reset() {
        life_.reset();
        ptr_ = nullptr;
    }

    template <class U>
    bool operator==(const Ref<U>& o) const {
        return get() == o.get();
    }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }
    template <class U>
    bool operator==(const U* o) const {
        return get() == o;
    }

private:
    std::shared_ptr<detail::Life> life_;
    T* ptr_ = nullptr;
};

}  // namespace engine
