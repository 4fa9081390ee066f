/*
 * Runs LocationManager against the engine's location service and permission store, with a fixed
 * point and simulated time instead of real hardware. The component asks for permission, starts the
 * service, takes a first position once it runs and then polls it; the tests step time to just
 * before and just after those moments. Other cases cover refusal, a simulated position that
 * bypasses the service, and pausing. A latitude and longitude of exactly 0 mean that no position
 * was obtained.
 */
#include "game/core/location_manager.h"

#include <gtest/gtest.h>

#include "engine/device/location.h"
#include "engine/device/location_permission.h"
#include "engine/testing/harness.h"

namespace Vyr::Core {
namespace {

class LocationManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The flag is static and outlives a test, so it is cleared both before and after each one.
        LocationManager::ForceSimulate = false;
        service = engine::LocationService::Current();
        permissions = engine::Permissions::Current();
        service->provider().SetFixedPoint(55.5, 37.25, 0, 7);
        // The delay leaves a window in which the service is still starting: 0.3 s after creation
        // there is no position, at 0.8 s there is.
        service->SetStartupDelay(0.5);
    }
    void TearDown() override { LocationManager::ForceSimulate = false; }

    LocationManager* Create(bool simulate = false) {
        auto* go = engine::GameObject::Create("LocationManager");
        auto* lm = go->AddComponent<LocationManager>();
        // Set after AddComponent has returned, so the component must not decide between real and
        // simulated positions before its first step.
        lm->simulateOnDevice = simulate;
        return lm;
    }

    engine::testing::Harness h;
    engine::LocationService* service = nullptr;
    engine::Permissions* permissions = nullptr;
};

TEST_F(LocationManagerTest, TakesAFixWhenTheServiceRunsThenPollsEveryTwoSeconds) {
    LocationManager* lm = Create();
    h.StepSeconds(0.3);
    EXPECT_EQ(lm->Latitude, 0.0);  // no fix yet: both exactly 0
    EXPECT_EQ(lm->Longitude, 0.0);
    EXPECT_EQ(service->desiredAccuracy(), 10.0f);
    EXPECT_EQ(service->updateDistance(), 5.0f);

    h.StepSeconds(0.5);
    EXPECT_EQ(lm->Latitude, 55.5);
    EXPECT_EQ(lm->Longitude, 37.25);
    EXPECT_EQ(lm->Accuracy, 7.0f);
    // The literal is split because a hex escape takes as many hex digits as follow; joined, \xB1
    // would absorb the 7.
    EXPECT_TRUE(
        h.log().Contains("[Location] Updated: 55.5, 37.25 (\xC2\xB1"
                         "7m)"));

    // A move shows only at the next poll, 2 s after the component started counting.
    service->Move(100, 0);
    // 0.8 s have passed already, so this reaches 1.7 s, short of the poll at 2 s; the next 0.4 s
    // go past it to 2.1 s.
    h.StepSeconds(0.9);
    EXPECT_EQ(lm->Latitude, 55.5);
    h.StepSeconds(0.4);
    // The move is 100 m north, and a degree of latitude is taken as 111320 m, so the latitude
    // grows by about 0.0009.
    EXPECT_NEAR(lm->Latitude, 55.5 + 100 / 111320.0, 1e-9);
}

TEST_F(LocationManagerTest, RefusedPermissionOrLocationOffLeaveNoFix) {
    permissions->SetGranted(engine::kFineLocationPermission, false);
    permissions->SetAnswer(engine::kFineLocationPermission, engine::PermissionAnswer::Deny);
    LocationManager* lm = Create();
    h.StepSeconds(3);
    EXPECT_EQ(permissions->Requests(),
              std::vector<std::string>{std::string(engine::kFineLocationPermission)});
    EXPECT_TRUE(h.log().Contains("[Location] Requesting ACCESS_FINE_LOCATION permission"));
    EXPECT_TRUE(h.log().Contains(engine::LogLevel::Error, "[Location] GPS service failed"));
    EXPECT_EQ(lm->Latitude, 0.0);

    engine::Destroy(lm->gameObject());
    h.Step(1);
    service->SetEnabledByUser(false);
    // Compared with the count afterwards, this shows that a disabled service is not even started.
    int starts = service->startCount();
    lm = Create();
    h.StepSeconds(3);
    EXPECT_TRUE(h.log().Contains(engine::LogLevel::Error, "[Location] GPS not enabled by user"));
    EXPECT_EQ(service->startCount(), starts);
    EXPECT_EQ(lm->Longitude, 0.0);
}

TEST_F(LocationManagerTest, SimulatedPositionNeverChanges) {
    // Each pass turns on just one of the two switches, the component's own or the static one, so
    // either must be enough by itself.
    for (bool force : {false, true}) {
        LocationManager::ForceSimulate = force;
        LocationManager* lm = Create(!force);
        h.Step(1);
        EXPECT_EQ(lm->Latitude, DefaultCity::Latitude);
        EXPECT_EQ(lm->Longitude, DefaultCity::Longitude);
        EXPECT_EQ(lm->Accuracy, 5.0f);
        EXPECT_TRUE(h.log().Contains("[Location] Device simulated: 56.01, 92.87"));
        // Resuming must not start the real service in simulated mode; the start count below stays
        // at 0.
        lm->OnApplicationPause(true);
        lm->OnApplicationPause(false);
        h.StepSeconds(5);
        EXPECT_EQ(lm->Latitude, DefaultCity::Latitude);
        EXPECT_EQ(service->startCount(), 0);
        engine::Destroy(lm->gameObject());
        h.Step(1);
    }
}

TEST_F(LocationManagerTest, PauseStopsAndResumeRestartsTheService) {
    LocationManager* lm = Create();
    h.StepSeconds(1);
    ASSERT_EQ(service->status(), engine::LocationServiceStatus::Running);
    lm->OnApplicationPause(true);
    EXPECT_EQ(service->status(), engine::LocationServiceStatus::Stopped);
    service->Move(50, 0);
    // Long enough to include a 2 s poll while the service is stopped, so the old latitude is kept
    // despite the move.
    h.StepSeconds(2.5);
    EXPECT_EQ(lm->Latitude, 55.5);  // polls while stopped change nothing

    lm->OnApplicationPause(false);
    // One start came from creating the component, the second from resuming.
    EXPECT_EQ(service->startCount(), 2);
    h.StepSeconds(0.7);  // the waiting routine takes a position as soon as the service runs
    EXPECT_NEAR(lm->Latitude, 55.5 + 50 / 111320.0, 1e-9);

    engine::Destroy(lm->gameObject());
    h.Step(1);
    EXPECT_EQ(service->status(), engine::LocationServiceStatus::Stopped);
}

}  // namespace
}  // namespace Vyr::Core
