#pragma once

#include "game/ar/particle_burst.h"

namespace Vyr::Animations {

// A burst of light when a spirit is caught; the object hides itself after `life` seconds.
class GhostCaptureVFX : public ParticleBurst {
public:
    GhostCaptureVFX() : ParticleBurst(1.2f) {}
    void PlayBurst() { Emit(40, "[GhostCaptureVFX] Burst emitted"); }
};

}  // namespace Vyr::Animations
