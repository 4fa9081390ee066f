/*
 * Runs the camera scene as a guest and watches the guide who appears in it: what she says on her
 * first and later runs, and when she waves. Each test enters the scene through Enter, which
 * returns once she exists, and then reads the fake speech backend, the log and her wave animator.
 * Speech is counted by exact text, so a repeated greeting shows up as a higher number.
 */
#include <gtest/gtest.h>

#include "engine/ar/xr_input.h"
#include "engine/device/speech_fake.h"
#include "engine/input/input.h"
#include "engine/runtime/game_object.h"
#include "engine/storage/preferences.h"
#include "game/ar/ar_scene_controller.h"
#include "game/ar/marya_wave_animator.h"
#include "game/ar/spirit_effects.h"
#include "game/core/http_client.h"
#include "game/core/location_manager.h"
#include "game/spirits/marya_onboarding.h"
#include "game/spirits/spirit_manager.h"
#include "scenes/scenes.h"
#include "tests/game/ar/camera_guest_fixture.h"
#include "tests/support/backend.h"

namespace {

using namespace engine;
using Vyr::AR::ARSceneController;
using Vyr::AR::MaryaWaveAnimator;

constexpr const char* kGreeting =
    "Привет! Я Марья. Если захочешь поговорить — просто дотронься до меня.";

// The camera scene of a guest at the city centre, until the guide stands in it.
struct Guide : vyr::testsupport::CameraGuestTest {
    void SetUp() override {
        // The base creates h, so the screen size can be set only after it.
        CameraGuestTest::SetUp();
        h->SetScreenSize(540, 960);
    }
    void Enter() {
        Vyr::Scenes::BuildARScene();
        InputDevices::Simulated()->pitch = 15;
        // The controller may not exist in the first frames, hence the null check before its guide
        // is looked at. A timeout prints the log.
        ASSERT_TRUE(h->Pump([&] { return C() && C()->maryaInstance.get() != nullptr; }, 900))
            << ::testing::PrintToString(h->log().Lines());
    }
    ARSceneController* C() { return ARSceneController::Instance.get(); }
    FakeTextToSpeech* Tts() {
        // A cast to a reference throws if the current backend is not the fake one, so a wrong
        // setup stops the test here.
        auto& backend = dynamic_cast<FakeSpeechBackend&>(SpeechBackend::Current());
        return backend.lastTts.get();
    }
    int Spoken(const std::string& text) {
        int n = 0;
        // No voice yet counts as nothing spoken, which lets the waits below call this from their
        // first frame.
        if (auto* tts = Tts())
            for (const auto& u : tts->spoken) n += u.text == text;
        return n;
    }
    void ExpectGreeting(bool seenBefore, int greetings, bool onboarding);
    int Guides() {
        return static_cast<int>(FindObjectsByType<Vyr::AR::MaryaSpiritCompanion>().size());
    }
};

// The guide's first appearance speaks; her zone spawning her again reuses her and says
// nothing more.
void Guide::ExpectGreeting(bool seenBefore, int greetings, bool onboarding) {
    // Written before Enter, so it is already there when the scene starts. A first run simply
    // leaves the key unset.
    if (seenBefore) storage::Preferences::SetInt(Vyr::UI::MaryaOnboarding::PrefsKey, 1);
    Enter();
    // The first run logs the onboarding and a later run speaks the greeting. Waiting for either
    // lets both tests share this body.
    ASSERT_TRUE(h->Pump(
        [&] { return h->log().Contains("[AR] Marya onboarding started") || Spoken(kGreeting) > 0; },
        900));
    // A zone at the scene's own origin, handed straight to the handler, so nobody has to walk into
    // it.
    Vyr::Core::ZoneInfo zone;
    zone.Id = 10;
    zone.SpiritId = 10;
    zone.Latitude = C()->originLat;
    zone.Longitude = C()->originLng;
    C()->OnSpiritZoneEntered(zone);
    ASSERT_TRUE(h->Pump(
        [&] { return h->log().Contains("[AR] Marya already in the scene, her zone reuses"); },
        600));
    // Time for a second greeting to be spoken, if the zone were to cause one, before the counts
    // are taken.
    h->StepSeconds(3);
    EXPECT_EQ(Guides(), 1);
    EXPECT_EQ(Spoken(kGreeting), greetings);
    EXPECT_EQ(h->log().Contains("[AR] Marya onboarding started (first login, voice)"), onboarding);
}

TEST_F(Guide, OnALaterRunSheGreetsOnceAndHerZoneReusesHer) {
    ExpectGreeting(true, 1, false);
}

TEST_F(Guide, OnTheFirstRunTheOnboardingTakesThePlaceOfTheGreeting) {
    ExpectGreeting(false, 0, true);
}

TEST_F(Guide, SheWavesOnlyWhileInViewAndAtLeastNineSecondsApart) {
    Enter();
    auto* wave = C()->maryaInstance->GetComponent<MaryaWaveAnimator>();
    ASSERT_TRUE(wave);
    ASSERT_TRUE(wave->initialized);
    // The pose she was found in. The arm is later compared with it for exact equality, so a wave
    // must restore it and not merely come close.
    const Quaternion rest = wave->armRest;
    // Turned away from her: no wave, the arm stays at rest.
    Input::Current()->SetCompassHeading(180);
    h->StepSeconds(4);
    EXPECT_FALSE(wave->IsVisibleToCamera());
    EXPECT_FALSE(h->log().Contains("[MaryaWave] Greeting wave started"));
    EXPECT_EQ(wave->leftArm->localRotation(), rest);
    // Facing her again: she waves, her arm raised mid-wave.
    Input::Current()->SetCompassHeading(0);
    ASSERT_TRUE(h->Pump([&] { return wave->waving(); }, 120));
    EXPECT_TRUE(wave->IsVisibleToCamera());
    // Nearly a second into the wave the arm must be more than 30 degrees from rest.
    h->StepSeconds(0.9);
    EXPECT_GT(Quaternion::Angle(wave->leftArm->localRotation(), rest), 30);
    // One wave, then a pause: the second starts more than 9 s after the first ended.
    ASSERT_TRUE(h->Pump([&] { return !wave->waving(); }, 120));
    // Taken before the second wave begins; the gap runs from the end of one wave to the start of
    // the next, not from start to start.
    const double ended = wave->lastWaveEndTime;
    EXPECT_EQ(wave->leftArm->localRotation(), rest);
    ASSERT_TRUE(h->Pump([&] { return wave->waving(); }, 400));
    EXPECT_GT(wave->waveStartTime - ended, 9);
    // Exactly two in the log, so no further wave slipped in between the waits.
    EXPECT_EQ(h->log().Count("[MaryaWave] Greeting wave started"), 2);
}

}  // namespace
