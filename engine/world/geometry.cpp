/*
 * Carries boxes through matrices and finds how far along a ray a plane or a box is met. Both ray
 * tests return a multiple of the ray's direction, which is a distance only while that direction
 * has unit length, as Ray's constructor makes it.
 */
#include "engine/world/geometry.h"

#include <cmath>
#include <limits>

namespace engine {

Bounds Bounds::Transformed(const Matrix4x4& m) const {
    Vector3 a = min(), b = max();
    Bounds out;
    bool first = true;
    for (int i = 0; i < 8; ++i) {
        Vector3 corner{(i & 1) ? b.x : a.x, (i & 2) ? b.y : a.y, (i & 4) ? b.z : a.z};
        Vector3 w = m.MultiplyPoint3x4(corner);
        if (first) {
            // The first corner replaces the default box, which would otherwise stay inside the
            // result.
            out = Bounds(w, Vector3::zero());
            first = false;
        } else {
            out.Encapsulate(w);
        }
    }
    return out;
}

std::optional<float> Plane::Raycast(const Ray& ray) const {
    float denom = Vector3::Dot(ray.direction, normal);
    float num = -Vector3::Dot(ray.origin, normal) - distance;
    if (std::fabs(denom) < 1e-6f) return std::nullopt;
    return num / denom;
}

std::optional<float> IntersectRayBox(const Ray& ray, const Bounds& box) {
    const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const float d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const Vector3 mn = box.min(), mx = box.max();
    const float lo[3] = {mn.x, mn.y, mn.z};
    const float hi[3] = {mx.x, mx.y, mx.z};
    float tNear = -std::numeric_limits<float>::infinity();
    float tFar = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to these two faces misses unless its origin lies between them; skipping
        // the division avoids 0 / 0.
        if (std::fabs(d[i]) < 1e-12f) {
            if (o[i] < lo[i] || o[i] > hi[i]) return std::nullopt;
            continue;
        }
        float t1 = (lo[i] - o[i]) / d[i];
        float t2 = (hi[i] - o[i]) / d[i];
        if (t1 > t2) std::swap(t1, t2);
        // The hit is the overlap of the three spans: x at 2..5 and y at 3..7 leave 3..5, so entry
        // is at 3.
        tNear = std::max(tNear, t1);
        tFar = std::min(tFar, t2);
        if (tNear > tFar) return std::nullopt;
    }
    if (tNear < 0) return std::nullopt;
    return tNear;
}

}  // namespace engine
