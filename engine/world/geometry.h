#pragma once

#include <optional>

#include "engine/runtime/math.h"

// Axis-aligned boxes, rays and planes of the 3D world (left-handed, y up, x east, z north,
// metres).
namespace engine {

// An axis-aligned box kept as a centre and half-extents; zero extents is a point box.
struct Bounds {
    Vector3 center;
    Vector3 extents;

    constexpr Bounds() = default;
    constexpr Bounds(Vector3 c, Vector3 size) : center(c), extents(size * 0.5f) {}
    static Bounds MinMax(Vector3 min, Vector3 max) { return Bounds((min + max) * 0.5f, max - min); }

    constexpr Vector3 size() const { return extents * 2.0f; }
    constexpr Vector3 min() const { return center - extents; }
    constexpr Vector3 max() const { return center + extents; }
    void Encapsulate(Vector3 p) { *this = MinMax(Vector3::Min(min(), p), Vector3::Max(max(), p)); }
    void Encapsulate(const Bounds& b) {
        Encapsulate(b.min());
        Encapsulate(b.max());
    }
    bool Contains(Vector3 p) const {
        Vector3 a = min(), b = max();
        return p.x >= a.x && p.x <= b.x && p.y >= a.y && p.y <= b.y && p.z >= a.z && p.z <= b.z;
    }
    // The box around this box's eight corners carried through m.
    Bounds Transformed(const Matrix4x4& m) const;
    bool operator==(const Bounds&) const = default;
};

struct Ray {
    Vector3 origin;
    Vector3 direction;  // unit length

    Ray() = default;
    Ray(Vector3 o, Vector3 d) : origin(o), direction(d.normalized()) {}
    Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

// The points p with Dot(normal, p) + distance == 0.
struct Plane {
    Vector3 normal = Vector3::up();
    float distance = 0;

    Plane() = default;
    Plane(Vector3 inNormal, Vector3 inPoint)
        : normal(inNormal.normalized()), distance(-Vector3::Dot(normal, inPoint)) {}
    // The signed distance along the ray to the plane; nullopt for a parallel ray. A negative
    // value means the plane lies behind the ray's origin.
    std::optional<float> Raycast(const Ray& ray) const;
};

// Distance along the ray to where it enters the box; nullopt when it misses, when the box lies
// behind, or when the origin is inside the box.
std::optional<float> IntersectRayBox(const Ray& ray, const Bounds& box);

}  // namespace engine
