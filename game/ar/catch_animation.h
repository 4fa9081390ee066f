#pragma once

#include <algorithm>

#include "engine/runtime/ref.h"
#include "game/ar/effect_scale_animation.h"

namespace Vyr::Animations {

// Grows the capture effect from nothing to full size, then hides it.
class CatchAnimation : public EffectScaleAnimation {
public:
    engine::Ref<engine::GameObject> captureEffect;
    CatchAnimation() : EffectScaleAnimation(1.5f, "[CatchAnimation] Playing capture animation") {}

protected:
    engine::GameObject* Effect() const override { return captureEffect.get(); }
    float ScaleAt(float p) const override { return std::clamp(p, 0.0f, 1.0f); }
};

}  // namespace Vyr::Animations
