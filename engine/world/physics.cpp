/*
 * Answers ray queries against sphere and box colliders in world space. Physics::Raycast takes the
 * front of RaycastAll, which asks the enabled colliders for their entry points and sorts the hits
 * by distance. The shapes read their transform at query time, so a moved object needs no update
 * step here. Hit distances are true lengths when the ray direction has unit length.
 */
#include "engine/world/physics.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/game_object.h"

namespace engine {

Transform* RaycastHit::transform() const {
    return collider ? collider->transform() : nullptr;
}

Vector3 SphereCollider::worldCenter() const {
    return transform()->TransformPoint(center);
}

float SphereCollider::worldRadius() const {
    Vector3 s = transform()->lossyScale();
    // Absolute values keep mirrored axes from shrinking the result: scale (1, -3, 2) with radius
    // 0.5 gives 1.5.
    return radius * std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
}

std::optional<RaycastHit> SphereCollider::Raycast(const Ray& ray, float maxDistance) const {
    const Vector3 c = worldCenter();
    const float r = worldRadius();
    const Vector3 oc = ray.origin - c;
    const float cc = oc.sqrMagnitude() - r * r;
    if (cc <= 0) return std::nullopt;  // starts inside
    // The quadratic t*t + 2*b*t + cc = 0 relies on a unit direction. From z = -5 along +z towards
    // a sphere of radius 1 at the origin, cc = 24, b = -5, disc = 1 and t = 4.
    const float b = Vector3::Dot(oc, ray.direction);
    const float disc = b * b - cc;
    if (disc < 0) return std::nullopt;
    // cc > 0 gives both roots the same sign, so the smaller is the entry and a negative one means
    // the sphere lies behind.
    const float t = -b - std::sqrt(disc);
    if (t < 0 || t > maxDistance) return std::nullopt;
    RaycastHit hit;
    hit.distance = t;
    hit.point = ray.GetPoint(t);
    hit.normal = (hit.point - c).normalized();
    hit.collider = const_cast<SphereCollider*>(this);
    return hit;
}

Bounds SphereCollider::bounds() const {
    float r = worldRadius();
    return Bounds(worldCenter(), Vector3{r, r, r} * 2.0f);
}

std::optional<RaycastHit> BoxCollider::Raycast(const Ray& ray, float maxDistance) const {
    // In the box's own space a linear map keeps the ray parameter, so the entry distance found
    // there is the world distance along the unit world direction.
    const Matrix4x4 toWorld =
        transform()->localToWorldMatrix() * Matrix4x4::Translate(center) * Matrix4x4::Scale(size);
    const Matrix4x4 toLocal = toWorld.inverse();
    const Vector3 o = toLocal.MultiplyPoint3x4(ray.origin);
    const Vector3 d = toLocal.MultiplyVector(ray.direction);
    // toWorld stretches this cube to size, shifts it by center and then applies the object's
    // transform, so one fixed cube serves all boxes.
    const Bounds unit(Vector3::zero(), Vector3::one());
    Ray local;
    local.origin = o;
    local.direction = d;  // not normalised on purpose
    auto t = IntersectRayBox(local, unit);
    if (!t || *t > maxDistance) return std::nullopt;
    const Vector3 lp = o + d * *t;
    // The face whose axis the entry point touches.
    Vector3 ln;
    // The touched face has a coordinate near 0.5 or -0.5, so the largest magnitude names it: (0.5,
    // 0.2, -0.1) gives +x. Ties on edges go to x, then y.
    const float ax = std::fabs(lp.x), ay = std::fabs(lp.y), az = std::fabs(lp.z);
    if (ax >= ay && ax >= az)
        ln = {lp.x > 0 ? 1.0f : -1.0f, 0, 0};
    else if (ay >= az)
        ln = {0, lp.y > 0 ? 1.0f : -1.0f, 0};
    else
        ln = {0, 0, lp.z > 0 ? 1.0f : -1.0f};
    // Normals go through the inverse transpose.
    Vector3 n{toLocal(0, 0) * ln.x + toLocal(1, 0) * ln.y + toLocal(2, 0) * ln.z,
              toLocal(0, 1) * ln.x + toLocal(1, 1) * ln.y + toLocal(2, 1) * ln.z,
              toLocal(0, 2) * ln.x + toLocal(1, 2) * ln.y + toLocal(2, 2) * ln.z};
    RaycastHit hit;
    hit.distance = *t;
    hit.point = ray.GetPoint(*t);
    hit.normal = n.normalized();
    hit.collider = const_cast<BoxCollider*>(this);
    return hit;
}

Bounds BoxCollider::bounds() const {
    return Bounds(center, size).Transformed(transform()->localToWorldMatrix());
}

std::vector<RaycastHit> Physics::RaycastAll(const Ray& ray, float maxDistance) {
    std::vector<RaycastHit> hits;
    if (ray.direction.sqrMagnitude() < 1e-12f) return hits;
    // isTrigger is not consulted, so triggers are reported as well.
    for (Collider* c : FindObjectsByType<Collider>())
        if (c->enabled())
            if (auto h = c->Raycast(ray, maxDistance)) hits.push_back(*h);
    // Stable, so hits at equal distance keep the search order.
    std::stable_sort(hits.begin(), hits.end(), [](const RaycastHit& a, const RaycastHit& b) {
        return a.distance < b.distance;
    });
    return hits;
}

std::optional<RaycastHit> Physics::Raycast(const Ray& ray, float maxDistance) {
    auto hits = RaycastAll(ray, maxDistance);
    if (hits.empty()) return std::nullopt;
    return hits.front();
}

}  // namespace engine
