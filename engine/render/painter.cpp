/*
 * Draws the UI's shapes, sprites and text onto a cairo context. Sprites pass from DrawSprite
 * through DrawSliced or DrawFilled, which cut up or clip the area, down to DrawRegion, where
 * texture pixels are painted. Clips, transforms and alpha share one stack whose entries each match
 * one cairo_save, so pushes and pops must nest. Drawing calls skip non-finite rects and colours;
 * cairo errors are sticky, and a context that has failed ignores later drawing.
 */
#include "engine/render/painter.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine::render {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
// Beyond this many tiles in one piece a tiled sprite stretches the piece instead.
constexpr int kMaxTilesPerPiece = 4096;

bool Finite(float v) {
    return std::isfinite(v);
}
bool Finite(const Rect& r) {
    return Finite(r.x) && Finite(r.y) && Finite(r.width) && Finite(r.height);
}
bool Finite(const Color& c) {
    return Finite(c.r) && Finite(c.g) && Finite(c.b) && Finite(c.a);
}
// Negative sizes do not count as empty: they stand for mirrored rects, which the drawing code
// supports.
bool Empty(const Rect& r) {
    return r.width == 0 || r.height == 0;
}
double Clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

// Rects of the UI are drawn like quads on a GPU: pixel centres decide coverage, so adjacent
// pieces of a nine-slice sprite meet without seams.
void HardRect(cairo_t* cr, double x, double y, double w, double h) {
    // The setting outlasts this call, so callers either wrap it in save and restore or set it back
    // themselves, as PushClip does.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_rectangle(cr, x, y, w, h);
}

// Shrinks one side of the rect to the sprite's proportions and places the result by align, 0 being
// the start of the spare room and 1 its end. A 100 x 50 sprite in a 200 x 200 rect becomes 200 x
// 100, and align.y 0.5 moves it down by 50.
Rect PreserveAspect(const Rect& rect, float spriteW, float spriteH, Vector2 align) {
    if (spriteW <= 0 || spriteH <= 0 || rect.width == 0 || rect.height == 0) return rect;
    const float spriteAspect = spriteW / spriteH;
    const float rectAspect = std::fabs(rect.width / rect.height);
    Rect r = rect;
    if (rectAspect > spriteAspect) {
        // The sign is kept so that a mirrored rect stays mirrored and the spare room below is
        // measured in the same direction.
        const float w = std::copysign(std::fabs(rect.height) * spriteAspect, rect.width);
        r.x += (rect.width - w) * align.x;
        r.width = w;
    } else {
        const float h = std::copysign(std::fabs(rect.width) / spriteAspect, rect.height);
        r.y += (rect.height - h) * align.y;
        r.height = h;
    }
    return r;
}

struct RadialSetup {
    double cu, cv;   // centre in the unit square, v up
    double cwStart;  // angle (degrees, counter-clockwise from +u) where a clockwise fill starts
    double total;    // degrees covered at amount 1
};

// For 90 degree fills the origins 0 to 3 are the bottom-left, top-left, top-right and bottom-right
// corners; for 180 they are the middles of the bottom, left, top and right edges.
RadialSetup Radial(FillMethod method, int origin) {
    // Wraps any integer into 0 to 3, negative ones included: -1 becomes 3 and 5 becomes 1.
    origin = ((origin % 4) + 4) % 4;
    if (method == FillMethod::Radial90) {
        static const RadialSetup s[4] = {
            {0, 0, 90, 90}, {0, 1, 0, 90}, {1, 1, -90, 90}, {1, 0, 180, 90}};
        return s[origin];
    }
    if (method == FillMethod::Radial180) {
        static const RadialSetup s[4] = {
            {0.5, 0, 180, 180}, {0, 0.5, 90, 180}, {0.5, 1, 0, 180}, {1, 0.5, 270, 180}};
        return s[origin];
    }
    // Every other method is treated as a full turn about the centre, starting at the bottom,
    // right, top or left.
    static const RadialSetup s[4] = {
        {0.5, 0.5, 270, 360}, {0.5, 0.5, 0, 360}, {0.5, 0.5, 90, 360}, {0.5, 0.5, 180, 360}};
    return s[origin];
}

}  // namespace

Affine Affine::Rotate(double degrees) {
    const double c = std::cos(degrees * kDeg), s = std::sin(degrees * kDeg);
    return {c, s, -s, c, 0, 0};
}

