/*
 * Declares the label component, which holds references to the root and text objects that Attach
 * creates as children of the model.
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

// The spirit's name floating above the model, facing the camera, shown within a distance.
class SpiritNameLabel : public engine::Component {
public:
    // Gap in world units between the top of the model's bounds and the label.
    float topOffset = 0.18f;
    float fontSize = 0.12f;
    // Measured from the camera to the model's origin, not to the label; the limit itself still
    // counts as visible.
    float visibleDistance = 6;

    static SpiritNameLabel* Attach(engine::GameObject* model, const std::string& name);
    engine::GameObject* labelRoot() const { return root_.get(); }
    engine::TextMesh* text() const { return text_.get(); }

protected:
    void LateUpdate() override;

private:
    engine::Ref<engine::GameObject> root_;
    engine::Ref<engine::TextMesh> text_;
    // Last state given to the root; starts true because a new root is active, and spares a
    // SetActive call while nothing changes.
    bool shown_ = true;
};

}  // namespace Vyr::AR
