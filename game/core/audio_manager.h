#pragma once

#include <memory>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "game/core/registered_component.h"

namespace Vyr::Core {

// The game's sound: a looping ambient track and one-shot effects. Created on first use and kept
// across scene changes; the overall volume is the settings' master volume.
class AudioManager : public RegisteredComponent<AudioManager> {
public:
    static constexpr const char* kObjectName = "AudioManager";
    static engine::Ref<AudioManager> Instance;

    engine::Ref<engine::AudioSource> musicSource;
    engine::Ref<engine::AudioSource> sfxSource;
    // Loaded from "Audio/..." when the manager starts, unless set on the object before.
    std::shared_ptr<engine::AudioClip> catchSound;
    std::shared_ptr<engine::AudioClip> friendSound;
    std::shared_ptr<engine::AudioClip> treasureSound;
    std::shared_ptr<engine::AudioClip> uiClick;
    std::shared_ptr<engine::AudioClip> shutterSound;
    std::shared_ptr<engine::AudioClip> ambientMusic;

    void PlayCatchSound();
    void PlayFriendSound();
    void PlayTreasureSound();
    // These two make no sources: before the manager has started they are silent.
    void PlayShutter();
    void PlayUIClick();

    void SetMusicVolume(float volume);
    void SetSFXVolume(float volume);
    // Mutes or unmutes the ambient track; it keeps playing either way.
    void ToggleMusic(bool enabled);

protected:
    void Awake() override;
    void Start() override;

private:
    void EnsureSources();
    void PlaySFX(const std::shared_ptr<engine::AudioClip>& clip);
};

}  // namespace Vyr::Core
