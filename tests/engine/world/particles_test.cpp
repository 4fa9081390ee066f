/*
 * Steps particle systems on the harness clock at 30 steps a second and checks live counts, play
 * state and positions. Each test sets the emission fields, then starts the system or calls Emit,
 * and reads particleCount after known spans of time. Counts follow from emission less the
 * particles whose lifetime has run out.
 */
#include <gtest/gtest.h>

#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"
#include "engine/world/particles.h"

using namespace engine;

namespace {

constexpr double kDt = 1.0 / 30;

// The object's active state is set before the component is added, so with false the caller can
// configure the system before it is activated. The argument does not touch the component's own
// playOnAwake field.
ParticleSystem* MakeSystem(bool playOnAwake = false) {
    auto* go = GameObject::Create("Sparks");
    go->SetActive(playOnAwake);
    auto* ps = go->AddComponent<ParticleSystem>();
    return ps;
}

TEST(ParticlesTest, BurstCountsOverTimeOnTheEngineClock) {
    engine::testing::Harness h;
    auto* ps = MakeSystem();
    ps->playOnAwake = false;
    ps->Stop(true);
    ps->rateOverTime = 0;
    ps->looping = false;
    ps->duration = 2;
    ps->startLifetime = 1;
    // Each burst is start time, count, repeats and interval: 40 once at 0 s, then 10 at 0.5 s and
    // 10 more at 0.75 s.
    ps->bursts = {{0, 40, 1, 0}, {0.5f, 10, 2, 0.25f}};
    ps->gameObject()->SetActive(true);
    ps->Play();
    h.Step(1, kDt);  // the burst at 0
    EXPECT_EQ(ps->particleCount(), 40);
    h.StepSeconds(0.5, kDt);  // the first repeat at 0.5 s
    EXPECT_EQ(ps->particleCount(), 50);
    h.StepSeconds(0.3, kDt);  // the second repeat at 0.75 s
    EXPECT_EQ(ps->particleCount(), 60);
    // The 1 s lifetime takes the first burst away; the system stops emitting at 2 s and
    // finishes when the last particle dies.
    h.StepSeconds(0.3, kDt);
    // At about 1.13 s the 40 from time 0 have outlived their 1 s; the two bursts of 10 remain.
    EXPECT_EQ(ps->particleCount(), 20);
    EXPECT_TRUE(ps->isPlaying());
    h.StepSeconds(1.5, kDt);
    EXPECT_EQ(ps->particleCount(), 0);
    EXPECT_FALSE(ps->isPlaying());
}

TEST(ParticlesTest, RateOverTimeLoopsAndScaledTimeFreezes) {
    engine::testing::Harness h;
    auto* ps = MakeSystem(true);
    ps->rateOverTime = 30;
    ps->startLifetime = 10;
    ps->duration = 1;
    ps->looping = true;
    h.StepSeconds(2, kDt);  // through two cycles: 60 particles
    // The 10 s lifetime means none die here; the tolerance of 1 allows for rounding at a step
    // boundary.
    EXPECT_NEAR(ps->particleCount(), 60, 1);
    EXPECT_TRUE(ps->isEmitting());
    Time::SetTimeScale(0);
    int before = ps->particleCount();
    h.Step(30, kDt);
    EXPECT_EQ(ps->particleCount(), before);
    Time::SetTimeScale(1);
    // Another second at 30 a second would bring about 90, so the cap is what stops the count at
    // 65.
    ps->maxParticles = 65;
    h.StepSeconds(1, kDt);
    EXPECT_EQ(ps->particleCount(), 65);
    ps->Stop(true);
    EXPECT_EQ(ps->particleCount(), 0);
}

TEST(ParticlesTest, EmitPlacesParticlesInsideTheShapeAroundTheObject) {
    engine::testing::Harness h;
    auto* ps = MakeSystem();
    ps->gameObject()->transform()->SetPosition({3, 1, -2});
    ps->shapeRadius = 0.5f;
    ps->startSpeed = 0;
    // Emit adds particles at once, even though this object is inactive.
    ps->Emit(25);
    EXPECT_EQ(ps->particleCount(), 25);
    for (const auto& p : ps->particles())
        EXPECT_LE(Vector3::Distance(ps->WorldPosition(p), {3, 1, -2}), 0.5f + 1e-4f);
    // An inactive object does not simulate.
    h.Step(100, kDt);
    EXPECT_EQ(ps->particleCount(), 25);
}

}  // namespace
