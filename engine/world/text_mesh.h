#pragma once

#include <string>

#include "engine/render/text.h"
#include "engine/runtime/component.h"
#include "engine/runtime/math.h"
#include "engine/world/geometry.h"

namespace engine {

enum class TextAlignment { Left, Center, Right };

// Text standing in the world, in the object's x-y plane, readable from -z (turn the object to
// face the camera). One em is fontSize x characterSize / 10 metres; fontSize 0 means 13.
class TextMesh : public Component {
public:
    std::string text;
    int fontSize = 0;
    float characterSize = 1;
    render::TextAnchor anchor = render::TextAnchor::UpperLeft;
    TextAlignment alignment = TextAlignment::Left;
    Color color = Color::white();
    bool bold = false;

    float emMetres() const;
    // Size of the text block in metres (in the object's space), from the font's measurements.
    Vector2 sizeMetres() const;
    // The block's rectangle in the object's x-y plane, placed by the anchor.
    Rect LocalRect() const;
    // World box of the block.
    Bounds bounds() const;
};

}  // namespace engine
