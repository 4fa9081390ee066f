#pragma once

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/world/material.h"
#include "engine/world/particles.h"

namespace Vyr::Animations {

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
