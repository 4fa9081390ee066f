#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/device/speech.h"
#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"

namespace engine {
class AudioSource;
}

namespace Vyr::UI {

// Gives the spirits a voice: speaks a text in Russian at a pitch and rate chosen by the spirit's
// type, through the device's text-to-speech (eSpeak NG on the desktop, its audio played through
// the game's mixer), and listens for one spoken phrase where the device has a recogniser.
// It sits on the spirit chat's object.
class VoiceService : public engine::Component {
public:
    struct Style {
        float pitch = 1;
        float rate = 1;
    };
    // The style of a spirit type, compared in lower case; 1 and 1 for anything else.
    static Style StyleFor(std::string_view spiritType);

    // True once text-to-speech has reported a successful start.
    bool IsTtsReady() const;
    void SetVoiceStyle(const std::optional<std::string>& spiritType);
    // Remembers the text as the last reply and speaks it when ready, cutting off what is being
    // spoken; otherwise warns and says nothing.
    void Speak(const std::string& text);
    void SpeakLast();
    void StopSpeak();
    // onResult later receives the recognised text, or none, on the main thread.
    void StartListening(std::function<void(std::optional<std::string>)> onResult);

    float voicePitch() const { return pitch_.load(); }
    float voiceRate() const { return rate_.load(); }
    const std::string& lastReply() const { return lastReply_; }
    bool HasRecognizer() const { return recognizer_ != nullptr; }
    // The source the synthesised speech plays on.
    engine::AudioSource* audioSource() const { return source_.get(); }

protected:
    void Awake() override;
    void Update() override;
    void OnDestroy() override;

public:
    // What the speech threads publish to the main thread. Held by their callbacks too, so it
    // outlives the component; they touch nothing else.
    struct Shared {
        std::atomic<bool> ttsReady{false};
        // One recognised result (text or none) at a time, handed over in one atomic exchange.
        struct Result {
            std::optional<std::string> text;
        };
        std::atomic<std::shared_ptr<const Result>> pendingResult;
    };

private:
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::shared_ptr<engine::TextToSpeech> tts_;
    std::shared_ptr<engine::SpeechRecognizer> recognizer_;
    std::function<void(std::optional<std::string>)> activeOnResult_;
    std::atomic<float> pitch_{1};
    std::atomic<float> rate_{1};
    std::string lastReply_;
    engine::Ref<engine::AudioSource> source_;
};

}  // namespace Vyr::UI
