#pragma once

#include <optional>
#include <vector>

#include "engine/render/sprite.h"
#include "engine/render/text.h"
#include "engine/render/texture.h"
#include "engine/runtime/math.h"

typedef struct _cairo cairo_t;

namespace engine::render {

// 2D affine map: x' = xx*x + xy*y + x0, y' = yx*x + yy*y + y0.
struct Affine {
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;

    static Affine Translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Affine Scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Clockwise on screen (y points down) for positive degrees.
    static Affine Rotate(double degrees);
    // this after other: (a * b)(p) = a(b(p)).
    Affine operator*(const Affine& other) const;
    Vector2 Apply(Vector2 p) const;
};

enum class ImageType { Simple, Sliced, Tiled, Filled };
enum class FillMethod { Horizontal, Vertical, Radial90, Radial180, Radial360 };

// How DrawSprite maps a sprite into a rect.
struct SpriteDraw {
    ImageType type = ImageType::Simple;
    // Simple and Filled: keep the sprite's aspect inside the rect, placed by aspectAlign
    // (0..1 of the free space, from the top-left).
    bool preserveAspect = false;
    Vector2 aspectAlign{0.5f, 0.5f};
    // Sliced and Tiled: draw the middle part.
    bool fillCenter = true;
    // Filled. Origins: Horizontal 0 left, 1 right; Vertical 0 bottom, 1 top; Radial90 0
    // bottom-left, 1 top-left, 2 top-right, 3 bottom-right; Radial180 and Radial360 0 bottom,
    // 1 left (180) or right (360), 2 top, 3 right (180) or left (360).
    FillMethod fillMethod = FillMethod::Radial360;
    int fillOrigin = 0;
    float fillAmount = 1;
    bool fillClockwise = true;
    // Scales the nine-slice borders and tiles beyond the sprite's pixelsPerUnit.
    float pixelsPerUnitMultiplier = 1;
};

// Draws one frame onto a cairo context. Coordinates are pixels of the frame (or of whatever
// transform has been pushed), origin top-left, y down. Colours are straight alpha; every draw
// is multiplied by the alpha stack. Push and pop calls must nest.
class Painter {
public:
    Painter(cairo_t* cr, int width, int height);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    cairo_t* cairo() const { return cr_; }

    void Clear(const Color& color);
    void FillRect(const Rect& rect, const Color& color);
    void FillRoundedRect(const Rect& rect, float radius, const Color& color);
    void FillCircle(Vector2 center, float radius, const Color& color);
    // An arc band centred on `radius`, `thickness` wide. Angles in degrees: 0 points up and
    // positive sweeps turn clockwise on screen.
    void DrawArc(Vector2 center, float radius, float thickness, float startAngle, float sweep,
                 const Color& color);

    // Colour multiplies the sprite's pixels (tint and alpha). A null sprite fills the rect.
    void DrawSprite(const Sprite* sprite, const Rect& rect, const Color& color,
                    const SpriteDraw& how = {});
    // uvRect is normalised, (0, 0) at the top-left of the texture.
    void DrawTexture(const Texture2D& texture, const Rect& rect, const Rect& uvRect,
                     const Color& color);
    void DrawTexture(const Texture2D& texture, const Rect& rect, const Color& color);

    void DrawText(const TextLayout& text, const Rect& rect, const Color& color,
                  const std::optional<TextEffect>& shadow = std::nullopt,
                  const std::optional<TextEffect>& outline = std::nullopt);

    void PushClip(const Rect& rect);
    void PopClip();
    void PushTransform(const Affine& m);
    void PopTransform();
    void PushAlpha(float alpha);
    void PopAlpha();
    float alpha() const { return stack_.empty() ? 1.0f : stack_.back().alpha; }
    // Depth of pushes not yet popped.
    int depth() const { return static_cast<int>(stack_.size()); }

private:
    enum class Kind { Clip, Transform, Alpha };
    struct State {
        Kind kind;
        float alpha;
    };
    void Push(Kind kind, float alpha);
    void Pop(Kind kind);
    void SetColor(const Color& c, float extraAlpha = 1);
    // Draws the source region src (texture pixels) stretched over dst.
    void DrawRegion(const Texture2D& tex, float sr, float sg, float sb, const Rect& src,
                    const Rect& dst, float alpha);
    void DrawSliced(const Sprite& s, const Rect& rect, float r, float g, float b, float a,
                    const SpriteDraw& how, bool tiled);
    void DrawFilled(const Sprite& s, const Rect& rect, float r, float g, float b, float a,
                    const SpriteDraw& how);
    void DrawLines(const TextLayout& text, const Rect& rect, float dx, float dy, const Color& c);

    cairo_t* cr_;
    int width_;
    int height_;
    std::vector<State> stack_;
};

}  // namespace engine::render
