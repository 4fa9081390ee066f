/*
 * Records what would have been heard instead of playing it: Write reduces each mixed block to its
 * peak and voices, OnPlay keeps each start, and both drop the oldest entries beyond maxRecords_.
 */
#include "engine/audio/audio_output.h"

#include <algorithm>
#include <cmath>

namespace engine {

void NullAudioOutput::Write(std::span<const float> interleaved, std::uint64_t frame,
                            std::span<const VoiceRecord> voices) {
    Block block;
    block.frame = frame;
    block.frames = interleaved.size() / static_cast<std::size_t>(channels());
    for (float s : interleaved) block.peak = std::max(block.peak, std::abs(s));
    block.voices.assign(voices.begin(), voices.end());
    // Keeps counting frames whose blocks have since been dropped; only Clear resets it.
    framesWritten_ += block.frames;
    blocks_.push_back(std::move(block));
    while (blocks_.size() > maxRecords_) blocks_.pop_front();
}

void NullAudioOutput::OnPlay(const PlayRecord& record) {
    plays_.push_back(record);
    while (plays_.size() > maxRecords_) plays_.pop_front();
}

// Returns copies, so later plays or Clear leave the result intact.
std::vector<PlayRecord> NullAudioOutput::PlaysOf(std::string_view clip) const {
    std::vector<PlayRecord> out;
    for (const auto& p : plays_)
        if (p.clip == clip) out.push_back(p);
    return out;
}

void NullAudioOutput::Clear() {
    plays_.clear();
    blocks_.clear();
    framesWritten_ = 0;
}

}  // namespace engine
