#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

namespace engine {

// A sound that began: a source's Play or PlayOneShot.
struct PlayRecord {
    std::string clip;         // the clip's name
    std::string source;       // the name of the source's object
    std::uint64_t frame = 0;  // engine frame of the call
    float volume = 1;         // source volume times the one-shot's scale, before master and mute
    bool oneShot = false;
    bool loop = false;
    bool muted = false;
};

// One sound as a mixed block heard it.
struct VoiceRecord {
    std::string clip;
    std::string source;
    double position = 0;  // seconds into the clip at the start of the block
    float gain = 0;       // what the samples were multiplied by: 0 when muted
    bool oneShot = false;
};

// Where mixed sound goes: interleaved float frames at sampleRate(), channels() per frame.
// Every call comes from the main thread.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    virtual int sampleRate() const = 0;
    virtual int channels() const { return 2; }

    // How many frames to mix now, `elapsed` frames of engine time after the last block. A
    // device output may ask for more or fewer to keep its queue filled.
    virtual std::size_t FramesWanted(std::size_t elapsed) { return elapsed; }
    virtual void Write(std::span<const float> interleaved, std::uint64_t frame,
                       std::span<const VoiceRecord> voices) = 0;
    virtual void OnPlay(const PlayRecord& /*record*/) {}
};

// Plays nothing and remembers what would have been heard: every start of a sound and a summary
// of each mixed block (its loudest sample and the voices in it). Keeps the latest `maxRecords`
// of each so that a long headless run stays small.
class NullAudioOutput : public AudioOutput {
public:
    struct Block {
        std::uint64_t frame = 0;  // engine frame that mixed it
        std::size_t frames = 0;
        float peak = 0;  // largest absolute sample
        std::vector<VoiceRecord> voices;
    };

    explicit NullAudioOutput(int sampleRate = 48000, std::size_t maxRecords = 4096)
        : sampleRate_(sampleRate), maxRecords_(maxRecords) {}

    int sampleRate() const override { return sampleRate_; }
    void Write(std::span<const float> interleaved, std::uint64_t frame,
               std::span<const VoiceRecord> voices) override;
    void OnPlay(const PlayRecord& record) override;

    const std::deque<PlayRecord>& plays() const { return plays_; }
    const std::deque<Block>& blocks() const { return blocks_; }
    // Plays of the named clip, in order.
    std::vector<PlayRecord> PlaysOf(std::string_view clip) const;
    std::uint64_t framesWritten() const { return framesWritten_; }
    void Clear();

private:
    int sampleRate_;
    std::size_t maxRecords_;
    std::deque<PlayRecord> plays_;
    std::deque<Block> blocks_;
    std::uint64_t framesWritten_ = 0;
};

}  // namespace engine
