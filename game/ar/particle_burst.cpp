/*
 * Emits particles and later deactivates its own object when a countdown ends; the countdown starts
 * even without a particle system, so hiding does not depend on one.
 */
#include "game/ar/particle_burst.h"

#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "game/ar/effect_support.h"

namespace Vyr::Animations {

void ParticleBurst::Awake() {
    particles_ = GetComponent<engine::ParticleSystem>();
}

void ParticleBurst::Emit(int count, std::string_view line) {
    if (particles_) particles_->Emit(count);
    timer_ = life;
    engine::Log::Info(line);
}

void ParticleBurst::Update() {
    if (timer_ <= 0) return;
    timer_ -= EffectSupport::Dt();
    if (timer_ <= 0) gameObject()->SetActive(false);
}

}  // namespace Vyr::Animations
