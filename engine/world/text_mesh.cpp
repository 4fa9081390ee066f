#include "engine/world/text_mesh.h"

#include "engine/runtime/transform.h"

namespace engine {
namespace {
// Measurements are taken at this pixel em and scaled to metres.
constexpr float kMeasureEm = 64;
}  // namespace

float TextMesh::emMetres() const {
    return (fontSize > 0 ? fontSize : 13) * characterSize / 10.0f;
}

Vector2 TextMesh::sizeMetres() const {
    if (text.empty()) return {};
    render::TextStyle style;
    style.fontSize = kMeasureEm;
    style.bold = bold;
    style.horizontalOverflow = render::HorizontalWrapMode::Overflow;
    style.verticalOverflow = render::VerticalWrapMode::Overflow;
    render::TextLayout layout(text, style);
    float scale = emMetres() / kMeasureEm;
    return {layout.PreferredWidth() * scale, layout.PreferredHeight(0) * scale};
}

Rect TextMesh::LocalRect() const {
    Vector2 s = sizeMetres();
    const int a = static_cast<int>(anchor);
    const int col = a % 3, row = a / 3;  // row 0 upper, 2 lower
    float x = -s.x * col * 0.5f;
    float top = s.y * row * 0.5f;  // y up: the block hangs below its top edge
    return {x, top - s.y, s.x, s.y};
}

Bounds TextMesh::bounds() const {
    Rect r = LocalRect();
    Bounds local(Vector3{r.center().x, r.center().y, 0}, Vector3{r.width, r.height, 0});
    return local.Transformed(transform()->localToWorldMatrix());
}

}  // namespace engine
