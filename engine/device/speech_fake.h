#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/device/speech.h"

namespace engine {

// Records what the game asks of text-to-speech. The init outcome is reported at Start (status
// `initStatus`) unless `autoInit` is off, in which case the test calls CompleteInit.
class FakeTextToSpeech final : public TextToSpeech {
public:
    struct Utterance {
        std::string text;
        float pitch = 1;
        float rate = 1;
        std::string utteranceId;
    };

    bool autoInit = true;
    int initStatus = kSuccess;

    void Start(std::string language, InitCallback onInit) override;
    void Speak(std::string text, float pitch, float rate, std::string utteranceId) override;
    void Stop() override;
    std::optional<SpeechAudio> TakeAudio() override { return std::nullopt; }
    void Shutdown() override;

    // Reports the init outcome from another thread, as the platform does; waits for it.
    void CompleteInit(int status);

    std::string language;
    std::vector<Utterance> spoken;
    int stops = 0;
    bool shutDown = false;

private:
    std::mutex mutex_;
    InitCallback onInit_;
};

// Hands out scripted phrases, each delivered on a thread of its own; none once the script is
// empty. `available` false makes it a device without a recogniser.
class FakeSpeechRecognizer final : public SpeechRecognizer {
public:
    ~FakeSpeechRecognizer() override;

    bool available = true;
    std::deque<std::optional<std::string>> script;

    bool IsAvailable() const override { return available; }
    void StartListening(std::string language, ResultCallback onResult) override;
    void Destroy() override;
    // Waits until every delivery thread has ended.
    void Join();

    std::vector<std::string> languages;
    bool destroyed = false;

private:
    std::mutex mutex_;
    bool closed_ = false;
    std::vector<std::thread> deliveries_;
};

// A backend whose engines are the fakes above; the last ones made stay readable.
class FakeSpeechBackend final : public SpeechBackend {
public:
    std::shared_ptr<TextToSpeech> CreateTextToSpeech() override;
    std::shared_ptr<SpeechRecognizer> CreateRecognizer() override;

    // Applied to every engine made from now on.
    bool autoInit = true;
    int initStatus = TextToSpeech::kSuccess;
    bool recognizerAvailable = true;
    std::deque<std::optional<std::string>> recognizerScript;

    std::shared_ptr<FakeTextToSpeech> lastTts;
    std::shared_ptr<FakeSpeechRecognizer> lastRecognizer;
};

// Installs a FakeSpeechBackend for a scope and puts the previous backend back.
class ScopedFakeSpeech {
public:
    ScopedFakeSpeech();
    ~ScopedFakeSpeech();
    FakeSpeechBackend& operator*() const { return *fake_; }
    FakeSpeechBackend* operator->() const { return fake_.get(); }

private:
    std::shared_ptr<FakeSpeechBackend> fake_;
    std::shared_ptr<SpeechBackend> previous_;
};

}  // namespace engine
