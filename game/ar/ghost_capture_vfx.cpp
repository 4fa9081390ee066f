/*
 * Emits a capture burst and hides the object once `life` seconds have run down.
 */
#include "game/ar/ghost_capture_vfx.h"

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

void GhostCaptureVFX::Awake() {
    particles_ = GetComponent<ParticleSystem>();
}

void GhostCaptureVFX::PlayBurst() {
    if (particles_) particles_->Emit(40);
    // Another call during the countdown restarts it at the full `life`, keeping the object shown
    // longer.
    timer_ = life;
    Log::Info("[GhostCaptureVFX] Burst emitted");
}

void GhostCaptureVFX::Update() {
    // Zero or less means idle, so an object shown again without a burst stays visible.
    if (timer_ <= 0) return;
    timer_ -= Dt();
    if (timer_ <= 0) gameObject()->SetActive(false);
}

}  // namespace Vyr::Animations
