/*
 * Scales an object in from almost nothing and, on request, back down before destroying it. Start
 * records the full size first, because PlaySpawn overwrites the scale at once. Update runs either
 * the shrink or the growth, and leaves the scale alone once growth has finished.
 */
#include "game/ar/ghost_materialize.h"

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

void GhostMaterialize::Start() {
    rest_ = transform()->localScale();
    PlaySpawn();
}

void GhostMaterialize::PlaySpawn() {
    despawning_ = false;
    growTimer_ = shrinkTimer_ = 0;
    transform()->SetLocalScale(rest_ * 0.001f);
}

void GhostMaterialize::PlayDespawn(std::function<void()> action) {
    // Repeated calls during a despawn are ignored, so the first callback is kept and the shrink
    // does not restart.
    if (despawning_) return;
    onDespawned = std::move(action);
    despawning_ = true;
    shrinkTimer_ = 0;
}

void GhostMaterialize::Update() {
    const float dt = static_cast<float>(Time::deltaTime());
    if (rest_.sqrMagnitude() < 1e-10f) rest_ = transform()->localScale();
    if (despawning_) {
        shrinkTimer_ += dt;
        const float t = std::clamp(shrinkTimer_ / despawnDuration, 0.0f, 1.0f);
        // Squaring starts the shrink slowly, and height falls faster than width: at t = 0.5, k is
        // 0.25, width is about 0.75 and height about 0.69.
        const float k = t * t;
        const float s = 1 - 0.999f * k;
        transform()->SetLocalScale({rest_.x * s, rest_.y * s * (1 - 0.3f * k), rest_.z * s});
        if (t >= 1) {
            // The callback runs before Destroy is requested.
            if (onDespawned) onDespawned();
            Destroy(gameObject());
        }
        return;
    }
    if (growTimer_ < spawnDuration) {
        growTimer_ += dt;
        const float t = std::clamp(growTimer_ / spawnDuration, 0.0f, 1.0f);
        // A cubic ease-out, fast at first: t = 0.5 already gives 0.875.
        const float e = 1 - (1 - t) * (1 - t) * (1 - t);
        transform()->SetLocalScale(rest_ * (0.001f + 0.999f * e));
    }
}

}  // namespace Vyr::AR
