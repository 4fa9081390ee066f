// WAV decoding of sound clips.
#include <cmath>
#include <span>

#include "engine/audio/audio_clip.h"
#include "fuzz/fuzz_common.h"

// A refused clip must come with a reason, and an accepted one must keep its channel count and
// frequency within the limits AudioClip declares; the decoded samples are not examined.
VYR_FUZZ_ENTRY {
    std::string error;
    auto clip =
        engine::AudioClip::FromWav(std::span<const std::uint8_t>(data, size), "fuzz", &error);
    if (!clip) {
        VYR_FUZZ_CHECK(!error.empty());
        return 0;
    }
    VYR_FUZZ_CHECK(clip->channels() >= 1 && clip->channels() <= engine::AudioClip::kMaxChannels);
    VYR_FUZZ_CHECK(clip->frequency() >= engine::AudioClip::kMinFrequency &&
                   clip->frequency() <= engine::AudioClip::kMaxFrequency);
    return 0;
}
