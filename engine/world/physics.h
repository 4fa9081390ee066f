#pragma once

#include <optional>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/world/geometry.h"

namespace engine {

class Collider;

struct RaycastHit {
    Vector3 point;
    Vector3 normal;
    float distance = 0;
    Collider* collider = nullptr;
    Transform* transform() const;
};

// A shape that physics rays hit, in its object's space (moved, turned and scaled with it).
class Collider : public Component {
public:
    bool isTrigger = false;
    // Where the ray enters the shape, within maxDistance; nothing when the ray starts inside.
    virtual std::optional<RaycastHit> Raycast(const Ray& ray, float maxDistance) const = 0;
    // World-space box around the shape.
    virtual Bounds bounds() const = 0;
};

class SphereCollider : public Collider {
public:
    Vector3 center;
    float radius = 0.5f;
    std::optional<RaycastHit> Raycast(const Ray& ray, float maxDistance) const override;
    Bounds bounds() const override;
    // The sphere in world space: the radius grows with the largest axis of the world scale.
    Vector3 worldCenter() const;
    float worldRadius() const;
};

class BoxCollider : public Collider {
public:
    Vector3 center;
    Vector3 size = Vector3::one();
    std::optional<RaycastHit> Raycast(const Ray& ray, float maxDistance) const override;
    Bounds bounds() const override;
};

class Physics {
public:
    static constexpr float kInfinity = 3.4e38f;
    // The nearest hit of any enabled collider on an active object.
    static std::optional<RaycastHit> Raycast(const Ray& ray, float maxDistance = kInfinity);
    // Every hit, nearest first.
    static std::vector<RaycastHit> RaycastAll(const Ray& ray, float maxDistance = kInfinity);
};

}  // namespace engine