// The product applies o first and then this one. Moving by (10, 0) times scaling by 2 takes (1, 0)
// to (12, 0); the other order gives (22, 0).
Affine Affine::operator*(const Affine& o) const {
    Affine r;
    r.xx = xx * o.xx + xy * o.yx;
    r.yx = yx * o.xx + yy * o.yx;
    r.xy = xx * o.xy + xy * o.yy;
    r.yy = yx * o.xy + yy * o.yy;
    r.x0 = xx * o.x0 + xy * o.y0 + x0;
    r.y0 = yx * o.x0 + yy * o.y0 + y0;
    return r;
}

Vector2 Affine::Apply(Vector2 p) const {
    return Vector2{static_cast<float>(xx * p.x + xy * p.y + x0),
                   static_cast<float>(yx * p.x + yy * p.y + y0)};
}

// The context is borrowed: no reference is taken, so it must outlive the painter.
Painter::Painter(cairo_t* cr, int width, int height) : cr_(cr), width_(width), height_(height) {}

// Undoes pushes that were never popped, so the context returns to its owner at the save level it
// came with.
Painter::~Painter() {
    while (!stack_.empty()) {
        cairo_restore(cr_);
        stack_.pop_back();
    }
}

// The entry stores the combined alpha in force from here on, not just the factor that was pushed.
void Painter::Push(Kind kind, float a) {
    cairo_save(cr_);
    stack_.push_back({kind, a});
}

void Painter::Pop(Kind) {
    // Mismatched pops still unwind one level: the cairo state is a single stack.
    if (stack_.empty()) return;
    // A restore without a matching save would put the context into an error state, hence the empty
    // check above.
    cairo_restore(cr_);
    stack_.pop_back();
}

void Painter::SetColor(const Color& c, float extraAlpha) {
    cairo_set_source_rgba(cr_, Clamp01(c.r), Clamp01(c.g), Clamp01(c.b),
                          Clamp01(double(c.a) * alpha() * extraAlpha));
}

void Painter::Clear(const Color& color) {
    if (!Finite(color)) return;
    cairo_save(cr_);
    // SOURCE replaces what is there, alpha included, instead of blending over it. The pushed alpha
    // is not applied, but an active clip still limits the area.
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr_, Clamp01(color.r), Clamp01(color.g), Clamp01(color.b),
                          Clamp01(color.a));
    cairo_paint(cr_);
    cairo_restore(cr_);
}

