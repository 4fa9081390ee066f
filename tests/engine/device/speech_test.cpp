// The desktop speech services: eSpeak NG synthesis for real, and the parameter mapping.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "engine/device/speech.h"

namespace engine {
namespace {

// Polls until the condition holds or the deadline passes (real time: a real worker thread).
template <class F>
bool WaitFor(F&& condition, double seconds = 20) {
    // A steady clock keeps the deadline unaffected by changes to the system time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition runs on the test's thread and is not called again once true. Callers rely on
    // this when they take the audio inside it, because another call could replace the result.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Pitch scales from 50 and rate from 175, both rounded: 1.15 * 50 = 57.5 gives 58, and 0.78 * 175
// = 136.5 gives 137. Results are limited, so pitch 5 gives 100 instead of 250 and rate 0.1 gives
// 80 instead of 17.5. NaN falls back to the normal rate.
TEST(DesktopSpeech, ParametersMapOntoEspeak) {
    EXPECT_EQ(DesktopSpeechBackend::EspeakPitch(1.0f), 50);
    EXPECT_EQ(DesktopSpeechBackend::EspeakPitch(1.15f), 58);
    EXPECT_EQ(DesktopSpeechBackend::EspeakPitch(0.72f), 36);
    EXPECT_EQ(DesktopSpeechBackend::EspeakPitch(5.0f), 100);
    EXPECT_EQ(DesktopSpeechBackend::EspeakRate(1.0f), 175);
    EXPECT_EQ(DesktopSpeechBackend::EspeakRate(0.78f), 137);
    EXPECT_EQ(DesktopSpeechBackend::EspeakRate(0.1f), 80);
    EXPECT_EQ(DesktopSpeechBackend::EspeakRate(NAN), 175);
}

TEST(DesktopSpeech, RecognitionIsUnavailableAndAnswersNone) {
    auto rec = DesktopSpeechBackend().CreateRecognizer();
    EXPECT_FALSE(rec->IsAvailable());
    bool called = false;
    rec->StartListening("ru-RU", [&](std::optional<std::string> r) {
        called = true;
        EXPECT_FALSE(r);
    });
    // Checked without waiting, so the callback must run inside StartListening.
    EXPECT_TRUE(called);
}

TEST(DesktopSpeech, RussianPhraseSynthesisesToPlausiblePcm) {
    if (DesktopSpeechBackend::DataPath().empty()) {
        GTEST_SKIP() << "eSpeak NG's data with the Russian voice (espeak-ng-data) is not installed";
    }
    auto tts = DesktopSpeechBackend().CreateTextToSpeech();
    // The 1 stands for no answer yet. The value is atomic because the callback may run on the
    // worker thread while this one polls.
    std::atomic<int> status{1};
    tts->Start("ru-RU", [&](int s) { status = s; });
    ASSERT_TRUE(WaitFor([&] { return status.load() != 1; }));
    ASSERT_EQ(status.load(), TextToSpeech::kSuccess);

    const std::string phrase = "Здравствуй, путник. Я здесь уже очень давно.";
    tts->Speak(phrase, 1.0f, 1.0f, "vyr_1");
    std::optional<SpeechAudio> audio;
    ASSERT_TRUE(WaitFor([&] { return (audio = tts->TakeAudio()).has_value(); }));
    // Also guards the division below against a rate of zero.
    ASSERT_GT(audio->sampleRate, 8000);
    EXPECT_EQ(audio->utteranceId, "vyr_1");
    const double seconds = static_cast<double>(audio->samples.size()) / audio->sampleRate;
    // Seven words at about 175 words a minute, with pauses.
    EXPECT_GT(seconds, 1.2);
    EXPECT_LT(seconds, 8.0);
    double energy = 0;
    // Squares are summed as doubles, since a full-scale sample squared is already about 1.07e9 and
    // a few of them would overflow an int.
    for (std::int16_t s : audio->samples) energy += double(s) * s;
    const double rms = std::sqrt(energy / audio->samples.size());
    EXPECT_GT(rms, 300.0) << "silent PCM";

    // A slower rate gives a longer utterance; a second Speak replaces the first.
    tts->Speak(phrase, 1.0f, 0.5f, "vyr_2");
    std::optional<SpeechAudio> slow;
    ASSERT_TRUE(WaitFor([&] { return (slow = tts->TakeAudio()).has_value(); }));
    EXPECT_EQ(slow->utteranceId, "vyr_2");
    // Half the rate must give at least 1.3 times the samples, for example 52000 against 40000.
    // Doubling is not demanded.
    EXPECT_GT(slow->samples.size(), audio->samples.size() * 13 / 10);

    // After Shutdown nothing more arrives, and it returns without waiting for the worker.
    tts->Speak(phrase, 1.0f, 1.0f, "vyr_3");
    const auto before = std::chrono::steady_clock::now();
    tts->Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));
    // Gives the worker time to deliver a late result, so that the empty answer below means
    // something.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(tts->TakeAudio());
}

TEST(DesktopSpeech, InstalledBackendReplacesTheDesktopAndIsPutBack) {
    class Null : public SpeechBackend {
    public:
        std::shared_ptr<TextToSpeech> CreateTextToSpeech() override { return nullptr; }
        std::shared_ptr<SpeechRecognizer> CreateRecognizer() override { return nullptr; }
    };
    auto mine = std::make_shared<Null>();
    // Returns the backend that was in place. The current backend is shared by the whole process,
    // so it must go back before other tests run.
    auto before = SpeechBackend::SetCurrent(mine);
    EXPECT_EQ(&SpeechBackend::Current(), mine.get());
    SpeechBackend::SetCurrent(before);
    EXPECT_NE(dynamic_cast<DesktopSpeechBackend*>(&SpeechBackend::Current()), nullptr);
}

}  // namespace
}  // namespace engine
