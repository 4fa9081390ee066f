#pragma once

#include <memory>

#include "engine/ar/xr_input.h"
#include "engine/runtime/component.h"
#include "engine/runtime/math.h"
#include "engine/runtime/ref.h"
#include "engine/world/camera.h"

namespace Vyr::AR {

// Moves the AR camera with the tracked device: smoothed, rebased over 0.45 s after a jump of
// more than 2 m or a return of tracking, rotation only while tracking is lost.
class ARCameraPoseDriver : public engine::Component {
public:
    static constexpr float MaxJumpDistance = 2;
    static constexpr float SmoothPosition = 0.45f;
    static constexpr float SmoothRotation = 0.35f;
    static constexpr float RebaseDuration = 0.45f;

    engine::Ref<engine::Camera> targetCamera;
    bool deviceFound = false;
    std::shared_ptr<engine::XRInputDevice> device;
    float lastLogTime = -100;
    bool hasLastPose = false;
    engine::Vector3 lastPos;
    engine::Quaternion lastRot;
    float trackingStableTime = 0;
    bool wasTracking = false;
    bool rebasing = false;
    float rebaseT = 0;
    engine::Vector3 rebaseFromPos, rebaseToPos;
    engine::Quaternion rebaseFromRot, rebaseToRot;

    void RefreshDevice();
    bool TryGetPose(engine::Vector3& position, engine::Quaternion& rotation);
    bool IsStable(float minSeconds) const;
    void ApplyPose();
    void OnDeviceConnected(engine::XRInputDevice& device);

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    void BeginRebase(engine::Vector3 p, engine::Quaternion r);
    void ApplyRebaseFrame(float dt);
    void ApplyRotationOnly();
    void LogNotTracking();
    void LogState(const char* tag, engine::Vector3 p, engine::Quaternion r, bool warn,
                  float jump = 0);
    int beforeRender_ = 0;
    int connected_ = 0;
};

}  // namespace Vyr::AR
