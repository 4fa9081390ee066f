/*
 * Switches a spirit model on or off and eases the alpha of an optional material towards 1 or 0.
 * ShowSpirit and HideSpirit set the target and restart the timer, and Update works until the alpha
 * is close enough.
 */
#include "game/ar/spirit_ar_renderer.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/format.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/runtime/random.h"
#include "engine/runtime/time.h"
#include "engine/world/camera.h"
#include "engine/world/model_template.h"
#include "game/ar/effect_support.h"

namespace Vyr::AR {

using namespace engine;
using namespace EffectSupport;

void SpiritARRenderer::ShowSpirit() {
    targetAlpha_ = 1;
    timer_ = 0;
    fading_ = true;
    if (spiritModel) spiritModel->SetActive(true);
    Log::Info(Inv("[ARRenderer] Spirit {0} displayed", spiritId));
}

void SpiritARRenderer::HideSpirit() {
    targetAlpha_ = 0;
    timer_ = 0;
    fading_ = true;
    if (spiritModel) spiritModel->SetActive(false);
}

void SpiritARRenderer::SetPosition(Vector3 world) {
    transform()->SetPosition(world);
}

void SpiritARRenderer::SetScale(float s) {
    transform()->SetLocalScale({s, s, s});
}

void SpiritARRenderer::Update() {
    if (!fading_) return;
    // Without a material there is nothing to fade, so isFading turns false at the next Update.
    if (!spiritMaterial) {
        fading_ = false;
        return;
    }
    timer_ += static_cast<float>(Time::deltaTime());
    const float t = std::clamp(timer_ / fadeInDuration, 0.0f, 1.0f);
    Color c = spiritMaterial->color();
    // Covers a growing share of the remaining gap, starting from the alpha the material has now;
    // at t = 1 the share is whole and the target is reached.
    c.a += (targetAlpha_ - c.a) * t;
    spiritMaterial->SetMainColor(c);
    if (std::fabs(c.a - targetAlpha_) < 0.01f) fading_ = false;
}

}  // namespace Vyr::AR
