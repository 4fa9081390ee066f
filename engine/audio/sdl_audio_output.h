#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "engine/audio/audio_output.h"

namespace engine {

// A fixed-size queue of samples between the main thread (Push) and the audio device's thread
// (Pop). When full, the oldest samples give way so that latency stays bounded.
class AudioRing {
public:
    explicit AudioRing(std::size_t capacity) : data_(std::max<std::size_t>(capacity, 1)) {}

    void Push(std::span<const float> samples);
    // Fills `out` with queued samples and silence after them; returns how many were queued.
    std::size_t Pop(std::span<float> out);
    std::size_t size() const;
    std::size_t capacity() const { return data_.size(); }

private:
    mutable std::mutex mutex_;
    std::vector<float> data_;
    std::size_t head_ = 0;  // next sample to read
    std::size_t count_ = 0;
};

// Sound through an SDL2 audio device. The device's callback runs on SDL's audio thread and only
// drains the ring; mixing stays on the main thread, which keeps about `latency` seconds queued.
class SdlAudioOutput : public AudioOutput {
public:
    // Opens the default device (48 kHz stereo float, or what the device offers); nullptr when
    // SDL has no audio here.
    static std::unique_ptr<SdlAudioOutput> Open(double latency = 0.06);
    ~SdlAudioOutput() override;
    SdlAudioOutput(const SdlAudioOutput&) = delete;
    SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

    int sampleRate() const override { return rate_; }
    int channels() const override { return channels_; }
    std::size_t FramesWanted(std::size_t elapsed) override;
    void Write(std::span<const float> interleaved, std::uint64_t frame,
               std::span<const VoiceRecord> voices) override;

private:
    SdlAudioOutput() = default;
    static void Callback(void* self, std::uint8_t* stream, int len);

    std::uint32_t device_ = 0;
    int rate_ = 48000;
    int channels_ = 2;
    std::size_t targetFrames_ = 0;
    std::unique_ptr<AudioRing> ring_;
};

}  // namespace engine
