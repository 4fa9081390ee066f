/*
 * Runs the clock behind a scale effect, taking the object from Effect and the size from ScaleAt;
 * Play rewinds a run already in progress.
 */
#include "game/ar/effect_scale_animation.h"

#include "engine/runtime/log.h"
#include "game/ar/effect_support.h"

namespace Vyr::Animations {

void EffectScaleAnimation::Play() {
    timer_ = 0;
    playing_ = true;
    if (engine::GameObject* effect = Effect()) effect->SetActive(true);
    engine::Log::Info(playLine_);
}

void EffectScaleAnimation::Update() {
    if (!playing_) return;
    timer_ += EffectSupport::Dt();
    const float p = timer_ / duration;
    const float s = ScaleAt(p);
    engine::GameObject* effect = Effect();
    if (effect) effect->transform()->SetLocalScale({s, s, s});
    // The curve is applied before this test, so ScaleAt can receive a p slightly above 1.
    if (p < 1) return;
    playing_ = false;
    if (effect) {
        effect->transform()->SetLocalScale(engine::Vector3::one());
        effect->SetActive(false);
    }
}

}  // namespace Vyr::Animations
