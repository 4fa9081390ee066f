#pragma once

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/world/material.h"
#include "engine/world/particles.h"

namespace Vyr::AR {

// Spins a treasure chest and pulses its glow while shown. Waiting: no scene shows a chest
// through it yet; the chest placed by a tap is the TreasurePlaceholder template.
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
