#pragma once

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/world/material.h"
#include "engine/world/model_template.h"
#include "engine/world/particles.h"

namespace Vyr::AR::Placeholders {

// A chest that spins and glows.
class TreasurePlaceholder : public engine::Component {
public:
    // The chest that tap placement puts down: a body and a lid, spinning and glowing.
    static std::shared_ptr<engine::ModelTemplate> ChestTemplate();

    float rotationSpeed = 60;
    float glowPulseSpeed = 3;

protected:
    void Start() override;
    void Update() override;

private:
    std::shared_ptr<engine::Material> material_;
};

}  // namespace Vyr::AR::Placeholders
