#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// Synthesised speech: mono 16-bit PCM at `sampleRate`.
struct SpeechAudio {
    std::vector<std::int16_t> samples;
    int sampleRate = 0;
    std::string utteranceId;
};

// A text-to-speech engine for one component. Calls come from the main thread and return at
// once; the engine works on a thread of its own. The init callback may run on any thread
// (inside Start too) and must only publish what it is given.
class TextToSpeech {
public:
    // The success status of the init callback; any other value means the engine did not start.
    static constexpr int kSuccess = 0;
    static constexpr int kError = -1;

    using InitCallback = std::function<void(int status)>;

    virtual ~TextToSpeech() = default;

    // Starts the engine in the given language ("ru-RU"); onInit reports the outcome once.
    virtual void Start(std::string language, InitCallback onInit) = 0;
    // Speaks the text with the pitch and rate multipliers (1 is the engine's normal voice),
    // cutting off whatever is being spoken or synthesised.
    virtual void Speak(std::string text, float pitch, float rate, std::string utteranceId) = 0;
    // Stops the current speech.
    virtual void Stop() = 0;
    // Main thread, each frame: the audio of the newest finished utterance, once. Engines that
    // play by themselves give none.
    virtual std::optional<SpeechAudio> TakeAudio() = 0;
    // Ends the engine without waiting for it: after this returns no callback runs and the rest
    // of the work is drained on the engine's thread.
    virtual void Shutdown() = 0;
};

// A speech recogniser for one component. The result callback runs on any thread, once per
// StartListening, with the recognised text or none.
class SpeechRecognizer {
public:
    using ResultCallback = std::function<void(std::optional<std::string>)>;

    virtual ~SpeechRecognizer() = default;

    // False where the device has no recogniser for the language; nothing else is then called.
    virtual bool IsAvailable() const = 0;
    // Listens for one phrase; a second call replaces the first one's callback.
    virtual void StartListening(std::string language, ResultCallback onResult) = 0;
    // Ends the recogniser without waiting: after this returns no callback runs.
    virtual void Destroy() = 0;
};

// Makes the speech services of the device. The desktop: eSpeak NG text-to-speech and no
// recogniser. Tests install a recording fake.
class SpeechBackend {
public:
    virtual ~SpeechBackend() = default;
    virtual std::shared_ptr<TextToSpeech> CreateTextToSpeech() = 0;
    virtual std::shared_ptr<SpeechRecognizer> CreateRecognizer() = 0;

    // The process's backend: the desktop one unless another has been installed.
    static SpeechBackend& Current();
    // Installs a backend; nullptr restores the desktop one. Returns the one installed before.
    static std::shared_ptr<SpeechBackend> SetCurrent(std::shared_ptr<SpeechBackend> backend);
};

// eSpeak NG in the process: one synthesis thread shared by every engine it makes (eSpeak keeps
// global state), its audio handed to the main thread through TakeAudio.
class DesktopSpeechBackend final : public SpeechBackend {
public:
    std::shared_ptr<TextToSpeech> CreateTextToSpeech() override;
    std::shared_ptr<SpeechRecognizer> CreateRecognizer() override;

    // eSpeak's parameters for the pitch and rate multipliers: pitch 0..100 around 50, rate in
    // words per minute around 175.
    static int EspeakPitch(float pitch);
    static int EspeakRate(float rate);
    // Where eSpeak NG's data (and its Russian voice) should be; empty when not found.
    static std::string DataPath();
};

}  // namespace engine
