// Draws the icons of the dev server's seeded items with Cairo: 256 x 256 PNG files named after
// the items' "icon" fields, each object lit from the upper left over a soft glow in its own hue.
//
//   vyr-gen-items RESOURCES_DIR   writes Items/<icon>.png

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "tools/draw_util.h"

namespace {

using gen::kPi;
using gen::Rgba;
namespace fs = std::filesystem;

// The drawing code below uses literal coordinates laid out for 256 units with the centre at 128,
// so changing this number alone would crop the pictures or leave them in a corner.
constexpr int kSize = 256;

// Owns one surface and its context for the life of one drawing. The members are raw pointers that
// the destructor releases, so an Icon has to be passed by reference, as Backdrop and Save do; a
// copy would release both a second time.
struct Icon {
    cairo_surface_t* surface;
    cairo_t* cr;
    Icon() {
        // A new ARGB32 image surface starts fully transparent, so what no drawing touches stays
        // clear in the PNG. Colour and line width are not set here: each drawing sets its own
        // before it paints.
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
        cr = cairo_create(surface);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    }
    ~Icon() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

// A blurred disc of the item's hue behind it, and a drop shadow of whatever `shape` fills.
void Backdrop(Icon& icon, Rgba glow, const std::function<void(cairo_t*)>& shape) {
    // The glow goes down first because Cairo paints in call order, which is why each item calls
    // Backdrop before anything else. Only the red, green and blue of `glow` are read; the strength
    // is fixed at 0.55.
    gen::SoftLayer(icon.cr, kSize, kSize, 22, 0, 0, [&](cairo_t* cr) {
        cairo_arc(cr, 128, 128, 84, 0, 2 * kPi);
        cairo_set_source_rgba(cr, glow.r, glow.g, glow.b, 0.55);
        cairo_fill(cr);
    });
    gen::SoftLayer(icon.cr, kSize, kSize, 6, 4, 8, [&](cairo_t* cr) {
        // `shape` must only leave a path behind and not fill it, since the colour is set after it
        // returns and the fill comes after that.
        shape(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
        cairo_fill(cr);
    });
}

// A diagonal gradient from the lit upper left to the shaded lower right.
cairo_pattern_t* Lit(double x0, double y0, double x1, double y1, Rgba light, Rgba dark) {
    // Beyond its two end points a linear gradient keeps the end colours, so the points need not
    // enclose the whole shape. The new pattern belongs to the caller, and the callers here pass it
    // straight on to gen::FillWith.
    cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
    cairo_pattern_add_color_stop_rgba(p, 0, light.r, light.g, light.b, light.a);
    cairo_pattern_add_color_stop_rgba(p, 1, dark.r, dark.g, dark.b, dark.a);
    return p;
}

// Strokes everything gathered in the current path and then empties the path, so callers can
// collect many separate lines and draw them with one call. In one stroke, crossing lines of a
// translucent colour do not darken each other. Colour and width stay set on the context
// afterwards.
void Stroke(cairo_t* cr, Rgba c, double width) {
    gen::SetColor(cr, c);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}

// A four-pointed star reaching `s` from its centre. Both control points of each curve lie on the
// centre, which pulls the sides inwards: with s = 12 the middle of the upper right side is only
// 1.5 right of and 1.5 above (x, y).
void Sparkle(cairo_t* cr, double x, double y, double s, double alpha = 0.95) {
    cairo_move_to(cr, x, y - s);
    cairo_curve_to(cr, x, y, x, y, x + s, y);
    cairo_curve_to(cr, x, y, x, y, x, y + s);
    cairo_curve_to(cr, x, y, x, y, x - s, y);
    cairo_curve_to(cr, x, y, x, y, x, y - s);
    cairo_set_source_rgba(cr, 1, 1, 1, alpha);
    cairo_fill(cr);
}

// Joins the extension to the name before the path is built, giving for example dir/feather.png.
// The result of the write goes back through the item function to main, which turns it into the
// exit code.
bool Save(Icon& icon, const fs::path& dir, const char* name) {
    return gen::WritePng(icon.surface, dir / (std::string(name) + ".png"));
}

// --- The items ---------------------------------------------------------------------------------

void FeatherShape(cairo_t* cr) {
    // Like the other Shape functions, this one only adds a path, so that the same outline can
    // serve the shadow in Backdrop and the body painted over it. It runs from the base at (70,
    // 206) to the tip at (198, 40) and back.
    cairo_move_to(cr, 70, 206);
    cairo_curve_to(cr, 64, 130, 120, 52, 198, 40);
    cairo_curve_to(cr, 196, 110, 150, 180, 70, 206);
    cairo_close_path(cr);
}

bool Feather(const fs::path& dir) {
    Icon i;
    Backdrop(i, {1.0, 0.45, 0.2, 1}, FeatherShape);
    FeatherShape(i.cr);
    gen::FillWith(i.cr, Lit(80, 60, 190, 200, {1.0, 0.86, 0.35, 1}, {0.92, 0.28, 0.12, 1}));
    // Barbs across the vane.
    for (int k = 0; k < 9; ++k) {
        // t walks from 0.12 to 0.84 along the straight line from base to tip, which keeps the
        // barbs clear of both ends. For k = 0 the root is about (85.4, 186.1), with one barb going
        // right to (115.4, 192.1) and one going up and left to (77.4, 160.1). Towards the tip they
        // shorten as the vane narrows.
        double t = 0.12 + k * 0.09;
        double sx = 70 + (198 - 70) * t, sy = 206 + (40 - 206) * t;
        cairo_move_to(i.cr, sx, sy);
        cairo_line_to(i.cr, sx + 30 - k * 1.5, sy + 6 + k * 0.8);
        cairo_move_to(i.cr, sx, sy);
        cairo_line_to(i.cr, sx - 8, sy - 26 + k);
    }
    // All eighteen barbs are still in the path here and are drawn by this one stroke.
    Stroke(i.cr, {1, 0.95, 0.7, 0.55}, 2.2);
    // The shaft, out past the vane.
    cairo_move_to(i.cr, 54, 222);
    cairo_curve_to(i.cr, 100, 160, 150, 96, 198, 40);
    Stroke(i.cr, {1, 0.97, 0.85, 1}, 5);
    Sparkle(i.cr, 190, 150, 12);
    Sparkle(i.cr, 92, 78, 8);
    return Save(i, dir, "feather");
}

// Builds the leaf upright in its own frame, base at the origin and tip at -len, because y grows
// downwards. A positive angle leans it to the right. Restoring the transform does not move the
// points already added, so several leaves can gather in one path. The curves bulge to about 0.6 of
// `width` on each side, so 34 gives a leaf about 41 wide.
void Leaf(cairo_t* cr, double x, double y, double angle, double len, double width) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, angle);
    cairo_move_to(cr, 0, 0);
    cairo_curve_to(cr, width, -len * 0.3, width * 0.6, -len * 0.8, 0, -len);
    cairo_curve_to(cr, -width * 0.6, -len * 0.8, -width, -len * 0.3, 0, 0);
    cairo_close_path(cr);
    cairo_restore(cr);
}

void HerbShape(cairo_t* cr) {
    // The five leaves overlap near the stem. They all run the same way round, so the default
    // winding rule fills them as one mass without holes.
    Leaf(cr, 128, 214, 0, 150, 34);
    Leaf(cr, 124, 210, -0.55, 120, 30);
    Leaf(cr, 132, 210, 0.55, 120, 30);
    Leaf(cr, 120, 214, -1.0, 90, 24);
    Leaf(cr, 136, 214, 1.0, 90, 24);
}

bool Herb(const fs::path& dir) {
    Icon i;
    Backdrop(i, {0.3, 0.95, 0.45, 1}, HerbShape);
    HerbShape(i.cr);
    gen::FillWith(i.cr, Lit(70, 50, 190, 220, {0.65, 1.0, 0.55, 1}, {0.1, 0.5, 0.25, 1}));
    for (double a : {0.0, -0.55, 0.55, -1.0, 1.0}) {
        // The exact comparisons work because `a` holds the very literals it is tested against. A
        // new angle in the list would fall through to 80. Each rib is 10 shorter than its leaf in
        // HerbShape: 140 for 150, 110 for 120 and 80 for 90.
        double len = a == 0 ? 140 : (a == -0.55 || a == 0.55 ? 110 : 80);
        cairo_move_to(i.cr, 128, 214);
        // The same direction as a Leaf turned by `a`: for 0.55 and length 110 the rib ends near
        // (185.5, 120.2), up and to the right.
        cairo_line_to(i.cr, 128 + std::sin(a) * len, 214 - std::cos(a) * len);
    }
    Stroke(i.cr, {0.85, 1, 0.75, 0.7}, 2.5);
    // A twine band around the stems.
    gen::RoundedRect(i.cr, 108, 200, 40, 14, 5);
    gen::FillWith(i.cr, Lit(108, 200, 148, 214, {0.95, 0.78, 0.5, 1}, {0.6, 0.4, 0.2, 1}));
    Sparkle(i.cr, 80, 90, 9);
    return Save(i, dir, "herb");
}

void CandleShape(cairo_t* cr) {
    gen::RoundedRect(cr, 96, 96, 64, 128, 10);
}

bool Candle(const fs::path& dir) {
    Icon i;
    Backdrop(i, {1.0, 0.75, 0.3, 1}, CandleShape);
    // Flame glow.
    gen::SoftLayer(i.cr, kSize, kSize, 16, 0, 0, [](cairo_t* cr) {
        cairo_arc(cr, 128, 62, 34, 0, 2 * kPi);
        cairo_set_source_rgba(cr, 1, 0.8, 0.3, 0.9);
        cairo_fill(cr);
    });
    // The wax is painted after the flame's glow so that it covers the part of the glow that spills
    // below the candle's top edge at y 96.
    CandleShape(i.cr);
    gen::FillWith(i.cr, Lit(96, 96, 160, 224, {1.0, 0.97, 0.88, 1}, {0.85, 0.72, 0.55, 1}));
    // A drip of wax and the rim.
    cairo_move_to(i.cr, 110, 100);
    cairo_curve_to(i.cr, 110, 130, 122, 130, 122, 100);
    gen::SetColor(i.cr, {1, 1, 0.96, 0.9});
    cairo_fill(i.cr);
    cairo_move_to(i.cr, 128, 96);
    // The wick ends at y 80 and the flame, painted later, reaches down to 84, so its top end
    // disappears into the flame.
    cairo_line_to(i.cr, 128, 80);
    Stroke(i.cr, {0.2, 0.15, 0.1, 1}, 4);
    // The flame.
    cairo_move_to(i.cr, 128, 28);
    cairo_curve_to(i.cr, 150, 52, 146, 80, 128, 84);
    cairo_curve_to(i.cr, 110, 80, 106, 52, 128, 28);
    cairo_close_path(i.cr);
    // The small inner circle sits lower than the outer one, which puts the near-white core close
    // to the wick and lets the orange gather towards the tip.
    cairo_pattern_t* flame = cairo_pattern_create_radial(128, 70, 4, 128, 60, 34);
    cairo_pattern_add_color_stop_rgba(flame, 0, 1, 1, 0.9, 1);
    cairo_pattern_add_color_stop_rgba(flame, 0.5, 1, 0.85, 0.3, 1);
    cairo_pattern_add_color_stop_rgba(flame, 1, 1, 0.45, 0.1, 1);
    gen::FillWith(i.cr, flame);
    // A saucer.
    gen::Ellipse(i.cr, 128, 224, 62, 1, 0.3);
    // Painted last, because the wax ends at y 224, the saucer's centre line, and its foot has to
    // be hidden behind the front of the saucer.
    gen::FillWith(i.cr, Lit(66, 210, 190, 238, {0.85, 0.65, 0.35, 1}, {0.5, 0.32, 0.15, 1}));
    return Save(i, dir, "candle");
}

void BellShape(cairo_t* cr) {
    // The outline is symmetrical about x = 128: each point on the right has a partner at 256 - x
    // on the left, such as 184 and 72. Change both sides together to keep the bell even.
    cairo_move_to(cr, 128, 46);
    cairo_curve_to(cr, 176, 46, 178, 110, 184, 160);
    cairo_curve_to(cr, 188, 186, 206, 192, 206, 200);
    cairo_line_to(cr, 50, 200);
    cairo_curve_to(cr, 50, 192, 68, 186, 72, 160);
    cairo_curve_to(cr, 78, 110, 80, 46, 128, 46);
    cairo_close_path(cr);
}

bool Bell(const fs::path& dir) {
    Icon i;
    Backdrop(i, {1.0, 0.8, 0.35, 1}, BellShape);
    // The ring reaches below the bell's top at y 46, so it is drawn first and the body covers its
    // lower part.
    cairo_arc(i.cr, 128, 42, 14, 0, 2 * kPi);
    Stroke(i.cr, {0.75, 0.5, 0.2, 1}, 7);
    BellShape(i.cr);
    gen::FillWith(i.cr, Lit(70, 50, 200, 200, {1.0, 0.88, 0.5, 1}, {0.7, 0.42, 0.12, 1}));
    // Highlight along the left flank and a band near the lip.
    cairo_move_to(i.cr, 100, 70);
    cairo_curve_to(i.cr, 88, 100, 88, 140, 84, 176);
    Stroke(i.cr, {1, 1, 0.9, 0.55}, 8);
    cairo_move_to(i.cr, 62, 184);
    cairo_line_to(i.cr, 194, 184);
    Stroke(i.cr, {0.6, 0.35, 0.1, 0.8}, 4);
    cairo_arc(i.cr, 128, 212, 14, 0, 2 * kPi);
    gen::FillWith(i.cr, Lit(114, 198, 142, 226, {1, 0.9, 0.6, 1}, {0.6, 0.38, 0.12, 1}));
    Sparkle(i.cr, 176, 80, 11);
    return Save(i, dir, "bell");
}

void CupShape(cairo_t* cr) {
    // The cup is centred on x = 118 rather than 128, which leaves room for the handle on its
    // right.
    cairo_move_to(cr, 56, 110);
    cairo_line_to(cr, 180, 110);
    cairo_curve_to(cr, 180, 170, 160, 200, 118, 200);
    cairo_curve_to(cr, 76, 200, 56, 170, 56, 110);
    cairo_close_path(cr);
}

bool Tea(const fs::path& dir) {
    Icon i;
    Backdrop(i, {0.95, 0.55, 0.35, 1}, CupShape);
    // Steam.
    for (int k = 0; k < 3; ++k) {
        // The wisps stand at 92, 118 and 144, evenly about the cup's centre. Control points 14 to
        // either side bend each into an S.
        double x = 92 + k * 26;
        cairo_move_to(i.cr, x, 96);
        cairo_curve_to(i.cr, x - 14, 78, x + 14, 62, x, 40);
        Stroke(i.cr, {1, 1, 1, 0.45}, 6);
    }
    // The handle.
    cairo_arc(i.cr, 184, 140, 22, -kPi / 2, kPi / 2);
    Stroke(i.cr, {0.85, 0.3, 0.2, 1}, 11);
    CupShape(i.cr);
    gen::FillWith(i.cr, Lit(60, 110, 180, 200, {0.98, 0.45, 0.35, 1}, {0.6, 0.12, 0.12, 1}));
    // The tea's surface and a painted pattern of dots.
    gen::Ellipse(i.cr, 118, 110, 62, 1, 0.22);
    // The radius of 62 is half the rim's width from 56 to 180, so the ellipse meets both corners
    // of the cup.
    gen::FillWith(i.cr, Lit(56, 100, 180, 120, {0.85, 0.55, 0.2, 1}, {0.45, 0.22, 0.05, 1}));
    for (int k = 0; k < 5; ++k) {
        // Each dot is filled before the next is begun; an arc added to an unfinished path would be
        // joined to it by a line. The dots run from x 78 to 158, with y switching between 150 and
        // 160.
        cairo_arc(i.cr, 78 + k * 20, 150 + (k % 2) * 10, 5, 0, 2 * kPi);
        gen::SetColor(i.cr, {1, 0.9, 0.6, 0.9});
        cairo_fill(i.cr);
    }
    gen::Ellipse(i.cr, 118, 212, 82, 1, 0.25);
    gen::FillWith(i.cr, Lit(36, 200, 200, 224, {0.98, 0.95, 0.9, 1}, {0.7, 0.68, 0.7, 1}));
    return Save(i, dir, "tea");
}

void AmberShape(cairo_t* cr) {
    cairo_move_to(cr, 128, 40);
    cairo_curve_to(cr, 196, 60, 214, 150, 168, 200);
    cairo_curve_to(cr, 130, 226, 70, 214, 52, 160);
    cairo_curve_to(cr, 38, 110, 76, 52, 128, 40);
    cairo_close_path(cr);
}

bool Amber(const fs::path& dir) {
    Icon i;
    Backdrop(i, {1.0, 0.6, 0.15, 1}, AmberShape);
    AmberShape(i.cr);
    // Creating the pattern leaves the path alone, so the outline added just before is still there
    // to be filled. The light centre is up and left of the outer circle's, matching the lit side.
    cairo_pattern_t* p = cairo_pattern_create_radial(104, 96, 10, 128, 130, 110);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 0.93, 0.55, 1);
    cairo_pattern_add_color_stop_rgba(p, 0.55, 0.98, 0.62, 0.12, 1);
    cairo_pattern_add_color_stop_rgba(p, 1, 0.6, 0.25, 0.04, 1);
    gen::FillWith(i.cr, p);
    // A tiny trapped leaf and a glossy streak.
    Leaf(i.cr, 140, 160, 0.7, 40, 12);
    gen::SetColor(i.cr, {0.45, 0.25, 0.05, 0.6});
    cairo_fill(i.cr);
    cairo_move_to(i.cr, 88, 86);
    cairo_curve_to(i.cr, 100, 66, 124, 58, 140, 60);
    Stroke(i.cr, {1, 1, 0.92, 0.75}, 9);
    Sparkle(i.cr, 170, 96, 10);
    return Save(i, dir, "amber");
}

