#pragma once

#include <string>

#include "engine/runtime/game_object.h"
#include "engine/runtime/math.h"
#include "engine/testing/harness.h"

// Screen helpers for tests. The gestures themselves are Harness members (Tap, Drag, Type, Key,
// ScreenRect, RenderToPng), defined in screen_harness.cpp.
namespace engine::testing {

// One line per active object below `root`: its path, its rectangle in reference pixels (origin
// top-left) and its graphics, for reading a failed layout test.
std::string DescribeLayout(GameObject* root);

// The pixel at (x, y) of the last rendered frame (origin top-left), straight alpha; transparent
// black without a frame.
Color FramePixel(int x, int y);

}  // namespace engine::testing
