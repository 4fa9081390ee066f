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

}  // namespace Vyr::Animations
