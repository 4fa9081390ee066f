/*
 * Links the device's speech engines to the game's main loop. Awake sets up the audio source, the
 * recogniser and text-to-speech, whose callbacks write only to the shared state. Update then
 * collects what has arrived: a recognised phrase goes to the waiting callback, and synthesised
 * samples become a clip on the source. A style set by SetVoiceStyle is read at the next Speak, so
 * it does not alter speech already requested.
 */
#include "game/spirits/voice_service.h"

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/runtime/log.h"
#include "engine/runtime/text.h"
#include "engine/runtime/time.h"
#include "game/core/json_writer.h"

namespace Vyr::UI {

namespace {
constexpr const char* kLanguage = "ru-RU";
}

VoiceService::Style VoiceService::StyleFor(std::string_view spiritType) {
    // Lowering the case first lets "Evil" match "evil" and give pitch 0.72 and rate 0.92.
    const std::string t = engine::text::ToLowerInvariant(spiritType);
    if (t == "good") return {1.15f, 1.0f};
    if (t == "evil") return {0.72f, 0.92f};
    if (t == "group") return {0.92f, 0.78f};
    if (t == "mysterious") return {0.95f, 0.88f};
    return {1, 1};
}

void VoiceService::Awake() {
    // A source already on the object is reused with its own settings; only one added here has
    // playOnAwake switched off.
    source_ = gameObject()->GetComponent<engine::AudioSource>();
    if (!source_) {
        auto* source = gameObject()->AddComponent<engine::AudioSource>();
        source->playOnAwake = false;
        source_ = source;
    }

    engine::SpeechBackend& backend = engine::SpeechBackend::Current();
    // The recogniser and text-to-speech have separate try blocks, so a failure of one leaves the
    // other usable. An unavailable recogniser is not kept, which makes HasRecognizer false.
    try {
        auto recognizer = backend.CreateRecognizer();
        if (!recognizer || !recognizer->IsAvailable()) {
            engine::Log::Warning("[Voice] SpeechRecognizer not available on device");
        } else {
            recognizer_ = std::move(recognizer);
            engine::Log::Info("[Voice] SpeechRecognizer initialized");
        }
    } catch (const std::exception& e) {
        engine::Log::Warning(std::string("[Voice] recognizer init failed: ") + e.what());
    }
    try {
        tts_ = backend.CreateTextToSpeech();
        if (tts_) {
            engine::Log::Info("[Voice] TTS created");
            std::shared_ptr<Shared> shared = shared_;
            // Creation alone does not permit speaking: readiness comes later through this
            // callback, and only for kSuccess. That is why Speak checks both tts_ and the flag.
            tts_->Start(kLanguage, [shared](int status) {
                engine::Log::Info("[Voice] TTS onInit: " + std::to_string(status));
                if (status == engine::TextToSpeech::kSuccess)
                    shared->ttsReady.store(true, std::memory_order_release);
            });
        }
    } catch (const std::exception& e) {
        // Start can throw after tts_ was assigned, so the pointer is cleared to keep later calls
        // away from a half-started engine.
        tts_.reset();
        engine::Log::Warning(std::string("[Voice] TTS init failed: ") + e.what());
    }
}

bool VoiceService::IsTtsReady() const {
    return shared_->ttsReady.load(std::memory_order_acquire);
}

void VoiceService::SetVoiceStyle(const std::optional<std::string>& spiritType) {
    // No type counts as an empty one and resets pitch and rate to 1, without a log line.
    const Style s = StyleFor(spiritType.value_or(""));
    pitch_.store(s.pitch);
    rate_.store(s.rate);
    if (!spiritType || spiritType->empty()) return;
    engine::Log::Info("[Voice] Style for '" + *spiritType +
                      "': pitch=" + Core::ShortestNumberText(s.pitch) +
                      ", rate=" + Core::ShortestNumberText(s.rate));
}

void VoiceService::Speak(const std::string& text) {
    // Stored before the readiness test, so SpeakLast can still speak a text that came too early.
    lastReply_ = text;
    if (!tts_ || !IsTtsReady()) {
        engine::Log::Warning("[Voice] TTS not ready");
        return;
    }
    engine::Log::Info("[Voice] Speaking: " + text);
    if (source_) source_->Stop();
    const std::string id = "vyr_" + Core::ShortestNumberText(engine::Time::realtimeSinceStartup());
    tts_->Speak(text, pitch_.load(), rate_.load(), id);
}

void VoiceService::SpeakLast() {
    if (!lastReply_.empty()) Speak(lastReply_);
}

void VoiceService::StopSpeak() {
    // Both must stop: the engine may still be synthesising while the source plays an earlier clip.
    if (tts_) tts_->Stop();
    if (source_) source_->Stop();
}

void VoiceService::StartListening(std::function<void(std::optional<std::string>)> onResult) {
    if (!recognizer_) {
        engine::Log::Warning("[Voice] SpeechRecognizer not available");
        // Without a recogniser the callback runs before StartListening returns; otherwise it runs
        // from a later Update.
        if (onResult) onResult(std::nullopt);
        return;
    }
    activeOnResult_ = std::move(onResult);
    std::shared_ptr<Shared> shared = shared_;
    recognizer_->StartListening(kLanguage, [shared](std::optional<std::string> text) {
        if (text) engine::Log::Info("[Voice] Recognized: " + *text);
        // The wrapper separates two cases: a null pointer means nothing has arrived, while a
        // Result without text means listening ended with no phrase.
        shared->pendingResult.store(std::make_shared<const Shared::Result>(Shared::Result{text}),
                                    std::memory_order_release);
    });
    engine::Log::Info("[Voice] Listening started");
}

void VoiceService::Update() {
    if (auto result = shared_->pendingResult.exchange(nullptr, std::memory_order_acq_rel)) {
        // The callback is moved out and the member cleared before the call, so a callback that
        // starts listening again does not have its new handler wiped.
        auto callback = std::move(activeOnResult_);
        activeOnResult_ = nullptr;
        if (callback) callback(result->text);
    }
    if (!tts_) return;
    if (std::optional<engine::SpeechAudio> audio = tts_->TakeAudio()) {
        if (audio->samples.empty() || !source_) return;
        // One channel makes the sample count equal the clip's length in frames.
        auto clip = engine::AudioClip::Create(
            audio->utteranceId, static_cast<int>(audio->samples.size()), 1, audio->sampleRate);
        if (!clip) return;
        clip->SetData(std::span<const std::int16_t>(audio->samples), 0);
        source_->Stop();
        source_->clip = std::move(clip);
        source_->Play();
    }
}

void VoiceService::OnDestroy() {
    // Neither call waits: the speech threads drain what is left, and the callbacks they might
    // still run touch only the shared state.
    if (recognizer_) recognizer_->Destroy();
    if (tts_) {
        tts_->Stop();
        tts_->Shutdown();
    }
    recognizer_.reset();
    tts_.reset();
    activeOnResult_ = nullptr;
}

}  // namespace Vyr::UI
