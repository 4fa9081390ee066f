/*
 * Stands in for the speech services: it records requests and reports results from other threads,
 * as a real device may. Callbacks run under each fake's mutex, so closing waits for one in
 * progress and suppresses later ones. The backend copies its settings into an engine when making
 * it.
 */
#include "engine/device/speech_fake.h"

namespace engine {

void FakeTextToSpeech::Start(std::string lang, InitCallback onInit) {
    language = std::move(lang);
    {
        std::lock_guard lock(mutex_);
        onInit_ = std::move(onInit);
    }
    if (autoInit) CompleteInit(initStatus);
}

void FakeTextToSpeech::CompleteInit(int status) {
    std::thread reporter([this, status] {
        std::lock_guard lock(mutex_);
        if (!shutDown && onInit_) onInit_(status);
    });
    // Joining here means the callback has finished by the time a test goes on.
    reporter.join();
}

void FakeTextToSpeech::Speak(std::string text, float pitch, float rate, std::string id) {
    spoken.push_back({std::move(text), pitch, rate, std::move(id)});
}

void FakeTextToSpeech::Stop() {
    ++stops;
}

void FakeTextToSpeech::Shutdown() {
    std::lock_guard lock(mutex_);
    shutDown = true;
    onInit_ = nullptr;
}

FakeSpeechRecognizer::~FakeSpeechRecognizer() {
    // Closing comes first, so deliveries that have not reached the callback skip it. The join must
    // follow because those threads use this object's members.
    Destroy();
    Join();
}

void FakeSpeechRecognizer::StartListening(std::string language, ResultCallback onResult) {
    languages.push_back(std::move(language));
    // Stays empty when the script has run out, which the callback receives as nothing recognised.
    std::optional<std::string> phrase;
    if (!script.empty()) {
        phrase = std::move(script.front());
        script.pop_front();
    }
    deliveries_.emplace_back([this, phrase = std::move(phrase), onResult = std::move(onResult)] {
        std::lock_guard lock(mutex_);
        if (!closed_ && onResult) onResult(phrase);
    });
}

void FakeSpeechRecognizer::Destroy() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    destroyed = true;
}

void FakeSpeechRecognizer::Join() {
    for (std::thread& t : deliveries_)
        if (t.joinable()) t.join();
    // Drops the joined threads, so Join can be called again.
    deliveries_.clear();
}

std::shared_ptr<TextToSpeech> FakeSpeechBackend::CreateTextToSpeech() {
    lastTts = std::make_shared<FakeTextToSpeech>();
    lastTts->autoInit = autoInit;
    lastTts->initStatus = initStatus;
    return lastTts;
}

std::shared_ptr<SpeechRecognizer> FakeSpeechBackend::CreateRecognizer() {
    lastRecognizer = std::make_shared<FakeSpeechRecognizer>();
    lastRecognizer->available = recognizerAvailable;
    // A copy, so each recogniser starts from the full script.
    lastRecognizer->script = recognizerScript;
    return lastRecognizer;
}

ScopedFakeSpeech::ScopedFakeSpeech() : fake_(std::make_shared<FakeSpeechBackend>()) {
    previous_ = SpeechBackend::SetCurrent(fake_);
}

ScopedFakeSpeech::~ScopedFakeSpeech() {
    // A null previous backend brings the desktop one back.
    SpeechBackend::SetCurrent(std::move(previous_));
}

}  // namespace engine
