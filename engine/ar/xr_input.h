#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/runtime/math.h"

namespace engine {

enum class InputDeviceCharacteristics : uint32_t {
    None = 0,
    HeadMounted = 1u << 0,
    Camera = 1u << 1,
    TrackedDevice = 1u << 2,
};
constexpr InputDeviceCharacteristics operator|(InputDeviceCharacteristics a,
                                               InputDeviceCharacteristics b) {
    return static_cast<InputDeviceCharacteristics>(static_cast<uint32_t>(a) |
                                                   static_cast<uint32_t>(b));
}
constexpr bool HasAll(InputDeviceCharacteristics have, InputDeviceCharacteristics want) {
    return (static_cast<uint32_t>(have) & static_cast<uint32_t>(want)) ==
           static_cast<uint32_t>(want);
}

enum class PoseFeature {
    CenterEyePosition,
    CenterEyeRotation,
    ColorCameraPosition,
    ColorCameraRotation
};

// One tracked pose in session space (floor at y = 0, x east, z north, metres).
struct TimedPose {
    double time = 0;  // seconds after the trajectory starts
    Vector3 position;
    Quaternion rotation;
};

// The simulated phone as an XR input device. Its pose follows, in this order: a scripted
// trajectory (tests), else the simulated walk of the location service (arrow keys move it in
// metres, x east and z north, from where the session started) and the compass heading (Q/E
// turn it), at eye height. A device may report only some pose features.
class XRInputDevice {
public:
    std::string name = "Simulated Phone";
    InputDeviceCharacteristics characteristics =
        InputDeviceCharacteristics::TrackedDevice | InputDeviceCharacteristics::Camera;
    bool reportsCenterEye = true;
    bool reportsColorCamera = true;
    float eyeHeight = 1.45f;
    // Downward tilt in degrees when no trajectory plays.
    float pitch = 0;

    bool TryGetFeatureValue(PoseFeature feature, Vector3& out) const;
    bool TryGetFeatureValue(PoseFeature feature, Quaternion& out) const;

    // Poses played from `now` (unscaled engine time); the last holds after the end.
    void SetTrajectory(std::vector<TimedPose> poses, double now);
    void ClearTrajectory() { trajectory_.clear(); }
    // Puts the device at a pose (no trajectory); it stays until the walk moves it.
    void SetPose(Vector3 position, Quaternion rotation);
    // Samples the pose sources at `now`; the AR frame calls it.
    void Update(double now);

    Vector3 position() const { return position_; }
    Quaternion rotation() const { return rotation_; }

private:
    std::vector<TimedPose> trajectory_;
    double trajectoryStart_ = 0;
    std::optional<Vector3> manual_;
    Quaternion manualRotation_;
    std::optional<std::pair<double, double>> walkOrigin_;  // lat, lng at the first sample
    Vector3 position_;
    Quaternion rotation_;
};

// The engine's XR input devices, the device-connected event and the before-render callbacks.
class InputDevices {
public:
    static std::vector<std::shared_ptr<XRInputDevice>> GetDevicesWithCharacteristics(
        InputDeviceCharacteristics characteristics);
    static std::vector<std::shared_ptr<XRInputDevice>> GetDevices();
    // Adds a device and raises deviceConnected.
    static void Connect(std::shared_ptr<XRInputDevice> device);
    static void Disconnect(const std::shared_ptr<XRInputDevice>& device);
    // The simulated phone, connected on first use.
    static std::shared_ptr<XRInputDevice> Simulated();

    static int AddDeviceConnected(std::function<void(XRInputDevice&)> handler);
    static void RemoveDeviceConnected(int id);
    // Run in the AR frame after the camera frames, right before rendering.
    static int AddBeforeRender(std::function<void()> callback);
    static void RemoveBeforeRender(int id);
    static void RunBeforeRender();
    static void Reset();
};

}  // namespace engine
