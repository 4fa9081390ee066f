/*
 * Feeds an SDL audio device from the main thread through a mutex-guarded ring. FramesWanted
 * reports how far the queue is below its target, Write pushes the frames mixed to fill that gap,
 * and SDL's callback pops them on its own thread. Open must finish setting the format, target and
 * ring before it unpauses the device, since the callback uses the ring without checking it.
 */
#include "engine/audio/sdl_audio_output.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "engine/runtime/log.h"

namespace engine {

void AudioRing::Push(std::span<const float> samples) {
    std::lock_guard lock(mutex_);
    const std::size_t cap = data_.size();
    if (samples.size() >= cap) {  // only the newest fit
        samples = samples.subspan(samples.size() - cap);
        head_ = 0;
        count_ = 0;
    }
    // Makes room by dropping from the read end. With a capacity of 8, 6 queued and 4 arriving,
    // overflow is 2: the head skips 2, the count falls to 4, and the push brings it to 8.
    std::size_t overflow = count_ + samples.size() > cap ? count_ + samples.size() - cap : 0;
    head_ = (head_ + overflow) % cap;
    count_ -= overflow;
    std::size_t tail = (head_ + count_) % cap;
    for (float s : samples) {
        data_[tail] = s;
        tail = tail + 1 == cap ? 0 : tail + 1;
    }
    count_ += samples.size();
}

std::size_t AudioRing::Pop(std::span<float> out) {
    std::lock_guard lock(mutex_);
    const std::size_t cap = data_.size();
    std::size_t n = std::min(out.size(), count_);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = data_[head_];
        head_ = head_ + 1 == cap ? 0 : head_ + 1;
    }
    count_ -= n;
    // SDL does not clear the buffer it passes in, so an underrun must be filled with silence here.
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), 0.0f);
    return n;
}

std::size_t AudioRing::size() const {
    std::lock_guard lock(mutex_);
    return count_;
}

std::unique_ptr<SdlAudioOutput> SdlAudioOutput::Open(double latency) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Log::Warning(std::string("[Audio] No sound: ") + SDL_GetError());
        return nullptr;
    }
    // The constructor is private, which rules out std::make_unique.
    std::unique_ptr<SdlAudioOutput> out(new SdlAudioOutput());
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &SdlAudioOutput::Callback;
    want.userdata = out.get();
    // A device opens paused, so the callback cannot run before the output is set up below.
    SDL_AudioDeviceID dev =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (dev == 0) {
        Log::Warning(std::string("[Audio] No sound: ") + SDL_GetError());
        // The destructor does nothing while device_ is 0, so the subsystem reference taken above
        // has to be given back here.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    out->device_ = dev;
    // Just the frequency was allowed to change, so SDL converts from float stereo itself if the
    // hardware differs.
    out->rate_ = have.freq;
    out->channels_ = have.channels;
    // One device buffer is added to the latency because the callback takes that much at once. At
    // 48000 Hz, 0.06 s and 1024 samples, the target is 2880 + 1024 = 3904 frames, and the ring
    // holds twice that: 15616 stereo samples.
    out->targetFrames_ =
        static_cast<std::size_t>(std::clamp(latency, 0.01, 0.5) * have.freq) + have.samples;
    out->ring_ = std::make_unique<AudioRing>(out->targetFrames_ * 2 * have.channels);
    SDL_PauseAudioDevice(dev, 0);
    return out;
}

SdlAudioOutput::~SdlAudioOutput() {
    if (device_ == 0) return;
    // Closing comes first: the ring is destroyed after this body, when no callback can be using
    // it.
    SDL_CloseAudioDevice(device_);  // waits for a running callback
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::size_t SdlAudioOutput::FramesWanted(std::size_t /*elapsed*/) {
    // The device's consumption is the clock here: top the queue up to the target.
    std::size_t queued = ring_->size() / static_cast<std::size_t>(channels_);
    return queued < targetFrames_ ? targetFrames_ - queued : 0;
}

void SdlAudioOutput::Write(std::span<const float> interleaved, std::uint64_t,
                           std::span<const VoiceRecord>) {
    ring_->Push(interleaved);
}

void SdlAudioOutput::Callback(void* self, std::uint8_t* stream, int len) {
    auto* out = static_cast<SdlAudioOutput*>(self);
    std::span<float> samples(reinterpret_cast<float*>(stream),
                             static_cast<std::size_t>(len) / sizeof(float));
    out->ring_->Pop(samples);
}

}  // namespace engine