void Painter::FillRect(const Rect& rect, const Color& color) {
    if (!Finite(rect) || !Finite(color) || Empty(rect)) return;
    cairo_save(cr_);
    HardRect(cr_, rect.x, rect.y, rect.width, rect.height);
    SetColor(color);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void Painter::FillRoundedRect(const Rect& rect, float radius, const Color& color) {
    if (!Finite(rect) || !Finite(color) || !Finite(radius) || Empty(rect)) return;
    // Mirrored rects are turned into positive ones, since the corner arcs below rely on the order
    // of the edges.
    const double x = std::min(rect.x, rect.x + rect.width);
    const double y = std::min(rect.y, rect.y + rect.height);
    const double w = std::fabs(rect.width), h = std::fabs(rect.height);
    // The corners may at most meet: a 100 x 40 rect with radius 30 gets 20. A negative radius
    // gives square corners.
    const double r = std::clamp<double>(radius, 0, std::min(w, h) / 2);
    cairo_save(cr_);
    cairo_new_sub_path(cr_);
    // Cairo joins each arc to the end of the one before with a straight line, which draws the
    // sides.
    cairo_arc(cr_, x + w - r, y + r, r, -90 * kDeg, 0);
    cairo_arc(cr_, x + w - r, y + h - r, r, 0, 90 * kDeg);
    cairo_arc(cr_, x + r, y + h - r, r, 90 * kDeg, 180 * kDeg);
    cairo_arc(cr_, x + r, y + r, r, 180 * kDeg, 270 * kDeg);
    cairo_close_path(cr_);
    SetColor(color);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void Painter::FillCircle(Vector2 center, float radius, const Color& color) {
    if (!Finite(center.x) || !Finite(center.y) || !Finite(radius) || !Finite(color) || radius <= 0)
        return;
    cairo_save(cr_);
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, center.x, center.y, radius, 0, 2 * std::numbers::pi);
    SetColor(color);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void Painter::DrawArc(Vector2 center, float radius, float thickness, float startAngle, float sweep,
                      const Color& color) {
    if (!Finite(center.x) || !Finite(center.y) || !Finite(radius) || !Finite(thickness) ||
        !Finite(startAngle) || !Finite(sweep) || !Finite(color) || radius <= 0 || thickness <= 0 ||
        sweep == 0)
        return;
    // More than a full turn would only retrace the ring.
    sweep = std::clamp(sweep, -360.0f, 360.0f);
    // Angle 0 is at the top and positive sweeps run clockwise, as y points down. Start 0 with
    // sweep 90 becomes -90 to 0 for cairo, from the top to the right.
    const double a0 = (startAngle - 90.0) * kDeg;
    const double a1 = (startAngle + sweep - 90.0) * kDeg;
    cairo_save(cr_);
    cairo_new_sub_path(cr_);
    // cairo_arc raises the end angle until it passes the start, so a sweep of -90 would come out
    // as 270 the other way round.
    if (sweep > 0)
        cairo_arc(cr_, center.x, center.y, radius, a0, a1);
    else
        cairo_arc_negative(cr_, center.x, center.y, radius, a0, a1);
    // The stroke is centred on the radius, with half the thickness on either side.
    cairo_set_line_width(cr_, thickness);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    SetColor(color);
    cairo_stroke(cr_);
    cairo_restore(cr_);
}

// Paints the src pixels of the texture, tinted, stretched over dst. The alpha passed in must
// already include the pushed alpha, as it is not applied here.
void Painter::DrawRegion(const Texture2D& tex, float sr, float sg, float sb, const Rect& src,
                         const Rect& dst, float a) {
    if (src.width <= 0 || src.height <= 0 || Empty(dst) || a <= 0) return;
    cairo_surface_t* surface = tex.SurfaceFor(sr, sg, sb);
    if (!surface) return;
    cairo_save(cr_);
    HardRect(cr_, dst.x, dst.y, dst.width, dst.height);
    cairo_clip(cr_);
    cairo_translate(cr_, dst.x, dst.y);
    // After this, one unit is one source pixel. A negative dst size gives a negative scale, which
    // mirrors the picture.
    cairo_scale(cr_, dst.width / src.width, dst.height / src.height);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    cairo_matrix_t m;
    // A pattern matrix maps from user space to the surface, so adding src.x and src.y makes the
    // corner of dst sample the corner of src.
    cairo_matrix_init_translate(&m, src.x, src.y);
    cairo_pattern_set_matrix(pattern, &m);
    // Smooth filtering reads past the border of the surface; repeating its edge pixels keeps
    // transparency from bleeding in there.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(
        pattern, tex.filterMode == FilterMode::Point ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_set_source(cr_, pattern);
    cairo_paint_with_alpha(cr_, Clamp01(a));
    // The context holds its own reference to the pattern until it is restored.
    cairo_pattern_destroy(pattern);
    cairo_restore(cr_);
}

void Painter::DrawTexture(const Texture2D& texture, const Rect& rect, const Rect& uvRect,
                          const Color& color) {
    if (!Finite(rect) || !Finite(uvRect) || !Finite(color)) return;
    const float w = static_cast<float>(texture.width()), h = static_cast<float>(texture.height());
    // Fractions become pixels: (0.5, 0, 0.5, 1) on a 256 x 128 texture selects the 128 x 128
    // pixels starting at x 128. A zero or negative uv size draws nothing.
    Rect src{uvRect.x * w, uvRect.y * h, uvRect.width * w, uvRect.height * h};
    DrawRegion(texture, color.r, color.g, color.b, src, rect, color.a * alpha());
}

void Painter::DrawTexture(const Texture2D& texture, const Rect& rect, const Color& color) {
    DrawTexture(texture, rect, Rect{0, 0, 1, 1}, color);
}

void Painter::DrawSprite(const Sprite* sprite, const Rect& rect, const Color& color,
                         const SpriteDraw& how) {
    if (!Finite(rect) || !Finite(color) || Empty(rect)) return;
    // Without a picture the rect is filled with the plain colour, whatever the image type.
    // FillRect applies the pushed alpha itself.
    if (!sprite || !sprite->texture) {
        FillRect(rect, color);
        return;
    }
    // The pushed alpha enters here once; the helpers below take the result and must not multiply
    // it in again.
    const float a = color.a * alpha();
    switch (how.type) {
        case ImageType::Sliced:
        case ImageType::Tiled:
            DrawSliced(*sprite, rect, color.r, color.g, color.b, a, how,
                       how.type == ImageType::Tiled);
            return;
        case ImageType::Filled:
            DrawFilled(*sprite, rect, color.r, color.g, color.b, a, how);
            return;
        case ImageType::Simple:
            break;
    }
    Rect dst = how.preserveAspect
                   ? PreserveAspect(rect, sprite->rect.width, sprite->rect.height, how.aspectAlign)
                   : rect;
    DrawRegion(*sprite->texture, color.r, color.g, color.b, sprite->rect, dst, a);
}

// Cuts sprite and rect into three columns and three rows, and draws each source piece into its
// matching place. Corners keep the border size while edges and centre stretch or, when tiled,
// repeat. preserveAspect has no effect here.
void Painter::DrawSliced(const Sprite& s, const Rect& rect, float r, float g, float b, float a,
                         const SpriteDraw& how, bool tiled) {
    const float ppu = s.pixelsPerUnit * how.pixelsPerUnitMultiplier;
    // At 100 pixels per unit a sprite pixel is one rect unit; at 200 a 20 pixel border is 10 units
    // wide. Unusable values fall back to 1.
    const float scale = (ppu > 0 && Finite(ppu)) ? 100.0f / ppu : 1.0f;
    const Rect& src = s.rect;
    const SpriteBorder& bd = s.border;
    // A tiled sprite without borders goes on: its outer pieces are empty and the centre covers the
    // whole rect.
    if (!tiled && bd.IsZero()) {
        DrawRegion(*s.texture, r, g, b, src, rect, a);
        return;
    }
    // Borders in rect units, shrunk together when the rect is smaller than they are.
    float L = bd.left * scale, R = bd.right * scale, T = bd.top * scale, B = bd.bottom * scale;
    const float w = std::fabs(rect.width), h = std::fabs(rect.height);
    if (L + R > w && L + R > 0) {
        // Borders of 30 and 30 in a rect 40 wide are scaled by 40/60 to 20 each, which leaves no
        // middle column.
        const float k = w / (L + R);
        L *= k;
        R *= k;
    }
    if (T + B > h && T + B > 0) {
        const float k = h / (T + B);
        T *= k;
        B *= k;
    }
    const float sx = rect.width < 0 ? -1.0f : 1.0f, sy = rect.height < 0 ? -1.0f : 1.0f;
    // Cut positions, with piece i lying between entries i and i + 1. A 90 pixel sprite with 30
    // pixel borders is cut at 0, 30, 60, 90; at scale 1 a rect 200 wide is cut at 0, 30, 170, 200.
    const float su[4] = {src.x, src.x + bd.left, src.x + src.width - bd.right, src.x + src.width};
    const float sv[4] = {src.y, src.y + bd.top, src.y + src.height - bd.bottom, src.y + src.height};
    const float du[4] = {rect.x, rect.x + sx * L, rect.x + rect.width - sx * R,
                         rect.x + rect.width};
    const float dv[4] = {rect.y, rect.y + sy * T, rect.y + rect.height - sy * B,
                         rect.y + rect.height};
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            if (i == 1 && j == 1 && !how.fillCenter) continue;
            const Rect sp{su[i], sv[j], su[i + 1] - su[i], sv[j + 1] - sv[j]};
            const Rect dp{du[i], dv[j], du[i + 1] - du[i], dv[j + 1] - dv[j]};
            // Borders that overlap inside the sprite give a negative middle size, and that piece
            // is skipped.
            if (sp.width <= 0 || sp.height <= 0 || Empty(dp)) continue;
            // Corners never tile; edges tile along their length, the centre both ways.
            const bool tileX = tiled && i == 1;
            const bool tileY = tiled && j == 1;
            // On an axis that does not tile, the tile is as long as the piece, which gives a count
            // of one.
            const float tw = tileX ? sp.width * scale : std::fabs(dp.width);
            const float th = tileY ? sp.height * scale : std::fabs(dp.height);
            // Rounded up so that the piece is fully covered: 140 units with tiles of 30 take 5
            // tiles, and the clip below cuts the last one to 20.
            const double nx = std::ceil(std::fabs(dp.width) / tw);
            const double ny = std::ceil(std::fabs(dp.height) / th);
            // The limit is tested in negated form so that a NaN count also ends in the stretched
            // branch.
            if ((!tileX && !tileY) || !(nx * ny <= kMaxTilesPerPiece)) {
                DrawRegion(*s.texture, r, g, b, sp, dp, a);
                continue;
            }
            cairo_save(cr_);
            HardRect(cr_, dp.x, dp.y, dp.width, dp.height);
            cairo_clip(cr_);
            for (int ty = 0; ty < static_cast<int>(ny); ++ty) {
                for (int tx = 0; tx < static_cast<int>(nx); ++tx) {
                    const Rect tile{dp.x + sx * tx * tw, dp.y + sy * ty * th, sx * tw, sy * th};
                    DrawRegion(*s.texture, r, g, b, sp, tile, a);
                }
            }
            cairo_restore(cr_);
        }
    }
}

