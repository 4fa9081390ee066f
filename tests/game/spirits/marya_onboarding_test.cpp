// The guide's onboarding, with the speech fake.
#include <gtest/gtest.h>

#include "engine/storage/preferences.h"
#include "engine/ui/text.h"
#include "game/core/notification_manager.h"
#include "game/spirits/marya_onboarding.h"
#include "game/spirits/voice_service.h"
#include "tests/game/spirits/spirits_fixture.h"

namespace Vyr::UI::testing {
namespace {

using Core::testing::FakeBackendTest;
using engine::storage::Preferences;

// Drives the guide's onboarding on the speech fake and the harness clock, from a first run to the
// reasons for refusing one. The fixture deletes the stored flag before each test, so a run in one
// test cannot block the next, and creates a voice service for TryRun to speak through. TryRun
// stores the flag at once, and stepping the clock then brings the later lines. The last group
// needs no fixture, as it calls only static functions.
class OnboardingTest : public FakeBackendTest {
protected:
    OnboardingTest() {
        Preferences::DeleteKey(MaryaOnboarding::PrefsKey);
        voice = engine::GameObject::Create("SpiritChat")->AddComponent<VoiceService>();
    }
    VoiceService* voice = nullptr;
};

TEST_F(OnboardingTest, RunsOnceSpeakingFiveStepsWithTheirToastsAndWaits) {
    auto* m = MaryaOnboarding::EnsureInstance();
    ASSERT_TRUE(m->TryRun(voice));
    EXPECT_EQ(Preferences::GetInt(MaryaOnboarding::PrefsKey), 1);
    // Held by reference, so the size checks below see lines that are added while the clock is
    // stepped.
    auto& spoken = speech->lastTts->spoken;
    ASSERT_EQ(spoken.size(), 1u);
    EXPECT_EQ(spoken[0].text, "Привет! Я Марья. Рада видеть тебя в Выри.");
    EXPECT_EQ(NotificationManager::Instance->notificationText->text(),
              "Привет! Я Марья — твой проводник в мире города.");
    // 3.5, 3.5, 5.16, 4.02 s, then the fifth.
    const double waits[] = {3.5, 3.5, 5.16, 4.02};
    // Here `at` is the time stepped so far and `end` is when the next line is due. In the first
    // pass 3.45 s gives one line and 3.55 s gives two; in the second, `end` is 7.0 and the step is
    // 3.4 s. Working from running totals keeps the 0.05 s margin from drifting over the four
    // waits.
    double at = 0, end = 0;
    for (int i = 0; i < 4; ++i) {
        end += waits[i];
        h.StepSeconds(end - 0.05 - at, 0.01);
        at = end - 0.05;
        EXPECT_EQ(spoken.size(), static_cast<std::size_t>(i + 1)) << "step " << i + 1;
        h.StepSeconds(0.1, 0.01);
        at += 0.1;
        EXPECT_EQ(spoken.size(), static_cast<std::size_t>(i + 2)) << "step " << i + 1;
    }
    EXPECT_EQ(spoken[4].text, "А для начала — задание дня: " + MaryaOnboarding::ChallengeForDay());
    EXPECT_FALSE(m->TryRun(voice));
    EXPECT_EQ(spoken.size(), 5u);
}

TEST_F(OnboardingTest, RefusesWhenSeenWithoutVoiceOrNotReady) {
    auto* m = MaryaOnboarding::EnsureInstance();
    EXPECT_FALSE(m->TryRun(nullptr));
    Preferences::SetInt(MaryaOnboarding::PrefsKey, 2);  // not "seen"
    EXPECT_FALSE(MaryaOnboarding::HasSeen());
    Preferences::SetInt(MaryaOnboarding::PrefsKey, 1);  // the welcome panel stored it
    EXPECT_FALSE(m->TryRun(voice));
    // The flag is cleared again so that the next refusal can only come from the voice.
    Preferences::DeleteKey(MaryaOnboarding::PrefsKey);
    // Must be switched off before the second service is created; the fixture's own service was
    // made with it on.
    speech->autoInit = false;
    auto* silent = engine::GameObject::Create("Other")->AddComponent<VoiceService>();
    EXPECT_FALSE(m->TryRun(silent));
    // A refused run leaves the flag unset, so onboarding can still run once a voice is ready.
    EXPECT_FALSE(Preferences::HasKey(MaryaOnboarding::PrefsKey));
}

TEST(OnboardingChallenges, ByTheDate) {
    // 20 December 2026 is day 354 of its year and the next day takes the next entry.
    EXPECT_EQ(MaryaOnboarding::ChallengeFor(2026, 12, 20), MaryaOnboarding::Challenges[0]);
    EXPECT_EQ(MaryaOnboarding::ChallengeFor(2026, 12, 21), MaryaOnboarding::Challenges[1]);
    EXPECT_EQ(MaryaOnboarding::ChallengeFor(2025, 1, 1), MaryaOnboarding::Challenges[1]);
    EXPECT_DOUBLE_EQ(MaryaOnboarding::StepSeconds("Привет! Я Марья. Рада видеть тебя в Выри."),
                     3.5);
    // The 86 characters fit 0.06 s each, which gives 5.16 s, counting letters and not UTF-8 bytes.
    // The 41 characters of the greeting would give only 2.46 s at that rate, yet it gets 3.5 s.
    EXPECT_NEAR(MaryaOnboarding::StepSeconds("Чтобы найти духа — повернись и посмотри по сторонам. "
                                             "Когда увидишь свечение — подойди."),
                5.16, 1e-9);
}

}  // namespace
}  // namespace Vyr::UI::testing
