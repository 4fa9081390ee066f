#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/render/texture.h"
#include "engine/runtime/component.h"
#include "engine/runtime/math.h"
#include "engine/world/material.h"

namespace engine {

enum class CameraFacingDirection { None, World, User };
const char* ToString(CameraFacingDirection facing);

struct ARCameraFrameEventArgs {
    double timestamp = 0;  // seconds of unscaled engine time
    Matrix4x4 projectionMatrix;
    Matrix4x4 displayMatrix;
};

// The device camera on the main camera's object. Every AR frame while the session runs it
// writes the camera's projection and the background's display transform afresh (handlers may
// change both for the frame), points the background at the synthetic camera image and raises
// frameReceived.
class ARCameraManager : public Component {
public:
    CameraFacingDirection requestedFacingDirection() const { return requested_; }
    void SetRequestedFacingDirection(CameraFacingDirection facing) { requested_ = facing; }
    // None until the session's first frame, then the facing of the running configuration.
    CameraFacingDirection currentFacingDirection() const { return current_; }

    int AddFrameReceived(std::function<void(const ARCameraFrameEventArgs&)> handler);
    void RemoveFrameReceived(int id);

    // Vertical field of view of the simulated camera, degrees.
    float fieldOfView = 60;
    int framesDelivered() const { return frames_; }

    // One AR frame (called by the AR system).
    void DeliverFrame(double now);
    // Points the image at what the camera's pose now sees; the AR system calls it again after
    // the before-render callbacks have moved the camera.
    void AlignImage();

private:
    CameraFacingDirection requested_ = CameraFacingDirection::World;
    CameraFacingDirection current_ = CameraFacingDirection::None;
    std::vector<std::pair<int, std::function<void(const ARCameraFrameEventArgs&)>>> handlers_;
    int nextId_ = 1;
    int frames_ = 0;
};

// Puts the camera image under the camera's view through a "Vyr/CameraBackground" material.
class ARCameraBackground : public Component {
public:
    std::shared_ptr<Material> material() const { return material_; }

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    std::shared_ptr<Material> material_;
};

// The synthetic camera image: a 360-degree panorama of a snowy street of Зимогорск at dusk,
// seen from eye height (x east, z north: the road runs north-south). Image uv of a view of
// the given yaw and pitch maps into it through CameraImageTransform.
class StreetPanorama {
public:
    static constexpr int kWidth = 4096;
    static constexpr int kHeight = 1024;
    static constexpr float kVerticalDegrees = 90;  // from 45 below to 45 above the horizon

    // Made once per process (it takes a moment) and shared.
    static std::shared_ptr<render::Texture2D> Texture();
    // Image uv (0..1 over the view, y up) to panorama uv for a camera of this yaw and pitch
    // (degrees; positive pitch looks down) and field of view (vertical, degrees) and aspect.
    static Matrix4x4 CameraImageTransform(float yawDeg, float pitchDeg, float fovDeg, float aspect,
                                          bool mirrored);
};

}  // namespace engine
