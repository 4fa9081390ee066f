#include <gtest/gtest.h>

#include "engine/ar/ar_session.h"
#include "engine/ar/xr_input.h"
#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"
#include "engine/world/camera.h"
#include "game/ar/ar_camera_pose_driver.h"

namespace {

using namespace engine;
using namespace Vyr::AR;

TEST(PoseDriverTest, SmoothsSmallStepsAndRebasesJumps) {
    engine::testing::Harness h;
    GameObject::Create("AR Session")->AddComponent<ARSession>()->initializeSeconds = 0;
    auto* camGo = GameObject::Create("Main Camera");
    camGo->AddComponent<Camera>()->isMainCamera = true;
    auto* driver = camGo->AddComponent<ARCameraPoseDriver>();
    auto device = InputDevices::Simulated();
    device->SetPose({0, 1.45f, 0}, Quaternion::identity());
    h.Step(30);  // tracking starts, and the camera is rebased onto the first pose
    EXPECT_NEAR(driver->lastPos.y, 1.45f, 1e-4f);
    device->SetPose({0, 1.45f, 2.0f}, Quaternion::identity());
    h.Step(1);
    EXPECT_FALSE(driver->rebasing);  // 2.0 m is smoothed
    h.Step(30);
    device->SetPose({0, 1.45f, 4.02f}, Quaternion::identity());  // 2.02 m from the last pose
    h.Step(1);
    EXPECT_TRUE(driver->rebasing);
    EXPECT_FALSE(driver->IsStable(0));
    h.StepSeconds(0.3);  // both runs of a frame advance the rebase
    EXPECT_FALSE(driver->rebasing);
    EXPECT_NEAR(camGo->transform()->localPosition().z, 4.02f, 0.01f);
    // Lost tracking freezes the position and follows the rotation only.
    FindFirstObjectByType<ARSession>()->LoseTracking(NotTrackingReason::ExcessiveMotion);
    device->SetPose({0, 1.45f, 9}, Quaternion::Euler(0, 90, 0));
    h.StepSeconds(1);
    EXPECT_NEAR(camGo->transform()->localPosition().z, 4.02f, 0.01f);
    EXPECT_NEAR(camGo->transform()->forward().x, 1, 0.01f);
    EXPECT_EQ(driver->trackingStableTime, 0);
}

}  // namespace
