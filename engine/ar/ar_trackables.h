#pragma once

#include <cstdint>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/math.h"
#include "engine/runtime/ref.h"

namespace engine {

class Camera;

// The root of the session space: the camera it drives and the parent of every trackable
// (planes, anchors, and whatever the game places in the world). Made on Awake: a child
// "Trackables".
class XROrigin : public Component {
public:
    Ref<Camera> camera;
    Transform* trackablesParent() const;
    void SetTrackablesParent(Transform* t);

protected:
    void Awake() override;

private:
    Ref<Transform> trackables_;
};

enum class TrackableType : uint32_t {
    None = 0,
    PlaneWithinPolygon = 1u << 0,
    PlaneEstimated = 1u << 1,
    PlaneWithinInfinity = 1u << 2,
    Planes = (1u << 0) | (1u << 1) | (1u << 2),
};
constexpr bool Has(TrackableType set, TrackableType t) {
    return (static_cast<uint32_t>(set) & static_cast<uint32_t>(t)) != 0;
}

// A detected horizontal plane: a rectangle of `size` metres around its object's position.
class ARPlane : public Component {
public:
    uint64_t trackableId = 0;
    Vector2 size{20, 20};  // x and z extents
};

// Detects the ground: once the session tracks, one plane at floor height (y = 0) under the
// trackables parent, re-centred under the device as it walks.
class ARPlaneManager : public Component {
public:
    const std::vector<Ref<ARPlane>>& trackables() const { return planes_; }
    ARPlane* groundPlane() const;
    float groundSize = 20;

    // One AR frame (called by the AR system).
    void UpdatePlanes(Vector3 devicePosition, bool tracking);

private:
    std::vector<Ref<ARPlane>> planes_;
};

struct ARRaycastHit {
    Vector3 position;  // world
    Quaternion rotation;
    float distance = 0;
    TrackableType hitType = TrackableType::None;
    uint64_t trackableId = 0;
};

// Plane raycasts from the main camera through a screen point (pixels, origin bottom-left).
// PlaneWithinPolygon counts only hits inside a plane's rectangle; PlaneEstimated counts the
// plane's infinite extension. Hits come nearest first; false (and no hits) without any.
class ARRaycastManager : public Component {
public:
    bool Raycast(Vector2 screenPoint, std::vector<ARRaycastHit>& hits,
                 TrackableType types = TrackableType::Planes) const;
};

// Keeps a placed object fixed in the world while tracking corrects itself; the simulated
// session never drifts, so it only marks the object.
class ARAnchor : public Component {
public:
    uint64_t trackableId = 0;

protected:
    void Awake() override;
};

class ARAnchorManager : public Component {
public:
    std::vector<ARAnchor*> trackables() const;
};

}  // namespace engine
