#pragma once

#include "game/ar/particle_burst.h"

namespace Vyr::Animations {

// The larger burst when a spirit is befriended; the object hides itself after `life` seconds.
class GhostBondVFX : public ParticleBurst {
public:
    GhostBondVFX() : ParticleBurst(2) {}
    void PlayBond() { Emit(60, "[GhostBondVFX] Bond emitted"); }
};

}  // namespace Vyr::Animations
