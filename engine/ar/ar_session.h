#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/component.h"

namespace engine {

enum class ARSessionState {
    None,
    Unsupported,
    CheckingAvailability,
    NeedsInstall,
    Installing,
    Ready,
    SessionInitializing,
    SessionTracking,
};
enum class NotTrackingReason {
    None,
    Initializing,
    Relocalizing,
    InsufficientLight,
    InsufficientFeatures,
    ExcessiveMotion,
    Unsupported,
};
const char* ToString(ARSessionState state);
const char* ToString(NotTrackingReason reason);

// Capabilities of a camera configuration and features a session asks for (a bit set).
enum class Feature : uint32_t {
    None = 0,
    WorldFacingCamera = 1u << 0,
    UserFacingCamera = 1u << 1,
    RotationOnly = 1u << 2,
    PositionAndRotation = 1u << 3,
    PlaneTracking = 1u << 4,
    LightEstimation = 1u << 5,
    AutoFocus = 1u << 6,
};
constexpr Feature operator|(Feature a, Feature b) {
    return static_cast<Feature>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr Feature operator&(Feature a, Feature b) {
    return static_cast<Feature>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}
constexpr bool Any(Feature f) {
    return static_cast<uint32_t>(f) != 0;
}
constexpr Feature kTrackingModes = Feature::RotationOnly | Feature::PositionAndRotation;
constexpr Feature kCameraFacings = Feature::WorldFacingCamera | Feature::UserFacingCamera;
int Count(Feature f);
// The names of the set features, in bit order ("WorldFacingCamera, PlaneTracking").
std::string Names(Feature f, const char* separator = ", ");

struct ConfigurationDescriptor {
    uint64_t identifier = 0;
    Feature capabilities = Feature::None;
    int rank = 0;
};

struct Configuration {
    ConfigurationDescriptor descriptor;
    Feature features = Feature::None;  // the requested features it supports
};

// Picks the camera configuration a session runs with. May throw std::invalid_argument, which
// the session logs and answers by keeping its configuration.
class ConfigurationChooser {
public:
    virtual ~ConfigurationChooser() = default;
    virtual Configuration ChooseConfiguration(
        const std::vector<ConfigurationDescriptor>& descriptors, Feature requestedFeatures) = 0;
};

// The framework's own choice: the first descriptor that supports every requested feature, else
// the first one.
class DefaultConfigurationChooser : public ConfigurationChooser {
public:
    Configuration ChooseConfiguration(const std::vector<ConfigurationDescriptor>& descriptors,
                                      Feature requestedFeatures) override;
};

// The session's native side: the camera configurations of the (simulated) device, the chooser
// and the configuration chosen for the requested features.
class XRSessionSubsystem {
public:
    XRSessionSubsystem();
    const std::vector<ConfigurationDescriptor>& descriptors() const { return descriptors_; }
    void SetDescriptors(std::vector<ConfigurationDescriptor> d);
    const std::shared_ptr<ConfigurationChooser>& configurationChooser() const { return chooser_; }
    void SetConfigurationChooser(std::shared_ptr<ConfigurationChooser> chooser);
    Feature requestedFeatures() const { return requested_; }
    void SetRequestedFeatures(Feature f);
    const Configuration& currentConfiguration() const { return current_; }
    int chooseCount() const { return chooseCount_; }

private:
    void Choose();
    std::vector<ConfigurationDescriptor> descriptors_;
    std::shared_ptr<ConfigurationChooser> chooser_;
    Feature requested_;
    Configuration current_;
    int chooseCount_ = 0;
};

// The simulated AR session. Enabled, it initialises for `initializeSeconds` (state
// SessionInitializing, reason Initializing) and then tracks; tests and the desktop can take
// tracking away and give it back.
class ARSession : public Component {
public:
    float initializeSeconds = 0.5f;

    static ARSessionState state();
    static NotTrackingReason notTrackingReason();
    // The session's subsystem, or nullptr while none runs (the session is disabled).
    XRSessionSubsystem* subsystem();

    void LoseTracking(NotTrackingReason reason);
    void ResumeTracking();
    // Advances the state by dt seconds of unscaled time (the AR frame does it every frame).
    void Tick(double dt);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    std::unique_ptr<XRSessionSubsystem> subsystem_;
    double initialized_ = 0;
    bool lost_ = false;
    NotTrackingReason lostReason_ = NotTrackingReason::None;
};

}  // namespace engine
