/*
 * Simulates what AR finds in the world: one ground plane that follows the device, anchors with
 * ids, and raycasts against the planes. The AR frame feeds UpdatePlanes with the device position
 * and tracking flag; new planes go under the origin's trackables parent. Raycast searches the
 * scene for planes itself and needs no plane manager.
 */
#include "engine/ar/ar_trackables.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/game_object.h"
#include "engine/world/camera.h"
#include "engine/world/geometry.h"

namespace engine {
namespace {
// Shared by planes and anchors, so an id is unique across both; it starts at 1, leaving 0 for a
// trackable without an id.
uint64_t gNextTrackable = 1;
}

void XROrigin::Awake() {
    GameObject* t = GameObject::Create("Trackables", gameObject());
    trackables_ = t->transform();
}

Transform* XROrigin::trackablesParent() const {
    return trackables_.get();
}

void XROrigin::SetTrackablesParent(Transform* t) {
    trackables_ = t;
}

ARPlane* ARPlaneManager::groundPlane() const {
    for (auto& p : planes_)
        if (p) return p.get();
    return nullptr;
}

void ARPlaneManager::UpdatePlanes(Vector3 device, bool tracking) {
    // Planes destroyed elsewhere are dropped even without tracking; a lost ground plane is then
    // made anew on the next tracked frame.
    std::erase_if(planes_, [](const Ref<ARPlane>& p) { return !p; });
    // While tracking is away, an existing plane stays where it was.
    if (!tracking || !isActiveAndEnabled()) return;
    ARPlane* ground = groundPlane();
    if (!ground) {
        auto* origin = FindFirstObjectByType<XROrigin>();
        GameObject* parent = origin && origin->trackablesParent()
                                 ? origin->trackablesParent()->gameObject()
                                 : gameObject();
        GameObject* go = GameObject::Create("ARPlane_Ground", parent);
        ground = go->AddComponent<ARPlane>();
        ground->trackableId = gNextTrackable++;
        planes_.emplace_back(ground);
    }
    ground->size = {groundSize, groundSize};
    // The floor stays at height 0 and spreads under the walking device.
    ground->transform()->SetPosition({device.x, 0, device.z});
    ground->transform()->SetRotation(Quaternion::identity());
}

bool ARRaycastManager::Raycast(Vector2 screenPoint, std::vector<ARRaycastHit>& hits,
                               TrackableType types) const {
    hits.clear();
    Camera* cam = Camera::main();
    if (!cam) return false;
    const Ray ray = cam->ScreenPointToRay({screenPoint.x, screenPoint.y, 0});
    for (ARPlane* plane : FindObjectsByType<ARPlane>()) {
        const Vector3 c = plane->transform()->position();
        const Vector3 up = plane->transform()->up();
        auto t = Plane(up, c).Raycast(ray);
        // Skips planes the ray misses or that lie behind its start.
        if (!t || *t <= 0) continue;
        const Vector3 p = ray.GetPoint(*t);
        // Local coordinates make the rectangle test follow the plane's own turn. With size 20 by
        // 20, local x = 10 is still inside and 10.1 is not.
        const Vector3 local = plane->transform()->InverseTransformPoint(p);
        const bool inside =
            std::fabs(local.x) <= plane->size.x / 2 && std::fabs(local.z) <= plane->size.y / 2;
        // Each plane gives at most one hit, with the narrowest type asked for. A point outside the
        // rectangle becomes PlaneEstimated under the default types, and no hit if only
        // PlaneWithinPolygon was asked for.
        TrackableType kind = TrackableType::None;
        if (inside && Has(types, TrackableType::PlaneWithinPolygon))
            kind = TrackableType::PlaneWithinPolygon;
        else if (Has(types, TrackableType::PlaneEstimated))
            kind = TrackableType::PlaneEstimated;
        else if (Has(types, TrackableType::PlaneWithinInfinity))
            kind = TrackableType::PlaneWithinInfinity;
        if (kind == TrackableType::None) continue;
        hits.push_back({p, plane->transform()->rotation(), *t, kind, plane->trackableId});
    }
    std::stable_sort(hits.begin(), hits.end(), [](const ARRaycastHit& a, const ARRaycastHit& b) {
        return a.distance < b.distance;
    });
    return !hits.empty();
}

void ARAnchor::Awake() {
    trackableId = gNextTrackable++;
}

std::vector<ARAnchor*> ARAnchorManager::trackables() const {
    return FindObjectsByType<ARAnchor>();
}

}  // namespace engine
