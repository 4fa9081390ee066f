/*
 * Turns RIFF/WAVE bytes into interleaved float samples and copies samples into and out of clips.
 * FromWav walks the chunks in file order: ReadFormat checks the fmt chunk and fills a Format,
 * which then tells DecodeSample how to read the first data chunk. The loader registered with
 * Resources takes the same path and logs the reason when decoding fails. Create builds a silent
 * clip under the same limits. In SetData and GetData, offsets count frames while span lengths
 * count single samples.
 */
#include "engine/audio/audio_clip.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/resources/resources.h"
#include "engine/runtime/log.h"

namespace engine {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// The tail shared by the standard KSDATAFORMAT_SUBTYPE GUIDs; the first two bytes carry the tag.
constexpr std::uint8_t kSubtypeTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Builds the value byte by byte, low byte first, so p needs no alignment and the host's byte order
// does not matter.
std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t U32(const std::uint8_t* p) {
    // Widening before the shift matters: a top byte of 0x80 or more shifted by 24 as a signed int
    // would reach the sign bit.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Returns false so that a check can set the reason and leave in one statement.
bool Fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

struct Format {
    std::uint16_t tag = 0;
    int channels = 0;
    int frequency = 0;
    int bits = 0;
    int blockAlign = 0;
};

// The caller must have checked that `size` bytes are readable at p. On failure f may be partly
// filled and must not be used.
bool ReadFormat(const std::uint8_t* p, std::uint32_t size, Format& f, std::string* error) {
    if (size < 16) return Fail(error, "fmt chunk too short");
    f.tag = U16(p);
    f.channels = U16(p + 2);
    std::uint32_t rate = U32(p + 4);
    std::uint32_t byteRate = U32(p + 8);
    f.blockAlign = U16(p + 12);
    f.bits = U16(p + 14);
    if (f.tag == kFormatExtensible) {
        // The 16 basic bytes, a 2-byte extension length and a 22-byte extension make 40.
        if (size < 40 || U16(p + 16) < 22) return Fail(error, "extensible fmt chunk too short");
        int validBits = U16(p + 18);
        if (validBits > f.bits) return Fail(error, "valid bits exceed container bits");
        if (std::memcmp(p + 26, kSubtypeTail, sizeof kSubtypeTail) != 0)
            return Fail(error, "unknown sample subtype");
        // From here on an extensible file is treated like a plain one with the same encoding.
        f.tag = U16(p + 24);
    }
    if (f.tag != kFormatPcm && f.tag != kFormatFloat) return Fail(error, "unsupported encoding");
    if (f.channels < 1 || f.channels > AudioClip::kMaxChannels)
        return Fail(error, "unsupported channel count");
    if (rate < static_cast<std::uint32_t>(AudioClip::kMinFrequency) ||
        rate > static_cast<std::uint32_t>(AudioClip::kMaxFrequency))
        return Fail(error, "unsupported sample rate");
    f.frequency = static_cast<int>(rate);
    bool bitsOk = f.tag == kFormatFloat
                      ? f.bits == 32
                      : (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
    if (!bitsOk) return Fail(error, "unsupported sample size");
    // 16-bit stereo must give 2 * 16 / 8 = 4. With at least one channel and 8 bits, a value that
    // passes is never zero, and FromWav relies on that when it divides by it.
    if (f.blockAlign != f.channels * f.bits / 8) return Fail(error, "inconsistent block align");
    // Cannot wrap: the limits above allow at most 384000 * 32 = 12288000.
    if (byteRate != rate * static_cast<std::uint32_t>(f.blockAlign))
        return Fail(error, "inconsistent byte rate");
    return true;
}

float DecodeSample(const std::uint8_t* p, const Format& f) {
    switch (f.bits) {
        case 8:
            // 8-bit samples are unsigned with silence at 128, so 0 gives -1 and 255 gives 127/128.
            return (static_cast<int>(p[0]) - 128) / 128.0f;
        case 16:
            return static_cast<float>(static_cast<std::int16_t>(U16(p))) / 32768.0f;
        case 24: {
            std::int32_t v = static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16);
            // Extends the sign of the 24-bit value: 0xFFFFFF is 16777215, less 16777216 gives -1.
            if (v & 0x800000) v -= 0x1000000;
            return static_cast<float>(v) / 8388608.0f;
        }
        default: {
            std::uint32_t raw = U32(p);
            if (f.tag == kFormatFloat) {
                float v;
                std::memcpy(&v, &raw, sizeof v);
                return std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
            }
            // A double holds every 32-bit integer exactly, so the value is rounded once, in the
            // final cast. The largest input rounds to 1.0.
            return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(raw)) /
                                      2147483648.0);
        }
    }
}

// Registered at start-up. AudioClip's typeinfo lives in this file (the destructor is its key
// function), so any use of Resources::Load<AudioClip> links this file and with it the loader.
[[maybe_unused]] const bool kLoaderRegistered = [] {
    Resources::RegisterLoader<AudioClip>(
        {".wav"}, [](const std::string& bytes, const std::filesystem::path& file) {
            std::string error;
            auto clip = AudioClip::FromWav(bytes, file.stem().string(), &error);
            // A failed decode still returns the null clip to Resources after the warning.
            if (!clip) Log::Warning("[Audio] Cannot read " + file.string() + ": " + error);
            return clip;
        });
    return true;
}();

}  // namespace

AudioClip::~AudioClip() = default;

// Checks nothing itself: FromWav and Create test the limits first, which keeps the allocation
// bounded.
AudioClip::AudioClip(std::string name, int frames, int channels, int frequency)
    : name_(std::move(name)),
      frames_(frames),
      channels_(channels),
      frequency_(frequency),
      data_(static_cast<std::size_t>(frames) * channels, 0.0f) {}

