#pragma once

#include <optional>
#include <vector>

namespace engine {

class Engine;

enum class LocationServiceStatus { Stopped, Initializing, Running, Failed };

// One position fix.
struct LocationInfo {
    double latitude = 0;           // degrees
    double longitude = 0;          // degrees
    double altitude = 0;           // metres
    float horizontalAccuracy = 0;  // metres
    double timestamp = 0;          // seconds since the Unix epoch
};

// The simulated GNSS receiver behind the location service: a fixed point, a timed track of fixes
// (each fix holds from its time until the next one's; times in seconds from when the track was
// set), or manual moves in metres.
class SimulatedLocationProvider {
public:
    struct TrackPoint {
        double time = 0;
        double latitude = 0;
        double longitude = 0;
        double altitude = 0;
        float accuracy = 5;
    };

    void SetFixedPoint(double latitude, double longitude, double altitude = 0, float accuracy = 5);
    // Plays from `now` on (points are taken in time order); before the first point's time the
    // first point holds, after the last point the position stays there. An empty track is
    // ignored.
    void SetTrack(std::vector<TrackPoint> points, double now);
    bool playingTrack() const { return !track_.empty(); }

    // Walks from the current position (ending any track), x east and z north as the game's geo
    // maths measures them: 111320 m per degree of latitude, times cos(latitude) for longitude.
    void Move(double northMeters, double eastMeters, double now);

    TrackPoint Sample(double now) const;

private:
    TrackPoint fixed_{0, 0, 0, 0, 5};
    std::vector<TrackPoint> track_;
    double trackStart_ = 0;
};

// The platform's location service as the game uses it: check that the user has location on,
// Start with a desired accuracy and update distance, watch the status move from Initializing to
// Running (or Failed) and read the last fix. Running needs the fine-location permission at the
// end of the start-up delay; a missing permission, location switched off, or a scripted failure
// ends in Failed. The last fix changes only once the position has moved by the update distance.
class LocationService {
public:
    // The engine's instance, created (and hooked into its frames) on first use; null without an
    // engine.
    static LocationService* Current();
    static LocationService& Install(Engine& engine);

    bool isEnabledByUser() const { return enabledByUser_; }
    void Start(float desiredAccuracyMeters = 10, float updateDistanceMeters = 10);
    void Stop();
    LocationServiceStatus status() const { return status_; }
    // Zeros until the first fix; kept after Stop.
    const LocationInfo& lastData() const { return lastData_; }
    float desiredAccuracy() const { return desiredAccuracy_; }
    float updateDistance() const { return updateDistance_; }

    SimulatedLocationProvider& provider() { return provider_; }
    // Shortcut for provider().Move at the engine's current time.
    void Move(double northMeters, double eastMeters);

    void SetEnabledByUser(bool enabled) { enabledByUser_ = enabled; }
    void SetStartupDelay(double seconds) { startupDelay_ = seconds; }
    // The next starts end in Failed.
    void SetFailOnStart(bool fail) { failOnStart_ = fail; }
    int startCount() const { return startCount_; }

    // Advances the service to `now` (seconds of unscaled engine time); the engine calls it at
    // the start of each frame.
    void Tick(double now);

private:
    void TakeFix(double now);

    SimulatedLocationProvider provider_;
    LocationServiceStatus status_ = LocationServiceStatus::Stopped;
    LocationInfo lastData_;
    bool hasFix_ = false;
    bool enabledByUser_ = true;
    bool failOnStart_ = false;
    double startupDelay_ = 0;
    double startedAt_ = 0;
    double now_ = 0;
    float desiredAccuracy_ = 10;
    float updateDistance_ = 10;
    int startCount_ = 0;
};

}  // namespace engine
