/*
 * Runs the catch, friend and burst effects on simulated time and checks their sizes, particle
 * counts and the moment they hide. Each effect is started by its play call and then advanced only
 * by stepping the harness, so the waits sit just before or just after an expected end. The scaling
 * effects must also leave their object at full size, ready for another run.
 */
#include <gtest/gtest.h>

#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"
#include "engine/world/particles.h"
#include "game/ar/outcome_effects.h"

namespace {

using namespace engine;
using namespace Vyr::AR;

TEST(AnimationsTest, CatchGrowsAndFriendPulsesThenBothHide) {
    engine::testing::Harness h;
    auto* catchAnim = GameObject::Create("Catch")->AddComponent<Vyr::Animations::CatchAnimation>();
    catchAnim->Play();  // no effect object: the timer still runs
    h.StepSeconds(1.55);
    EXPECT_FALSE(catchAnim->playing());
    auto* grown = GameObject::Create("Capture");
    // Starts hidden, so the check after Play proves that Play itself shows it.
    grown->SetActive(false);
    catchAnim->captureEffect = grown;
    catchAnim->Play();
    EXPECT_TRUE(grown->activeSelf());
    h.StepSeconds(0.75);  // half the run: half the size
    EXPECT_NEAR(grown->transform()->localScale().x, 0.5f, 0.05f);
    // 0.75 + 0.8 = 1.55 s, just past the 1.5 s run.
    h.StepSeconds(0.8);
    EXPECT_FALSE(grown->activeSelf());
    EXPECT_EQ(grown->transform()->localScale(), Vector3::one());
    auto* effect = GameObject::Create("Bond");
    auto* friendAnim =
        GameObject::Create("Friend")->AddComponent<Vyr::Animations::FriendAnimation>();
    friendAnim->bondEffect = effect;
    friendAnim->Play();
    h.StepSeconds(0.25);  // a quarter of the first pulse: at its largest
    EXPECT_GT(effect->transform()->localScale().x, 1.15f);
    h.StepSeconds(1.8);
    EXPECT_FALSE(friendAnim->playing());
    EXPECT_FALSE(effect->activeSelf());
    EXPECT_EQ(effect->transform()->localScale(), Vector3::one());
}

TEST(AnimationsTest, EachBurstEmitsItsCountAndHidesItsObjectAfterItsLife) {
    struct Case {
        const char* line;
        int particles;
        double life;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*play)(GameObject*);
    };
    const Case cases[] = {
        {"[GhostCaptureVFX] Burst emitted", 40, 1.2,
         [](GameObject* go) { go->AddComponent<Vyr::Animations::GhostCaptureVFX>()->PlayBurst(); }},
        {"[GhostBondVFX] Bond emitted", 60, 2.0,
         [](GameObject* go) { go->AddComponent<Vyr::Animations::GhostBondVFX>()->PlayBond(); }},
    };
    for (const Case& c : cases) {
        // A fresh harness for each case keeps the log and the scene of one burst out of the next.
        engine::testing::Harness h;
        auto* go = GameObject::Create("Burst");
        auto* ps = go->AddComponent<ParticleSystem>();
        ps->Stop(true);
        // Longer than either life in the table, so hiding at 1.2 s or 2.0 s cannot come from this
        // setting.
        ps->startLifetime = 5;
        c.play(go);
        EXPECT_EQ(ps->particleCount(), c.particles) << c.line;
        EXPECT_TRUE(h.log().Contains(c.line));
        h.StepSeconds(c.life - 0.1);
        EXPECT_TRUE(go->activeSelf()) << c.line;
        h.StepSeconds(0.2);
        EXPECT_FALSE(go->activeSelf()) << c.line;
    }
}

}  // namespace
