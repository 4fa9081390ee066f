#pragma once

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/world/material.h"
#include "engine/world/particles.h"

namespace Vyr::AR::Placeholders {

// A ghost that floats and breathes in place. Waiting: no template carries it yet; tap
// placement of a spirit loads the spirit's own model.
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

}  // namespace Vyr::AR::Placeholders
