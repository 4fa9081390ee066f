/*
 * Builds WAV files in memory, feeds them to AudioClip::FromWav, and checks either the decoded
 * samples or the exact refusal text. A WavShape describes the sound, Wav turns it into a
 * self-consistent file, and Set16, Set32 or a direct byte edit then breaks one field at a known
 * offset. Later tests leave files aside: one creates an empty clip and reads and writes it at
 * offsets, the last decodes the WAV resources from the source tree and checks their length and
 * loudness.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"

namespace engine {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Shifting bytes out by hand gives the little-endian order WAV needs, whatever the byte order of
// the host.
void Put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutTag(Bytes& b, const char* tag) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(tag[i]));
}

// The defaults alone describe a valid file of two mono frames, so a case names only the fields it
// changes. Header sizes are derived from these fields in Wav, not stored here.
struct WavShape {
    std::uint16_t tag = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 8000;
    std::uint16_t bits = 16;
    bool extensible = false;
    Bytes data = {0x00, 0x40, 0x00, 0x80};  // 0.5, -1.0 at 16 bits
};

Bytes Wav(const WavShape& s) {
    Bytes fmt;
    Put16(fmt, s.extensible ? 0xFFFE : s.tag);
    Put16(fmt, s.channels);
    Put32(fmt, s.rate);
    // One frame in bytes: two channels at 8 bits give 2 * 8 / 8 = 2. The byte rate is computed
    // from it, so a shape that changes channels or bits still yields a header that agrees with
    // itself.
    std::uint16_t align = static_cast<std::uint16_t>(s.channels * s.bits / 8);
    Put32(fmt, s.rate * align);
    Put16(fmt, align);
    Put16(fmt, s.bits);
    if (s.extensible) {
        Put16(fmt, 22);
        Put16(fmt, s.bits);
        Put32(fmt, 0);  // channel mask
        Put16(fmt, s.tag);
        // Completes the subtype that begins with the two bytes of s.tag. The body reaches 26 bytes
        // before this tail, so body offset 30, which the bad subtype case flips, is the tail's
        // fifth byte.
        const std::uint8_t tail[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                     0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        fmt.insert(fmt.end(), std::begin(tail), std::end(tail));
    }
    Bytes b;
    PutTag(b, "RIFF");
    // Counts what follows this field: 4 for "WAVE", 8 for each of the two chunk headers, plus both
    // bodies. The default shape gives 4 + 8 + 16 + 8 + 4 = 40, a file of 48 bytes.
    Put32(b, static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + s.data.size()));
    PutTag(b, "WAVE");
    PutTag(b, "fmt ");
    Put32(b, static_cast<std::uint32_t>(fmt.size()));
    b.insert(b.end(), fmt.begin(), fmt.end());
    PutTag(b, "data");
    Put32(b, static_cast<std::uint32_t>(s.data.size()));
    b.insert(b.end(), s.data.begin(), s.data.end());
    return b;
}

// Overwrites in place without a bounds check, so at + 3 must lie inside the buffer. The length
// stays the same, which keeps the other offsets valid.
void Set32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Set16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Offsets in a plain (non-extensible) file: fmt body at 20, data header at 36.
constexpr std::size_t kFmt = 20;
// The size field comes after the four tag bytes of the data header, 36 + 4. An extensible file has
// a longer fmt body, so this offset does not hold there.
constexpr std::size_t kDataSize = 40;

TEST(AudioClipWav, DecodesEveryEncoding) {
    struct Case {
        const char* what;
        WavShape shape;
        int channels;
        std::vector<float> samples;
    };
    // Each encoding reaches the same levels by its own scale. 16-bit 0x4000 is 16384 / 32768 =
    // 0.5; 8-bit data is unsigned around 0x80, so 0xC0 is (192 - 128) / 128 = 0.5; the second
    // float is 2.5 and must come out as 1.
    const Case cases[] = {
        {"pcm16 mono", {}, 1, {0.5f, -1.0f}},
        {"pcm8 stereo",
         {.channels = 2, .bits = 8, .data = {0x80, 0xC0, 0x00, 0xFF}},
         2,
         {0.0f, 0.5f, -1.0f, 127 / 128.0f}},
        {"pcm24", {.bits = 24, .data = {0x00, 0x00, 0x40, 0x00, 0x00, 0x80}}, 1, {0.5f, -1.0f}},
        {"pcm32", {.bits = 32, .data = {0, 0, 0, 0x40, 0, 0, 0, 0x80}}, 1, {0.5f, -1.0f}},
        {"float32, clamped",
         {.tag = 3, .bits = 32, .data = {0, 0, 0, 0x3F, 0, 0, 0x20, 0x40}},
         1,
         {0.5f, 1.0f}},
        {"extensible pcm16", {.extensible = true}, 1, {0.5f, -1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        auto clip = AudioClip::FromWav(Wav(c.shape), "Audio/test", &error);
        ASSERT_NE(clip, nullptr) << error;
        EXPECT_EQ(clip->name(), "Audio/test");
        EXPECT_EQ(clip->channels(), c.channels);
        EXPECT_EQ(clip->frequency(), 8000);
        // samples() counts frames, not values: the stereo case holds four values and reports 2.
        EXPECT_EQ(clip->samples(), static_cast<int>(c.samples.size()) / c.channels);
        // Exact comparison works because these inputs divided by a power of two have exact float
        // values.
        EXPECT_EQ(clip->data(), c.samples);
    }
}

TEST(AudioClipWav, SkipsUnknownChunksWithTheirPadByte) {
    Bytes wav = Wav({});
    // A three-byte "LIST" chunk (padded to four) between the header and "fmt ".
    Bytes list;
    PutTag(list, "LIST");
    Put32(list, 3);
    // The declared size is 3 but four bytes are present. A reader that advanced by 3 would look
    // for the next header one byte early and miss "fmt ".
    list.insert(list.end(), {'a', 'b', 'c', 0});
    wav.insert(wav.begin() + 12, list.begin(), list.end());
    // The insertion added 12 bytes, so the RIFF size goes from 40 to 52 to match the file again.
    Set32(wav, 4, static_cast<std::uint32_t>(wav.size() - 8));
    auto clip = AudioClip::FromWav(wav, "x");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->samples(), 2);
}

TEST(AudioClipWav, RefusesMalformedTruncatedAndOversizedFiles) {
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        const char* reason;
    };
    // Returns a builder instead of bytes, with the edit and shape captured by value. Every file is
    // therefore made fresh when its case runs, and the largest one does not exist while the table
    // is set up.
    auto mutate = [](std::function<void(Bytes&)> f, WavShape s = {}) {
        return [f, s] {
            Bytes b = Wav(s);
            f(b);
            return b;
        };
    };
    // Some rows break two rules at once, so the expected reason also fixes the order of the
    // checks. Setting 12 bits leaves the block align at 2, yet the sample size must be reported.
    // Nine channels come with 18 bytes, one whole frame, so that only the count is wrong.
    const Case cases[] = {
        {"empty", [] { return Bytes{}; }, "not a RIFF/WAVE file"},
        {"not riff", mutate([](Bytes& b) { b[0] = 'X'; }), "not a RIFF/WAVE file"},
        {"not wave", mutate([](Bytes& b) { b[8] = 'A'; }), "not a RIFF/WAVE file"},
        {"file shorter than its riff size", mutate([](Bytes& b) { b.pop_back(); }),
         "truncated file"},
        {"data chunk past the end", mutate([](Bytes& b) { Set32(b, kDataSize, 400); }),
         "truncated chunk"},
        {"data chunk size near 4 GiB", mutate([](Bytes& b) { Set32(b, kDataSize, 0xFFFFFFFFu); }),
         "truncated chunk"},
        {"no fmt", mutate([](Bytes& b) { std::memcpy(&b[12], "junk", 4); }),
         "data before fmt chunk"},
        {"no data", mutate([](Bytes& b) { std::memcpy(&b[36], "junk", 4); }), "no data chunk"},
        {"fmt too short", mutate([](Bytes& b) { Set32(b, 16, 14); }), "fmt chunk too short"},
        {"compressed", mutate([](Bytes&) {}, {.tag = 2}), "unsupported encoding"},
        {"no channels", mutate([](Bytes& b) { Set16(b, kFmt + 2, 0); }),
         "unsupported channel count"},
        {"nine channels", mutate([](Bytes&) {}, {.channels = 9, .data = Bytes(18)}),
         "unsupported channel count"},
        {"rate 0", mutate([](Bytes& b) { Set32(b, kFmt + 4, 0); }), "unsupported sample rate"},
        {"rate 10 MHz", mutate([](Bytes& b) { Set32(b, kFmt + 4, 10000000); }),
         "unsupported sample rate"},
        {"12-bit", mutate([](Bytes& b) { Set16(b, kFmt + 14, 12); }), "unsupported sample size"},
        {"64-bit float", mutate([](Bytes&) {}, {.tag = 3, .bits = 64, .data = Bytes(16)}),
         "unsupported sample size"},
        {"block align", mutate([](Bytes& b) { Set16(b, kFmt + 12, 4); }),
         "inconsistent block align"},
        {"byte rate", mutate([](Bytes& b) { Set32(b, kFmt + 8, 1); }), "inconsistent byte rate"},
        {"no samples", mutate([](Bytes&) {}, {.data = {}}), "no samples"},
        {"partial frame", mutate([](Bytes&) {}, {.data = {1, 2, 3}}), "partial sample frame"},
        {"bad extensible subtype",
         mutate([](Bytes& b) { b[kFmt + 30] ^= 0xFF; }, {.extensible = true}),
         "unknown sample subtype"},
        {"over the sample cap",
         mutate([](Bytes&) {}, {.bits = 8, .data = Bytes(AudioClip::kMaxSamples + 1, 0x80)}),
         "clip too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_EQ(AudioClip::FromWav(c.make(), "bad", &error), nullptr);
        EXPECT_EQ(error, c.reason);
    }
}

TEST(AudioClip, CreateAndSetDataForSynthesisedSound) {
    EXPECT_EQ(AudioClip::Create("x", 0, 1, 22050), nullptr);
    EXPECT_EQ(AudioClip::Create("x", 10, 0, 22050), nullptr);
    EXPECT_EQ(AudioClip::Create("x", 10, 1, 10), nullptr);

    auto clip = AudioClip::Create("speech", 4, 1, 22050);
    ASSERT_NE(clip, nullptr);
    EXPECT_FLOAT_EQ(clip->length(), 4 / 22050.0f);
    const std::int16_t pcm[] = {16384, -32768, 1000, 2000, 3000};  // one more than fits
    // Starts at frame 1, so 0.5 and -1.0 land in frames 1 and 2, and 1000 in frame 3, where the
    // next write replaces it.
    EXPECT_TRUE(clip->SetData(std::span<const std::int16_t>(pcm, 3), 1));
    const float f[] = {2.0f, std::numeric_limits<float>::quiet_NaN()};
    EXPECT_TRUE(clip->SetData(std::span<const float>(f), 3));  // the NaN falls past the end
    // Offset 4 equals the length, so no frame is left to write and the call fails. Overlapping the
    // end, as above, is allowed.
    EXPECT_FALSE(clip->SetData(std::span<const float>(f), 4));
    EXPECT_EQ(clip->data(), (std::vector<float>{0, 0.5f, -1.0f, 1.0f}));

    // The filler 9 shows which slots were written: two frames remain from offset 2, and the third
    // slot must become 0.
    std::vector<float> out(3, 9.0f);
    EXPECT_TRUE(clip->GetData(out, 2));
    EXPECT_EQ(out, (std::vector<float>{-1.0f, 1.0f, 0.0f}));
    EXPECT_FALSE(clip->GetData(out, -1));
}

TEST(AudioClip, ShippedClipsDecode) {
    struct Case {
        const char* name;
        float minSeconds;
        float maxSeconds;
    };
    const Case clips[] = {{"catch", 0.3f, 3},        {"friend", 0.3f, 3},  {"treasure", 0.3f, 3},
                          {"ui_click", 0.02f, 0.3f}, {"shutter", 0.1f, 1}, {"ambient", 3, 30}};
    for (const Case& c : clips) {
        SCOPED_TRACE(c.name);
        auto path = std::filesystem::path(VYR_SOURCE_DIR) / "resources/Audio" /
                    (std::string(c.name) + ".wav");
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration. A file that
        // cannot be opened gives no bytes, which FromWav then refuses as not a RIFF/WAVE file.
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string error;
        auto clip = AudioClip::FromWav(bytes, c.name, &error);
        ASSERT_NE(clip, nullptr) << error;
        EXPECT_GE(clip->length(), c.minSeconds);
        EXPECT_LE(clip->length(), c.maxSeconds);
        float peak = 0;
        for (float s : clip->data()) peak = std::max(peak, std::abs(s));
        EXPECT_GT(peak, 0.1f);
        EXPECT_LT(peak, 0.99f);  // headroom: no clipped clip
    }
}

}  // namespace
}  // namespace engine
