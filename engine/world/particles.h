#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/math.h"
#include "engine/runtime/random.h"
#include "engine/world/material.h"

namespace engine {

enum class ParticleSimulationSpace { Local, World };

struct ParticleBurst {
    float time = 0;  // seconds into each cycle of the system
    int count = 10;
    int cycles = 1;  // 0 repeats for as long as the system plays
    float repeatInterval = 0.01f;
};

// Points that are emitted, move and die on the engine clock (scaled time). Emission comes from
// a rate over time, timed bursts and Emit(); particles leave from a sphere around the object
// and fly outwards at the start speed. The world pass draws them as camera-facing squares.
class ParticleSystem : public Component {
public:
    struct Particle {
        Vector3 position;  // in the simulation space
        Vector3 velocity;
        Color color;
        float size = 1;
        float age = 0;
        float lifetime = 1;
    };

    // Main settings.
    float duration = 5;
    bool looping = true;
    bool playOnAwake = true;
    float startLifetime = 5;
    float startSpeed = 5;
    float startSize = 1;
    Color startColor = Color::white();
    float gravityModifier = 0;
    int maxParticles = 1000;
    ParticleSimulationSpace simulationSpace = ParticleSimulationSpace::Local;
    // Emission.
    float rateOverTime = 10;
    std::vector<ParticleBurst> bursts;
    // Shape: a sphere of this radius; 0 emits from the centre.
    float shapeRadius = 1;
    // Alpha falls to 0 and size to sizeAtEnd (relative) over each particle's life.
    bool fadeOut = true;
    float sizeAtEnd = 1;
    std::shared_ptr<Material> material;

    void Play();
    // Stops emitting; live particles play out unless clear is set.
    void Stop(bool clear = false);
    void Clear() { particles_.clear(); }
    // Emits now, whether or not the system plays.
    void Emit(int count);
    void Pause() { paused_ = true; }
    void Seed(uint32_t seed) { random_.Seed(seed); }

    // Emitting, or a non-looping system that still has live particles.
    bool isPlaying() const { return playing_ || (!particles_.empty() && started_ && !paused_); }
    bool isEmitting() const { return playing_; }
    int particleCount() const { return static_cast<int>(particles_.size()); }
    // Seconds into the current cycle.
    float time() const { return time_; }
    const std::vector<Particle>& particles() const { return particles_; }
    // World position of a particle.
    Vector3 WorldPosition(const Particle& p) const;

    // Advances by dt seconds (Update does this with the frame's scaled time).
    void Simulate(float dt);

protected:
    void Awake() override;
    void Update() override;

private:
    void EmitOne();

    std::vector<Particle> particles_;
    std::vector<int> burstCyclesDone_;
    Random random_{0x5EED5u};
    float time_ = 0;
    float emitAccumulator_ = 0;
    bool playing_ = false;
    bool started_ = false;
    bool paused_ = false;
};

}  // namespace engine
