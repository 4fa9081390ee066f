/*
 * Reads the headset or phone pose from the input devices and writes a filtered version to the
 * camera's local transform. ApplyPose is the centre: it runs from both Update and the
 * before-render callback, and picks between smoothing, a timed blend to a new pose, and rotation
 * alone. lastPos and lastRot hold the filtered pose that these modes share, so each one continues
 * from where the previous one left the camera.
 */
#include "game/ar/ar_camera_pose_driver.h"

#include <algorithm>

#include "engine/ar/ar_session.h"
#include "engine/runtime/format.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/runtime/time.h"

namespace Vyr::AR {

using namespace engine;

namespace {
std::string Point(Vector3 p) {
    return Format(Culture::Invariant(), "({0:F2}, {1:F2}, {2:F2})", p.x, p.y, p.z);
}
std::string Euler(Quaternion q) {
    return Point(q.eulerAngles());
}
bool Tracking() {
    return ARSession::state() == ARSessionState::SessionTracking;
}
}  // namespace

void ARCameraPoseDriver::OnEnable() {
    targetCamera = GetComponent<Camera>();
    // A Ref, not this: the callback may outlive the component by a frame.
    Ref<ARCameraPoseDriver> self(this);
    // The returned ids are kept because OnDisable needs them to unsubscribe; each enable
    // subscribes anew.
    beforeRender_ = InputDevices::AddBeforeRender([self] {
        if (auto* d = self.get()) d->ApplyPose();
    });
    connected_ = InputDevices::AddDeviceConnected([self](XRInputDevice& dev) {
        if (auto* d = self.get()) d->OnDeviceConnected(dev);
    });
    // Looks at once, so a device that is already listed is used without waiting for a connect
    // event.
    RefreshDevice();
}

void ARCameraPoseDriver::OnDisable() {
    InputDevices::RemoveBeforeRender(beforeRender_);
    InputDevices::RemoveDeviceConnected(connected_);
}

void ARCameraPoseDriver::Update() {
    ApplyPose();
}

void ARCameraPoseDriver::OnDeviceConnected(XRInputDevice&) {
    RefreshDevice();
}

// Searches in two passes, so a device with a centre-eye pose wins over one that offers only a
// colour-camera pose, whatever their order in the list. The values read into p and r are only
// probes and are dropped.
void ARCameraPoseDriver::RefreshDevice() {
    deviceFound = false;
    device.reset();
    auto tracked =
        InputDevices::GetDevicesWithCharacteristics(InputDeviceCharacteristics::TrackedDevice);
    Vector3 p;
    Quaternion r;
    for (auto& d : tracked)
        if (d->TryGetFeatureValue(PoseFeature::CenterEyePosition, p) &&
            d->TryGetFeatureValue(PoseFeature::CenterEyeRotation, r)) {
            device = d;
            break;
        }
    if (!device)
        for (auto& d :
             InputDevices::GetDevicesWithCharacteristics(InputDeviceCharacteristics::TrackedDevice))
            if (d->TryGetFeatureValue(PoseFeature::ColorCameraPosition, p) &&
                d->TryGetFeatureValue(PoseFeature::ColorCameraRotation, r)) {
                device = d;
                break;
            }
    deviceFound = device != nullptr;
}

bool ARCameraPoseDriver::TryGetPose(Vector3& p, Quaternion& r) {
    // The outputs start neutral, but a failed call may still have written one of them, so callers
    // must use them only when the result is true.
    p = Vector3::zero();
    r = Quaternion::identity();
    // While no device is held, each call searches again, so a device that starts to report a pose
    // later is still picked up.
    if (!device) RefreshDevice();
    if (!device) return false;
    if (device->TryGetFeatureValue(PoseFeature::CenterEyePosition, p) &&
        device->TryGetFeatureValue(PoseFeature::CenterEyeRotation, r))
        return true;
    return device->TryGetFeatureValue(PoseFeature::ColorCameraPosition, p) &&
           device->TryGetFeatureValue(PoseFeature::ColorCameraRotation, r);
}

// Wants live tracking, no blend in progress and enough accumulated stable time. Losing tracking
// resets that time to 0; a jump does not, but its blend makes this false until it ends.
bool ARCameraPoseDriver::IsStable(float minSeconds) const {
    return Tracking() && !rebasing && trackingStableTime >= minSeconds;
}

void ARCameraPoseDriver::ApplyPose() {
    if (!targetCamera) targetCamera = GetComponent<Camera>();
    if (!targetCamera) return;
    const float dt = static_cast<float>(Time::deltaTime());
    if (!Tracking()) {
        trackingStableTime = 0;
        // Drops a half-finished blend. If it stayed set, BeginRebase would return early when
        // tracking comes back and the camera would head for the outdated target.
        rebasing = false;
        LogNotTracking();
        ApplyRotationOnly();
        wasTracking = false;
        return;
    }
    trackingStableTime += dt;
    Vector3 p;
    Quaternion r;
    // The camera keeps its last transform. wasTracking is left alone too, so if tracking has just
    // returned, the first pose that arrives still starts a blend.
    if (!TryGetPose(p, r)) {
        LogState("NoPose", Vector3::zero(), Quaternion::identity(), false);
        return;
    }
    // With nothing to blend from, the first pose is taken as it is.
    if (!hasLastPose) {
        lastPos = p;
        lastRot = r;
        hasLastPose = wasTracking = true;
    } else if (!wasTracking) {
        BeginRebase(p, r);
        hasLastPose = wasTracking = true;
    } else {
        // Measured from the filtered position, not from the previous raw pose, so smoothing lag
        // counts towards the jump.
        const float jump = Vector3::Distance(lastPos, p);
        if (jump > MaxJumpDistance) {
            LogState("JumpRebased", p, r, true, jump);
            BeginRebase(p, r);
        }
        if (!rebasing) {
            // Each call closes 45% of the remaining gap: a gap of 1 m shrinks to 0.55 m, then to
            // about 0.30 m. It is skipped during a blend, which sets both values itself.
            lastPos += (p - lastPos) * SmoothPosition;
            lastRot = Quaternion::Slerp(lastRot, r, SmoothRotation);
        }
    }
    // Runs after the choice above, so a blend that has just begun takes its first step in the same
    // call.
    ApplyRebaseFrame(dt);
    Transform* t = targetCamera->transform();
    t->SetLocalPosition(lastPos);
    t->SetLocalRotation(lastRot);
    const float now = static_cast<float>(Time::time());
    if (now - lastLogTime > 2) {
        lastLogTime = now;
        Log::Info(Format(Culture::Invariant(),
                         "[AR] CameraPose pos={0} rot={1} stable={2:F1} rebase={3}", Point(lastPos),
                         Euler(lastRot), trackingStableTime, rebasing));
    }
}

void ARCameraPoseDriver::BeginRebase(Vector3 p, Quaternion r) {
    // The jump test can fire again during a blend, since lastPos may still be far from the raw
    // pose. Returning here keeps the running blend; restarting it on each call would set its clock
    // back to 0 every time.
    if (rebasing) return;
    rebasing = true;
    rebaseT = 0;
    rebaseFromPos = lastPos;
    rebaseFromRot = lastRot;
    rebaseToPos = p;
    rebaseToRot = r;
    LogState("RebaseStart", p, r, true, 0);
}

void ARCameraPoseDriver::ApplyRebaseFrame(float dt) {
    if (!rebasing) return;
    rebaseT = std::clamp(rebaseT + dt / RebaseDuration, 0.0f, 1.0f);
    // Cubic ease-out, fast at first and slow at the end: halfway through the time, e is 1 - 0.125
    // = 0.875. The target stays the pose captured at the start; ordinary smoothing catches up with
    // later movement afterwards.
    const float e = 1 - (1 - rebaseT) * (1 - rebaseT) * (1 - rebaseT);
    lastPos = rebaseFromPos + (rebaseToPos - rebaseFromPos) * e;
    lastRot = Quaternion::Slerp(rebaseFromRot, rebaseToRot, e);
    if (rebaseT >= 1) {
        rebasing = false;
        LogState("RebaseDone", lastPos, lastRot, false);
    }
}

// Leaves the camera's position where it was, and turns it only from the device's rotation. Without
// a pose, the last rotation is applied again.
void ARCameraPoseDriver::ApplyRotationOnly() {
    Vector3 p;
    Quaternion r;
    if (TryGetPose(p, r)) {
        if (!hasLastPose) {
            lastRot = r;
            // Marks a pose as known although only the rotation was taken, so the first tracked
            // pose afterwards goes through BeginRebase instead of snapping.
            hasLastPose = true;
        } else {
            lastRot = Quaternion::Slerp(lastRot, r, SmoothRotation);
        }
    }
    targetCamera->transform()->SetLocalRotation(lastRot);
    const float now = static_cast<float>(Time::time());
    if (now - lastLogTime > 3) {
        lastLogTime = now;
        Log::Info("[AR] Pose IMU-only rot=" + Euler(lastRot));
    }
}

void ARCameraPoseDriver::LogNotTracking() {
    const float now = static_cast<float>(Time::time());
    if (now - lastLogTime <= 3) return;
    lastLogTime = now;
    Log::Info(std::string("[AR] Pose NotTracking state=") + ToString(ARSession::state()) +
              " reason=" + ToString(ARSession::notTrackingReason()));
}

void ARCameraPoseDriver::LogState(const char* tag, Vector3 p, Quaternion r, bool warn, float jump) {
    if (std::string_view(tag) == "NotTracking") return;
    const float now = static_cast<float>(Time::time());
    if (now - lastLogTime <= 3) return;
    lastLogTime = now;
    if (warn)
        Log::Warning(Format(Culture::Invariant(), "[AR] Pose {0} jump={1:F2} pos={2} rot={3}", tag,
                            jump, Point(p), Euler(r)));
    else
        Log::Info(
            Format(Culture::Invariant(), "[AR] Pose {0} pos={1} rot={2}", tag, Point(p), Euler(r)));
}

}  // namespace Vyr::AR
