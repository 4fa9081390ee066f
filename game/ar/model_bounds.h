#pragma once

#include "engine/runtime/game_object.h"
#include "engine/world/geometry.h"

namespace Vyr::AR {

// World bounds of every mesh below the model (inactive parts included); zero box without any.
engine::Bounds ComputeMeshBounds(engine::GameObject* model);

}  // namespace Vyr::AR
