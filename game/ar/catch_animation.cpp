/*
 * Plays a timed capture effect: Play shows the effect and restarts the clock, and Update grows it
 * until `duration` has passed, then hides it.
 */
#include "game/ar/catch_animation.h"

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

void CatchAnimation::Play() {
    timer_ = 0;
    playing_ = true;
    if (captureEffect) captureEffect->SetActive(true);
    Log::Info("[CatchAnimation] Playing capture animation");
}

void CatchAnimation::Update() {
    if (!playing_) return;
    timer_ += Dt();
    const float p = timer_ / duration;
    // The last frame can overshoot: at 1.53 s of 1.5 s, p is 1.02 and the clamp holds the scale at
    // 1.
    const float s = std::clamp(p, 0.0f, 1.0f);
    if (captureEffect) captureEffect->transform()->SetLocalScale({s, s, s});
    if (p >= 1) {
        playing_ = false;
        if (captureEffect) captureEffect->SetActive(false);
    }
}

}  // namespace Vyr::Animations
