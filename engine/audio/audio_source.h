#pragma once

#include <memory>
#include <span>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/runtime/component.h"

namespace engine {

class Mixer;
struct VoiceRecord;

// Plays a clip, looping or once, and any number of overlapping one-shots. Sounds advance with
// engine time through the Mixer; a source that is disabled or whose object is deactivated stops.
class AudioSource : public Component {
public:
    // The clip Play() starts. Assigning another clip stops what Play() started.
    std::shared_ptr<AudioClip> clip;
    bool loop = false;
    // Muted sounds keep advancing, silently.
    bool mute = false;
    // Plays `clip` whenever the source becomes enabled.
    bool playOnAwake = true;
    // 0..1; values outside are clamped when mixing.
    float volume = 1;

    // Starts `clip` from the beginning (restarting it when it plays); nothing without a clip.
    void Play();
    // Stops the clip and every one-shot.
    void Stop();
    // Holds the clip and the one-shots where they are; UnPause or Play resumes.
    void Pause();
    void UnPause();
    // Plays `sound` once at volume * volumeScale, mixing with whatever else sounds.
    void PlayOneShot(std::shared_ptr<AudioClip> sound, float volumeScale = 1);

    // True while the clip or a one-shot sounds (paused sounds do not count).
    bool isPlaying() const;
    // Position of the clip in seconds.
    double time() const;
    void SetTime(double seconds);

    // One-shots beyond this many on one source drop the oldest.
    static constexpr std::size_t kMaxOneShots = 32;

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class Mixer;
    struct Voice {
        std::shared_ptr<AudioClip> clip;
        double position = 0;  // in clip frames
        float scale = 1;
    };
    void Note(const AudioClip& sound, bool oneShot, float scale);
    // Adds this source's sound to `out` (interleaved at `rate` with `channels` per frame).
    void MixInto(std::span<float> out, int channels, int rate, float master,
                 std::vector<VoiceRecord>& voices);
    // Mixes one voice; false once it has ended.
    bool MixVoice(Voice& v, bool looping, float gain, std::span<float> out, int channels, int rate);

    bool playing_ = false;
    bool paused_ = false;
    Voice main_;
    std::vector<Voice> oneShots_;
};

// The ear of the scene. Only its static volume matters: the master volume of every sound.
class AudioListener : public Component {
public:
    static float volume();
    // Clamped to 0..1.
    static void SetVolume(float volume);
};

}  // namespace engine
