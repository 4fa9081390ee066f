#pragma once

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "game/core/default_city.h"
#include "game/core/registered_component.h"

namespace Vyr::Core {

// The device position, refreshed every 2 s from the platform's location service. Latitude and
// longitude both exactly 0 mean that there is no fix yet. With simulateOnDevice (or the
// process-wide ForceSimulate) it holds the simulated position instead and never polls.
class LocationManager : public RegisteredComponent<LocationManager> {
public:
    static engine::Ref<LocationManager> Instance;
    static bool ForceSimulate;

    static constexpr double kPollSeconds = 2.0;
    static constexpr float kDesiredAccuracyMeters = 10;
    static constexpr float kUpdateDistanceMeters = 5;

    double Latitude = 0;
    double Longitude = 0;
    float Accuracy = 0;

    bool simulateOnDevice = false;
    double deviceSimLat = DefaultCity::Latitude;
    double deviceSimLng = DefaultCity::Longitude;

    // The application going to the background (true) or coming back (false). The platform layer
    // delivers it; the service is stopped while paused and started again on resume.
    void OnApplicationPause(bool paused) override;

protected:
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    bool Simulated() const { return simulateOnDevice || ForceSimulate; }
    void StartService();
    void TakePosition();
    engine::Routine WaitForService();

    bool started_ = false;
    bool simulatedAtStart_ = false;
    double pollTimer_ = 0;
};

}  // namespace Vyr::Core