// Clips to the filled part and then draws the whole sprite, so the picture stays in place and is
// uncovered rather than squeezed.
void Painter::DrawFilled(const Sprite& s, const Rect& rect, float r, float g, float b, float a,
                         const SpriteDraw& how) {
    const float amount = Finite(how.fillAmount) ? std::clamp(how.fillAmount, 0.0f, 1.0f) : 0.0f;
    if (amount <= 0) return;
    const Rect dst = how.preserveAspect
                         ? PreserveAspect(rect, s.rect.width, s.rect.height, how.aspectAlign)
                         : rect;
    if (amount >= 1) {
        DrawRegion(*s.texture, r, g, b, s.rect, dst, a);
        return;
    }
    cairo_save(cr_);
    switch (how.fillMethod) {
        case FillMethod::Horizontal: {
            const float w = dst.width * amount;
            // Origin 1 fills from the right and any other value from the left: a quarter of a 200
            // wide rect with origin 1 shows 150 to 200.
            const float x = (how.fillOrigin == 1) ? dst.x + dst.width - w : dst.x;
            HardRect(cr_, x, dst.y, w, dst.height);
            cairo_clip(cr_);
            break;
        }
        case FillMethod::Vertical: {
            const float h = dst.height * amount;
            // Origin 1 fills downwards from the top, any other value upwards from the bottom.
            const float y = (how.fillOrigin == 1) ? dst.y : dst.y + dst.height - h;
            HardRect(cr_, dst.x, y, dst.width, h);
            cairo_clip(cr_);
            break;
        }
        default: {
            // A wedge in the unit square (v up), mapped onto the rect, so the sweep follows the
            // rect's proportions as the fill of a stretched sprite should.
            const RadialSetup rs = Radial(how.fillMethod, how.fillOrigin);
            const double sweep = rs.total * amount;
            // A counter-clockwise fill starts at the far end of the same range. For the
            // bottom-left corner, clockwise runs from 90 down to 0 degrees and counter-clockwise
            // from 0 up to 90.
            const double from = how.fillClockwise ? rs.cwStart : rs.cwStart - rs.total;
            const double dir = how.fillClockwise ? -1.0 : 1.0;
            auto toDevice = [&](double u, double v) {
                cairo_line_to(cr_, dst.x + u * dst.width, dst.y + (1.0 - v) * dst.height);
            };
            // The wedge reaches far outside the rect, so the rect is clipped first with hard
            // edges; the slanted wedge edges are then smoothed.
            HardRect(cr_, dst.x, dst.y, dst.width, dst.height);
            cairo_clip(cr_);
            cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
            cairo_new_path(cr_);
            cairo_move_to(cr_, dst.x + rs.cu * dst.width, dst.y + (1.0 - rs.cv) * dst.height);
            // Steps span at most 30 degrees; a sweep of 100 takes 4 steps of 25.
            const int steps = std::max(1, static_cast<int>(std::ceil(sweep / 30.0)));
            for (int k = 0; k <= steps; ++k) {
                const double ang = (from + dir * sweep * k / steps) * kDeg;
                // Radius 3 keeps even the straight chords between points about 2.9 from the
                // centre, beyond the farthest corner at 1.41, so the outline never cuts into the
                // rect.
                toDevice(rs.cu + 3.0 * std::cos(ang), rs.cv + 3.0 * std::sin(ang));
            }
            cairo_close_path(cr_);
            cairo_clip(cr_);
            break;
        }
    }
    DrawRegion(*s.texture, r, g, b, s.rect, dst, a);
    cairo_restore(cr_);
}

