/*
 * Moves a spirit model around a remembered rest pose. Start picks the transform to animate and
 * records its local position, rotation and scale; Update derives each new pose from those values
 * and the clock, so the sway and breathing do not build up error. Configure and ApplyBaseOffset
 * change the inputs that the next Update reads.
 */
#include "game/ar/ghost_bobbing.h"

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

namespace Vyr::Core {

using namespace engine;
using namespace EffectSupport;

// A radius of 0.05 or less turns wandering off even when the caller asks for it.
void GhostBobbing::Configure(float radius, bool wander) {
    wanderRadius = radius;
    wanderEnabled = wander && radius > 0.05f;
}

// The rest point, wander centre and target shift together, so their relative layout survives. Call
// it after Start, which overwrites them with the transform's own position.
void GhostBobbing::ApplyBaseOffset(Vector3 d) {
    restPos_ += d;
    wanderCenter_ += d;
    wanderTarget_ += d;
}

void GhostBobbing::Start() {
    Transform* t = nullptr;
    // A "Rig" that is not a direct child is passed over. Next comes the first child that is named
    // "Model" or holds a renderer, and last the object's own transform.
    if (GameObject* r = gameObject()->Find("Rig"); r && r->parent() == gameObject())
        t = r->transform();
    if (!t)
        for (GameObject* c : gameObject()->children())
            if (c->name() == "Model" || c->GetComponentInChildren<Renderer>(true)) {
                t = c->transform();
                break;
            }
    if (!t) t = transform();
    rig_ = t;
    restPos_ = t->localPosition();
    restRot_ = t->localRotation();
    restScale_ = t->localScale();
    // A random phase keeps several spirits from moving in step.
    phase_ = Random::Default().Range(0.0f, 2 * kPi);
    wanderCenter_ = wanderTarget_ = restPos_;
    started_ = true;
}

void GhostBobbing::Update() {
    if (!started_ || !rig_) return;
    const float t = static_cast<float>(Time::time());
    Vector3 p{restPos_.x + swayAmplitude * std::sin(1.3f * phase_ + t * swaySpeed),
              restPos_.y + hoverBase + bobAmplitude * std::sin(t * bobSpeed + phase_),
              restPos_.z + 0.6f * swayAmplitude * std::cos(phase_ + 0.8f * t * swaySpeed)};
    if (wanderEnabled) {
        if (t - wanderChangeAt_ > wanderTurn || (p - wanderTarget_).magnitude() < 0.15f) {
            Vector2 d;
            // Points outside the unit circle are redrawn so diagonals are not favoured, and
            // near-zero ones because they have no usable direction to normalize.
            do {
                d = {Random::Default().Range(-1.0f, 1.0f), Random::Default().Range(-1.0f, 1.0f)};
            } while (d.sqrMagnitude() > 1 || d.sqrMagnitude() < 1e-6f);
            d = d.normalized();
            wanderTarget_ = wanderCenter_ + Vector3{d.x, 0, d.y} * (0.55f * wanderRadius);
            wanderChangeAt_ = t;
        }
        const Vector3 to = wanderTarget_ - p;
        const float step = wanderSpeed * static_cast<float>(Time::deltaTime());
        // Within one step of the target the position lands on it exactly, which avoids overshoot
        // and normalizing a zero vector.
        p = to.magnitude() <= step ? wanderTarget_ : p + to.normalized() * step;
    }
    rig_->SetLocalPosition(p);
    rig_->SetLocalRotation(restRot_);
    rig_->SetLocalScale(restScale_ * (1 + breathAmplitude * std::sin(t * breathSpeed + phase_)));
}

}  // namespace Vyr::Core
