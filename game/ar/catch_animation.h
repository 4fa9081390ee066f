#pragma once

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/world/material.h"
#include "engine/world/particles.h"

namespace Vyr::Animations {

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

}  // namespace Vyr::Animations
