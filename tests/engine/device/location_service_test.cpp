/*
 * Drives the location service and the permission service through simulated engine frames, with a
 * scripted provider in place of real positioning. Start only begins the process: permission, the
 * user's switch and the startup delay decide on later steps whether the status becomes Running or
 * Failed. While running, fixes come from a fixed point, a timed track or walking with Move, and
 * tests read them through lastData() after a Step. Permission answers likewise arrive on a later
 * frame, so tests step before checking them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/device/location.h"
#include "engine/device/location_permission.h"
#include "engine/runtime/time.h"
#include "engine/testing/harness.h"

namespace engine {
namespace {

constexpr double kLat = 56.01;
constexpr double kLng = 92.87;

class LocationServiceTest : public ::testing::Test {
protected:
    // Gives the provider a position before any test starts the service. A latitude of 0 in
    // lastData() then means that no fix was delivered, not that none was available.
    LocationServiceTest() { location.provider().SetFixedPoint(kLat, kLng, 140, 4.5f); }

    // Declared first because members are built in this order: the two references below are taken
    // from services the harness has to set up.
    testing::Harness harness;
    Permissions& permissions = *Permissions::Current();
    LocationService& location = *LocationService::Current();
};

TEST_F(LocationServiceTest, IsAnEngineServiceStartingFromStoppedWithNoFix) {
    EXPECT_EQ(harness.Service<LocationService>(), &location);
    EXPECT_EQ(harness.Service<Permissions>(), &permissions);
    EXPECT_EQ(location.status(), LocationServiceStatus::Stopped);
    EXPECT_EQ(location.lastData().latitude, 0.0);
    EXPECT_EQ(location.lastData().longitude, 0.0);
    harness.Step(3);
    EXPECT_EQ(location.lastData().latitude, 0.0) << "no fix while stopped";
}

TEST_F(LocationServiceTest, StatusSequenceWithAStartupDelay) {
    location.SetStartupDelay(0.5);
    location.Start(10, 5);
    EXPECT_EQ(location.status(), LocationServiceStatus::Initializing);
    EXPECT_EQ(location.desiredAccuracy(), 10.0f);
    EXPECT_EQ(location.updateDistance(), 5.0f);
    // 0.4 s is short of the 0.5 s delay. The next 0.2 s brings the total to 0.6 s, so the change
    // falls between the two checks without depending on an exact frame.
    harness.StepSeconds(0.4, 0.1);
    EXPECT_EQ(location.status(), LocationServiceStatus::Initializing);
    EXPECT_EQ(location.lastData().latitude, 0.0);
    harness.StepSeconds(0.2, 0.1);
    EXPECT_EQ(location.status(), LocationServiceStatus::Running);
    EXPECT_DOUBLE_EQ(location.lastData().latitude, kLat);
    EXPECT_DOUBLE_EQ(location.lastData().longitude, kLng);
    EXPECT_DOUBLE_EQ(location.lastData().altitude, 140);
    EXPECT_FLOAT_EQ(location.lastData().horizontalAccuracy, 4.5f);
    // Engine time has advanced by less than a second here, so a value this large must come from a
    // wall clock.
    EXPECT_GT(location.lastData().timestamp, 1.6e9);

    location.Stop();
    EXPECT_EQ(location.status(), LocationServiceStatus::Stopped);
    EXPECT_DOUBLE_EQ(location.lastData().latitude, kLat) << "the last fix stays";
}

TEST_F(LocationServiceTest, EndsInFailedWithoutPermissionLocationOrWhenScripted) {
    struct Case {
        const char* name;
        bool permitted, enabled, fail;
    };
    // Each row sets the three switches anew, so nothing carries over from the row before. The
    // first two break one condition each; the third permits everything and fails only by script.
    const Case cases[] = {{"no permission", false, true, false},
                          {"switched off", true, false, false},
                          {"scripted failure", true, true, true}};
    for (const auto& c : cases) {
        // Brings the service back from the Failed state of the previous row, so that Start begins
        // again.
        location.Stop();
        permissions.SetGranted(kFineLocationPermission, c.permitted);
        location.SetEnabledByUser(c.enabled);
        location.SetFailOnStart(c.fail);
        EXPECT_EQ(location.isEnabledByUser(), c.enabled);
        location.Start();
        harness.Step(2);
        EXPECT_EQ(location.status(), LocationServiceStatus::Failed) << c.name;
        EXPECT_EQ(location.lastData().latitude, 0.0) << c.name;
    }
}

TEST_F(LocationServiceTest, PermissionRequestsAreAnsweredOnALaterFrame) {
    permissions.SetGranted(kFineLocationPermission, false);
    EXPECT_FALSE(permissions.HasUserAuthorizedPermission(kFineLocationPermission));
    EXPECT_TRUE(permissions.HasUserAuthorizedPermission("android.permission.CAMERA"))
        << "a desktop grants what nobody revoked";

    struct Case {
        PermissionAnswer answer;
        const char* callback;  // null: no answer ever comes
        bool grantedAfter;
    };
    // Grant has to be last: it leaves the permission granted, which would contradict the false
    // expected by the other rows, and the start at the end of the test depends on it.
    const Case cases[] = {{PermissionAnswer::Deny, "denied", false},
                          {PermissionAnswer::DenyAndDontAskAgain, "deniedAndDontAskAgain", false},
                          {PermissionAnswer::NoAnswer, nullptr, false},
                          {PermissionAnswer::Grant, "granted", true}};
    for (const auto& c : cases) {
        permissions.SetAnswer(kFineLocationPermission, c.answer);
        // The callbacks hold a reference to this list, so their answer must arrive within the same
        // pass. The two steps below ensure that.
        std::vector<std::string> calls;
        Permissions::Callbacks callbacks;
        callbacks.granted = [&](const std::string& p) { calls.push_back("granted:" + p); };
        callbacks.denied = [&](const std::string& p) { calls.push_back("denied:" + p); };
        callbacks.deniedAndDontAskAgain = [&](const std::string& p) {
            calls.push_back("deniedAndDontAskAgain:" + p);
        };
        permissions.RequestUserPermission(kFineLocationPermission, callbacks);
        EXPECT_TRUE(calls.empty()) << "never answered inside the request";
        harness.Step(2);
        if (c.callback) {
            // Comparing the whole list shows that exactly one callback ran and that it received
            // the permission's name.
            EXPECT_EQ(calls, std::vector<std::string>{std::string(c.callback) + ":" +
                                                      std::string(kFineLocationPermission)});
        } else {
            EXPECT_TRUE(calls.empty());
        }
        EXPECT_EQ(permissions.HasUserAuthorizedPermission(kFineLocationPermission), c.grantedAfter);
    }
    // The request that got no answer is recorded too.
    EXPECT_EQ(permissions.Requests().size(), 4u);

    location.Start();
    harness.Step(2);
    EXPECT_EQ(location.status(), LocationServiceStatus::Running) << "granted now";
}

TEST_F(LocationServiceTest, ATimedTrackPlaysWithEngineTime) {
    location.Start(10, 0);
    harness.Step(2);
    // Serves as the zero point of the track, whose key times are relative to it.
    const double now = Time::unscaledTime();
    location.provider().SetTrack(
        {{2.0, 56.02, 92.88, 0, 3}, {0.0, 56.00, 92.86, 0, 8}, {1.0, 56.01, 92.87, 0, 5}}, now);
    struct Sample {
        double at;
        double latitude;
        float accuracy;
    };
    // A key's fix holds until the next one, with no blending: 0.5 s gives 56.00, not 56.005, and
    // past the end the last key stays. Keys are given out of order, so the provider has to sort
    // out their times. Samples lie half a second from the nearest key, so overshooting by one 0.1
    // s step cannot cross it.
    for (const auto& s : {Sample{0.5, 56.00, 8}, Sample{1.5, 56.01, 5}, Sample{2.5, 56.02, 3},
                          Sample{10.0, 56.02, 3}}) {
        while (Time::unscaledTime() - now < s.at) harness.Step(1, 0.1);
        EXPECT_DOUBLE_EQ(location.lastData().latitude, s.latitude) << "at " << s.at;
        EXPECT_FLOAT_EQ(location.lastData().horizontalAccuracy, s.accuracy) << "at " << s.at;
    }
    EXPECT_TRUE(location.provider().playingTrack());
    // Even a move of zero metres ends the track.
    location.Move(0, 0);
    EXPECT_FALSE(location.provider().playingTrack()) << "walking takes over from the track";
}

TEST_F(LocationServiceTest, WalkingMovesByMetresAndRespectsTheUpdateDistance) {
    location.Start(10, 5);
    harness.Step(2);
    ASSERT_EQ(location.status(), LocationServiceStatus::Running);

    location.Move(3, 0);
    harness.Step();
    EXPECT_DOUBLE_EQ(location.lastData().latitude, kLat) << "3 m is below the update distance";
    location.Move(3, 0);
    harness.Step();
    // The distance is measured from the last reported fix, so the two moves add up to 6 m and pass
    // the 5 m limit. In degrees that is 6 / 111320, about 0.000054.
    EXPECT_NEAR(location.lastData().latitude, kLat + 6 / 111320.0, 1e-12);

    location.Move(0, 10);
    harness.Step();
    // A degree of longitude shrinks with the cosine of the latitude, to about 62 km here, so 10 m
    // east is a larger change in degrees than 10 m north.
    const double perDegreeLng = 111320.0 * std::cos(location.lastData().latitude * M_PI / 180);
    EXPECT_NEAR(location.lastData().longitude, kLng + 10 / perDegreeLng, 1e-9);

    // The cosine is practically zero at the pole, so dividing metres by it would give an enormous
    // or infinite longitude.
    location.provider().SetFixedPoint(90, 0);
    location.Move(0, 100);  // no east at the pole: stays finite
    harness.Step();
    EXPECT_TRUE(std::isfinite(location.lastData().longitude));
}

}  // namespace
}  // namespace engine
