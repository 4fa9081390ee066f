#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/audio/audio_output.h"
#include "engine/runtime/ref.h"

namespace engine {

class AudioSource;
class Engine;

// The engine's sound service: at the end of every frame it mixes the frame's span of sound from
// every playing source and hands it to the output. Sources therefore advance with engine time,
// and a test on a fake clock hears exactly as much as it steps.
class Mixer {
public:
    Mixer() = default;
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // The current engine's mixer, made with a NullAudioOutput on first use; nullptr without an
    // engine.
    static Mixer* Current();
    // The current engine's mixer when it has one; never makes one.
    static Mixer* Find();
    // Gives the engine's mixer (made when missing) this output; playing sources carry on.
    static Mixer& Attach(Engine& engine, std::shared_ptr<AudioOutput> output);

    AudioOutput* output() const { return output_.get(); }
    template <class T>
    T* outputAs() const {
        return dynamic_cast<T*>(output_.get());
    }
    void SetOutput(std::shared_ptr<AudioOutput> output);

    // The listener volume applied to everything, 0..1.
    float masterVolume() const { return masterVolume_; }
    void SetMasterVolume(float volume);

    // Mixes `seconds` of sound (at most one second at a time) and writes it to the output.
    void Advance(double seconds);

private:
    friend class AudioSource;
    void Register(AudioSource* source);
    void Unregister(AudioSource* source);
    void NotePlay(const PlayRecord& record);

    std::shared_ptr<AudioOutput> output_;
    std::vector<Ref<AudioSource>> sources_;
    std::vector<float> buffer_;
    std::vector<VoiceRecord> voices_;
    double pendingFrames_ = 0;
    float masterVolume_ = 1;
};

}  // namespace engine