void CompassShape(cairo_t* cr) {
    // An arc is joined by a line to any point already in the path, so this expects an empty one,
    // as both of its uses provide.
    cairo_arc(cr, 128, 136, 84, 0, 2 * kPi);
}

bool Compass(const fs::path& dir) {
    Icon i;
    Backdrop(i, {0.35, 0.75, 1.0, 1}, CompassShape);
    cairo_arc(i.cr, 128, 46, 12, 0, 2 * kPi);
    Stroke(i.cr, {0.8, 0.6, 0.25, 1}, 7);
    CompassShape(i.cr);
    gen::FillWith(i.cr, Lit(50, 50, 210, 220, {1.0, 0.88, 0.5, 1}, {0.6, 0.38, 0.1, 1}));
    cairo_arc(i.cr, 128, 136, 70, 0, 2 * kPi);
    gen::FillWith(i.cr, Lit(60, 60, 200, 210, {0.98, 0.97, 0.92, 1}, {0.75, 0.78, 0.85, 1}));
    for (int k = 0; k < 16; ++k) {
        // A mark every 22.5 degrees, each ending at radius 66. Every fourth starts at 52 instead
        // of 60 and so is longer: k = 4 gives the line from (128, 188) to (128, 202), straight
        // below the centre.
        double a = k * kPi / 8, r0 = k % 4 == 0 ? 52 : 60;
        cairo_move_to(i.cr, 128 + r0 * std::cos(a), 136 + r0 * std::sin(a));
        cairo_line_to(i.cr, 128 + 66 * std::cos(a), 136 + 66 * std::sin(a));
    }
    Stroke(i.cr, {0.3, 0.32, 0.4, 0.8}, 2.5);
    // The needle, north in red.
    cairo_move_to(i.cr, 128, 80);
    cairo_line_to(i.cr, 142, 136);
    cairo_line_to(i.cr, 114, 136);
    cairo_close_path(i.cr);
    gen::SetColor(i.cr, {0.9, 0.2, 0.2, 1});
    cairo_fill(i.cr);
    cairo_move_to(i.cr, 128, 192);
    cairo_line_to(i.cr, 142, 136);
    cairo_line_to(i.cr, 114, 136);
    cairo_close_path(i.cr);
    gen::SetColor(i.cr, {0.25, 0.3, 0.45, 1});
    cairo_fill(i.cr);
    cairo_arc(i.cr, 128, 136, 7, 0, 2 * kPi);
    gen::SetColor(i.cr, {0.95, 0.8, 0.4, 1});
    cairo_fill(i.cr);
    Sparkle(i.cr, 80, 96, 9, 0.8);
    return Save(i, dir, "compass");
}

