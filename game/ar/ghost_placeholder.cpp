/*
 * Floats an object up and down around its starting point while its scale pulses.
 */
#include "game/ar/ghost_placeholder.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/runtime/time.h"
#include "engine/world/renderers.h"
#include "game/ar/effect_support.h"

namespace Vyr::AR::Placeholders {

using namespace engine;
using namespace EffectSupport;

void GhostPlaceholder::Start() {
    start_ = transform()->position();
}

void GhostPlaceholder::Update() {
    const float t = static_cast<float>(Time::time());
    // Measured from the position saved in Start, so the float does not drift, and position changes
    // made elsewhere are overwritten.
    transform()->SetPosition(start_ + Vector3{0, floatAmplitude * std::sin(t * floatSpeed), 0});
    // The scale is absolute, between 0.95 and 1.05.
    const float s = 1 + 0.05f * std::sin(t * pulseSpeed);
    transform()->SetLocalScale({s, s, s});
}

}  // namespace Vyr::AR::Placeholders
