#pragma once

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/world/material.h"
#include "engine/world/particles.h"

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