std::shared_ptr<AudioClip> AudioClip::FromWav(std::string_view bytes, std::string name,
                                              std::string* error) {
    return FromWav(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                   std::move(name), error);
}

std::shared_ptr<AudioClip> AudioClip::FromWav(std::span<const std::uint8_t> bytes, std::string name,
                                              std::string* error) {
    const std::uint8_t* p = bytes.data();
    // The length test comes first so that the comparisons never read past a short input.
    if (bytes.size() < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) {
        Fail(error, "not a RIFF/WAVE file");
        return nullptr;
    }
    // The stored size leaves out the first 8 bytes, so a 44-byte file stores 36. The sum is 64-bit
    // because a stored size near the 32-bit maximum would wrap. Bytes after riffEnd are ignored.
    std::uint64_t riffEnd = std::uint64_t{U32(p + 4)} + 8;
    if (riffEnd < 12) {
        Fail(error, "bad RIFF size");
        return nullptr;
    }
    if (riffEnd > bytes.size()) {
        Fail(error, "truncated file");
        return nullptr;
    }

    Format fmt;
    bool haveFormat = false;
    std::uint64_t pos = 12;
    // Fewer than 8 bytes left cannot hold a chunk header and end the walk.
    while (pos + 8 <= riffEnd) {
        const std::uint8_t* chunk = p + pos;
        std::uint32_t size = U32(chunk + 4);
        std::uint64_t body = pos + 8;
        // Once this passes, the whole chunk body lies inside the input, which ReadFormat and the
        // decoding loop depend on.
        if (body + size > riffEnd) {
            Fail(error, "truncated chunk");
            return nullptr;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (haveFormat) {
                Fail(error, "duplicate fmt chunk");
                return nullptr;
            }
            if (!ReadFormat(p + body, size, fmt, error)) return nullptr;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                Fail(error, "data before fmt chunk");
                return nullptr;
            }
            if (size == 0) {
                Fail(error, "no samples");
                return nullptr;
            }
            if (size % static_cast<std::uint32_t>(fmt.blockAlign) != 0) {
                Fail(error, "partial sample frame");
                return nullptr;
            }
            std::uint64_t frames = size / static_cast<std::uint32_t>(fmt.blockAlign);
            // This also keeps the frame count within int for the cast below.
            if (frames * static_cast<std::uint64_t>(fmt.channels) > kMaxSamples) {
                Fail(error, "clip too long");
                return nullptr;
            }
            // The constructor is private, so std::make_shared could not call it.
            std::shared_ptr<AudioClip> clip(new AudioClip(std::move(name), static_cast<int>(frames),
                                                          fmt.channels, fmt.frequency));
            const std::uint8_t* s = p + body;
            // The block align check makes frames * channels * step equal to the chunk size, so the
            // loop consumes the chunk exactly.
            const int step = fmt.bits / 8;
            for (float& out : clip->data_) {
                out = DecodeSample(s, fmt);
                s += step;
            }
            return clip;
        }
        // Chunks start on even offsets: a 5-byte body at 20 is followed by a chunk at 26. Without
        // the pad byte the next header would be read one byte early. Unknown chunks are skipped
        // here too.
        pos = body + size + (size & 1u);
    }
    Fail(error, haveFormat ? "no data chunk" : "no fmt chunk");
    return nullptr;
}

std::shared_ptr<AudioClip> AudioClip::Create(std::string name, int lengthSamples, int channels,
                                             int frequency) {
    // The length is tested for being positive before the cast to size_t, where a negative value
    // would turn huge.
    if (lengthSamples <= 0 || channels < 1 || channels > kMaxChannels ||
        frequency < kMinFrequency || frequency > kMaxFrequency ||
        static_cast<std::size_t>(lengthSamples) * static_cast<std::size_t>(channels) > kMaxSamples)
        return nullptr;
    return std::shared_ptr<AudioClip>(
        new AudioClip(std::move(name), lengthSamples, channels, frequency));
}

// In a stereo clip of 100 frames, offset 99 starts at sample 198 and leaves room for 2 values. An
// empty span at a valid offset changes nothing and returns true.
bool AudioClip::SetData(std::span<const float> interleaved, int offsetSamples) {
    if (offsetSamples < 0 || offsetSamples >= frames_) return false;
    std::size_t start = static_cast<std::size_t>(offsetSamples) * channels_;
    std::size_t n = std::min(interleaved.size(), data_.size() - start);
    for (std::size_t i = 0; i < n; ++i) {
        float v = interleaved[i];
        // Finiteness is tested first because std::clamp passes NaN through.
        data_[start + i] = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
    }
    return true;
}

// Needs no clamp, since the 16-bit range maps to -1 up to 32767/32768.
bool AudioClip::SetData(std::span<const std::int16_t> interleaved, int offsetSamples) {
    if (offsetSamples < 0 || offsetSamples >= frames_) return false;
    std::size_t start = static_cast<std::size_t>(offsetSamples) * channels_;
    std::size_t n = std::min(interleaved.size(), data_.size() - start);
    for (std::size_t i = 0; i < n; ++i) data_[start + i] = interleaved[i] / 32768.0f;
    return true;
}

// A false return leaves `out` untouched, so the caller must not take its contents for silence.
bool AudioClip::GetData(std::span<float> out, int offsetSamples) const {
    if (offsetSamples < 0 || offsetSamples >= frames_) return false;
    std::size_t start = static_cast<std::size_t>(offsetSamples) * channels_;
    std::size_t n = std::min(out.size(), data_.size() - start);
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(start), n, out.begin());
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), 0.0f);
    return true;
}

}  // namespace engine
