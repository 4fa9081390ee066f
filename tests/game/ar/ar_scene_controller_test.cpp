/*
 * Steps a harness world through simulated time and checks how the scene controller locks its
 * geographic origin, styles and spaces spirits, brings up the AR stack and answers a catch; the
 * camera configuration chooser is tested on its own, without a scene. The fixture leaves the world
 * without a position fix, so a test that needs one feeds it through At and then steps frames for
 * the controller to notice it. Many tests plant entries directly in the controller's spirit map or
 * the manager's catalogue instead of loading them, then read public state and the log.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/ar/ar_session.h"
#include "engine/audio/audio_source.h"
#include "engine/runtime/application.h"
#include "engine/runtime/game_object.h"
#include "engine/world/camera.h"
#include "engine/world/particles.h"
#include "game/ar/ar_camera_pose_driver.h"
#include "game/ar/ar_scene_controller.h"
#include "game/ar/model_loaders.h"
#include "game/ar/outcome_effects.h"
#include "game/ar/zone_detector.h"
#include "game/core/geo_utils.h"
#include "game/items/camera_scene_link.h"
#include "game/spirits/spirit_manager.h"
#include "tests/game/ar/camera_world_fixture.h"

namespace {

using namespace engine;
using namespace Vyr::AR;
using vyr::testsupport::kLat;
using vyr::testsupport::kLng;

struct SceneControllerTest : vyr::testsupport::CameraWorldFixture {
    ARSceneController* c = nullptr;
    void SetUp() override {
        // The base set-up comes first because loc is dereferenced on the very next line.
        CameraWorldFixture::SetUp();
        loc->deviceSimLat = loc->deviceSimLng = 0;  // no fix until the test gives one
        auto* cam = GameObject::Create("Main Camera")->AddComponent<Camera>();
        cam->isMainCamera = true;
        c = GameObject::Create("ARSceneController")->AddComponent<ARSceneController>();
    }
};

TEST_F(SceneControllerTest, OriginLocksOnTheFirstFixAfterTheTimeOutAndCameraLatLngWaitsForIt) {
    // No fix for the whole wait.
    h.StepSeconds(21);
    EXPECT_FALSE(c->originInitialized);
    // Both start at 1, so the zero read after the refused call shows that the outputs are written
    // even when the answer is false.
    double lat = 1, lng = 1;
    EXPECT_FALSE(c->TryGetCameraLatLng(lat, lng));  // not locked yet: no answer
    EXPECT_EQ(lat, 0);
    // A poor first fix after the time-out still locks the origin.
    At(0, 0, 40);
    h.Step(2);
    EXPECT_TRUE(c->originInitialized);
    EXPECT_NEAR(c->originLat, kLat, 1e-9);
    h.StepSeconds(1);  // the session tracks
    EXPECT_TRUE(c->TryGetCameraLatLng(lat, lng));
    // 1e-4 degrees of latitude is about 11 m, which leaves room for the camera's own offset from
    // the origin. The 1e-9 used for the origin is about 0.1 mm, so the origin has to be the fix
    // itself.
    EXPECT_NEAR(lat, kLat, 1e-4);
}

TEST_F(SceneControllerTest, DuringTheWaitALaterMoreAccurateFixLocksTheOriginAtOnce) {
    h.Step();  // the simulated location starts without a fix
    At(0, 0, 40);
    h.StepSeconds(3);
    EXPECT_FALSE(c->originInitialized);  // too coarse to lock on
    // The same 40 m reading that locks after the time-out is refused for these 3 s; a 5 m reading
    // ends the wait early.
    At(30, 0, 5);
    h.StepSeconds(1.1);
    ASSERT_TRUE(c->originInitialized);
    double lat = 0, lng = 0;
    // The offsets come in the other order here: At's first argument, 30, is the second one of this
    // call.
    Vyr::Core::GeoUtils::FromOffsetMeters(0, 30, kLat, kLng, lat, lng);
    EXPECT_NEAR(c->originLat, lat, 1e-9);  // where the better fix stood
}

TEST_F(SceneControllerTest, StylingLookupsAndSpacingPushesApart) {
    EXPECT_FLOAT_EQ(c->GetSpiritTargetHeight(6), 1.2f);
    EXPECT_FLOAT_EQ(c->GetSpiritTargetHeight(10), 1.6f);
    EXPECT_FLOAT_EQ(c->GetSpiritTargetHeight(5), 1.75f);
    EXPECT_FLOAT_EQ(c->GetSpiritOpacity(5), 1);
    EXPECT_EQ(c->GetSpiritColor(5), Color(0.6f, 0.85f, 1.0f, 1.0f));
    EXPECT_FLOAT_EQ(c->GetSpiritGlowIntensity(5), 1.2f);
    EXPECT_TRUE(c->ShouldUseModel(10));
    EXPECT_TRUE(c->ShouldUseModel(3));
    EXPECT_FALSE(c->ShouldUseModel(9));
    EXPECT_FALSE(c->ShouldUseModel(0));
    // A spirit stands at the origin: a new one meant for the same spot moves 1.4 m away from
    // it, and every candidate keeps at least 1.2 m from it.
    auto* other = GameObject::Create("SpiritWorld_3");
    c->spiritInstances[3] = other;
    // The candidate is 0.2 m from the occupied spot, under the 1.2 m limit, so it has to move. The
    // distance is measured on the ground plane, from x and z alone.
    Vector3 free = c->FreeSpawnPosition(5, {0.2f, 0, 0});
    EXPECT_GE(std::sqrt(free.x * free.x + free.z * free.z), 1.2f);
    EXPECT_EQ(c->FreeSpawnPosition(3, {0.2f, 0, 0}), Vector3(0.2f, 0, 0));  // its own id is ignored
    EXPECT_EQ(c->FreeSpawnPosition(5, {1.3f, 0, 0}), Vector3(1.3f, 0, 0));  // already free
}

TEST_F(SceneControllerTest, BringUpMakesTheARStackWithOneAudioListener) {
    // This listener exists before bring-up runs, so ending with exactly one shows that the stack
    // does not add a second beside it.
    GameObject::Create("Music")->AddComponent<AudioListener>();
    h.Step(1);
    ASSERT_TRUE(c->xrOrigin);
    ASSERT_TRUE(c->arSession);
    ASSERT_TRUE(c->arCameraManager);
    EXPECT_EQ(c->trackablesParent.get(), c->xrOrigin->trackablesParent());
    EXPECT_TRUE(Camera::main()->GetComponent<ARCameraPoseDriver>());
    EXPECT_TRUE(Camera::main()->GetComponent<ARCameraBackground>());
    EXPECT_EQ(FindObjectsByType<AudioListener>(true).size(), 1u);
    EXPECT_TRUE(c->arRaycastManager && c->arAnchorManager && c->arPlaneManager);
    EXPECT_TRUE(Vyr::AR::SpiritModelLoader::Instance && Vyr::AR::MaryaModelLoader::Instance);
    // The item screens find the scene's origin and, once there is a detector, its position.
    auto origin = Vyr::Core::CameraSceneLink::SceneOrigin();
    ASSERT_TRUE(origin);
    // No fix is fed in this test, so the pair is compared with the controller's own field and not
    // with kLat.
    EXPECT_DOUBLE_EQ(origin->first, c->originLat);
    // Two states are told apart: no detector gives an empty optional, while a detector that has
    // not settled gives a value whose ready flag is false. No step is needed between creating the
    // detector and asking again.
    EXPECT_FALSE(Vyr::Core::CameraSceneLink::ZoneDetectorStablePosition());
    GameObject::Create("ZoneDetector")->AddComponent<ZoneDetector>();
    auto stable = Vyr::Core::CameraSceneLink::ZoneDetectorStablePosition();
    ASSERT_TRUE(stable);
    EXPECT_FALSE(stable->ready);
}

TEST_F(SceneControllerTest, CatchOutcomePlaysTheBurstRemovesTheModelAndClosesTheZone) {
    auto* vfxGo = GameObject::Create("CaptureVFX");
    auto* ps = vfxGo->AddComponent<ParticleSystem>();
    ps->Stop(true);
    // Particles that live 5 s outlast the whole test, so their dying out cannot be what hides the
    // object.
    ps->startLifetime = 5;
    auto* vfx = vfxGo->AddComponent<Vyr::Animations::GhostCaptureVFX>();
    // The effect starts inactive, so the catch has to switch it on before the burst can be seen.
    vfxGo->SetActive(false);
    auto* detector = GameObject::Create("ZoneDetector")->AddComponent<ZoneDetector>();
    h.Step(1);
    auto* model = GameObject::Create("SpiritWorld_3");
    c->spiritInstances[3] = model;
    c->OnSpiritCaught(3);
    // Nothing is stepped between the catch and these checks: the burst, the detector's caught id
    // and the removal from the map all happen inside the call.
    EXPECT_TRUE(vfxGo->activeSelf());
    EXPECT_EQ(vfx->particles()->particleCount(), 40);
    EXPECT_TRUE(h.log().Contains("[AR] Spirit caught: 3"));
    EXPECT_TRUE(h.log().Contains("[GhostCaptureVFX] Burst emitted"));
    EXPECT_TRUE(detector->caughtSpiritIds.count(3));
    EXPECT_FALSE(c->spiritInstances.count(3));
    // Played again within its life, it hides 1.2 s after the second play.
    h.StepSeconds(1.0);
    vfx->PlayBurst();
    h.StepSeconds(1.0);
    // The second play restarts the timer. Counted from the first play the object would hide at 1.2
    // s, yet it is still active at 2.0 s and hidden by 2.3 s, just past 1.0 + 1.2.
    EXPECT_TRUE(vfxGo->activeSelf());
    h.StepSeconds(0.3);
    EXPECT_FALSE(vfxGo->activeSelf());
}

TEST_F(SceneControllerTest, RenderSettingsAndTheHeightNudgeForPlayers) {
    GameObject::Create("ARRenderPipelineSettings")->AddComponent<ARRenderPipelineSettings>();
    h.Step(1);
    EXPECT_EQ(Application::targetFrameRate(), 30);
    EXPECT_TRUE(h.log().Contains("[ARRenderPipeline] FPS: 30, Shadows: 50m"));
    c->AdjustSpiritHeight(0.1f);
    EXPECT_TRUE(h.log().Contains("[AR] AdjustSpiritHeight: admin only"));
}

TEST_F(SceneControllerTest, GuideChatFindsHerRecordByTrimmedName) {
    h.Step(1);
    auto* sm = Vyr::Core::SpiritManager::Instance.get();
    ASSERT_TRUE(sm);
    Vyr::Core::SpiritInfo marya;
    marya.Id = 10;
    marya.Name = "  Марья ";
    marya.Type = "good";
    sm->allSpirits = {marya};
    EXPECT_EQ(c->FindSpiritByName("Марья").Id, 10);
    // A part of the name is no match, and a failed look-up returns a record with Id 0 instead of a
    // null.
    EXPECT_EQ(c->FindSpiritByName("Мар").Id, 0);
    // No step follows, so the routine must reach its chat check before it first yields.
    c->StartRoutine(c->OpenMaryaChatWithLoad());
    // No chat screen in this scene: the error line, and no fallback to id 10.
    EXPECT_TRUE(h.log().Contains(LogLevel::Error, "[AR] SpiritChatUI.Instance is null"));
    EXPECT_FALSE(h.log().Contains("[AR] Marya not found"));
}

TEST(ChooserTest, RequestedFacingOutweighsOtherFeatures) {
    PreferCameraConfigurationChooser chooser;
    using F = Feature;
    // Each row is an identifier, its features and a rank. Row 2 matches two requested features and
    // has the highest rank but faces the wrong way; row 1 faces the right way but matches nothing
    // else, so its rank of 5 does not help.
    std::vector<ConfigurationDescriptor> d = {
        {1, F::WorldFacingCamera | F::RotationOnly, 5},
        {2, F::UserFacingCamera | F::PlaneTracking | F::LightEstimation | F::PositionAndRotation,
         9},
        {3, F::WorldFacingCamera | F::PlaneTracking, 1},
        {4, F::WorldFacingCamera | F::PlaneTracking, 2},
    };
    auto c = chooser.ChooseConfiguration(
        d, F::WorldFacingCamera | F::PlaneTracking | F::LightEstimation);
    EXPECT_EQ(c.descriptor.identifier, 4u);  // facing + one feature; rank decides between 3 and 4
    // The result holds only features both requested and supported: light estimation was asked for,
    // but row 4 lacks it.
    EXPECT_EQ(c.features, F::WorldFacingCamera | F::PlaneTracking);
    EXPECT_THROW(chooser.ChooseConfiguration({}, F::None), std::invalid_argument);
    try {
        chooser.ChooseConfiguration(d, F::RotationOnly | F::PositionAndRotation);
        // FAIL returns from the test and throws nothing, so the handler below cannot swallow it.
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(
            std::string(e.what()).find("Zero or one tracking mode must be requested. Requested "
                                       "tracking modes => RotationOnly, PositionAndRotation"),
            std::string::npos);
    }
}

}  // namespace
