#pragma once

#include <cstdint>
#include <vector>

#include "engine/runtime/math.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {

class Graphic;
class Canvas;

// One graphic of a canvas as drawn, in drawing order. Pointers are valid while the list's
// version equals the UI's version (any change, destruction included, raises it).
struct DrawEntry {
    Graphic* graphic = nullptr;
    RectTransform* rect = nullptr;
    // The graphic's local space (y up) to the root canvas's local space.
    Matrix2D toCanvas;
    Rect localRect;
    // Clip of the RectMask2D objects above, in the root canvas's local space.
    bool clipped = false;
    Rect clip;
    // Product of the canvas groups above.
    float alpha = 1;
    bool blocksRaycasts = true;
};

struct DrawList {
    std::uint64_t version = 0;
    std::vector<DrawEntry> entries;
};

// Builds the list of a root canvas.
void BuildDrawList(Canvas* canvas, DrawList& out);

}  // namespace engine::ui
