/*
 * Steps the engine by hand with a mixer that writes to NullAudioOutput, then inspects what was
 * recorded: blocks() holds the mixed result of the steps, with voices and peak, and plays() holds
 * the play calls. Clips of constant level make the expected peak simple arithmetic, whatever part
 * of the clip is being mixed. A play call only shows in Last() after the next Step. The final
 * tests leave the fixture and cover the default silent mixer, the sample ring and a real SDL
 * output.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_output.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/mixer.h"
#include "engine/audio/sdl_audio_output.h"
#include "engine/resources/resources.h"
#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"

namespace engine {
namespace {

// 2048 output frames a second and steps of 1/32 s: 64 frames per frame, no rounding.
constexpr int kRate = 2048;
constexpr double kDt = 1.0 / 32;

std::shared_ptr<AudioClip> Constant(const char* name, float value, double seconds,
                                    int frequency = kRate) {
    // The cast drops a partial frame: 0.1 s at 2048 Hz is 204.8 and becomes 204. The lengths used
    // with exact timing checks, such as 0.125 s, come out whole.
    int frames = static_cast<int>(seconds * frequency);
    auto clip = AudioClip::Create(name, frames, 1, frequency);
    std::vector<float> data(frames, value);
    clip->SetData(std::span<const float>(data), 0);
    return clip;
}

class MixerTest : public ::testing::Test {
protected:
    MixerTest() {
        auto out = std::make_shared<NullAudioOutput>(kRate);
        // The raw pointer is taken before the move leaves out empty. It does not own the output
        // and serves only to read the recordings.
        output = out.get();
        Mixer::Attach(h.engine(), std::move(out));
    }

    AudioSource* MakeSource(const char* name) {
        return GameObject::Create(name)->AddComponent<AudioSource>();
    }
    // Needs at least one Step first, because back() on an empty list is undefined.
    const NullAudioOutput::Block& Last() const { return output->blocks().back(); }
    void Step(int frames = 1) { h.Step(frames, kDt); }

    testing::Harness h;
    NullAudioOutput* output = nullptr;
};

TEST_F(MixerTest, OneShotsOverlapInsteadOfCuttingEachOtherOff) {
    AudioSource* sfx = MakeSource("SFXSource");
    // Half a second is 16 steps, so the first ping is still sounding when the third starts. Three
    // at 0.2 add up to 0.6, which stays below full scale.
    auto ping = Constant("ping", 0.2f, 0.5);
    for (int i = 0; i < 3; ++i) {
        sfx->PlayOneShot(ping);
        Step();
        EXPECT_EQ(Last().voices.size(), static_cast<std::size_t>(i + 1));
        EXPECT_NEAR(Last().peak, 0.2f * (i + 1), 1e-5);
    }
    ASSERT_EQ(output->plays().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(output->plays()[i].clip, "ping");
        EXPECT_EQ(output->plays()[i].source, "SFXSource");
        EXPECT_TRUE(output->plays()[i].oneShot);
        // Between frames a call belongs to the frame just run.
        EXPECT_EQ(output->plays()[i].frame, static_cast<std::uint64_t>(i));
    }
    EXPECT_TRUE(sfx->isPlaying());
    // The third ping started with step 3 and lasts through step 18. These steps end at 19, so the
    // last block has no voice left.
    Step(16);  // half a second: all three have ended
    EXPECT_FALSE(sfx->isPlaying());
    EXPECT_TRUE(Last().voices.empty());
    EXPECT_EQ(Last().peak, 0.0f);
}

TEST_F(MixerTest, LoopWrapsAndAOnceClipEnds) {
    // 0.1 s clips, the looping one at half the output rate so that it is resampled.
    AudioSource* music = MakeSource("MusicSource");
    // Both clips last 0.125 s, exactly four steps. This one has 128 frames that must fill 256
    // output frames.
    music->clip = Constant("loop", 0.5f, 0.125, kRate / 2);
    music->loop = true;
    music->Play();
    AudioSource* once = MakeSource("Once");
    once->clip = Constant("once", 0.5f, 0.125);
    once->Play();

    Step(3);  // 3/32 s
    EXPECT_TRUE(music->isPlaying());
    EXPECT_TRUE(once->isPlaying());
    EXPECT_NEAR(music->time(), 3 * kDt, 1e-9);
    Step(2);  // 5/32 s: past the end of both
    EXPECT_TRUE(music->isPlaying());
    // Time is the position within the clip, not the total played: 5/32 s less one pass of 4/32 s
    // leaves 1/32 s.
    EXPECT_NEAR(music->time(), 5 * kDt - 0.125, 1e-9);
    EXPECT_FALSE(once->isPlaying());
    ASSERT_EQ(Last().voices.size(), 1u);
    EXPECT_EQ(Last().voices[0].clip, "loop");
    // A loop leaves no gap at the seam: every mixed block is at full level.
    // The once clip fills exactly the first four blocks.
    for (const auto& b : output->blocks())
        EXPECT_NEAR(b.peak, 0.5f + (b.frame <= 4 ? 0.5f : 0), 1e-5) << b.frame;
}

TEST_F(MixerTest, GainIsVolumeTimesScaleTimesMasterAndMuteSilences) {
    struct Case {
        float volume, scale, master;
        bool mute;
        float gain;
    };
    // Rows multiply out, such as 0.9 * 0.5 * 1 = 0.45. Out-of-range values end at the limits:
    // volume 2 with master 3 gives 1, and volume -1 gives 0.
    const Case cases[] = {
        {1, 1, 1, false, 1},         {0.5f, 1, 1, false, 0.5f}, {0.9f, 0.5f, 1, false, 0.45f},
        {1, 1, 0.25f, false, 0.25f}, {2, 1, 3, false, 1},       {0.8f, 1, 1, true, 0},
        {-1, 1, 1, false, 0},
    };
    AudioSource* src = MakeSource("Src");
    auto tone = Constant("tone", 0.5f, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.volume) + " " + ::testing::PrintToString(c.scale));
        // Ends the one-second tone of the previous row. Without this it would still be mixed, and
        // the check for a single voice would fail.
        src->Stop();
        src->volume = c.volume;
        src->mute = c.mute;
        // The master volume belongs to the listener, not to this source, so it carries over
        // between rows. The last row leaves it at 1.
        AudioListener::SetVolume(c.master);
        src->PlayOneShot(tone, c.scale);
        Step();
        // Holds for the muted row too: a muted source keeps its voice and is mixed with gain 0.
        ASSERT_EQ(Last().voices.size(), 1u);
        EXPECT_NEAR(Last().voices[0].gain, c.gain, 1e-6);
        EXPECT_NEAR(Last().peak, 0.5f * c.gain, 1e-6);
    }
    EXPECT_FLOAT_EQ(AudioListener::volume(), 1.0f);  // 3 was clamped
}

TEST_F(MixerTest, MutedMusicKeepsItsPlaceAndComesBackWhereItIs) {
    AudioSource* music = MakeSource("MusicSource");
    music->clip = Constant("ambient", 0.5f, 4);
    music->loop = true;
    music->Play();
    Step(4);
    music->mute = true;
    Step(4);
    EXPECT_TRUE(music->isPlaying());
    EXPECT_EQ(Last().peak, 0.0f);
    EXPECT_NEAR(music->time(), 8 * kDt, 1e-9);
    music->mute = false;
    Step();
    // A voice's position is where its block began. The ninth step starts at 8/32 s, the point
    // reached while muted, so the muted time counted as played.
    EXPECT_NEAR(Last().voices[0].position, 8 * kDt, 1e-9);
    EXPECT_NEAR(Last().peak, 0.5f, 1e-6);
    EXPECT_EQ(output->plays().size(), 1u);  // never restarted
}

TEST_F(MixerTest, PauseStopDisableAndClipSwap) {
    AudioSource* src = MakeSource("Src");
    src->clip = Constant("a", 0.5f, 2);
    src->Play();
    Step(2);
    src->Pause();
    Step(3);
    EXPECT_FALSE(src->isPlaying());
    // Three paused steps add nothing, so the time is still that of the two steps before the pause.
    EXPECT_NEAR(src->time(), 2 * kDt, 1e-9);
    src->UnPause();
    Step();
    EXPECT_NEAR(src->time(), 3 * kDt, 1e-9);

    src->PlayOneShot(Constant("b", 0.1f, 2));
    // Stop ends the source's one-shots as well as its main clip. The block after it must therefore
    // be empty even though "b" would last 2 s.
    src->Stop();
    EXPECT_FALSE(src->isPlaying());
    Step();
    EXPECT_TRUE(Last().voices.empty());

    src->Play();
    src->clip = Constant("c", 0.5f, 2);  // swapping the clip stops the old one
    EXPECT_FALSE(src->isPlaying());

    // Enabling with playOnAwake plays the clip; deactivating the object stops it.
    src->gameObject()->SetActive(false);
    // playOnAwake is not set in this test, so the restart relies on it being on by default.
    src->gameObject()->SetActive(true);
    EXPECT_TRUE(src->isPlaying());
    EXPECT_EQ(output->plays().back().clip, "c");
    src->gameObject()->SetActive(false);
    EXPECT_FALSE(src->isPlaying());
    src->PlayOneShot(Constant("d", 0.5f, 1));  // an inactive source refuses to play
    EXPECT_EQ(output->plays().back().clip, "c");
}

// Loads its clip when it starts, as a manager made on demand would: a sound asked for in the
// frame that created it has no clip yet and stays silent.
class ClickPlayer : public Component {
public:
    std::shared_ptr<AudioClip> click;
    // Does nothing while click is null, so a call before Start leaves no entry in plays().
    void PlayClick() {
        if (click) GetComponent<AudioSource>()->PlayOneShot(click);
    }

protected:
    void Start() override { click = Resources::Load<AudioClip>("Audio/ui_click"); }
};

TEST_F(MixerTest, ClipLoadedAtStartIsSilentInTheCreationFrame) {
    // The root must be set before the first Step, since that is when Start loads the clip.
    Resources::SetRoot(VYR_SOURCE_DIR "/resources");
    GameObject* go = GameObject::Create("AudioManager");
    go->AddComponent<AudioSource>();
    auto* player = go->AddComponent<ClickPlayer>();
    player->PlayClick();
    Step();
    EXPECT_TRUE(output->plays().empty());
    player->PlayClick();
    Step();
    ASSERT_EQ(output->plays().size(), 1u);
    EXPECT_EQ(output->plays()[0].clip, "ui_click");
    // The first call left no record. The second comes after one step has run and so carries frame
    // 1.
    EXPECT_EQ(output->plays()[0].frame, 1u);
    EXPECT_GT(Last().peak, 0.05f);
    EXPECT_EQ(Resources::Load<AudioClip>("Audio/missing"), nullptr);
}

TEST(MixerWithoutAttach, SourcesGetASilentMixerSoTheyStillAdvance) {
    testing::Harness h;
    auto* src = GameObject::Create("Src")->AddComponent<AudioSource>();
    src->PlayOneShot(Constant("x", 0.5f, 0.1));
    ASSERT_NE(Mixer::Current()->outputAs<NullAudioOutput>(), nullptr);
    // Ten steps cover 0.3125 s, well past the 0.1 s clip. The source can only finish if the
    // default mixer advances it.
    h.Step(10, kDt);
    EXPECT_FALSE(src->isPlaying());
}

TEST(AudioRing, KeepsOrderWrapsAndDropsTheOldestWhenFull) {
    AudioRing ring(4);
    const float a[] = {1, 2, 3};
    ring.Push(a);
    std::vector<float> out(2);
    EXPECT_EQ(ring.Pop(out), 2u);
    EXPECT_EQ(out, (std::vector<float>{1, 2}));
    const float b[] = {4, 5, 6, 7};  // 3 is dropped to make room
    ring.Push(b);
    // The -1 filler proves that Pop writes zeros beyond the four values it returns, so a short
    // read gives silence and not stale data.
    out.assign(6, -1);
    EXPECT_EQ(ring.Pop(out), 4u);
    EXPECT_EQ(out, (std::vector<float>{4, 5, 6, 7, 0, 0}));
    const float c[] = {8, 9, 10, 11, 12, 13};  // longer than the ring: the newest four stay
    ring.Push(c);
    out.assign(4, 0);
    ring.Pop(out);
    EXPECT_EQ(out, (std::vector<float>{10, 11, 12, 13}));
}

TEST(SdlAudioOutput, OpensOnTheDummyDriverAndAsksToFillItsQueue) {
    // The last argument 0 keeps a driver already chosen in the environment.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto out = SdlAudioOutput::Open(0.05);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->channels(), 2);
    std::size_t wanted = out->FramesWanted(0);
    EXPECT_GE(wanted, static_cast<std::size_t>(0.05 * out->sampleRate()));
    // FramesWanted counts frames while the buffer holds interleaved samples, hence two per frame
    // for stereo.
    std::vector<float> silence(wanted * 2, 0.0f);
    out->Write(silence, 1, {});
    EXPECT_LT(out->FramesWanted(0), wanted);
}

}  // namespace
}  // namespace engine
