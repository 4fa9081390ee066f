#pragma once

// The components a spirit model carries in the camera view, and what they share.

#include "game/ar/ghost_bobbing.h"
#include "game/ar/ghost_glow.h"
#include "game/ar/ghost_materialize.h"
#include "game/ar/marya_spirit_companion.h"
#include "game/ar/mat_resolution.h"
#include "game/ar/model_bounds.h"
#include "game/ar/spirit_ambient_director.h"
#include "game/ar/spirit_ar_renderer.h"
#include "game/ar/spirit_name_label.h"

namespace Vyr::AR {

// Makes model bundles able to carry the effect components (idempotent).
void RegisterSpiritComponents();

}  // namespace Vyr::AR
