#pragma once

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/world/material.h"
#include "engine/world/particles.h"

namespace Vyr::Animations {

// A burst of light when a spirit is caught; the object hides itself after `life` seconds.
class GhostCaptureVFX : public engine::Component {
public:
    float life = 1.2f;
    void PlayBurst();
    engine::ParticleSystem* particles() const { return particles_.get(); }
    float timer() const { return timer_; }

protected:
    void Awake() override;
    void Update() override;

private:
    engine::Ref<engine::ParticleSystem> particles_;
    float timer_ = 0;
};

// The larger burst when a spirit is befriended.
class GhostBondVFX : public engine::Component {
public:
    float life = 2;
    void PlayBond();
    engine::ParticleSystem* particles() const { return particles_.get(); }

protected:
    void Awake() override;
    void Update() override;

private:
    engine::Ref<engine::ParticleSystem> particles_;
    float timer_ = 0;
};

// Grows the capture effect from nothing to full size, then hides it.
class CatchAnimation : public engine::Component {
public:
    engine::Ref<engine::GameObject> captureEffect;
    float duration = 1.5f;
    void Play();
    bool playing() const { return playing_; }

protected:
    void Update() override;

private:
    float timer_ = 0;
    bool playing_ = false;
};

// Pulses the bond effect twice, then hides it.
class FriendAnimation : public engine::Component {
public:
    engine::Ref<engine::GameObject> bondEffect;
    float duration = 2;
    void Play();
    bool playing() const { return playing_; }

protected:
    void Update() override;

private:
    float timer_ = 0;
    bool playing_ = false;
};

}  // namespace Vyr::Animations

namespace Vyr::AR::Placeholders {

// A ghost that floats and breathes in place.
class GhostPlaceholder : public engine::Component {
public:
    float floatAmplitude = 0.2f;
    float floatSpeed = 1;
    float pulseSpeed = 2;

protected:
    void Start() override;
    void Update() override;

private:
    engine::Vector3 start_;
};

// A chest that spins and glows.
class TreasurePlaceholder : public engine::Component {
public:
    float rotationSpeed = 60;
    float glowPulseSpeed = 3;

protected:
    void Start() override;
    void Update() override;

private:
    std::shared_ptr<engine::Material> material_;
};

}  // namespace Vyr::AR::Placeholders

namespace Vyr::AR {

class TreasureARRenderer : public engine::Component {
public:
    engine::Ref<engine::GameObject> treasureChest;
    std::shared_ptr<engine::Material> glowMaterial;
    float rotationSpeed = 30;
    void ShowTreasure();
    void HideTreasure();
    void SetPosition(engine::Vector3 world);
    bool visible() const { return visible_; }

protected:
    void Update() override;

private:
    bool visible_ = false;
};

}  // namespace Vyr::AR
