/*
 * Declares the renderer component and its base, an empty type through which code can refer to
 * spirit companions in common.
 */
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

class ARSpiritCompanionBase : public engine::Component {};

// Carries the spirit id that a tap on the model reads, and fades an optional model material.
class SpiritARRenderer : public ARSpiritCompanionBase {
public:
    // Stays -1 until SetSpiritId or a direct write gives it an id.
    std::int64_t spiritId = -1;
    float fadeInDuration = 0.5f;
    // Optional; show and hide skip the activation when it is empty.
    engine::Ref<engine::GameObject> spiritModel;
    // Its colour is changed in place, so whatever else shares this material fades too.
    std::shared_ptr<engine::Material> spiritMaterial;

    std::int64_t SpiritId() const { return spiritId; }
    void SetSpiritId(std::int64_t id) { spiritId = id; }
    void SetModel(engine::GameObject* model) { spiritModel = model; }
    void ShowSpirit();
    void HideSpirit();
    void SetPosition(engine::Vector3 world);
    void SetScale(float uniform);
    bool isFading() const { return fading_; }

protected:
    void Update() override;

private:
    // Seconds since the last show or hide, measured against fadeInDuration in both directions.
    float timer_ = 0;
    bool fading_ = false;
    float targetAlpha_ = 1;
};

}  // namespace Vyr::AR
