#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/world/material.h"
#include "engine/world/renderers.h"
#include "engine/world/text_mesh.h"

namespace Vyr::AR {

// Emission that pulses with the glow colour; sprite and unlit materials pulse their colour or
// alpha instead.
class GhostGlow : public engine::Component {
public:
    engine::Ref<engine::Renderer> targetRenderer;
    engine::Color glowColor{0.4f, 0.8f, 1, 1};
    float intensity = 1.4f;
    float pulseSpeed = 2;
    float alphaPulse = 0;
    float storedBaseAlpha = 1;

    void SetGlow(engine::Color colour, float intensity);
    void ApplyBaseAlpha();
    const std::shared_ptr<engine::Material>& material() const { return material_; }

protected:
    void Awake() override;
    void Update() override;

private:
    std::shared_ptr<engine::Material> material_;
    bool isSprite_ = false;
    bool isUrpTransparent_ = false;
};

}  // namespace Vyr::AR
