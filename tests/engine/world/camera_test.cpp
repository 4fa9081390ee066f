/*
 * Checks how the camera maps world points to pixels and back, using numbers worked out by hand.
 * The fixture places a main camera 1.5 m up, facing +z, with a fixed 1080x1920 pixel size. Its
 * tests turn that camera, change its lens or deactivate it, then compare projected points, rays
 * and depths. The last test has no fixture: it takes its pixel size from the harness screen until
 * one is set explicitly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"
#include "engine/world/camera.h"

using namespace engine;

namespace {

// Tangent of half a 60 degree vertical field of view. SetUp sets no field of view, so the expected
// pixels hold only while a new camera starts at 60.
constexpr float kTan30 = 0.57735027f;

void ExpectNear(Vector3 a, Vector3 b, float eps, const char* what) {
    EXPECT_NEAR(a.x, b.x, eps) << what;
    EXPECT_NEAR(a.y, b.y, eps) << what;
    EXPECT_NEAR(a.z, b.z, eps) << what;
}

struct CameraFixture : ::testing::Test {
    engine::testing::Harness h;
    Camera* cam = nullptr;
    void SetUp() override {
        GameObject* go = GameObject::Create("Main Camera");
        cam = go->AddComponent<Camera>();
        cam->isMainCamera = true;
        // A fixed size keeps the expected pixels independent of the harness's screen size.
        cam->SetPixelSize(1080, 1920);
        go->transform()->SetPosition({0, 1.5f, 0});
    }
};

struct ScreenCase {
    const char* what;
    float yaw;  // degrees, 0 faces north (+z), 90 east (+x)
    Vector3 world;
    Vector3 screen;  // pixels from the bottom-left, z metres ahead
};

TEST_F(CameraFixture, WorldToScreenTable) {
    const float aspect = 1080.0f / 1920.0f;
    const float halfW = 10 * kTan30 * aspect;  // half the view's width 10 m ahead
    const float halfH = 10 * kTan30;
    // Example for the 5 m row: x is halfW / 4, about 0.81 m, and the view's half width at 5 m is
    // about 1.62 m. The point lies halfway to the right edge, at 540 + 270 = 810.
    const ScreenCase cases[] = {
        {"straight ahead", 0, {0, 1.5f, 10}, {540, 960, 10}},
        {"east is right when facing north", 0, {halfW, 1.5f, 10}, {1080, 960, 10}},
        {"west is left", 0, {-halfW, 1.5f, 10}, {0, 960, 10}},
        {"up is up", 0, {0, 1.5f + halfH, 10}, {540, 1920, 10}},
        {"ground under the view's bottom edge", 0, {0, 1.5f - halfH, 10}, {540, 0, 10}},
        {"halfway right at 5 m", 0, {halfW / 4, 1.5f, 5}, {810, 960, 5}},
        {"facing east: ahead", 90, {10, 1.5f, 0}, {540, 960, 10}},
        {"facing east: south is right", 90, {10, 1.5f, -halfW}, {1080, 960, 10}},
        {"facing south: west is right", 180, {-halfW, 1.5f, -10}, {1080, 960, 10}},
    };
    for (const auto& c : cases) {
        cam->transform()->SetRotation(Quaternion::Euler(0, c.yaw, 0));
        ExpectNear(cam->WorldToScreenPoint(c.world), c.screen, 0.05f, c.what);
    }
}

TEST_F(CameraFixture, PointsBehindHaveNegativeDepthAndMainIsFound) {
    EXPECT_LT(cam->WorldToViewportPoint({0, 1.5f, -3}).z, 0);
    EXPECT_EQ(Camera::main(), cam);
    cam->gameObject()->SetActive(false);
    EXPECT_EQ(Camera::main(), nullptr);
}

TEST_F(CameraFixture, ScreenRaysStartOnTheNearPlaneAndRoundTrip) {
    cam->transform()->SetRotation(Quaternion::Euler(20, 35, 0));
    const Vector3 points[] = {{540, 960, 0}, {0, 0, 0}, {1080, 1920, 0}, {200, 1500, 0}};
    for (Vector3 s : points) {
        Ray r = cam->ScreenPointToRay(s);
        EXPECT_NEAR(r.direction.magnitude(), 1, 1e-4f);
        // A pixel's ray must project back to that pixel at whatever depth is picked; 7 m is
        // arbitrary.
        Vector3 back = cam->WorldToScreenPoint(r.GetPoint(7));
        EXPECT_NEAR(back.x, s.x, 0.1f);
        EXPECT_NEAR(back.y, s.y, 0.1f);
        // The origin lies on the near plane.
        float along =
            Vector3::Dot(r.origin - cam->transform()->position(), cam->transform()->forward());
        // Measured along forward, not as distance from the camera: a corner ray's origin is
        // farther away than nearClipPlane although it lies on that plane.
        EXPECT_NEAR(along, cam->nearClipPlane, 1e-3f);
    }
    Ray centre = cam->ScreenPointToRay({540, 960, 0});
    ExpectNear(centre.direction, cam->transform()->forward(), 1e-4f, "centre ray");
    ExpectNear(cam->ScreenToWorldPoint({540, 960, 4}),
               cam->transform()->position() + cam->transform()->forward() * 4, 1e-3f, "depth 4");
}

TEST_F(CameraFixture, FieldOfViewAndProjectionOverride) {
    // Halving the field of view doubles the offset of an off-centre point from the centre.
    const Vector3 p{0.5f, 1.5f, 10};
    float wide = cam->WorldToScreenPoint(p).x - 540;
    // The offset varies with 1 / tan(half the field), so the tangent is halved: 2 * atan(0.2887)
    // is about 32.2 degrees. The point moves from about 83 to 166 pixels off centre.
    cam->fieldOfView = 2 * std::atan(kTan30 / 2) * kRad2Deg;
    EXPECT_NEAR(cam->WorldToScreenPoint(p).x - 540, 2 * wide, 0.05f);
    // A set projection stands until reset.
    cam->SetProjectionMatrix(Matrix4x4::Perspective(60, 1080.0f / 1920.0f, 0.3f, 1000));
    // Has no effect while the set matrix stands, but is kept: after the reset, tan 30 / tan 5
    // gives about 6.6 times the wide offset, hence the bound of 4.
    cam->fieldOfView = 10;
    EXPECT_NEAR(cam->WorldToScreenPoint(p).x - 540, wide, 0.05f);
    cam->ResetProjectionMatrix();
    EXPECT_GT(cam->WorldToScreenPoint(p).x - 540, 4 * wide);
}

TEST(CameraScreen, PixelSizeFollowsTheScreenUnlessSet) {
    engine::testing::Harness h;
    h.SetScreenSize(540, 960);
    auto* cam = GameObject::Create("Cam")->AddComponent<Camera>();
    EXPECT_EQ(cam->pixelWidth(), 540);
    EXPECT_EQ(cam->pixelHeight(), 960);
    EXPECT_FLOAT_EQ(cam->aspect(), 0.5625f);
    cam->SetPixelSize(100, 50);
    EXPECT_FLOAT_EQ(cam->aspect(), 2.0f);
}

}  // namespace
