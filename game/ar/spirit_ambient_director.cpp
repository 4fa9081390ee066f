/*
 * Fades a spirit in and out by writing one dissolve value, 1 for hidden and 0 for shown, to the
 * materials under its object. Init collects the materials, styles them by spirit id and starts the
 * spawn fade. Update first plays that fade to its end, then picks a target from visibility or
 * distance and moves the value towards it at a limited speed. An empty material list turns Update
 * off.
 */
#include "game/ar/spirit_ambient_director.h"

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

void SpiritAmbientDirector::Init(std::int64_t spiritId, bool enableProximityFade,
                                 float visibleRange) {
    if (initialized_) return;
    proximityFade = enableProximityFade;
    appearDistance = std::max(visibleRange, 1.0f);
    auto renderers = gameObject()->GetComponentsInChildren<Renderer>(true);
    if (renderers.empty()) {
        Log::Warning(Inv("[SpiritAmbient] Spirit {0}: no renderers, ambient disabled", spiritId));
        // Marked as initialized although nothing is driven, so a later Init returns at once; the
        // exit for a missing dissolve property leaves the flag false and a later Init tries again.
        initialized_ = true;
        return;
    }
    materials_.clear();
    for (Renderer* r : renderers)
        for (const auto& m : r->materials())
            if (m) materials_.push_back(m);
    // The first material decides for the whole model; Write still checks the others one by one.
    if (materials_.empty() || !materials_[0]->HasProperty(kDissolve)) {
        Log::Info(Inv("[SpiritAmbient] Spirit {0}: material without _Dissolve, ambient disabled",
                      spiritId));
        materials_.clear();
        return;
    }
    // Per-spirit styling.
    auto set = [&](const char* name, float v) {
        for (auto& m : materials_)
            if (m->HasProperty(name)) m->SetFloat(name, v);
    };
    if (spiritId >= 11) {
        set("_WaveStrength", 0);
        set("_WaveSpeed", 0);
        set("_NoiseStrength", 0);
        set("_RimStrength", 0.12f);
    } else {
        // Multiplying in unsigned 32 bits wraps without undefined behaviour and spreads
        // neighbouring ids apart. Id 2 gives 1013904226, whose remainders by 5, 3 and 4 are 1, 1
        // and 2: wave strength 0.07, wave speed 1.5, rim strength 0.71.
        const std::int32_t h =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(spiritId) * 2654435761u);
        // The signed hash can be negative, and so can its remainder; the clamp turns that into 0.
        // Id 2 has remainder 6, so b is about 0.86.
        const float b = std::clamp(static_cast<float>(h % 7) / 7.0f, 0.0f, 1.0f);
        set("_WaveStrength", 0.05f + 0.02f * static_cast<float>(h % 5));
        set("_WaveSpeed", 1.1f + 0.4f * static_cast<float>(h % 3));
        set("_NoiseScale", 2.5f);
        set("_NoiseStrength", 0.07f);
        set("_RimStrength", 0.35f + 0.18f * static_cast<float>(h % 4));
        for (auto& m : materials_)
            if (m->HasProperty("_RimColor"))
                m->SetColor("_RimColor", {0.7f + 0.2f * b, 0.85f - 0.1f * b, 1, 1});
    }
    spawnStart_ = Time::time();
    dissolve_ = 1;
    // Hides the model before the first Update, so it does not flash fully visible for a frame.
    Write(1);
    initialized_ = true;
    targetDissolve_ = proximityFade ? 1.0f : 0.0f;
    Log::Info(Inv("[SpiritAmbient] Spirit {0} initialized (proximity={1}, range={2:F1}m)", spiritId,
                  proximityFade, appearDistance));
}

void SpiritAmbientDirector::DissolveImmediate(float value) {
    dissolve_ = value;
    Write(value);
}

void SpiritAmbientDirector::Write(float v) {
    for (auto& m : materials_)
        if (m->HasProperty(kDissolve)) m->SetFloat(kDissolve, v);
}

bool SpiritAmbientDirector::InView() const {
    Camera* cam = Camera::main();
    if (!cam) return true;
    const Vector3 p = transform()->position();
    // A point behind the camera is rejected before the projection, where it could land inside the
    // viewport rectangle.
    if (Vector3::Dot(p - cam->transform()->position(), cam->transform()->forward()) <= 0)
        return false;
    const Vector3 v = cam->WorldToViewportPoint(p);
    return v.z > 0 && v.x > -onScreenMargin && v.x < 1 + onScreenMargin && v.y > -onScreenMargin &&
           v.y < 1 + onScreenMargin;
}

void SpiritAmbientDirector::Update() {
    if (!initialized_ || materials_.empty()) return;
    const double now = Time::time();
    // The spawn fade has priority: until it ends, the targets below are not looked at and a value
    // set by DissolveImmediate is overwritten.
    if (spawnStart_ >= 0) {
        const double p = (now - spawnStart_) / spawnDuration;
        if (p >= 1) {
            dissolve_ = 0;
            spawnStart_ = -1;
            Write(0);
            return;
        }
        // Cubic ease-out, fast at first: halfway through the spawn 0.125 of the dissolve is left.
        dissolve_ = static_cast<float>((1 - p) * (1 - p) * (1 - p));
        Write(dissolve_);
        return;
    }
    const float dt = static_cast<float>(Time::deltaTime());
    // The off-screen rule is tested first, so the distance counts when hideWhenOffScreen is false
    // and proximityFade is true.
    if (hideWhenOffScreen) {
        if (InView())
            offScreenTime_ = 0;
        else
            offScreenTime_ += dt;
        targetDissolve_ = offScreenTime_ > hideStableSeconds ? 1.0f : 0.0f;
    } else if (!proximityFade) {
        targetDissolve_ = 0;
    } else if (Camera* cam = Camera::main()) {
        const float d = Vector3::Distance(transform()->position(), cam->transform()->position());
        // Between the two distances the target keeps its last value, which stops flicker at the
        // border: with 9 and 1.25 it hides beyond 11.25 and shows again below 9.
        if (d > appearDistance * vanishDistanceFactor)
            targetDissolve_ = 1;
        else if (d < appearDistance)
            targetDissolve_ = 0;
    }
    const float step = fadeSpeed * dt;
    // Limits the change per frame without overshooting the target; at 2.4 per second a full fade
    // takes about 0.42 seconds.
    dissolve_ += std::clamp(targetDissolve_ - dissolve_, -step, step);
    Write(dissolve_);
}

}  // namespace Vyr::AR