void Painter::DrawLines(const TextLayout& text, const Rect& rect, float dx, float dy,
                        const Color& c) {
    const auto& fit = text.Fit(rect.width, rect.height);
    if (fit.lines.empty()) return;
    SetColor(c);
    for (const auto& line : fit.lines) {
        if (!line.shaped || !line.shaped->layout) continue;
        PangoLayoutLine* pl = pango_layout_get_line_readonly(line.shaped->layout, line.pangoIndex);
        if (!pl) continue;
        // Pango draws a line with the left end of its baseline at the current point, so the
        // baseline is added to the top of the line. Nothing here clips text that overflows the
        // rect.
        cairo_move_to(cr_, rect.x + line.x - line.offsetX + dx,
                      rect.y + line.y + line.baseline + dy);
        pango_cairo_show_layout_line(cr_, pl);
    }
}

// Paints back to front: the shadow, then the outline, then the text itself. An effect with
// non-finite values is left out and the rest is still drawn.
void Painter::DrawText(const TextLayout& text, const Rect& rect, const Color& color,
                       const std::optional<TextEffect>& shadow,
                       const std::optional<TextEffect>& outline) {
    if (!Finite(rect) || !Finite(color) || text.text().empty()) return;
    cairo_save(cr_);
    auto effectColor = [&](const TextEffect& e) {
        Color c = e.color;
        // An effect alpha of 0.5 on text of alpha 0.5 becomes 0.25, so the effect fades along with
        // its text.
        if (e.useGraphicAlpha) c.a *= color.a;
        return c;
    };
    if (shadow && Finite(shadow->color) && Finite(shadow->offset.x) && Finite(shadow->offset.y))
        DrawLines(text, rect, shadow->offset.x, shadow->offset.y, effectColor(*shadow));
    if (outline && Finite(outline->color) && Finite(outline->offset.x) &&
        Finite(outline->offset.y)) {
        const Color c = effectColor(*outline);
        const float ox = outline->offset.x, oy = outline->offset.y;
        // The outline is four copies of the text shifted diagonally, one to each corner of the
        // offset.
        DrawLines(text, rect, ox, oy, c);
        DrawLines(text, rect, ox, -oy, c);
        DrawLines(text, rect, -ox, oy, c);
        DrawLines(text, rect, -ox, -oy, c);
    }
    DrawLines(text, rect, 0, 0, color);
    cairo_restore(cr_);
}

