#pragma once

#include <gtest/gtest.h>

#include "engine/runtime/math.h"

namespace engine::testing {

// Whether each of x, y, width and height is within `tol` of the wanted one; a failure shows
// both rectangles.
::testing::AssertionResult RectNear(const Rect& got, const Rect& want, float tol);

}  // namespace engine::testing
