/*
 * Exercises the AR layer with a simulated phone in place of real tracking hardware. The fixture
 * builds a session, an origin and a main camera, and a before-render handler copies the phone's
 * pose to the camera. Tests then change the pose, the walk, the compass or a scripted track, step
 * the harness, and read the session state, raycast hits or rendered pixels. A new session needs
 * some time before it tracks, so tests that depend on tracking first step 0.6 seconds. The
 * panorama's image transform is checked on its own, without an engine.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <fstream>
#include <iterator>
#include "engine/ar/ar_camera.h"
#include "engine/ar/ar_session.h"
#include "engine/ar/ar_trackables.h"
#include "engine/ar/xr_input.h"
#include "engine/device/location.h"
#include "engine/input/input.h"
#include "engine/render/renderer.h"
#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"
#include "engine/testing/screen_harness.h"
#include "engine/world/camera.h"
#include "engine/world/model_bundle.h"
#include "engine/world/renderers.h"
#include "engine/world/world_renderer.h"

using namespace engine;

namespace {

struct ARFixture : ::testing::Test {
    engine::testing::Harness h;
    // These pointers refer to components held by scene objects. Once such an object is destroyed,
    // as the first test does with the session's, its pointer must not be used.
    ARSession* session = nullptr;
    Camera* cam = nullptr;
    ARCameraManager* manager = nullptr;

    void SetUp() override {
        // The raycasts and pixel samples below rely on this size: its centre is (270, 480).
        h.SetScreenSize(540, 960);
        session = GameObject::Create("AR Session")->AddComponent<ARSession>();
        auto* origin = GameObject::Create("XR Origin")->AddComponent<XROrigin>();
        GameObject* camGo = GameObject::Create("Main Camera");
        cam = camGo->AddComponent<Camera>();
        cam->isMainCamera = true;
        origin->camera = cam;
        camGo->AddComponent<ARCameraBackground>();
        manager = camGo->AddComponent<ARCameraManager>();
        // The camera follows the device, as the game's pose driver does.
        InputDevices::AddBeforeRender([this] {
            auto d = InputDevices::Simulated();
            // The fixture gives the camera no parent, so the local pose set here is also its world
            // pose, which the forward checks read.
            cam->transform()->SetLocalPosition(d->position());
            cam->transform()->SetLocalRotation(d->rotation());
        });
    }
};

TEST_F(ARFixture, SessionInitialisesThenTracksAndLosesTrackingWithAReason) {
    EXPECT_EQ(ARSession::state(), ARSessionState::SessionInitializing);
    EXPECT_EQ(ARSession::notTrackingReason(), NotTrackingReason::Initializing);
    h.StepSeconds(0.6);
    EXPECT_EQ(ARSession::state(), ARSessionState::SessionTracking);
    EXPECT_EQ(ARSession::notTrackingReason(), NotTrackingReason::None);
    // A loss puts the state back to SessionInitializing, the same as at startup, so only the
    // reason tells the two apart.
    session->LoseTracking(NotTrackingReason::ExcessiveMotion);
    h.Step(1);
    EXPECT_EQ(ARSession::state(), ARSessionState::SessionInitializing);
    EXPECT_EQ(ARSession::notTrackingReason(), NotTrackingReason::ExcessiveMotion);
    session->ResumeTracking();
    h.Step(1);
    EXPECT_EQ(ARSession::state(), ARSessionState::SessionTracking);
    // Deactivating the object changes the state at once, without a step. It falls to None only
    // after the object is destroyed and a step has run.
    session->gameObject()->SetActive(false);
    EXPECT_EQ(ARSession::state(), ARSessionState::Ready);
    Destroy(session->gameObject());
    h.Step(1);
    EXPECT_EQ(ARSession::state(), ARSessionState::None);
}

// Records its calls and picks the last descriptor.
struct LastChooser : ConfigurationChooser {
    std::vector<Feature> asked;
    bool fail = false;
    Configuration ChooseConfiguration(const std::vector<ConfigurationDescriptor>& d,
                                      Feature requested) override {
        // Recorded before the throw, so a refused request is listed too.
        asked.push_back(requested);
        if (fail) throw std::invalid_argument("refused");
        // Needs at least one descriptor, since back() on an empty vector is undefined. The mask
        // grants only what the descriptor can do, so the result may hold fewer features than were
        // requested.
        return {d.back(), d.back().capabilities & requested};
    }
};

TEST_F(ARFixture, CameraConfigurationChooserIsReplaceableAndFollowsTheFacing) {
    XRSessionSubsystem* sub = session->subsystem();
    ASSERT_TRUE(sub);
    // The default chooser takes the first configuration that has everything requested.
    EXPECT_EQ(sub->currentConfiguration().descriptor.identifier, 0x1001u);
    // The test keeps its own shared pointer so that it can read the recorded requests and switch
    // on the failure after handing the chooser over.
    auto chooser = std::make_shared<LastChooser>();
    sub->SetConfigurationChooser(chooser);
    // Setting a chooser selects again immediately; no step is needed before the new configuration
    // is current.
    EXPECT_EQ(sub->currentConfiguration().descriptor.identifier, 0x1003u);
    h.StepSeconds(0.6);
    EXPECT_EQ(manager->currentFacingDirection(), CameraFacingDirection::World);
    manager->SetRequestedFacingDirection(CameraFacingDirection::User);
    h.Step(1);
    ASSERT_FALSE(chooser->asked.empty());
    // Asking for the user-facing camera also changes the tracking request to rotation only.
    EXPECT_EQ(chooser->asked.back(), Feature::UserFacingCamera | Feature::RotationOnly);
    // The chooser's pick (the world-facing 0x1003) decides the facing, not the request.
    EXPECT_EQ(manager->currentFacingDirection(), CameraFacingDirection::World);
    sub->SetConfigurationChooser(nullptr);  // back to the default
    // The manager still reports the old facing here and follows the new configuration only after
    // the next step.
    EXPECT_EQ(manager->currentFacingDirection(), CameraFacingDirection::World);
    h.Step(1);
    EXPECT_EQ(manager->currentFacingDirection(), CameraFacingDirection::User);
    // A chooser that throws keeps the running configuration and is logged.
    chooser->fail = true;
    sub->SetConfigurationChooser(chooser);
    // 0x1002 is what the default chooser had picked for the user-facing request. Had this chooser
    // succeeded, it would have returned the last descriptor, 0x1003.
    EXPECT_EQ(sub->currentConfiguration().descriptor.identifier, 0x1002u);
    EXPECT_TRUE(h.log().Contains("[ARSession] Configuration chooser failed: refused"));
}

TEST_F(ARFixture, FramesArriveBeforeRenderWithAFreshProjectionEachTime) {
    std::vector<std::string> order;
    int frames = 0;
    manager->AddFrameReceived([&](const ARCameraFrameEventArgs& e) {
        ++frames;
        order.push_back("frame");
        // A handler may narrow the view for this frame only.
        EXPECT_EQ(cam->projectionMatrix(), e.projectionMatrix);
        // This leaves a 30 degree view behind, so the equality check above can hold on the second
        // and third frames only if the projection is set afresh before the event is raised.
        cam->SetProjectionMatrix(Matrix4x4::Perspective(30, cam->aspect(), 0.3f, 1000));
    });
    InputDevices::AddBeforeRender([&] { order.push_back("before-render"); });
    h.Step(3);
    EXPECT_EQ(frames, 3);
    ASSERT_GE(order.size(), 2u);
    // The frame event has to come first, so that before-render handlers already work with that
    // frame's camera data.
    EXPECT_EQ(order[0], "frame");
    EXPECT_EQ(order[1], "before-render");
    // No frames while the session is off.
    session->SetEnabled(false);
    h.Step(2);
    EXPECT_EQ(frames, 3);
}

TEST_F(ARFixture, DevicePoseFollowsTheWalkAndTheCompassOrAScriptedTrajectory) {
    LocationService& location = LocationService::Install(h.engine());
    // The walk is measured from this point, so after the first step the device stands at z = 0.
    location.provider().SetFixedPoint(56.01, 92.87);
    h.Step(1);
    auto device = InputDevices::Simulated();
    EXPECT_NEAR(device->position().y, 1.45f, 1e-5f);
    EXPECT_NEAR(device->position().z, 0, 1e-3f);
    location.Move(3, 2);  // 3 m north, 2 m east
    Input::Current()->SetCompassHeading(90);
    h.Step(1);
    // North maps to +z and east to +x, so the move of (3, 2) reads as z = 3 and x = 2.
    EXPECT_NEAR(device->position().z, 3, 0.01f);
    EXPECT_NEAR(device->position().x, 2, 0.01f);
    Vector3 fwd = cam->transform()->forward();
    EXPECT_NEAR(fwd.x, 1, 1e-4f);  // facing east
    // A scripted track wins over the walk.
    const double now = Time::unscaledTime();
    // Key times count in seconds from now. The track covers 10 m in 2 seconds while turning half
    // round, so after one second z is near 5; the wide tolerance there leaves room for whole-frame
    // stepping.
    device->SetTrajectory({{0, {0, 1.5f, 0}, Quaternion::identity()},
                           {2, {0, 1.5f, 10}, Quaternion::Euler(0, 180, 0)}},
                          now);
    h.StepSeconds(1);
    EXPECT_NEAR(device->position().z, 5, 0.4f);
    // Three seconds in, the track has run past its last key and the device holds that pose: z =
    // 10, facing back along -z.
    h.StepSeconds(2);
    EXPECT_NEAR(device->position().z, 10, 1e-4f);
    EXPECT_NEAR(cam->transform()->forward().z, -1, 1e-3f);
    // A device that reports no centre eye still gives the colour camera's pose.
    device->reportsCenterEye = false;
    Vector3 p;
    EXPECT_FALSE(device->TryGetFeatureValue(PoseFeature::CenterEyePosition, p));
    EXPECT_TRUE(device->TryGetFeatureValue(PoseFeature::ColorCameraPosition, p));
}

TEST_F(ARFixture, DeviceConnectedEventAndTrackedDeviceSearch) {
    std::vector<std::string> seen;
    InputDevices::AddDeviceConnected([&](XRInputDevice& d) { seen.push_back(d.name); });
    auto headset = std::make_shared<XRInputDevice>();
    headset->name = "Headset";
    headset->characteristics = InputDeviceCharacteristics::HeadMounted;
    InputDevices::Connect(headset);
    // The simulated phone is not in the list: the handler hears only of devices connected after it
    // was added.
    EXPECT_EQ(seen, std::vector<std::string>{"Headset"});
    // The headset carries HeadMounted alone, so this search must pass over it although it was just
    // connected.
    auto tracked =
        InputDevices::GetDevicesWithCharacteristics(InputDeviceCharacteristics::TrackedDevice);
    ASSERT_EQ(tracked.size(), 1u);
    EXPECT_EQ(tracked[0]->name, "Simulated Phone");
}

TEST_F(ARFixture, GroundPlaneAppearsWhenTrackingAndTakesPlaneRaycasts) {
    auto* origin = FindFirstObjectByType<XROrigin>();
    ASSERT_TRUE(origin->trackablesParent());
    EXPECT_EQ(origin->trackablesParent()->gameObject()->name(), "Trackables");
    auto* planes = origin->gameObject()->AddComponent<ARPlaneManager>();
    auto* raycaster = origin->gameObject()->AddComponent<ARRaycastManager>();
    planes->groundSize = 8;
    std::vector<ARRaycastHit> hits;
    h.Step(1);
    EXPECT_FALSE(planes->groundPlane());  // not before tracking
    h.StepSeconds(0.6);
    ASSERT_TRUE(planes->groundPlane());
    EXPECT_EQ(planes->groundPlane()->transform()->parent(), origin->trackablesParent());
    // Looking 30 degrees down from 1.45 m, the screen centre meets the floor 2.9 m ahead.
    InputDevices::Simulated()->SetPose({0, 1.45f, 0}, Quaternion::Euler(30, 0, 0));
    h.Step(1);
    ASSERT_TRUE(raycaster->Raycast({270, 480}, hits, TrackableType::PlaneWithinPolygon));
    // z is the distance along the floor, 1.45 / tan 30 or about 2.51 m. The 2.9 m above is the
    // length of the slanted ray, 1.45 / sin 30.
    EXPECT_NEAR(hits[0].position.z, 1.45f / std::tan(30 * kDeg2Rad), 0.01f);
    EXPECT_NEAR(hits[0].position.y, 0, 1e-4f);
    EXPECT_EQ(hits[0].hitType, TrackableType::PlaneWithinPolygon);
    // Nearly level, the hit lies beyond the 8 m plane: only the estimated plane takes it.
    InputDevices::Simulated()->SetPose({0, 1.45f, 0}, Quaternion::Euler(5, 0, 0));
    h.Step(1);
    // At 5 degrees the ray meets the floor about 16.6 m away, 1.45 / tan 5.
    EXPECT_FALSE(raycaster->Raycast({270, 480}, hits, TrackableType::PlaneWithinPolygon));
    // The list still held the earlier hit, so a miss must clear it rather than leave old results
    // for the caller.
    EXPECT_TRUE(hits.empty());
    ASSERT_TRUE(raycaster->Raycast({270, 480}, hits, TrackableType::PlaneEstimated));
    EXPECT_EQ(hits[0].hitType, TrackableType::PlaneEstimated);
    // Looking up, nothing.
    InputDevices::Simulated()->SetPose({0, 1.45f, 0}, Quaternion::Euler(-20, 0, 0));
    h.Step(1);
    EXPECT_FALSE(raycaster->Raycast({270, 480}, hits));
}

TEST_F(ARFixture, TheCameraImageIsAStreetThatTurnsWithTheDevice) {
    auto renderer = render::Renderer::Attach(h.engine(), 540, 960);
    auto world = WorldRenderer::Attach(h.engine());
    ASSERT_TRUE(world && world->available());
    h.StepSeconds(0.6);
    renderer->RenderFrame();
    using engine::testing::FramePixel;
    // FramePixel counts y from the top, so row 20 lies in the sky and row 940 near the bottom
    // edge.
    const Color sky = FramePixel(270, 20), road = FramePixel(270, 940);
    // Dusk sky above, snow below, the banner's red in the middle distance.
    EXPECT_GT(sky.b, sky.r);
    // Each channel reaches at most 1, so a sum above 1.8 means an average above 0.6, bright enough
    // for snow.
    EXPECT_GT(road.r + road.g + road.b, 1.8f);
    EXPECT_TRUE(renderer->SavePng(std::string(VYR_BINARY_DIR) + "/ar_street_north.png"));
    const Color ahead = FramePixel(270, 400);
    Input::Current()->SetCompassHeading(90);
    // The new heading reaches the camera through the before-render handler, so a step must come
    // before the next picture.
    h.Step(1);
    renderer->RenderFrame();
    const Color east = FramePixel(270, 400);
    // The absolute differences are added per channel, so a rise in one colour cannot cancel a fall
    // in another.
    EXPECT_GT(
        std::fabs(east.r - ahead.r) + std::fabs(east.g - ahead.g) + std::fabs(east.b - ahead.b),
        0.1f);
    EXPECT_TRUE(renderer->SavePng(std::string(VYR_BINARY_DIR) + "/ar_street_east.png"));
}

TEST_F(ARFixture, ASpiritStandsInTheStreet) {
    for (int size : {540, 1080}) {
        // Multiplying before dividing keeps the integer result exact: 540 gives 960 and 1080 gives
        // 1920. Written as size * (16 / 9) it would just give size.
        h.SetScreenSize(size, size * 16 / 9);
        auto renderer = render::Renderer::Attach(h.engine(), size, size * 16 / 9);
        auto world = WorldRenderer::Attach(h.engine());
        ASSERT_TRUE(world && world->available());
        std::ifstream in(std::string(VYR_SOURCE_DIR) + "/server/downloads/spirits_v12.bundle",
                         std::ios::binary);
        // The empty braces make the end-of-stream iterator, so the whole file is read. A file that
        // cannot be opened yields an empty vector.
        std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
        auto bundle = ModelBundle::LoadFromMemory(bytes);
        ASSERT_TRUE(bundle);
        auto t = bundle->LoadAsset("Assets/Content/SpiritModels/Prefabs/SpiritModel_9.prefab");
        GameObject* spirit =
            Instantiate(*t, {0.4f, 0, 3.5f}, Quaternion::Euler(0, 180, 0));  // facing the camera
        spirit->transform()->SetLocalScale({1.75f, 1.75f, 1.75f});
        h.StepSeconds(0.6);
        renderer->RenderFrame();
        // The offsets scale with the size, so both runs sample the same part of the body: (297,
        // 547) at 540 and (594, 1095) at 1080.
        const Color chest =
            engine::testing::FramePixel(size / 2 + size / 20, size * 16 / 9 / 2 + size / 8);
        // Hiding the spirit and rendering again without a step leaves everything else as it was,
        // so a difference at this pixel comes from the spirit.
        spirit->SetActive(false);
        renderer->RenderFrame();
        const Color street =
            engine::testing::FramePixel(size / 2 + size / 20, size * 16 / 9 / 2 + size / 8);
        // The see-through body tints the street behind it.
        EXPECT_GT(std::fabs(chest.b - street.b) + std::fabs(chest.r - street.r), 0.08f) << size;
        // Shown again so that the saved picture contains it.
        spirit->SetActive(true);
        renderer->RenderFrame();
        EXPECT_TRUE(renderer->SavePng(std::string(VYR_BINARY_DIR) + "/ar_spirit_" +
                                      std::to_string(size) + ".png"));
        // Both sizes run in the same engine, so the spirit is removed, with a step to carry it
        // out, before the next one is made.
        Destroy(spirit);
        h.Step(1);
    }
}

TEST(StreetPanoramaTest, ImageTransformCentresOnTheYaw) {
    // Straight ahead to the north is the middle of the panorama; east a quarter further.
    auto at = [](float yaw, float pitch, Vector3 image) {
        // The view is 60 degrees high, and 0.5625 is the 540 by 960 aspect.
        return StreetPanorama::CameraImageTransform(yaw, pitch, 60, 0.5625f, false)
            .MultiplyPoint3x4(image);
    };
    EXPECT_NEAR(at(0, 0, {0.5f, 0.5f, 0}).x, 0.5f, 1e-5f);
    // The panorama's width covers the full circle, so 90 degrees adds 90 / 360 = 0.25.
    EXPECT_NEAR(at(90, 0, {0.5f, 0.5f, 0}).x, 0.75f, 1e-5f);
    EXPECT_NEAR(at(0, 0, {0.5f, 0.5f, 0}).y, 0.5f, 1e-5f);
    // The image height covers 90 degrees, so looking 30 down moves the centre from 0.5 to about
    // 0.167. The top edge of a 60 degree view lies 30 above its axis, which gives about 0.833.
    EXPECT_NEAR(at(0, 30, {0.5f, 0.5f, 0}).y, 0.5f - 30.0f / 90, 1e-5f);  // looking down
    EXPECT_NEAR(at(0, 0, {0.5f, 1, 0}).y, 0.5f + 30.0f / 90, 1e-5f);      // top edge: 30 up
    // Left stays left of right, so the street is not mirrored.
    EXPECT_LT(at(0, 0, {0, 0.5f, 0}).x, at(0, 0, {1, 0.5f, 0}).x);
}

}  // namespace
