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
#include "game/ar/spirit_ar_renderer.h"

namespace Vyr::AR {

// Marks the guide spirit's model: a tap on it opens her chat instead of a spirit card.
class MaryaSpiritCompanion : public ARSpiritCompanionBase {};

}  // namespace Vyr::AR
