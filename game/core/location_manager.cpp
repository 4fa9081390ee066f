/*
 * Keeps the latest device position in public fields, either from the platform's location service
 * or from fixed simulated coordinates. Start chooses the mode once; in the real mode it asks for
 * permission and starts the service, and WaitForService takes the first position when
 * initialization ends. After that Update copies the newest position on a timer. Pausing stops the
 * service and resuming goes through StartService again.
 */
#include "game/core/location_manager.h"

#include "engine/device/location.h"
#include "engine/device/location_permission.h"
#include "engine/runtime/format.h"
#include "engine/runtime/log.h"
#include "engine/runtime/time.h"

namespace Vyr::Core {

engine::Ref<LocationManager> LocationManager::Instance;
bool LocationManager::ForceSimulate = false;

void LocationManager::Start() {
    // A duplicate that lost registration must not touch the service, which the registered instance
    // is using.
    if (!registered_) return;
    started_ = true;
    if (Simulated()) {
        // Latched here, so changing simulateOnDevice or ForceSimulate later does not switch a
        // running manager.
        simulatedAtStart_ = true;
        Latitude = deviceSimLat;
        Longitude = deviceSimLng;
        Accuracy = 5;
        // The invariant culture keeps a decimal point in the coordinates, where a Russian one
        // would print a comma.
        engine::Log::Info(engine::Format(engine::Culture::Invariant(),
                                         "[Location] Device simulated: {0}, {1}", Latitude,
                                         Longitude));
        return;
    }
    if (engine::Permissions* permissions = engine::Permissions::Current()) {
        if (!permissions->HasUserAuthorizedPermission(engine::kFineLocationPermission)) {
            // Not awaited: the service start below fails or waits until the user answers.
            permissions->RequestUserPermission(engine::kFineLocationPermission);
            engine::Log::Info("[Location] Requesting ACCESS_FINE_LOCATION permission");
        }
    }
    StartService();
}

void LocationManager::StartService() {
    engine::LocationService* service = engine::LocationService::Current();
    if (!service) return;
    // With location switched off the service is not started; the next resume comes back through
    // this check.
    if (!service->isEnabledByUser()) {
        engine::Log::Error("[Location] GPS not enabled by user");
        return;
    }
    service->Start(kDesiredAccuracyMeters, kUpdateDistanceMeters);
    StartRoutine(WaitForService());
}

engine::Routine LocationManager::WaitForService() {
    while (true) {
        // Fetched again after each wait, because the current service may have gone in the
        // meantime.
        engine::LocationService* service = engine::LocationService::Current();
        if (!service) co_return;
        if (service->status() != engine::LocationServiceStatus::Initializing) break;
        co_await engine::Seconds{0.1};
    }
    // No wait lies between the loop's null check and this line, so the pointer is still non-null.
    engine::LocationService* service = engine::LocationService::Current();
    if (service->status() == engine::LocationServiceStatus::Failed) {
        engine::Log::Error("[Location] GPS service failed");
        co_return;
    }
    // Takes the first position at once instead of waiting for the next poll. TakePosition ignores
    // a service that was stopped meanwhile.
    TakePosition();
}

void LocationManager::TakePosition() {
    engine::LocationService* service = engine::LocationService::Current();
    // Leaves the last known position in place while the service is not running.
    if (!service || service->status() != engine::LocationServiceStatus::Running) return;
    const engine::LocationInfo& fix = service->lastData();
    Latitude = fix.latitude;
    Longitude = fix.longitude;
    Accuracy = fix.horizontalAccuracy;
    engine::Log::Info(engine::Format(engine::Culture::Invariant(),
                                     "[Location] Updated: {0}, {1} (\xC2\xB1{2}m)", Latitude,
                                     Longitude, Accuracy));
}

void LocationManager::Update() {
    if (!registered_ || simulatedAtStart_) return;
    pollTimer_ += engine::Time::deltaTime();
    if (pollTimer_ >= kPollSeconds) {
        // Restarts from zero and drops the overshoot, so the real interval is 2 s plus up to a
        // frame.
        pollTimer_ = 0;
        TakePosition();
    }
}

void LocationManager::OnApplicationPause(bool paused) {
    // started_ holds back a resume that arrives before Start, which would otherwise launch the
    // service before the mode is chosen and permission requested.
    if (!registered_ || !started_ || simulatedAtStart_) return;
    engine::LocationService* service = engine::LocationService::Current();
    if (!service) return;
    if (paused) {
        if (service->status() != engine::LocationServiceStatus::Stopped) service->Stop();
    } else {
        StartService();
    }
}

void LocationManager::OnDestroy() {
    if (!registered_ || simulatedAtStart_) return;
    if (engine::LocationService* service = engine::LocationService::Current())
        if (service->status() != engine::LocationServiceStatus::Stopped) service->Stop();
}

}  // namespace Vyr::Core
