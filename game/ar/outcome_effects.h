#pragma once

// The effects of a catch and a befriending, and the placeholders of a placement by tap.

#include "game/ar/catch_animation.h"
#include "game/ar/friend_animation.h"
#include "game/ar/ghost_bond_vfx.h"
#include "game/ar/ghost_capture_vfx.h"
#include "game/ar/ghost_placeholder.h"
#include "game/ar/treasure_ar_renderer.h"
#include "game/ar/treasure_placeholder.h"
