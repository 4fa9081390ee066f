#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Decoded sound: interleaved float samples in -1..1 at a fixed frequency. Clips are shared by
// the sources that play them and are changed only on the main thread.
//
// Resources::Load<AudioClip>("Audio/catch") reads resources/Audio/catch.wav; the loader is
// registered when this library is linked in (the clip is named after the file, "catch").
class AudioClip {
public:
    virtual ~AudioClip();

    static constexpr int kMaxChannels = 8;
    static constexpr int kMinFrequency = 1000;
    static constexpr int kMaxFrequency = 384000;
    // Upper bound on frames * channels (64 MiB of floats); longer sounds are refused.
    static constexpr std::size_t kMaxSamples = std::size_t{1} << 24;

    // Decodes a RIFF/WAVE file: integer PCM of 8, 16, 24 or 32 bits, or 32-bit float, plain or
    // in the extensible format. Anything malformed, truncated, empty or over the limits gives
    // nullptr and, when `error` is given, the reason.
    static std::shared_ptr<AudioClip> FromWav(std::span<const std::uint8_t> bytes, std::string name,
                                              std::string* error = nullptr);
    static std::shared_ptr<AudioClip> FromWav(std::string_view bytes, std::string name,
                                              std::string* error = nullptr);

    // A silent clip of `lengthSamples` frames, to be filled with SetData (synthesised speech).
    // Invalid sizes give nullptr.
    static std::shared_ptr<AudioClip> Create(std::string name, int lengthSamples, int channels,
                                             int frequency);

    // Writes interleaved samples starting at frame `offsetSamples`. Samples past the end are
    // dropped; false when the offset lies outside the clip. Floats are clamped to -1..1 and
    // non-finite values become silence.
    bool SetData(std::span<const float> interleaved, int offsetSamples);
    bool SetData(std::span<const std::int16_t> interleaved, int offsetSamples);
    // Reads interleaved samples from frame `offsetSamples` into `out`; false when the offset
    // lies outside the clip. Reads past the end are filled with silence.
    bool GetData(std::span<float> out, int offsetSamples) const;

    const std::string& name() const { return name_; }
    int channels() const { return channels_; }
    int frequency() const { return frequency_; }
    // Length in frames (samples per channel).
    int samples() const { return frames_; }
    // Length in seconds.
    float length() const { return static_cast<float>(frames_) / static_cast<float>(frequency_); }
    // Interleaved samples, frames * channels long.
    const std::vector<float>& data() const { return data_; }
    float Sample(int frame, int channel) const {
        return data_[static_cast<std::size_t>(frame) * channels_ + channel];
    }

private:
    AudioClip(std::string name, int frames, int channels, int frequency);

    std::string name_;
    int frames_;
    int channels_;
    int frequency_;
    std::vector<float> data_;
};

}  // namespace engine
