/*
 * Emits a bond burst and hides the object once `life` seconds have run down.
 */
#include "game/ar/ghost_bond_vfx.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/runtime/time.h"
#include "engine/world/renderers.h"
#include "game/ar/effect_support.h"

namespace Vyr::Animations {

using namespace engine;
using namespace EffectSupport;

void GhostBondVFX::Awake() {
    particles_ = GetComponent<ParticleSystem>();
}

void GhostBondVFX::PlayBond() {
    // Without a particle system the countdown still runs, so the object is hidden on time.
    if (particles_) particles_->Emit(60);
    timer_ = life;
    Log::Info("[GhostBondVFX] Bond emitted");
}

void GhostBondVFX::Update() {
    // Zero or less means idle, so the object is hidden once for each PlayBond.
    if (timer_ <= 0) return;
    timer_ -= Dt();
    if (timer_ <= 0) gameObject()->SetActive(false);
}

}  // namespace Vyr::Animations
