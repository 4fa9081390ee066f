/*
 * Provides the simulated phone's pose and the registry of input devices and callbacks. The AR
 * frame calls Update on the device, which takes its pose from a trajectory if there is one, else
 * from the location walk combined with a manual pose or the compass. Readers then fetch that pose
 * through TryGetFeatureValue. Registry access goes through Reg, which starts afresh when the
 * current engine changes.
 */
#include "engine/ar/xr_input.h"

#include <algorithm>
#include <cmath>

#include "engine/device/location.h"
#include "engine/input/input.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/geo_utils.h"
#include "engine/runtime/log.h"

namespace engine {
namespace {

struct Registry {
    std::vector<std::shared_ptr<XRInputDevice>> devices;
    std::vector<std::pair<int, std::function<void(XRInputDevice&)>>> connected;
    std::vector<std::pair<int, std::function<void()>>> beforeRender;
    // One counter serves both callback lists, so an id is not repeated between them.
    int nextId = 1;
    Engine* owner = nullptr;
};

// Per engine: a new engine starts with no devices and no callbacks.
Registry& Reg() {
    static Registry r;
    Engine* e = Engine::Current();
    // Recording the new owner is what keeps the next call from clearing the registry again.
    if (r.owner != e) {
        r = Registry{};
        r.owner = e;
    }
    return r;
}

}  // namespace

bool XRInputDevice::TryGetFeatureValue(PoseFeature f, Vector3& out) const {
    // Both position features give the same device position; the flags decide which of them are
    // answered. On false, out is left untouched.
    bool ok = (f == PoseFeature::CenterEyePosition && reportsCenterEye) ||
              (f == PoseFeature::ColorCameraPosition && reportsColorCamera);
    if (ok) out = position_;
    return ok;
}

bool XRInputDevice::TryGetFeatureValue(PoseFeature f, Quaternion& out) const {
    bool ok = (f == PoseFeature::CenterEyeRotation && reportsCenterEye) ||
              (f == PoseFeature::ColorCameraRotation && reportsColorCamera);
    if (ok) out = rotation_;
    return ok;
}

void XRInputDevice::SetTrajectory(std::vector<TimedPose> poses, double now) {
    // Update walks the poses in time order; the stable sort keeps poses of equal time as given, so
    // the later one wins.
    std::stable_sort(poses.begin(), poses.end(),
                     [](const TimedPose& a, const TimedPose& b) { return a.time < b.time; });
    trajectory_ = std::move(poses);
    // Pose times count from this moment, not from engine start.
    trajectoryStart_ = now;
    Update(now);
}

void XRInputDevice::SetPose(Vector3 position, Quaternion rotation) {
    // A trajectory would override the manual pose on the next Update, so it has to go.
    trajectory_.clear();
    manual_ = position;
    manualRotation_ = rotation;
    position_ = position;
    rotation_ = rotation;
}

void XRInputDevice::Update(double now) {
    if (!trajectory_.empty()) {
        double t = now - trajectoryStart_;
        const TimedPose* a = &trajectory_.front();
        const TimedPose* b = a;
        // Finds the last pose reached (a) and the next one (b). With poses at 0, 2 and 6 seconds
        // and t = 3, a is the pose at 2, b the one at 6, and k = (3 - 2) / (6 - 2) = 0.25.
        for (size_t i = 1; i < trajectory_.size(); ++i) {
            if (trajectory_[i].time <= t) {
                a = b = &trajectory_[i];
            } else {
                b = &trajectory_[i];
                break;
            }
        }
        float k = (b->time > a->time) ? static_cast<float>((t - a->time) / (b->time - a->time)) : 0;
        // Before the first pose k would be negative, so the clamp holds the first pose. After the
        // last, a and b are the same and k is 0, which holds the last.
        k = std::clamp(k, 0.0f, 1.0f);
        position_ = Vector3::Lerp(a->position, b->position, k);
        rotation_ = Quaternion::Slerp(a->rotation, b->rotation, k);
        return;
    }
    // The simulated walk, as metres from where the device first sampled it.
    Vector3 walk;
    bool walked = false;
    if (LocationService* location = LocationService::Current()) {
        auto p = location->provider().Sample(now);
        // Latitude and longitude both 0 count as no position yet, so they never become the origin.
        if (p.latitude != 0 || p.longitude != 0) {
            if (!walkOrigin_) walkOrigin_ = std::make_pair(p.latitude, p.longitude);
            double lat0 = walkOrigin_->first, lng0 = walkOrigin_->second;
            double x = 0, z = 0;
            GeoUtils::OffsetMeters(p.latitude, p.longitude, lat0, lng0, x, z);
            walk.x = static_cast<float>(x);
            walk.z = static_cast<float>(z);
            walked = true;
        }
    }
    float heading = Input::Current() ? Input::compass().trueHeading : 0.0f;
    if (manual_) {
        // The walk shifts a manual position, but the compass does not turn a manual rotation.
        position_ = *manual_ + (walked ? walk : Vector3{});
        rotation_ = manualRotation_;
        return;
    }
    position_ = {walk.x, eyeHeight, walk.z};
    rotation_ = Quaternion::Euler(pitch, heading, 0);
}

std::vector<std::shared_ptr<XRInputDevice>> InputDevices::GetDevices() {
    // Makes sure the simulated phone is listed before the list is copied.
    Simulated();
    return Reg().devices;
}

std::vector<std::shared_ptr<XRInputDevice>> InputDevices::GetDevicesWithCharacteristics(
    InputDeviceCharacteristics c) {
    std::vector<std::shared_ptr<XRInputDevice>> out;
    for (auto& d : GetDevices())
        if (HasAll(d->characteristics, c)) out.push_back(d);
    return out;
}

void InputDevices::Connect(std::shared_ptr<XRInputDevice> device) {
    if (!device) return;
    Registry& r = Reg();
    r.devices.push_back(device);
    // Handlers run from a copy, since one may add or remove handlers and so change the list being
    // walked. The device is already registered, so handlers can find it through GetDevices.
    auto handlers = r.connected;
    for (auto& [id, h] : handlers) {
        try {
            h(*device);
        } catch (const std::exception& e) {
            Log::Error(std::string("[XR] device-connected handler failed: ") + e.what());
        }
    }
}

void InputDevices::Disconnect(const std::shared_ptr<XRInputDevice>& device) {
    std::erase(Reg().devices, device);
}

std::shared_ptr<XRInputDevice> InputDevices::Simulated() {
    Registry& r = Reg();
    static const char* kName = "Simulated Phone";
    for (auto& d : r.devices)
        if (d->name == kName) return d;
    auto d = std::make_shared<XRInputDevice>();
    // Creation goes through Connect, so the first request for the phone also notifies the
    // device-connected handlers.
    Connect(d);
    return d;
}

int InputDevices::AddDeviceConnected(std::function<void(XRInputDevice&)> handler) {
    Registry& r = Reg();
    r.connected.emplace_back(r.nextId, std::move(handler));
    return r.nextId++;
}

void InputDevices::RemoveDeviceConnected(int id) {
    std::erase_if(Reg().connected, [id](auto& p) { return p.first == id; });
}

int InputDevices::AddBeforeRender(std::function<void()> callback) {
    Registry& r = Reg();
    r.beforeRender.emplace_back(r.nextId, std::move(callback));
    return r.nextId++;
}

void InputDevices::RemoveBeforeRender(int id) {
    std::erase_if(Reg().beforeRender, [id](auto& p) { return p.first == id; });
}

void InputDevices::RunBeforeRender() {
    // A copy again: a callback removed during this pass still runs once more, and one added waits
    // for the next frame. An exception is logged and the rest still run.
    auto callbacks = Reg().beforeRender;
    for (auto& [id, cb] : callbacks) {
        try {
            cb();
        } catch (const std::exception& e) {
            Log::Error(std::string("[XR] before-render callback failed: ") + e.what());
        }
    }
}

void InputDevices::Reset() {
    Registry& r = Reg();
    r = Registry{};
    r.owner = Engine::Current();
}

}  // namespace engine
