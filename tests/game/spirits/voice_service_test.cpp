// The voice service with the recording speech fake, and once with eSpeak NG through the mixer.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "engine/audio/audio_output.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/mixer.h"
#include "engine/device/speech_fake.h"
#include "engine/runtime/game_object.h"
#include "engine/services/services.h"
#include "engine/testing/harness.h"
#include "game/spirits/voice_service.h"

namespace Vyr::UI::testing {
namespace {

// Tests set up the speech fake first and call MakeVoice afterwards, because the component takes
// its speech engine and recogniser from the fake while it is being added.
class VoiceServiceTest : public ::testing::Test {
protected:
    VoiceService* MakeVoice() {
        return engine::GameObject::Create("SpiritChat")->AddComponent<VoiceService>();
    }
    engine::testing::Harness h;
    // Declared after the harness, so it is installed second and removed first.
    engine::ScopedFakeSpeech speech;
};

TEST_F(VoiceServiceTest, StylesByTypeInAnyCase) {
    // The type is matched without regard to case, and a type that is not known, such as the last
    // one, gets the neutral pitch and rate of 1.
    struct Case {
        const char* type;
        float pitch, rate;
    } cases[] = {{"GOOD", 1.15f, 1.0f},        {"Evil", 0.72f, 0.92f}, {"group", 0.92f, 0.78f},
                 {"mysterious", 0.95f, 0.88f}, {"neutral", 1, 1},      {"кто-то", 1, 1}};
    auto* v = MakeVoice();
    for (const auto& c : cases) {
        v->SetVoiceStyle(std::string(c.type));
        EXPECT_FLOAT_EQ(v->voicePitch(), c.pitch) << c.type;
        EXPECT_FLOAT_EQ(v->voiceRate(), c.rate) << c.type;
    }
    EXPECT_TRUE(h.log().Contains("[Voice] Style for 'Evil': pitch=0.72, rate=0.92"));
    // Whole numbers are logged without decimals, so a rate of 1 is written as 1 and not as 1.00.
    EXPECT_TRUE(h.log().Contains("[Voice] Style for 'neutral': pitch=1, rate=1"));
    const int lines = h.log().Count("[Voice] Style for");
    // An empty or absent type changes nothing and logs nothing. The last case in the table left
    // the pitch at 1, which is what the final check still finds.
    v->SetVoiceStyle(std::string());
    v->SetVoiceStyle(std::nullopt);
    EXPECT_EQ(h.log().Count("[Voice] Style for"), lines);
    EXPECT_FLOAT_EQ(v->voicePitch(), 1);
}

TEST_F(VoiceServiceTest, SpeechBeforeReadyIsDroppedThenSpeakLastSpeaksIt) {
    // With automatic start off, the engine stays in its starting state until CompleteInit is
    // called, which opens the window in which Speak arrives too early.
    speech->autoInit = false;
    auto* v = MakeVoice();
    auto tts = speech->lastTts;
    EXPECT_FALSE(v->IsTtsReady());
    v->Speak("Привет");
    EXPECT_TRUE(h.log().Contains("[Voice] TTS not ready"));
    EXPECT_TRUE(tts->spoken.empty());

    tts->CompleteInit(engine::TextToSpeech::kSuccess);  // from another thread
    EXPECT_TRUE(v->IsTtsReady());
    // The style is changed after the dropped phrase. SpeakLast must combine the remembered text
    // with the style in force now, so pitch 0.72 and rate 0.92 are expected rather than the values
    // at the time of Speak.
    v->SetVoiceStyle(std::string("evil"));
    v->SpeakLast();
    ASSERT_EQ(tts->spoken.size(), 1u);
    EXPECT_EQ(tts->spoken[0].text, "Привет");
    EXPECT_FLOAT_EQ(tts->spoken[0].pitch, 0.72f);
    EXPECT_FLOAT_EQ(tts->spoken[0].rate, 0.92f);
    // A reverse search limited to position 0 is a prefix test; the rest of the id is left open.
    EXPECT_EQ(tts->spoken[0].utteranceId.rfind("vyr_", 0), 0u);
    EXPECT_EQ(tts->language, "ru-RU");
}

TEST_F(VoiceServiceTest, FailedStartLeavesItNotReadyForGood) {
    // A status other than kSuccess is logged as it came, and from then on Speak hands nothing to
    // the engine.
    speech->initStatus = -1;
    auto* v = MakeVoice();
    EXPECT_FALSE(v->IsTtsReady());
    EXPECT_TRUE(h.log().Contains("[Voice] TTS onInit: -1"));
    v->Speak("x");
    EXPECT_TRUE(speech->lastTts->spoken.empty());
}

TEST_F(VoiceServiceTest, RecognisedTextReachesTheCallbackOnTheMainThreadNextFrame) {
    // The first listen hears a phrase; the empty entry stands for a listen that ended in an error.
    speech->recognizerScript = {std::string("привет, дух"), std::nullopt};
    auto* v = MakeVoice();
    ASSERT_TRUE(v->HasRecognizer());
    std::vector<std::optional<std::string>> got;
    v->StartListening([&](std::optional<std::string> r) { got.push_back(r); });
    // Waits until the recogniser's thread has finished. Without this the list could be empty
    // merely because nothing had been heard yet, and the check would prove nothing.
    speech->lastRecognizer->Join();
    EXPECT_TRUE(got.empty());  // never on the listener's thread
    h.Step();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "привет, дух");
    EXPECT_TRUE(h.log().Contains("[Voice] Recognized: привет, дух"));

