/*
 * Plays a timed bond effect: Play shows it and rewinds the clock, and Update swings its scale
 * around full size until `duration` has passed.
 */
#include "game/ar/friend_animation.h"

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

void FriendAnimation::Play() {
    timer_ = 0;
    playing_ = true;
    if (bondEffect) bondEffect->SetActive(true);
    Log::Info("[FriendAnimation] Playing bond animation");
}

void FriendAnimation::Update() {
    if (!playing_) return;
    timer_ += Dt();
    const float p = timer_ / duration;
    // Two full sine cycles fit in a run: p = 0.125 gives 1.2 and p = 0.375 gives 0.8.
    const float s = 1 + 0.2f * std::sin(4 * kPi * p);
    if (bondEffect) bondEffect->transform()->SetLocalScale({s, s, s});
    if (p >= 1) {
        playing_ = false;
        if (bondEffect) {
            // The last p usually lands a little past 1, where the sine is not exactly zero.
            bondEffect->transform()->SetLocalScale(Vector3::one());
            bondEffect->SetActive(false);
        }
    }
}

}  // namespace Vyr::Animations
