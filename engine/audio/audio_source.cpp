/*
 * Holds the playback state of a source and adds its sound to the mix. Play fills main_ and
 * PlayOneShot appends to oneShots_, and both report the start through Note. Samples are produced
 * later, when MixInto runs MixVoice over these voices, which also advances their positions.
 * Enabling registers the source with the Mixer; disabling stops every voice and unregisters it.
 */
#include "engine/audio/audio_source.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/mixer.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/time.h"

namespace engine {

void AudioSource::OnEnable() {
    if (Mixer* mixer = Mixer::Current()) mixer->Register(this);
    if (playOnAwake && clip) Play();
}

void AudioSource::OnDisable() {
    Stop();
    if (Mixer* mixer = Mixer::Find()) mixer->Unregister(this);
}

void AudioSource::Note(const AudioClip& sound, bool oneShot, float scale) {
    Mixer* mixer = Mixer::Current();
    if (!mixer) return;
    PlayRecord r;
    r.clip = sound.name();
    r.source = gameObject() ? gameObject()->name() : std::string();
    r.frame = Time::frameCount();
    r.volume = std::clamp(volume, 0.0f, 1.0f) * scale;
    r.oneShot = oneShot;
    r.loop = !oneShot && loop;
    r.muted = mute;
    mixer->NotePlay(r);
}

void AudioSource::Play() {
    if (!clip || !isActiveAndEnabled()) return;
    // The voice shares ownership of the clip, so the samples stay alive if `clip` is reassigned
    // before the next mix.
    main_ = Voice{clip, 0, 1};
    playing_ = true;
    // The pause flag covers the whole source, so Play also resumes paused one-shots.
    paused_ = false;
    Note(*clip, false, 1);
}

void AudioSource::Stop() {
    playing_ = false;
    paused_ = false;
    main_ = Voice{};
    oneShots_.clear();
}

void AudioSource::Pause() {
    paused_ = true;
}

void AudioSource::UnPause() {
    paused_ = false;
}

void AudioSource::PlayOneShot(std::shared_ptr<AudioClip> sound, float volumeScale) {
    if (!sound || !isActiveAndEnabled()) return;
    // Negative or non-finite scales become silence; scales above 1 are kept and amplify.
    float scale = std::isfinite(volumeScale) ? std::max(volumeScale, 0.0f) : 0.0f;
    if (oneShots_.size() >= kMaxOneShots) oneShots_.erase(oneShots_.begin());
    // Must come before the push, which moves `sound` away.
    Note(*sound, true, scale);
    oneShots_.push_back(Voice{std::move(sound), 0, scale});
}

bool AudioSource::isPlaying() const {
    if (paused_) return false;
    // Comparing the clips makes a swapped clip count as stopped at once, before MixInto clears the
    // voice.
    return (playing_ && main_.clip == clip) || !oneShots_.empty();
}

double AudioSource::time() const {
    if (!playing_ || !main_.clip) return 0;
    return main_.position / main_.clip->frequency();
}

void AudioSource::SetTime(double seconds) {
    if (!playing_ || !main_.clip || !std::isfinite(seconds)) return;
    double frames = std::clamp(seconds, 0.0, static_cast<double>(main_.clip->length())) *
                    main_.clip->frequency();
    // length() is a rounded float, so the product may land just past the last frame. A position at
    // the very end wraps to the start when looping and otherwise ends the voice at the next mix.
    main_.position = std::min(frames, static_cast<double>(main_.clip->samples()));
}

// Resamples by linear interpolation while stepping through the clip in fractional frames: a 44100
// Hz clip mixed at 48000 Hz moves 0.91875 frames per output frame. Samples are added to `out`, so
// voices pile up in one buffer.
bool AudioSource::MixVoice(Voice& v, bool looping, float gain, std::span<float> out, int channels,
                           int rate) {
    const AudioClip& c = *v.clip;
    const int n = c.samples();
    const int cc = c.channels();
    const double step = static_cast<double>(c.frequency()) / rate;
    const std::size_t frames = out.size() / channels;
    double pos = v.position;
    for (std::size_t i = 0; i < frames; ++i) {
        if (pos >= n) {
            if (!looping) {
                v.position = n;
                return false;
            }
            // Wrapping with fmod keeps the fraction, so the loop stays in step: position 100.5 in
            // a 100-frame clip becomes 0.5.
            pos = std::fmod(pos, n);
        }
        int i0 = static_cast<int>(pos);
        // The last frame blends into frame 0 when looping and into silence otherwise.
        int i1 = i0 + 1 < n ? i0 + 1 : (looping ? 0 : -1);
        float frac = static_cast<float>(pos - i0);
        // Only the sample work is skipped at zero gain; the position still advances below.
        if (gain > 0) {
            for (int ch = 0; ch < channels; ++ch) {
                // Mono feeds every output channel; otherwise channel k feeds channel k.
                int src = cc == 1 ? 0 : std::min(ch, cc - 1);
                float a = c.Sample(i0, src);
                float b = i1 >= 0 ? c.Sample(i1, src) : 0.0f;
                out[i * channels + ch] += gain * (a + (b - a) * frac);
            }
        }
        pos += step;
    }
    // A voice that ends exactly with the block is reported now, so it does not count as playing
    // until the next mix.
    if (pos >= n && !looping) {
        v.position = n;
        return false;
    }
    v.position = looping ? std::fmod(pos, n) : pos;
    return true;
}

void AudioSource::MixInto(std::span<float> out, int channels, int rate, float master,
                          std::vector<VoiceRecord>& voices) {
    if (playing_ && main_.clip != clip) {  // the clip was swapped under a playing source
        playing_ = false;
        main_ = Voice{};
    }
    // Returning before any record is made keeps paused voices out of the block's voice list.
    if (paused_) return;
    const float base = mute ? 0.0f : master * std::clamp(volume, 0.0f, 1.0f);
    const std::string owner = gameObject() ? gameObject()->name() : std::string();
    auto record = [&](const Voice& v, bool oneShot, float gain) {
        voices.push_back(
            VoiceRecord{v.clip->name(), owner, v.position / v.clip->frequency(), gain, oneShot});
    };
    if (playing_) {
        // Recorded before mixing, because MixVoice moves the position on from the start of the
        // block.
        record(main_, false, base);
        if (!MixVoice(main_, loop, base, out, channels, rate)) {
            playing_ = false;
            main_ = Voice{};
        }
    }
    // Each one-shot is mixed and, once ended, removed in the same pass. Looping is passed as
    // false, so they end even when `loop` is set.
    std::erase_if(oneShots_, [&](Voice& v) {
        record(v, true, base * v.scale);
        return !MixVoice(v, false, base * v.scale, out, channels, rate);
    });
}

float AudioListener::volume() {
    Mixer* mixer = Mixer::Current();
    return mixer ? mixer->masterVolume() : 1.0f;
}

// Without a current mixer the value is dropped, and volume() reports 1.
void AudioListener::SetVolume(float volume) {
    if (Mixer* mixer = Mixer::Current()) mixer->SetMasterVolume(volume);
}

}  // namespace engine
