/*
 * Owns two audio sources, one for looping music and one for effects, and plays clips through them.
 * Start makes the sources, loads the clips that are still unset and starts the music. The catch,
 * friend and treasure calls can make the sources earlier, while the other calls do nothing until a
 * source exists.
 */
#include "game/core/audio_manager.h"

#include <string_view>

#include "engine/resources/resources.h"
#include "engine/runtime/game_object.h"

namespace Vyr::Core {

engine::Ref<AudioManager> AudioManager::Instance;

namespace {

engine::AudioSource* MakeSource(engine::GameObject* owner, const char* name, bool loop,
                                float volume) {
    auto* go = engine::GameObject::Create(name, owner);
    go->transform()->SetLocalPosition({0, 0, 0});
    // Not playOnAwake: the source must stay quiet until the manager starts it.
    auto* src = go->AddComponent<engine::AudioSource>();
    src->playOnAwake = false;
    src->loop = loop;
    src->volume = volume;
    return src;
}

void LoadIfUnset(std::shared_ptr<engine::AudioClip>& clip, std::string_view path) {
    // A clip assigned beforehand wins over the one at the path.
    if (!clip) clip = engine::Resources::Load<engine::AudioClip>(path);
}

}  // namespace

void AudioManager::Awake() {
    RegisteredComponent<AudioManager>::Awake();
    // Checked after the base Awake; an instance that isn't registered is not kept across scenes
    // and, in Start, makes no sources and loads nothing.
    if (!registered_) return;
    engine::DontDestroyOnLoad(gameObject());
}

void AudioManager::Start() {
    if (!registered_) return;
    EnsureSources();
    LoadIfUnset(catchSound, "Audio/catch");
    LoadIfUnset(friendSound, "Audio/friend");
    LoadIfUnset(treasureSound, "Audio/treasure");
    LoadIfUnset(uiClick, "Audio/ui_click");
    LoadIfUnset(shutterSound, "Audio/shutter");
    LoadIfUnset(ambientMusic, "Audio/ambient");
    if (ambientMusic && musicSource) {
        musicSource->clip = ambientMusic;
        musicSource->loop = true;
        musicSource->Play();
    }
}

void AudioManager::EnsureSources() {
    // Each source is tested on its own, so repeated calls add no duplicates and one assigned from
    // outside is kept.
    if (!musicSource) musicSource = MakeSource(gameObject(), "MusicSource", true, 0.5f);
    if (!sfxSource) sfxSource = MakeSource(gameObject(), "SFXSource", false, 0.9f);
}

void AudioManager::PlaySFX(const std::shared_ptr<engine::AudioClip>& clip) {
    // A missing clip or source means silence, not an error.
    if (clip && sfxSource) sfxSource->PlayOneShot(clip);
}

void AudioManager::PlayCatchSound() {
    // This makes the sources but loads no clip: before Start, the sound is heard only if
    // catchSound was already set.
    EnsureSources();
    PlaySFX(catchSound);
}

void AudioManager::PlayFriendSound() {
    EnsureSources();
    PlaySFX(friendSound);
}

void AudioManager::PlayTreasureSound() {
    EnsureSources();
    PlaySFX(treasureSound);
}

void AudioManager::PlayShutter() {
    PlaySFX(shutterSound);
}

void AudioManager::PlayUIClick() {
    PlaySFX(uiClick);
}

void AudioManager::SetMusicVolume(float volume) {
    if (musicSource) musicSource->volume = volume;
}

void AudioManager::SetSFXVolume(float volume) {
    if (sfxSource) sfxSource->volume = volume;
}

void AudioManager::ToggleMusic(bool enabled) {
    // Muting leaves the volume alone, so unmuting brings back the level set before.
    if (musicSource) musicSource->mute = !enabled;
}

}  // namespace Vyr::Core