void SpyglassShape(cairo_t* cr) {
    // The barrel is laid out along a local x axis from -100 to 100 that the rotation points to the
    // upper right. Neighbouring tubes overlap by 4 so that no gap shows between them. Spyglass
    // repeats these positions and sizes in its table, so a change here belongs there too.
    cairo_save(cr);
    cairo_translate(cr, 128, 128);
    cairo_rotate(cr, -kPi / 4);
    gen::RoundedRect(cr, -100, -20, 80, 40, 6);
    gen::RoundedRect(cr, -24, -26, 70, 52, 6);
    gen::RoundedRect(cr, 42, -32, 58, 64, 8);
    cairo_restore(cr);
}

bool Spyglass(const fs::path& dir) {
    Icon i;
    Backdrop(i, {0.6, 0.55, 1.0, 1}, SpyglassShape);
    cairo_save(i.cr);
    cairo_translate(i.cr, 128, 128);
    cairo_rotate(i.cr, -kPi / 4);
    struct Tube {
        double x, h, w;
        Rgba light, dark;
    };
    const Tube tubes[] = {{-100, 40, 80, {0.95, 0.8, 0.45, 1}, {0.6, 0.4, 0.12, 1}},
                          {-24, 52, 70, {0.55, 0.4, 0.3, 1}, {0.25, 0.15, 0.1, 1}},
                          {42, 64, 58, {0.95, 0.8, 0.45, 1}, {0.6, 0.4, 0.12, 1}}};
    // The gradient is given in the rotated frame and so shades across the barrel. For the middle
    // tube, 52 high, it runs from y -26 to 26, and the highlight lies at y -19 from x -18 to 40.
    for (const Tube& t : tubes) {
        gen::RoundedRect(i.cr, t.x, -t.h / 2, t.w, t.h, 6);
        gen::FillWith(i.cr, Lit(0, -t.h / 2, 0, t.h / 2, t.light, t.dark));
        cairo_move_to(i.cr, t.x + 6, -t.h / 2 + 7);
        cairo_line_to(i.cr, t.x + t.w - 6, -t.h / 2 + 7);
        Stroke(i.cr, {1, 1, 0.9, 0.5}, 4);
    }
    // The lens.
    gen::Ellipse(i.cr, 100, 0, 28, 0.3, 1);
    gen::FillWith(i.cr, Lit(90, -28, 110, 28, {0.75, 0.95, 1, 1}, {0.25, 0.45, 0.8, 1}));
    cairo_restore(i.cr);
    // After the restore, positions are in icon coordinates again and the sparkles stand upright.
    Sparkle(i.cr, 204, 60, 14);
    Sparkle(i.cr, 176, 40, 7);
    return Save(i, dir, "spyglass");
}

