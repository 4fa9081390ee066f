/*
 * Runs short catch and bond effects and the idle motion of placed objects, frame by frame from the
 * engine clock. The two burst classes emit particles, count a timer down and then deactivate their
 * own object. The two animations count a timer up, scale a separate effect object by their
 * progress and hide it at the end. The placeholders and the treasure renderer have no end and
 * derive bob, spin and glow from delta or absolute time.
 */
#include "game/ar/outcome_effects.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/runtime/time.h"
#include "engine/world/renderers.h"

namespace Vyr::Animations {

using namespace engine;

namespace {
float Dt() {
    return static_cast<float>(Time::deltaTime());
}
}  // namespace

void GhostCaptureVFX::Awake() {
    particles_ = GetComponent<ParticleSystem>();
}

void GhostCaptureVFX::PlayBurst() {
    // The timer below is armed even when no particle system was found, so the object still hides
    // after life seconds.
    if (particles_) particles_->Emit(40);
    timer_ = life;
    Log::Info("[GhostCaptureVFX] Burst emitted");
}

void GhostCaptureVFX::Update() {
    if (timer_ <= 0) return;
    timer_ -= Dt();
    // The guard at the top lets this happen once per play, in the frame where the timer crosses
    // zero.
    if (timer_ <= 0) gameObject()->SetActive(false);
}

void GhostBondVFX::Awake() {
    particles_ = GetComponent<ParticleSystem>();
}

void GhostBondVFX::PlayBond() {
    if (particles_) particles_->Emit(60);
    timer_ = life;
    Log::Info("[GhostBondVFX] Bond emitted");
}

void GhostBondVFX::Update() {
    if (timer_ <= 0) return;
    timer_ -= Dt();
    if (timer_ <= 0) gameObject()->SetActive(false);
}

void CatchAnimation::Play() {
    timer_ = 0;
    playing_ = true;
    if (captureEffect) captureEffect->SetActive(true);
    Log::Info("[CatchAnimation] Playing capture animation");
}

void CatchAnimation::Update() {
    if (!playing_) return;
    timer_ += Dt();
    // The last frame can push p past 1, so the scale uses a clamped copy while the end test uses p
    // itself. With a duration of 2 and a timer of 0.5 the scale is 0.25.
    const float p = timer_ / duration;
    const float s = std::clamp(p, 0.0f, 1.0f);
    if (captureEffect) captureEffect->transform()->SetLocalScale({s, s, s});
    if (p >= 1) {
        playing_ = false;
        if (captureEffect) captureEffect->SetActive(false);
    }
}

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
    // Two full waves over the duration, between 0.8 and 1.2: p = 0.125 gives 1.2 and p = 0.375
    // gives 0.8.
    const float s = 1 + 0.2f * std::sin(4 * kPi * p);
    if (bondEffect) bondEffect->transform()->SetLocalScale({s, s, s});
    if (p >= 1) {
        playing_ = false;
        if (bondEffect) {
            // The last frame seldom lands exactly on p = 1, so the wave would leave an odd size
            // behind.
            bondEffect->transform()->SetLocalScale(Vector3::one());
            bondEffect->SetActive(false);
        }
    }
}

}  // namespace Vyr::Animations

namespace Vyr::AR::Placeholders {

using namespace engine;

void GhostPlaceholder::Start() {
    start_ = transform()->position();
}

void GhostPlaceholder::Update() {
    const float t = static_cast<float>(Time::time());
    // Computed from start_ and not from the current position, so the bob cannot drift; a move made
    // by other code after Start is overwritten here.
    transform()->SetPosition(start_ + Vector3{0, floatAmplitude * std::sin(t * floatSpeed), 0});
    const float s = 1 + 0.05f * std::sin(t * pulseSpeed);
    transform()->SetLocalScale({s, s, s});
}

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

namespace Vyr::AR {

using namespace engine;

void TreasureARRenderer::ShowTreasure() {
    visible_ = true;
    if (treasureChest) treasureChest->SetActive(true);
}

void TreasureARRenderer::HideTreasure() {
    visible_ = false;
    if (treasureChest) treasureChest->SetActive(false);
}

void TreasureARRenderer::SetPosition(Vector3 world) {
    transform()->SetPosition(world);
}

void TreasureARRenderer::Update() {
    if (!visible_) return;
    if (treasureChest)
        treasureChest->transform()->Rotate(
            {0, rotationSpeed * static_cast<float>(Time::deltaTime()), 0});
    if (glowMaterial) {
        // k swings between 0.7 and 1.3 and scales the channels together, so the brightness pulses
        // while the hue stays.
        const float k = 1 + 0.3f * std::sin(3 * static_cast<float>(Time::time()));
        glowMaterial->SetColor("_EmissionColor", {k, 0.85f * k, 0.3f * k, k});
    }
}

}  // namespace Vyr::AR
