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

// Replaces a renderer's material whose shader cannot be drawn here by the pipeline's unlit one.
class MatResolution {
public:
    static void Resolve(engine::Renderer* renderer);
};

}  // namespace Vyr::AR