void CoinShape(cairo_t* cr) {
    cairo_arc(cr, 128, 128, 86, 0, 2 * kPi);
}

bool Coin(const fs::path& dir) {
    Icon i;
    Backdrop(i, {1.0, 0.85, 0.3, 1}, CoinShape);
    CoinShape(i.cr);
    gen::FillWith(i.cr, Lit(50, 50, 210, 210, {1.0, 0.92, 0.55, 1}, {0.75, 0.5, 0.1, 1}));
    cairo_arc(i.cr, 128, 128, 70, 0, 2 * kPi);
    Stroke(i.cr, {0.65, 0.42, 0.08, 0.9}, 4);
    // Milled edge.
    for (int k = 0; k < 48; ++k) {
        // Forty-eight marks, 7.5 degrees apart, between radius 78 and 85, which keeps them inside
        // the coin's edge at 86 and outside the ring at 70.
        double a = k * kPi / 24;
        cairo_move_to(i.cr, 128 + 78 * std::cos(a), 128 + 78 * std::sin(a));
        cairo_line_to(i.cr, 128 + 85 * std::cos(a), 128 + 85 * std::sin(a));
    }
    Stroke(i.cr, {0.7, 0.48, 0.12, 0.7}, 2);
    // A stylised two-headed bird: two heads on one body with spread wings.
    cairo_move_to(i.cr, 128, 176);
    // One closed outline from the tail up the left wing, over the left head, down to the notch at
    // (128, 108), then mirrored about x = 128 for the other side.
    cairo_curve_to(i.cr, 108, 150, 80, 140, 72, 110);
    cairo_curve_to(i.cr, 96, 122, 110, 122, 118, 110);
    cairo_curve_to(i.cr, 110, 96, 104, 90, 108, 80);
    cairo_curve_to(i.cr, 118, 86, 124, 96, 128, 108);
    cairo_curve_to(i.cr, 132, 96, 138, 86, 148, 80);
    cairo_curve_to(i.cr, 152, 90, 146, 96, 138, 110);
    cairo_curve_to(i.cr, 146, 122, 160, 122, 184, 110);
    cairo_curve_to(i.cr, 176, 140, 148, 150, 128, 176);
    cairo_close_path(i.cr);
    gen::FillWith(i.cr, Lit(70, 80, 186, 176, {0.85, 0.6, 0.15, 1}, {0.55, 0.34, 0.05, 1}));
    cairo_move_to(i.cr, 84, 66);
    cairo_curve_to(i.cr, 100, 52, 124, 46, 140, 48);
    Stroke(i.cr, {1, 1, 0.9, 0.7}, 7);
    return Save(i, dir, "coin");
}

