/*
 * Runs a particle system's clock: Update feeds scaled frame time to Simulate, which ages, moves
 * and removes live particles, then fires due bursts and the steady rate. Both sources go through
 * Emit to EmitOne, which enforces the particle cap and picks a random start. Play sizes the burst
 * counters that Simulate indexes, so bursts are to be filled in before it.
 */
#include "engine/world/particles.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/time.h"
#include "engine/runtime/transform.h"

namespace engine {

void ParticleSystem::Awake() {
    if (playOnAwake) Play();
}

void ParticleSystem::Update() {
    Simulate(static_cast<float>(Time::deltaTime()));
}

void ParticleSystem::Play() {
    // Play on a playing system just lifts a pause; after Stop or a finished run the cycle restarts
    // at 0, and surviving particles stay.
    if (!playing_) {
        time_ = 0;
        emitAccumulator_ = 0;
        burstCyclesDone_.assign(bursts.size(), 0);
    }
    playing_ = true;
    started_ = true;
    paused_ = false;
}

void ParticleSystem::Stop(bool clear) {
    playing_ = false;
    if (clear) particles_.clear();
}

void ParticleSystem::Emit(int count) {
    started_ = true;
    for (int i = 0; i < count; ++i) EmitOne();
}

void ParticleSystem::EmitOne() {
    if (static_cast<int>(particles_.size()) >= maxParticles) return;
    // A uniform direction, and a point inside the sphere along it.
    Vector3 dir;
    // Points outside the unit sphere are redrawn, as the cube's corners would favour diagonals;
    // points near zero give no usable direction.
    do {
        dir = {random_.Range(-1.0f, 1.0f), random_.Range(-1.0f, 1.0f), random_.Range(-1.0f, 1.0f)};
    } while (dir.sqrMagnitude() > 1 || dir.sqrMagnitude() < 1e-6f);
    dir = dir.normalized();
    Particle p;
    // The cube root spreads points evenly through the volume: a draw of 0.125 lands at half the
    // radius.
    p.position = dir * (shapeRadius * std::cbrt(random_.Value()));
    p.velocity = dir * startSpeed;
    if (simulationSpace == ParticleSimulationSpace::World && transform()) {
        p.position = transform()->TransformPoint(p.position);
        p.velocity = transform()->TransformDirection(p.velocity);
    }
    p.color = startColor;
    p.size = startSize;
    p.lifetime = std::max(startLifetime, 1e-3f);
    particles_.push_back(p);
}

void ParticleSystem::Simulate(float dt) {
    if (paused_ || dt <= 0) return;
    // Age and move the live particles first, so that new ones start at age 0.
    const Vector3 gravity{0, -9.81f * gravityModifier, 0};
    for (Particle& p : particles_) {
        p.age += dt;
        p.velocity += gravity * dt;
        p.position += p.velocity * dt;
    }
    std::erase_if(particles_, [](const Particle& p) { return p.age >= p.lifetime; });
    if (!playing_) return;

    const float before = time_;
    const float after = time_ + dt;
    // Bursts whose moment falls in (before, after], including repeats within this step.
    for (size_t i = 0; i < bursts.size(); ++i) {
        const ParticleBurst& b = bursts[i];
        int& done = burstCyclesDone_[i];
        while (b.cycles == 0 || done < b.cycles) {
            float at = b.time + done * std::max(b.repeatInterval, 1e-3f);
            if (at > after || (b.cycles == 0 && at > duration)) break;
            // done == 0 catches a first burst already behind the clock: when a 5 s loop wraps to
            // 0.01, a burst at 0 still fires on the next step.
            if (at >= before || done == 0) Emit(b.count);
            ++done;
        }
    }
    emitAccumulator_ += rateOverTime * dt;
    // The fraction carries over: at rate 10 and dt 0.016 each step adds 0.16, so the seventh
    // reaches 1.12, emits one and keeps 0.12.
    int n = static_cast<int>(emitAccumulator_);
    emitAccumulator_ -= n;
    Emit(n);

    time_ = after;
    if (time_ >= duration) {
        if (looping) {
            time_ = std::fmod(time_, std::max(duration, 1e-3f));
            burstCyclesDone_.assign(bursts.size(), 0);
        } else {
            playing_ = false;
            time_ = duration;
        }
    }
}

Vector3 ParticleSystem::WorldPosition(const Particle& p) const {
    if (simulationSpace == ParticleSimulationSpace::World || !transform()) return p.position;
    return transform()->TransformPoint(p.position);
}

}  // namespace engine
