/*
 * Plays a greeting wave by turning two arm bones away from a stored rest pose. Init looks up a
 * renderer and the bones, records their rest rotations and only then sets initialized; until that,
 * Update does nothing. Update branches on waveStartTime: negative means idle, waiting for
 * cooldown, delay and visibility, while zero or more means a wave is running and is posed from the
 * time elapsed.
 */
#include "game/ar/marya_wave_animator.h"

#include <cmath>
#include <numbers>

#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/runtime/time.h"
#include "engine/world/camera.h"
#include "game/ar/effect_support.h"

namespace Vyr::AR {

using namespace engine;
using namespace EffectSupport;

namespace {
bool EndsWith(const std::string& s, const std::string& suffix) {
    // The size test comes first because the unsigned subtraction below would wrap for a name
    // shorter than the suffix.
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
// Searches depth first, a parent before its children. Matching the end lets a prefixed name such
// as "rig:LeftArm" pass, while "LeftForeArm" does not match "LeftArm".
Transform* FindBelow(Transform* t, const std::string& suffix) {
    if (EndsWith(t->gameObject()->name(), suffix)) return t;
    for (GameObject* c : t->gameObject()->children())
        if (Transform* f = FindBelow(c->transform(), suffix)) return f;
    return nullptr;
}
}  // namespace

Transform* MaryaWaveAnimator::FindBone(const std::string& suffix) const {
    return FindBelow(transform(), suffix);
}

void MaryaWaveAnimator::Init() {
    spawnTime = Time::time();
    targetRenderer = nullptr;
    for (auto* s : gameObject()->GetComponentsInChildren<SkinnedMeshRenderer>(false)) {
        targetRenderer = s;
        break;
    }
    if (!targetRenderer)
        for (auto* r : gameObject()->GetComponentsInChildren<Renderer>(false)) {
            targetRenderer = r;
            break;
        }
    if (!targetRenderer) {
        Log::Warning("[MaryaWave] Renderer not found, wave disabled");
        return;
    }
    leftArm = FindBone("LeftArm");
    leftForeArm = FindBone("LeftForeArm");
    if (!leftArm || !leftForeArm) {
        Log::Warning("[MaryaWave] LeftArm/LeftForeArm not found, wave disabled");
        return;
    }
    // The rest pose must be read before ApplyPose first turns the bones, and with the arm at rest:
    // each later pose is an offset from these two rotations.
    armRest = leftArm->localRotation();
    foreRest = leftForeArm->localRotation();
    ApplyPose(0, 0);
    initialized = true;
    Log::Info("[MaryaWave] Initialized (arm=" + leftArm->gameObject()->name() +
              ", fore=" + leftForeArm->gameObject()->name() + ")");
}

float MaryaWaveAnimator::Smooth01(float x) {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    return x * x * (3 - 2 * x);
}

void MaryaWaveAnimator::ApplyPose(float armX, float foreX) {
    if (leftArm) leftArm->SetLocalRotation(armRest * Quaternion::Euler(armX, 0, 0));
    if (leftForeArm) leftForeArm->SetLocalRotation(foreRest * Quaternion::Euler(foreX, 0, 0));
}

bool MaryaWaveAnimator::IsVisibleToCamera() const {
    Camera* cam = Camera::main();
    if (!cam || !targetRenderer) return false;
    const Bounds b = targetRenderer->bounds();
    // Tests a point near the top of the box rather than its centre: with a height of 2 and the
    // centre at 1, y is 1.84.
    const Vector3 point = b.center + Vector3{0, b.size().y * 0.42f, 0};
    const Vector3 v = cam->WorldToViewportPoint(point);
    const float m = visibilityMargin;
    return v.z >= 0 && v.x > -m && v.x < 1 + m && v.y > -m && v.y < 1 + m;
}

void MaryaWaveAnimator::Update() {
    if (!initialized) return;
    const double now = Time::time();
    if (waveStartTime >= 0) {
        const float p = static_cast<float>((now - waveStartTime) / waveDuration);
        if (p >= 1) {
            waveStartTime = -1;
            lastWaveEndTime = now;
            ApplyPose(0, 0);
            return;
        }
        // The envelope rises over the first 16% of the wave, holds 1 and falls over the last 16%.
        // At p = 0.08 it is 0.5, so the arm stands at 27.5 of its 55 degrees. At full envelope the
        // forearm swings between -14 and 50 degrees.
        const float e = Smooth01(p / 0.16f) * (1 - Smooth01((p - 0.84f) / 0.16f));
        const float s = static_cast<float>(
            std::sin(2 * std::numbers::pi * waveFrequency * (now - waveStartTime)));
        ApplyPose(raiseAngle * e, e * (forearmBase + forearmSwing * s));
        return;
    }
    // The cooldown counts from the end of the last wave; its start value of -100 lets the first
    // wave wait for activationDelay alone. Visibility matters only here, so a wave that has begun
    // runs to its end out of view.
    if (now - lastWaveEndTime > cooldown && now - spawnTime > activationDelay &&
        IsVisibleToCamera()) {
        waveStartTime = now;
        Log::Info(Inv("[MaryaWave] Greeting wave started (sep={0:F1}s)", now - spawnTime));
    }
}

}  // namespace Vyr::AR
