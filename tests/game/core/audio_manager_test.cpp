/*
 * Runs AudioManager against an output that plays nothing aloud but records what was started and
 * what was mixed. Calls on the manager create its child sources or start clips on them. The tests
 * then read either the list of plays, which shows what was started, or the voices of the last
 * mixed block, which shows what was sounding at that moment. Clips load when the manager starts,
 * so most checks need at least one step after EnsureInstance.
 */
#include "game/core/audio_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "engine/audio/audio_output.h"
#include "engine/audio/mixer.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/scene_manager.h"
#include "engine/testing/harness.h"

namespace Vyr::testing {
namespace {

using Core::AudioManager;

// Each test gets a fresh engine with its mixer attached to a recording output at 8000 Hz. The
// fixture shares ownership of that output, so the records can be read directly.
class AudioManagerTest : public ::testing::Test {
protected:
    engine::testing::Harness h;
    std::shared_ptr<engine::NullAudioOutput> out = std::make_shared<engine::NullAudioOutput>(8000);

    void SetUp() override { engine::Mixer::Attach(h.engine(), out); }

    // The clips that sounded together in the last mixed block.
    std::set<std::string> LastBlockVoices() const {
        // Before the first block is mixed the set stays empty, so a test sees missing names and
        // not a read past the end.
        std::set<std::string> names;
        if (!out->blocks().empty())
            for (const auto& v : out->blocks().back().voices) names.insert(v.clip);
        return names;
    }
    // Returns null when the clip has no voice in the last block. The pointer looks into records
    // owned by the output and describes that one block, so call this again after a step.
    const engine::VoiceRecord* LastVoice(const std::string& clip) const {
        if (out->blocks().empty()) return nullptr;
        for (const auto& v : out->blocks().back().voices)
            if (v.clip == clip) return &v;
        return nullptr;
    }
};

TEST_F(AudioManagerTest, FirstCallCreatesTheManagerSilentlyAndALaterFramePlays) {
    // PlayCatchSound makes the two child sources even before the manager has started, which is why
    // they are found below without a step. The call itself is not kept for later.
    AudioManager::EnsureInstance()->PlayCatchSound();
    engine::GameObject* go = engine::FindGameObject("AudioManager");
    ASSERT_NE(go, nullptr);
    ASSERT_NE(go->Find("MusicSource"), nullptr);
    ASSERT_NE(go->Find("SFXSource"), nullptr);
    EXPECT_TRUE(out->PlaysOf("catch").empty());  // clips load only when the manager starts

    auto* music = go->Find("MusicSource")->GetComponent<engine::AudioSource>();
    auto* sfx = go->Find("SFXSource")->GetComponent<engine::AudioSource>();
    EXPECT_TRUE(music->loop);
    EXPECT_FLOAT_EQ(music->volume, 0.5f);
    EXPECT_FALSE(sfx->loop);
    EXPECT_FLOAT_EQ(sfx->volume, 0.9f);
    EXPECT_FALSE(music->isPlaying());

    h.Step();
    // Started: the ambient track loops on the music source.
    auto ambient = out->PlaysOf("ambient");
    ASSERT_EQ(ambient.size(), 1u);
    EXPECT_TRUE(ambient[0].loop);
    EXPECT_EQ(ambient[0].source, "MusicSource");

    AudioManager::EnsureInstance()->PlayCatchSound();
    auto catches = out->PlaysOf("catch");
    // One play, not two: the request made before the start was dropped.
    ASSERT_EQ(catches.size(), 1u);
    EXPECT_TRUE(catches[0].oneShot);
    EXPECT_EQ(catches[0].source, "SFXSource");
    EXPECT_FLOAT_EQ(catches[0].volume, 0.9f);
    EXPECT_EQ(AudioManager::EnsureInstance(), AudioManager::Instance.get());
}

TEST_F(AudioManagerTest, OneShotsInQuickSuccessionOverlap) {
    AudioManager* audio = AudioManager::EnsureInstance();
    h.Step();
    // The sounds start one step apart, and the final check reads a single block. Finding every
    // name there proves that a new one-shot neither cuts off the earlier ones nor the music.
    audio->PlayCatchSound();
    h.Step();
    audio->PlayFriendSound();
    h.Step();
    audio->PlayTreasureSound();
    h.Step();
    const auto voices = LastBlockVoices();
    for (const char* clip : {"catch", "friend", "treasure", "ambient"}) {
        SCOPED_TRACE(clip);
        EXPECT_EQ(voices.count(clip), 1u);
    }
    audio->PlayUIClick();
    audio->PlayShutter();
    // No step follows these two calls, so they are looked up among the started plays and not in a
    // mixed block.
    EXPECT_EQ(out->PlaysOf("ui_click").size(), 1u);
    EXPECT_EQ(out->PlaysOf("shutter").size(), 1u);
}

TEST_F(AudioManagerTest, ShutterAndClickBeforeTheStartMakeNoSources) {
    AudioManager* audio = AudioManager::EnsureInstance();
    audio->PlayShutter();
    audio->PlayUIClick();
    // Unlike PlayCatchSound, these two calls leave the object without child sources when made
    // before the start.
    EXPECT_EQ(audio->gameObject()->childCount(), 0);
    EXPECT_FALSE(audio->sfxSource);
    EXPECT_TRUE(out->plays().empty());
}

TEST_F(AudioManagerTest, ToggleMusicMutesWithoutStoppingAndVolumesReachTheSources) {
    AudioManager* audio = AudioManager::EnsureInstance();
    audio->SetMusicVolume(0.3f);  // no sources yet: nothing to set
    h.Step(3);
    ASSERT_NE(LastVoice("ambient"), nullptr);
    audio->ToggleMusic(false);
    h.Step(10);
    // Muting keeps the voice in the mix with a gain of zero. A stopped source would have no voice
    // in the block, and LastVoice would return null.
    const engine::VoiceRecord* muted = LastVoice("ambient");
    ASSERT_NE(muted, nullptr);
    EXPECT_FLOAT_EQ(muted->gain, 0);
    // Copied out before the next step, to be compared with the position in a later block.
    const double mutedAt = muted->position;
    audio->ToggleMusic(true);
    h.Step();
    const engine::VoiceRecord* back = LastVoice("ambient");
    ASSERT_NE(back, nullptr);
    EXPECT_GT(back->gain, 0);
    EXPECT_GT(back->position, mutedAt);  // it kept its place while muted

    audio->SetMusicVolume(0.25f);
    audio->SetSFXVolume(0.4f);
    EXPECT_FLOAT_EQ(audio->musicSource->volume, 0.25f);
    EXPECT_FLOAT_EQ(audio->sfxSource->volume, 0.4f);
}

TEST_F(AudioManagerTest, ClipsSetOnTheObjectAreKeptAndMissingOnesStaySilent) {
    auto* go = engine::GameObject::Create("SceneAudio");
    auto* audio = go->AddComponent<AudioManager>();
    auto custom = engine::AudioClip::Create("custom_catch", 800, 1, 8000);
    // Set before the first step, because the start fills clip fields that are empty: this one must
    // survive, while friendSound, left unset, gets its default.
    audio->catchSound = custom;
    audio->ambientMusic = nullptr;
    h.Step();
    EXPECT_EQ(audio->catchSound, custom);
    ASSERT_NE(audio->friendSound, nullptr);
    audio->PlayCatchSound();
    EXPECT_EQ(out->PlaysOf("custom_catch").size(), 1u);

    // Cleared after the start, the clip is not loaded again; the play call then does nothing and
    // leaves no log line.
    audio->friendSound = nullptr;
    audio->PlayFriendSound();
    EXPECT_TRUE(out->PlaysOf("friend").empty());
    EXPECT_FALSE(h.log().Contains("friend"));
}

TEST_F(AudioManagerTest, OutlivesSceneChangesAndADuplicateRemovesOnlyItself) {
    engine::SceneLoader::RegisterScene("Next", [] {
        auto* dup = engine::GameObject::Create("SceneAudio");
        dup->AddComponent<AudioManager>();
    });
    AudioManager* audio = AudioManager::EnsureInstance();
    h.Step();
    engine::SceneLoader::LoadScene("Next");
    // The steps give the scene change and the removal of the duplicate component time to happen.
    h.Step(2);
    EXPECT_EQ(AudioManager::Instance.get(), audio);
    engine::GameObject* dup = engine::FindGameObject("SceneAudio");
    ASSERT_NE(dup, nullptr);                                // the duplicate's object stays...
    EXPECT_EQ(dup->GetComponent<AudioManager>(), nullptr);  // ...without the component
    EXPECT_EQ(out->PlaysOf("ambient").size(), 1u);          // the track was not restarted
    EXPECT_NE(LastVoice("ambient"), nullptr);
}

}  // namespace
}  // namespace Vyr::testing
