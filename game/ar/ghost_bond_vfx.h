#pragma once

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/world/material.h"
#include "engine/world/particles.h"

namespace Vyr::Animations {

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

}  // namespace Vyr::Animations
