#include "game/ar/treasure_placeholder.h"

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

void TreasurePlaceholder::Start() {
    if (auto* r = GetComponent<Renderer>()) material_ = r->material();
}

void TreasurePlaceholder::Update() {
    transform()->Rotate({0, rotationSpeed * static_cast<float>(Time::deltaTime()), 0});
    if (material_)
        material_->SetFloat(
            "_EmissionIntensity",
            0.5f + 0.3f * std::sin(static_cast<float>(Time::time()) * glowPulseSpeed));
}

}  // namespace Vyr::AR::Placeholders
