/*
 * Turns elapsed engine time into mixed samples once per frame. A FrameEnd hook calls Advance,
 * which asks the output how many frames it wants, lets each active source mix itself into one
 * shared buffer, limits the sum and writes it out. The engine owns the mixer as a service, and the
 * hook holds just a weak reference. Rate and channel count are read from the output on every
 * Advance, so a new output takes effect at the next one.
 */
#include "engine/audio/mixer.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_source.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/time.h"

namespace engine {

Mixer* Mixer::Current() {
    Engine* engine = Engine::Current();
    if (!engine) return nullptr;
    if (Mixer* mixer = engine->GetService<Mixer>()) return mixer;
    return &Attach(*engine, std::make_shared<NullAudioOutput>());
}

Mixer* Mixer::Find() {
    Engine* engine = Engine::Current();
    return engine ? engine->GetService<Mixer>() : nullptr;
}

Mixer& Mixer::Attach(Engine& engine, std::shared_ptr<AudioOutput> output) {
    Mixer* mixer = engine.GetService<Mixer>();
    if (!mixer) {
        auto made = std::make_shared<Mixer>();
        mixer = made.get();
        std::weak_ptr<Mixer> weak = made;
        // The raw and weak pointers are taken above because `made` is empty after this move.
        engine.SetService<Mixer>(std::move(made));
        // The hook outlives a mixer that is replaced or removed; it then does nothing.
        engine.AddPhaseHook(FramePhase::FrameEnd, [weak] {
            if (auto m = weak.lock()) m->Advance(Time::unscaledDeltaTime());
        });
    }
    mixer->SetOutput(std::move(output));
    return *mixer;
}

void Mixer::SetOutput(std::shared_ptr<AudioOutput> output) {
    output_ = std::move(output);
    // The leftover fraction was counted at the old output's rate and has no meaning at another.
    pendingFrames_ = 0;
}

void Mixer::SetMasterVolume(float volume) {
    // std::clamp would let NaN through, so a non-finite volume becomes silence.
    masterVolume_ = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
}

void Mixer::Register(AudioSource* source) {
    for (const auto& s : sources_)
        if (s.get() == source) return;
    sources_.emplace_back(source);
}

void Mixer::Unregister(AudioSource* source) {
    std::erase_if(sources_, [source](const Ref<AudioSource>& s) { return s.get() == source; });
}

void Mixer::NotePlay(const PlayRecord& record) {
    if (output_) output_->OnPlay(record);
}

void Mixer::Advance(double seconds) {
    // The negated comparison also turns NaN away.
    if (!output_ || !(seconds > 0)) return;
    const int rate = output_->sampleRate();
    const int channels = std::max(1, output_->channels());
    // The fraction of a frame is carried to the next call so that rounding does not add up to
    // drift. At 44100 Hz, 0.0167 s gives 736.47: 736 frames now, 0.47 kept.
    pendingFrames_ += std::min(seconds, 1.0) * rate;
    auto elapsed = static_cast<std::size_t>(pendingFrames_);
    pendingFrames_ -= static_cast<double>(elapsed);
    // The output may ask for more than elapsed; one second of frames is the ceiling.
    std::size_t frames = std::min<std::size_t>(output_->FramesWanted(elapsed), rate);
    if (frames == 0) return;

    buffer_.assign(frames * channels, 0.0f);
    voices_.clear();
    std::erase_if(sources_, [](const Ref<AudioSource>& s) { return !s; });
    // Mixing never adds or removes sources, so the list can be walked directly.
    for (const auto& ref : sources_) {
        AudioSource* source = ref.get();
        if (source && source->isActiveAndEnabled())
            source->MixInto(buffer_, channels, rate, masterVolume_, voices_);
    }
    for (float& s : buffer_) s = std::clamp(s, -1.0f, 1.0f);
    output_->Write(buffer_, Time::frameCount(), voices_);
}

}  // namespace engine