void Painter::PushClip(const Rect& rect) {
    // The current alpha is carried into the new entry, so a clip leaves it unchanged.
    Push(Kind::Clip, alpha());
    if (!Finite(rect)) {
        // A broken rect still takes its place on the stack and hides everything until its PopClip.
        cairo_rectangle(cr_, 0, 0, 0, 0);
    } else {
        HardRect(cr_, rect.x, rect.y, rect.width, rect.height);
    }
    cairo_clip(cr_);
    // Undoes the setting of HardRect; otherwise shapes drawn until the pop would have jagged
    // edges.
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
}

void Painter::PopClip() {
    Pop(Kind::Clip);
}

void Painter::PushTransform(const Affine& m) {
    Push(Kind::Transform, alpha());
    // A zero determinant means the plane collapses to a line or point and cannot be inverted. A
    // scale of 0.001 both ways gives 0.000001 and still passes.
    const double det = m.xx * m.yy - m.xy * m.yx;
    const bool usable = std::isfinite(m.xx) && std::isfinite(m.yx) && std::isfinite(m.xy) &&
                        std::isfinite(m.yy) && std::isfinite(m.x0) && std::isfinite(m.y0) &&
                        std::isfinite(det) && std::fabs(det) > 1e-12;
    if (!usable) {
        // A collapsed transform (scale 0) shows nothing; cairo would refuse the matrix.
        cairo_rectangle(cr_, 0, 0, 0, 0);
        cairo_clip(cr_);
        return;
    }
    cairo_matrix_t cm;
    cairo_matrix_init(&cm, m.xx, m.yx, m.xy, m.yy, m.x0, m.y0);
    // Combines with the transform already in force, so nested pushes act from the innermost
    // outwards.
    cairo_transform(cr_, &cm);
}

void Painter::PopTransform() {
    Pop(Kind::Transform);
}

void Painter::PushAlpha(float a) {
    // Factors multiply: 0.5 inside 0.5 gives 0.25. A non-finite value counts as 0 and hides what
    // follows until the pop.
    const float next = alpha() * (Finite(a) ? std::clamp(a, 0.0f, 1.0f) : 0.0f);
    Push(Kind::Alpha, next);
}

void Painter::PopAlpha() {
    Pop(Kind::Alpha);
}

}  // namespace engine::render
