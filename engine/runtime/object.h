#pragma once

#include <cstdint>
#include <memory>

namespace engine {

namespace detail {
// Shared between an engine object and every Ref to it; outlives both as long as anyone holds it.
struct Life {
    bool alive = true;
};
}  // namespace detail

// Base of everything the engine owns and hands out weakly (game objects and components).
class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Unique per process, rising in creation order.
    uint64_t instanceId() const { return id_; }
    // True from the moment Destroy is called on the object (or on an ancestor).
    bool IsDestroyed() const { return !life_->alive; }
    const std::shared_ptr<detail::Life>& life() const { return life_; }

protected:
    void MarkDestroyed() { life_->alive = false; }

private:
    std::shared_ptr<detail::Life> life_;
    uint64_t id_;
};

}  // namespace engine