void KeyShape(cairo_t* cr) {
    cairo_arc(cr, 86, 92, 44, 0, 2 * kPi);
    cairo_save(cr);
    cairo_translate(cr, 86, 92);
    cairo_rotate(cr, kPi / 4);
    gen::RoundedRect(cr, 30, -12, 150, 24, 6);
    gen::RoundedRect(cr, 130, 10, 18, 34, 3);
    gen::RoundedRect(cr, 156, 10, 18, 26, 3);
    cairo_restore(cr);
}

bool Key(const fs::path& dir) {
    Icon i;
    Backdrop(i, {0.75, 0.6, 1.0, 1}, KeyShape);
    // Under the even-odd rule a region enclosed twice stays empty, which is how the circle of
    // radius 20 added below cuts the hole in the bow.
    cairo_set_fill_rule(i.cr, CAIRO_FILL_RULE_EVEN_ODD);
    KeyShape(i.cr);
    cairo_arc(i.cr, 86, 92, 20, 0, 2 * kPi);
    gen::FillWith(i.cr, Lit(40, 40, 210, 230, {0.85, 0.85, 0.9, 1}, {0.35, 0.35, 0.45, 1}));
    // The fill rule stays on the context until it is changed, so it is put back for later fills.
    cairo_set_fill_rule(i.cr, CAIRO_FILL_RULE_WINDING);
    // Forged look: a darker rim and a highlight on the bow.
    cairo_arc(i.cr, 86, 92, 44, 0, 2 * kPi);
    Stroke(i.cr, {0.25, 0.25, 0.32, 0.9}, 3);
    // Radius 36 runs between the hole at 20 and the rim at 44, and the angles cover the upper
    // left, the lit side.
    cairo_arc(i.cr, 86, 92, 36, kPi * 1.05, kPi * 1.6);
    Stroke(i.cr, {1, 1, 1, 0.6}, 6);
    Sparkle(i.cr, 196, 200, 12);
    return Save(i, dir, "key");
}

