/*
 * Supplies the bond object and a pulsing curve to EffectScaleAnimation, which does the timing and
 * hiding.
 */
#pragma once

#include <cmath>

#include "engine/runtime/math.h"
#include "engine/runtime/ref.h"
#include "game/ar/effect_scale_animation.h"

namespace Vyr::Animations {

// Pulses the bond effect twice, then hides it.
class FriendAnimation : public EffectScaleAnimation {
public:
    engine::Ref<engine::GameObject> bondEffect;
    FriendAnimation() : EffectScaleAnimation(2, "[FriendAnimation] Playing bond animation") {}

protected:
    engine::GameObject* Effect() const override { return bondEffect.get(); }
    // The sine is back at zero at p = 0.5 and p = 1, so both pulses end at full size.
    float ScaleAt(float p) const override { return 1 + 0.2f * std::sin(4 * engine::kPi * p); }
};

}  // namespace Vyr::Animations
