/*
 * Keeps the AR session's state and picks its camera configuration. OnEnable starts the
 * initialising phase and has the AR frame installed; that frame then calls Tick, which moves the
 * state on to tracking or back when tracking is lost. State and reason are file statics shared by
 * all sessions, so the static getters answer without an instance at hand. The subsystem runs its
 * chooser again whenever descriptors, chooser or requested features change.
 */
#include "engine/ar/ar_session.h"

#include <bit>
#include <stdexcept>

#include "engine/ar/ar_system.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"

namespace engine {
namespace {
ARSessionState gState = ARSessionState::None;
NotTrackingReason gReason = NotTrackingReason::None;
}  // namespace

const char* ToString(ARSessionState s) {
    switch (s) {
        case ARSessionState::None:
            return "None";
        case ARSessionState::Unsupported:
            return "Unsupported";
        case ARSessionState::CheckingAvailability:
            return "CheckingAvailability";
        case ARSessionState::NeedsInstall:
            return "NeedsInstall";
        case ARSessionState::Installing:
            return "Installing";
        case ARSessionState::Ready:
            return "Ready";
        case ARSessionState::SessionInitializing:
            return "SessionInitializing";
        case ARSessionState::SessionTracking:
            return "SessionTracking";
    }
    return "None";
}

const char* ToString(NotTrackingReason r) {
    switch (r) {
        case NotTrackingReason::None:
            return "None";
        case NotTrackingReason::Initializing:
            return "Initializing";
        case NotTrackingReason::Relocalizing:
            return "Relocalizing";
        case NotTrackingReason::InsufficientLight:
            return "InsufficientLight";
        case NotTrackingReason::InsufficientFeatures:
            return "InsufficientFeatures";
        case NotTrackingReason::ExcessiveMotion:
            return "ExcessiveMotion";
        case NotTrackingReason::Unsupported:
            return "Unsupported";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "None";
}

int Count(Feature f) {
    return std::popcount(static_cast<uint32_t>(f));
}

std::string Names(Feature f, const char* separator) {
    // Indexed by bit number, so the order must follow the bits of Feature: bits 0 and 4 give
    // "WorldFacingCamera, PlaneTracking" with the default separator. Bits above 6 are ignored.
    static const char* kNames[] = {
        "WorldFacingCamera", "UserFacingCamera", "RotationOnly", "PositionAndRotation",
        "PlaneTracking",     "LightEstimation",  "AutoFocus"};
    std::string out;
    for (int i = 0; i < 7; ++i) {
        if (!(static_cast<uint32_t>(f) & (1u << i))) continue;
        if (!out.empty()) out += separator;
        out += kNames[i];
    }
    return out;
}

Configuration DefaultConfigurationChooser::ChooseConfiguration(
    const std::vector<ConfigurationDescriptor>& descriptors, Feature requested) {
    if (descriptors.empty())
        throw std::invalid_argument("No configuration descriptors to choose from.");
    // The order of the descriptors decides, not their rank. Asking for UserFacingCamera and
    // PlaneTracking matches none of the three built-in ones in full, so the fallback returns
    // 0x1001 with PlaneTracking alone as its features.
    for (const auto& d : descriptors)
        if ((d.capabilities & requested) == requested) return {d, requested};
    return {descriptors.front(), descriptors.front().capabilities & requested};
}

XRSessionSubsystem::XRSessionSubsystem()
    : descriptors_{
          // The simulated phone: a back camera that tracks in 6 degrees of freedom, a front camera
          // that only turns, and a low-resolution back mode.
          {0x1001, Feature::WorldFacingCamera | Feature::PositionAndRotation | Feature::PlaneTracking |
                       Feature::LightEstimation | Feature::AutoFocus,
           2},
          {0x1002, Feature::UserFacingCamera | Feature::RotationOnly | Feature::LightEstimation, 1},
          {0x1003, Feature::WorldFacingCamera | Feature::RotationOnly, 0},
      },
      chooser_(std::make_shared<DefaultConfigurationChooser>()),
      requested_(Feature::WorldFacingCamera | Feature::PositionAndRotation | Feature::PlaneTracking) {
    // Runs once the members are set, so a configuration exists before the first caller asks and
    // chooseCount starts at 1.
    Choose();
}

void XRSessionSubsystem::SetDescriptors(std::vector<ConfigurationDescriptor> d) {
    descriptors_ = std::move(d);
    Choose();
}

void XRSessionSubsystem::SetConfigurationChooser(std::shared_ptr<ConfigurationChooser> chooser) {
    // Null brings back the default chooser, so chooser_ is never null when Choose calls it.
    chooser_ = chooser ? std::move(chooser) : std::make_shared<DefaultConfigurationChooser>();
    Choose();
}

void XRSessionSubsystem::SetRequestedFeatures(Feature f) {
    // An unchanged request costs no new choice and leaves chooseCount as it was.
    if (f == requested_) return;
    requested_ = f;
    Choose();
}

void XRSessionSubsystem::Choose() {
    // Counts attempts, including those where the chooser throws.
    ++chooseCount_;
    try {
        // The assignment happens only after the chooser returns, so an exception leaves the
        // previous configuration whole.
        current_ = chooser_->ChooseConfiguration(descriptors_, requested_);
    } catch (const std::exception& e) {
        Log::Error(std::string("[ARSession] Configuration chooser failed: ") + e.what());
    }
}

ARSessionState ARSession::state() {
    // Without a session object the statics may still hold values from an earlier one, so None is
    // answered instead.
    return FindFirstObjectByType<ARSession>(true) ? gState : ARSessionState::None;
}
NotTrackingReason ARSession::notTrackingReason() {
    return FindFirstObjectByType<ARSession>(true) ? gReason : NotTrackingReason::None;
}

XRSessionSubsystem* ARSession::subsystem() {
    return subsystem_.get();
}

void ARSession::OnEnable() {
    // Made on the first enable and kept afterwards, so a chooser or feature request set on it
    // survives disabling and enabling again.
    if (!subsystem_) subsystem_ = std::make_unique<XRSessionSubsystem>();
    ARSystem::Ensure();
    initialized_ = 0;
    gState = ARSessionState::SessionInitializing;
    gReason = NotTrackingReason::Initializing;
}

void ARSession::OnDisable() {
    gState = ARSessionState::Ready;
    gReason = NotTrackingReason::None;
}

void ARSession::LoseTracking(NotTrackingReason reason) {
    lost_ = true;
    lostReason_ = reason;
    // A disabled session only remembers the loss; the shared state is left alone until Tick runs
    // on an enabled one.
    if (isActiveAndEnabled()) {
        gState = ARSessionState::SessionInitializing;
        gReason = reason;
    }
}

void ARSession::ResumeTracking() {
    // Only clears the flag; the state changes on the next Tick.
    lost_ = false;
}

void ARSession::Tick(double dt) {
    if (!isActiveAndEnabled()) return;
    // Time also counts while tracking is lost, so a session that has already passed
    // initializeSeconds tracks again on the first Tick after ResumeTracking. With the default 0.5,
    // two ticks of 0.25 are enough to begin tracking.
    initialized_ += dt;
    if (lost_) {
        gState = ARSessionState::SessionInitializing;
        gReason = lostReason_;
    } else if (initialized_ >= initializeSeconds) {
        gState = ARSessionState::SessionTracking;
        gReason = NotTrackingReason::None;
    }
}

}  // namespace engine