void MirrorShape(cairo_t* cr) {
    gen::Ellipse(cr, 128, 100, 72, 0.8, 1);
    gen::RoundedRect(cr, 116, 166, 24, 70, 10);
}

bool Mirror(const fs::path& dir) {
    Icon i;
    Backdrop(i, {0.9, 0.5, 0.95, 1}, MirrorShape);
    MirrorShape(i.cr);
    gen::FillWith(i.cr, Lit(60, 30, 200, 230, {0.95, 0.65, 0.95, 1}, {0.45, 0.15, 0.5, 1}));
    gen::Ellipse(i.cr, 128, 100, 58, 0.8, 1);
    // The glass has radius 58 inside a frame of 72 with the same 0.8 squeeze, leaving a border of
    // 14 at the top and about 11 at the sides.
    cairo_pattern_t* glass = cairo_pattern_create_radial(110, 80, 4, 128, 100, 70);
    cairo_pattern_add_color_stop_rgba(glass, 0, 0.95, 0.98, 1, 1);
    cairo_pattern_add_color_stop_rgba(glass, 0.7, 0.55, 0.65, 0.9, 1);
    cairo_pattern_add_color_stop_rgba(glass, 1, 0.3, 0.3, 0.6, 1);
    gen::FillWith(i.cr, glass);
    // The shadow that lives in it.
    gen::SoftLayer(i.cr, kSize, kSize, 8, 0, 0, [](cairo_t* cr) {
        cairo_arc(cr, 132, 96, 16, 0, 2 * kPi);
        // Starting a new subpath here keeps head and shoulders from being joined by a line. One
        // fill paints both.
        cairo_move_to(cr, 106, 146);
        cairo_curve_to(cr, 110, 116, 154, 116, 158, 146);
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, 0.15, 0.05, 0.25, 0.75);
        cairo_fill(cr);
    });
    cairo_move_to(i.cr, 96, 70);
    cairo_curve_to(i.cr, 104, 56, 116, 50, 126, 50);
    Stroke(i.cr, {1, 1, 1, 0.8}, 6);
    Sparkle(i.cr, 188, 52, 11);
    Sparkle(i.cr, 74, 176, 8);
    return Save(i, dir, "mirror");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s RESOURCES_DIR\n", argv[0]);
        return 2;
    }
    const fs::path dir = fs::path(argv[1]) / "Items";
    // The chain stops at the first item that fails, so later icons are not drawn, while files
    // already written stay.
    bool ok = Feather(dir) && Herb(dir) && Candle(dir) && Bell(dir) && Tea(dir) && Amber(dir) &&
              Compass(dir) && Spyglass(dir) && Coin(dir) && Key(dir) && Mirror(dir);
    return ok ? 0 : 1;
}
