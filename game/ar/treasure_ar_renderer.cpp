/*
 * Turns a chest and pulses its glow each frame, but only between ShowTreasure and HideTreasure,
 * which switch both the chest object and the flag that Update tests first.
 */
#include "game/ar/treasure_ar_renderer.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/runtime/time.h"
#include "engine/world/renderers.h"
#include "game/ar/effect_support.h"

namespace Vyr::AR {

using namespace engine;
using namespace EffectSupport;

void TreasureARRenderer::ShowTreasure() {
    visible_ = true;
    if (treasureChest) treasureChest->SetActive(true);
}

void TreasureARRenderer::HideTreasure() {
    visible_ = false;
    if (treasureChest) treasureChest->SetActive(false);
}

void TreasureARRenderer::SetPosition(Vector3 world) {
    // Moves the component's own object, so the chest comes along only if it is parented under it.
    transform()->SetPosition(world);
}

void TreasureARRenderer::Update() {
    if (!visible_) return;
    if (treasureChest)
        treasureChest->transform()->Rotate(
            {0, rotationSpeed * static_cast<float>(Time::deltaTime()), 0});
    if (glowMaterial) {
        // k swings between 0.7 and 1.3, about once every 2.1 seconds.
        const float k = 1 + 0.3f * std::sin(3 * static_cast<float>(Time::time()));
        glowMaterial->SetColor("_EmissionColor", {k, 0.85f * k, 0.3f * k, k});
    }
}

}  // namespace Vyr::AR
