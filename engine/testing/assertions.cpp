/*
 * Compares two rectangles field by field for tests and puts both into the failure message.
 */
#include "engine/testing/assertions.h"

#include <cmath>

namespace engine::testing {

::testing::AssertionResult RectNear(const Rect& got, const Rect& want, float tol) {
    // The limit itself passes, so a tolerance of 0 asks for equal values. A NaN on either side
    // fails.
    auto near = [tol](float a, float b) { return std::fabs(a - b) <= tol; };
    if (near(got.x, want.x) && near(got.y, want.y) && near(got.width, want.width) &&
        near(got.height, want.height))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got (" << got.x << ", " << got.y << ", " << got.width << " x " << got.height
           << ") want (" << want.x << ", " << want.y << ", " << want.width << " x " << want.height
           << ")";
}

}  // namespace engine::testing