    // An error hands none; a second listen replaces the first caller.
    bool firstHeard = false;
    v->StartListening([&](std::optional<std::string>) { firstHeard = true; });
    v->StartListening([&](std::optional<std::string> r) { got.push_back(r); });
    speech->lastRecognizer->Join();
    h.Step();
    // Both listens began before a frame ran, yet the list grows by just one entry, from the second
    // callback, and that entry holds no text.
    EXPECT_FALSE(firstHeard);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FALSE(got[1].has_value());
}

TEST_F(VoiceServiceTest, WithoutARecognizerListeningAnswersNoneBeforeReturning) {
    speech->recognizerAvailable = false;
    auto* v = MakeVoice();
    EXPECT_TRUE(h.log().Contains("[Voice] SpeechRecognizer not available on device"));
    bool called = false;
    v->StartListening([&](std::optional<std::string> r) {
        called = true;
        EXPECT_FALSE(r);
    });
    // No frame was stepped since the call, so the answer came from inside StartListening. A caller
    // is therefore never left waiting where there is no recogniser, but must be ready for a
    // callback before the call returns.
    EXPECT_TRUE(called);
}

TEST_F(VoiceServiceTest, TeardownShutsDownAndNoCallbackRunsAfterTheComponentIsGone) {
    speech->recognizerScript = {std::string("поздно")};
    auto* v = MakeVoice();
    // Taken before the destruction, since the component can no longer be asked for them when the
    // final checks read them.
    auto tts = speech->lastTts;
    auto rec = speech->lastRecognizer;
    bool called = false;
    v->StartListening([&](std::optional<std::string>) { called = true; });
    // The component goes first, then the recogniser thread is allowed to finish, then two more
    // frames run. This order gives a late result the chance to reach the callback, which must stay
    // uncalled.
    engine::Destroy(v->gameObject());
    h.Step();
    rec->Join();
    h.Step(2);
    EXPECT_FALSE(called);
    EXPECT_TRUE(tts->shutDown);
    EXPECT_TRUE(rec->destroyed);
}

// eSpeak NG for real: the reply plays through the mixer as a clip of synthesised speech.
TEST(VoiceServiceEspeak, ReplyIsHeardThroughTheMixer) {
    // Without the voice data there is nothing to synthesise, so the test is skipped instead of
    // failing on such machines.
    if (engine::DesktopSpeechBackend::DataPath().empty()) {
        GTEST_SKIP() << "eSpeak NG's data with the Russian voice (espeak-ng-data) is not installed";
    }
    engine::testing::HarnessOptions options;
    // The speech service is swapped while the harness is being set up, before the component exists
    // to pick it up.
    options.services = [](engine::ServiceSet& s) {
        s.speech = std::make_shared<engine::DesktopSpeechBackend>();
    };
    engine::testing::Harness h(options);
    auto out = std::make_shared<engine::NullAudioOutput>();
    engine::Mixer::Attach(h.engine(), out);
    auto* v = engine::GameObject::Create("SpiritChat")->AddComponent<VoiceService>();
    // The synthesis thread runs in real time; give it up to 20 s.
    auto ready = [&](auto condition) {
        return h.StepUntil(
            [&] {
                // Simulated frames pass far faster than real time. The 10 ms sleep, taken up to
                // 2000 times, makes up the 20 s; without it the tries would run out before the
                // synthesis thread had done its work.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return condition();
            },
            2000, 0.01);
    };
    ASSERT_TRUE(ready([&] { return v->IsTtsReady(); }));
    v->SetVoiceStyle(std::string("good"));
    v->Speak("Я слушаю тебя, путник.");
    auto* source = v->audioSource();
    ASSERT_TRUE(ready([&] { return source->isPlaying(); }));
    ASSERT_TRUE(source->clip);
    // The length and the peak together rule out a clip that is present but cut short or silent.
    // The peak uses absolute values because samples swing to both sides of zero.
    EXPECT_GT(source->clip->length(), 0.6f);
    float peak = 0;
    for (float s : source->clip->data()) peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.05f);
    v->StopSpeak();
    // Stopping takes effect at once, with no frame in between.
    EXPECT_FALSE(source->isPlaying());
}

}  // namespace
}  // namespace Vyr::UI::testing
