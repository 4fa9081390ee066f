/*
 * Simulates a location receiver and the service that reports from it. A FrameStart hook calls
 * Tick, which stores the time, moves a started service from Initializing to Running or Failed, and
 * while Running samples the provider for a fix. The provider answers from a track if it has one,
 * otherwise from a fixed point. Start and Move work with the time of the latest Tick and do not
 * read a clock themselves.
 */
#include "engine/device/location.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "engine/device/location_permission.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/geo_utils.h"
#include "engine/runtime/time.h"

namespace engine {
namespace {

double DistanceMeters(double lat1, double lng1, double lat2, double lng2) {
    return GeoUtils::HaversineMeters(lat1, lng1, lat2, lng2);
}

double EpochSeconds() {
    using namespace std::chrono;
    // Fixes are stamped with wall-clock time, whereas the service's delays and tracks run on
    // engine time.
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

void SimulatedLocationProvider::SetFixedPoint(double latitude, double longitude, double altitude,
                                              float accuracy) {
    // Sample prefers a track over the fixed point, so the track has to go for the point to show.
    track_.clear();
    fixed_ = {0, latitude, longitude, altitude, accuracy};
}

void SimulatedLocationProvider::SetTrack(std::vector<TrackPoint> points, double now) {
    if (points.empty()) return;
    // A stable sort keeps points with equal times in the given order; Sample then picks the last
    // of them.
    std::stable_sort(points.begin(), points.end(),
                     [](const TrackPoint& a, const TrackPoint& b) { return a.time < b.time; });
    track_ = std::move(points);
    trackStart_ = now;
}

void SimulatedLocationProvider::Move(double northMeters, double eastMeters, double now) {
    // The current position must be read before the track is cleared below, or the walk would start
    // from the old fixed point.
    TrackPoint at = Sample(now);
    at.latitude = GeoUtils::MoveLat(at.latitude, northMeters);
    // At a pole every direction is south; there is no east to walk.
    if (std::abs(GeoUtils::MetersPerDegreeLng(at.latitude)) > GeoUtils::kMinMetersPerDegreeLng)
        at.longitude = GeoUtils::MoveLng(at.longitude, at.latitude, eastMeters);
    at.latitude = std::clamp(at.latitude, -90.0, 90.0);
    track_.clear();
    fixed_ = at;
}

SimulatedLocationProvider::TrackPoint SimulatedLocationProvider::Sample(double now) const {
    if (track_.empty()) return fixed_;
    const double elapsed = now - trackStart_;
    // Finds the first point later than `elapsed`; the one before it is in force. With points at 0,
    // 10 and 20, an elapsed time of 10 or 12 gives the point at 10, 25 gives the one at 20, and -1
    // gives the first.
    const auto after =
        std::upper_bound(track_.begin(), track_.end(), elapsed,
                         [](double t, const TrackPoint& point) { return t < point.time; });
    return after == track_.begin() ? track_.front() : *(after - 1);
}

LocationService* LocationService::Current() {
    Engine* engine = Engine::Current();
    if (!engine) return nullptr;
    if (auto* existing = engine->GetService<LocationService>()) return existing;
    return &Install(*engine);
}

LocationService& LocationService::Install(Engine& engine) {
    auto service = std::make_shared<LocationService>();
    LocationService& ref = *service;
    engine.SetService<LocationService>(service);
    // The weak pointer keeps the hook from prolonging the service's life; once the service is
    // gone, the hook does nothing.
    engine.AddPhaseHook(FramePhase::FrameStart, [weak = std::weak_ptr<LocationService>(service)] {
        if (const auto alive = weak.lock()) alive->Tick(Time::unscaledTime());
    });
    return ref;
}

void LocationService::Start(float desiredAccuracyMeters, float updateDistanceMeters) {
    ++startCount_;
    desiredAccuracy_ = desiredAccuracyMeters;
    updateDistance_ = updateDistanceMeters;
    // A repeated Start on an active service changes the accuracy and distance and is counted, but
    // does not restart the delay or force a new fix. From Stopped or Failed it begins again.
    if (status_ == LocationServiceStatus::Initializing ||
        status_ == LocationServiceStatus::Running) {
        return;
    }
    status_ = LocationServiceStatus::Initializing;
    startedAt_ = now_;
}

void LocationService::Stop() {
    status_ = LocationServiceStatus::Stopped;
}

void LocationService::Move(double northMeters, double eastMeters) {
    provider_.Move(northMeters, eastMeters, now_);
}

void LocationService::Tick(double now) {
    now_ = now;
    if (status_ == LocationServiceStatus::Initializing) {
        if (now - startedAt_ < startupDelay_) return;
        const Engine* engine = Engine::Current();
        // Looked up without creating one: an engine that has no Permissions service counts as
        // permitted.
        const Permissions* permissions = engine ? engine->GetService<Permissions>() : nullptr;
        const bool permitted =
            !permissions || permissions->HasUserAuthorizedPermission(kFineLocationPermission);
        if (!enabledByUser_ || !permitted || failOnStart_) {
            status_ = LocationServiceStatus::Failed;
            return;
        }
        // Control falls through to TakeFix, so the first fix arrives in the same tick as Running.
        status_ = LocationServiceStatus::Running;
        hasFix_ = false;  // a fresh start always reports a fix at once
    }
    if (status_ == LocationServiceStatus::Running) TakeFix(now);
}

void LocationService::TakeFix(double now) {
    const auto sample = provider_.Sample(now);
    // Distance is measured from the last reported fix, not the last sample, so slow movement adds
    // up. With an update distance of 10 m and steps of 4 m, 4 and 8 are skipped and 12 is
    // reported. A distance of 0 reports on every tick, as nothing is below 0.
    if (hasFix_ && DistanceMeters(lastData_.latitude, lastData_.longitude, sample.latitude,
                                  sample.longitude) < updateDistance_) {
        return;
    }
    hasFix_ = true;
    lastData_ = {sample.latitude, sample.longitude, sample.altitude, sample.accuracy,
                 EpochSeconds()};
}

}  // namespace engine
