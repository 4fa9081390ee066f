// Draws the interface sprites and the default item icon with Cairo and writes them as PNG with
// their nine-slice sidecars. Sizes are in reference pixels (100 pixels per unit), so a border of
// 40 pixels draws 40 reference pixels wide on a 1080x1920 layer.
//
//   vyr-gen-sprites RESOURCES_DIR   writes UI/*.png, UI/*.sprite.json and Items/item_default.png

#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/draw_util.h"

namespace {

using gen::Rgba;
namespace fs = std::filesystem;

// Each drawing function makes one of these on the stack, draws through cr and hands it to Save. It
// owns both Cairo handles and is passed by reference, because a copy's destructor would release
// the same handles a second time.
struct Canvas {
    int w, h;
    cairo_surface_t* surface;
    cairo_t* cr;
    Canvas(int width, int height) : w(width), h(height) {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cr = cairo_create(surface);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
    }
    ~Canvas() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

// Writes the PNG first and the sidecar only if that succeeded. The same border is used on all four
// sides, and a border of 0 means a plain picture: no sidecar is written and the PNG alone decides
// the result.
bool Save(Canvas& c, const fs::path& path, int border) {
    if (!gen::WritePng(c.surface, path)) return false;
    return border <= 0 || gen::WriteBorder(path, border, border, border, border);
}

// A white shape, lightly shaded towards its bottom edge, for sprites that are tinted by the image
// colour (chips, bubbles).
void TintableRounded(Canvas& c, double radius, int border, double shade) {
    // The shape stays one pixel clear of the canvas edge, which leaves room for its antialiased
    // outline.
    gen::RoundedRect(c.cr, 1, 1, c.w - 2, c.h - 2, radius);
    // The middle colour lies halfway between white and shade, so a shade of 0.9 gives 0.95.
    double m = (1 + shade) / 2;
    gen::FillWith(c.cr, gen::SlicedGradient(c.h, border, {1, 1, 1, 1}, {m, m, m, 1},
                                            {shade, shade, shade, 1}));
}

// Dark frosted glass with a thin icy rim and a soft shadow: card buttons and panels.
void Glass(Canvas& c, int border, double inset, double radius, Rgba top, Rgba bottom, Rgba rim,
           double shadowAlpha, int shadowBlur) {
    // The body sits two pixels above centre, leaving more room for the shadow below. With an inset
    // of 6 on a 128 pixel canvas it spans 4 to 120 vertically: 4 pixels free above and 8 below.
    double x = inset, y = inset - 2, w = c.w - 2 * inset, h = c.h - 2 * inset;
    // The shadow goes down first so that the body covers it. The callback has to draw through the
    // cr it is given, not through c.cr.
    gen::SoftLayer(c.cr, c.w, c.h, shadowBlur, 0, 3, [&](cairo_t* cr) {
        gen::RoundedRect(cr, x, y, w, h, radius);
        cairo_set_source_rgba(cr, 0, 0, 0, shadowAlpha);
        cairo_fill(cr);
    });
    Rgba mid{(top.r + bottom.r) / 2, (top.g + bottom.g) / 2, (top.b + bottom.b) / 2,
             (top.a + bottom.a) / 2};
    gen::RoundedRect(c.cr, x, y, w, h, radius);
    gen::FillWith(c.cr, gen::SlicedGradient(c.h, border, top, mid, bottom));

    // Frost along the top: a faint light that fades out before the middle.
    cairo_save(c.cr);
    // cairo_clip consumes the path, so the same outline is traced again for the fill. The save and
    // restore pair drops the clip before the rim is stroked.
    gen::RoundedRect(c.cr, x, y, w, h, radius);
    cairo_clip(c.cr);
    gen::RoundedRect(c.cr, x, y, w, h, radius);
    // The fade ends inside the top border slice, so stretching the centre does not distort it: at
    // 35.2 of 40 for the card button (4 + 26 * 1.2) and at 47.8 of 52 for the panel.
    gen::FillWith(c.cr, gen::VGradient(y, y + radius * 1.2, {0.75, 0.88, 1, 0.10}, {1, 1, 1, 0}));
    cairo_restore(c.cr);

    // Insetting by half the line width puts the outer edge of the stroke exactly on the edge of
    // the body. The radius shrinks by the same amount to keep the corners concentric.
    gen::RoundedRect(c.cr, x + 0.75, y + 0.75, w - 1.5, h - 1.5, radius - 0.75);
    cairo_pattern_t* p = gen::SlicedGradient(c.h, border, rim, {rim.r, rim.g, rim.b, rim.a * 0.6},
                                             {rim.r, rim.g, rim.b, rim.a * 0.35});
    cairo_set_source(c.cr, p);
    cairo_set_line_width(c.cr, 1.5);
    cairo_stroke(c.cr);
    cairo_pattern_destroy(p);
}

// The border must cover the whole corner, or the curve would be stretched. Here margin plus radius
// is 1 + 28 = 29, within 32, and the middle 32 pixels stretch.
bool RoundedButton(const fs::path& dir) {
    Canvas c(96, 96);
    TintableRounded(c, 28, 32, 0.9);
    return Save(c, dir / "rounded_button.png", 32);
}

bool ChatBubble(const fs::path& dir) {
    Canvas c(112, 112);
    TintableRounded(c, 30, 38, 0.93);
    return Save(c, dir / "chat_bubble.png", 38);
}

// The corner ends at 6 + 26 = 32, within the border of 40. Changing the inset or the radius means
// checking this sum again.
bool BtnCard(const fs::path& dir) {
    Canvas c(128, 128);
    Glass(c, 40, 6, 26, {0.17, 0.23, 0.36, 0.95}, {0.09, 0.12, 0.22, 0.95}, {0.62, 0.80, 1.0, 0.55},
          0.45, 4);
    return Save(c, dir / "btn_card.png", 40);
}

bool PanelCard(const fs::path& dir) {
    Canvas c(160, 160);
    Glass(c, 52, 9, 34, {0.09, 0.12, 0.21, 0.97}, {0.05, 0.07, 0.13, 0.97},
          {0.60, 0.76, 0.98, 0.34}, 0.55, 6);
    return Save(c, dir / "panel_card.png", 52);
}

// The primary action: luminous ice, bright enough for the dark label colour.
bool BtnPrimary(const fs::path& dir) {
    Canvas c(128, 128);
    double x = 8, y = 6, w = c.w - 16, h = c.h - 16, r = 26;
    // The same layering as in Glass, but with a bright blue in place of black, so the button glows
    // instead of casting a shadow.
    gen::SoftLayer(c.cr, c.w, c.h, 6, 0, 2, [&](cairo_t* cr) {
        gen::RoundedRect(cr, x, y, w, h, r);
        cairo_set_source_rgba(cr, 0.25, 0.75, 1.0, 0.55);
        cairo_fill(cr);
    });
    gen::RoundedRect(c.cr, x, y, w, h, r);
    gen::FillWith(c.cr, gen::SlicedGradient(c.h, 40, {0.70, 0.95, 1.0, 1}, {0.46, 0.82, 0.97, 1},
                                            {0.28, 0.64, 0.90, 1}));
    cairo_save(c.cr);
    gen::RoundedRect(c.cr, x, y, w, h, r);
    cairo_clip(c.cr);
    // The gloss ends at 8 + 30 = 38, exactly where its gradient reaches zero alpha (6 + 32), so
    // its lower edge leaves no visible line. That is also inside the 40 pixel border.
    gen::RoundedRect(c.cr, x + 3, y + 2, w - 6, 30, r - 3);
    gen::FillWith(c.cr, gen::VGradient(y, y + 32, {1, 1, 1, 0.40}, {1, 1, 1, 0}));
    cairo_restore(c.cr);
    gen::RoundedRect(c.cr, x + 0.75, y + 0.75, w - 1.5, h - 1.5, r - 0.75);
    cairo_pattern_t* p = gen::SlicedGradient(c.h, 40, {1, 1, 1, 0.8}, {0.75, 0.93, 1.0, 0.55},
                                             {0.55, 0.85, 1.0, 0.4});
    cairo_set_source(c.cr, p);
    cairo_set_line_width(c.cr, 1.5);
    cairo_stroke(c.cr);
    cairo_pattern_destroy(p);
    return Save(c, dir / "btn_primary.png", 40);
}

// A recessed field: near-black ice with a shadow along its inner top edge.
bool FieldInput(const fs::path& dir) {
    Canvas c(112, 96);
    double x = 2, y = 2, w = c.w - 4, h = c.h - 4, r = 20;
    gen::RoundedRect(c.cr, x, y, w, h, r);
    gen::FillWith(c.cr, gen::SlicedGradient(c.h, 34, {0.02, 0.03, 0.07, 0.92},
                                            {0.03, 0.045, 0.09, 0.92}, {0.04, 0.06, 0.11, 0.92}));
    cairo_save(c.cr);
    gen::RoundedRect(c.cr, x, y, w, h, r);
    cairo_clip(c.cr);
    // The inner shadow is cast by a frame covering everything outside the field. Its softened edge
    // spills inwards, and the clip set above keeps only that spill.
    gen::SoftLayer(c.cr, c.w, c.h, 4, 0, 3, [&](cairo_t* cr) {
        cairo_rectangle(cr, 0, 0, c.w, c.h);
        gen::RoundedRect(cr, x, y, w, h, r);
        // With the even-odd rule the field, which lies inside both shapes, stays empty and only
        // the frame around it is filled. This needs RoundedRect to add to the current path, not
        // replace it.
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.7);
        cairo_fill(cr);
    });
    cairo_restore(c.cr);
    gen::RoundedRect(c.cr, x + 1, y + 1, w - 2, h - 2, r - 1);
    cairo_pattern_t* p = gen::SlicedGradient(c.h, 34, {0.40, 0.50, 0.72, 0.55},
                                             {0.48, 0.59, 0.82, 0.62}, {0.55, 0.68, 0.92, 0.7});
    cairo_set_source(c.cr, p);
    cairo_set_line_width(c.cr, 2);
    cairo_stroke(c.cr);
    // cairo_set_source took its own reference to the pattern, so the one from creation is released
    // here.
    cairo_pattern_destroy(p);
    return Save(c, dir / "field_input.png", 34);
}

// A disc for badges, avatars and round buttons; white so that the image colour shows through,
// with a slight falloff towards the rim to give it body.
bool Circle(const fs::path& dir) {
    Canvas c(256, 256);
    double cx = 128, cy = 128, r = 126;
    cairo_arc(c.cr, cx, cy, r, 0, 2 * gen::kPi);
    // The gradient starts from a small circle up and to the left of the centre, which puts the
    // brightest spot there. The shade drops by 0.06 over the first 80 percent and by 0.10 over the
    // rest, so the darkening gathers at the rim.
    cairo_pattern_t* p = cairo_pattern_create_radial(cx - 30, cy - 40, 10, cx, cy, r);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 1);
    cairo_pattern_add_color_stop_rgba(p, 0.8, 0.94, 0.94, 0.94, 1);
    cairo_pattern_add_color_stop_rgba(p, 1, 0.84, 0.84, 0.84, 1);
    gen::FillWith(c.cr, p);
    cairo_arc(c.cr, cx, cy, r - 1.5, 0, 2 * gen::kPi);
    cairo_set_source_rgba(c.cr, 1, 1, 1, 0.6);
    cairo_set_line_width(c.cr, 2);
    cairo_stroke(c.cr);
    return Save(c, dir / "circle.png", 0);
}

// Adds a closed path and leaves filling or stroking to the caller. Corners start at the top and
// run anticlockwise; sin is subtracted because y grows downwards. With radii 66 and 94 around
// (128, 128), the first two are (128, 34) and about (70.8, 81).
void Hexagon(cairo_t* cr, double cx, double cy, double rx, double ry) {
    for (int i = 0; i < 6; ++i) {
        double a = gen::kPi / 2 + i * gen::kPi / 3;
        double px = cx + rx * std::cos(a), py = cy - ry * std::sin(a);
        if (i == 0)
            cairo_move_to(cr, px, py);
        else
            cairo_line_to(cr, px, py);
    }
    cairo_close_path(cr);
}

// The icon of an item without its own: a faceted ice crystal with a cold glow.
bool ItemDefault(const fs::path& dir) {
    Canvas c(256, 256);
    const double cx = 128, cy = 128;
    // This hexagon is slightly larger than the crystal (72 by 98 against 66 by 94), so the glow
    // shows around it.
    gen::SoftLayer(c.cr, c.w, c.h, 11, 0, 0, [&](cairo_t* cr) {
        Hexagon(cr, cx, cy, 72, 98);
        cairo_set_source_rgba(cr, 0.35, 0.75, 1.0, 0.85);
        cairo_fill(cr);
    });
    // Facets: each sixth of the crystal gets its own shade, lit from the upper left.
    const double rx = 66, ry = 94;
    for (int i = 0; i < 6; ++i) {
        // These angles must match those in Hexagon, or the facets would not meet the outline drawn
        // later.
        double a0 = gen::kPi / 2 + i * gen::kPi / 3, a1 = a0 + gen::kPi / 3;
        cairo_move_to(c.cr, cx, cy);
        cairo_line_to(c.cr, cx + rx * std::cos(a0), cy - ry * std::sin(a0));
        cairo_line_to(c.cr, cx + rx * std::cos(a1), cy - ry * std::sin(a1));
        cairo_close_path(c.cr);
        // Light depends on how close the facet's middle angle is to 2.3 radians, about 132
        // degrees. The first facet, at 120 degrees, gets about 0.99; the opposite one, at 300,
        // gets about 0.01.
        double light = 0.5 + 0.5 * std::cos((a0 + a1) / 2 - 2.3);
        cairo_pattern_t* p = cairo_pattern_create_linear(cx, cy, cx + rx * std::cos((a0 + a1) / 2),
                                                         cy - ry * std::sin((a0 + a1) / 2));
        cairo_pattern_add_color_stop_rgba(p, 0, 0.85 + 0.15 * light, 0.95, 1.0, 0.95);
        cairo_pattern_add_color_stop_rgba(p, 1, 0.20 + 0.45 * light, 0.42 + 0.4 * light,
                                          0.78 + 0.2 * light, 0.92);
        gen::FillWith(c.cr, p);
    }
    cairo_set_line_join(c.cr, CAIRO_LINE_JOIN_ROUND);
    // All six spokes go into one path and are stroked once, so the translucent white does not
    // build up where they meet at the centre.
    for (int i = 0; i < 6; ++i) {
        double a = gen::kPi / 2 + i * gen::kPi / 3;
        cairo_move_to(c.cr, cx, cy);
        cairo_line_to(c.cr, cx + rx * std::cos(a), cy - ry * std::sin(a));
    }
    cairo_set_source_rgba(c.cr, 1, 1, 1, 0.35);
    cairo_set_line_width(c.cr, 1.5);
    cairo_stroke(c.cr);
    // Drawn after the spokes, so the outline covers their outer ends.
    Hexagon(c.cr, cx, cy, rx, ry);
    cairo_set_source_rgba(c.cr, 0.9, 0.97, 1.0, 0.9);
    cairo_set_line_width(c.cr, 2.5);
    cairo_stroke(c.cr);
    // Inner rune: a small violet core.
    gen::SoftLayer(c.cr, c.w, c.h, 6, 0, 0, [&](cairo_t* cr) {
        cairo_arc(cr, cx, cy, 16, 0, 2 * gen::kPi);
        cairo_set_source_rgba(cr, 0.75, 0.55, 1.0, 0.9);
        cairo_fill(cr);
    });
    cairo_arc(c.cr, cx, cy, 7, 0, 2 * gen::kPi);
    cairo_set_source_rgba(c.cr, 1, 1, 1, 0.95);
    cairo_fill(c.cr);
    // Sparkles.
    auto star = [&](double x, double y, double s) {
        cairo_move_to(c.cr, x, y - s);
        cairo_curve_to(c.cr, x, y, x, y, x + s, y);
        cairo_curve_to(c.cr, x, y, x, y, x, y + s);
        cairo_curve_to(c.cr, x, y, x, y, x - s, y);
        cairo_curve_to(c.cr, x, y, x, y, x, y - s);
        cairo_set_source_rgba(c.cr, 1, 1, 1, 0.95);
        cairo_fill(c.cr);
    };
    star(76, 70, 14);
    star(190, 186, 10);
    star(196, 86, 7);
    return Save(c, dir / "item_default.png", 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s RESOURCES_DIR\n", argv[0]);
        return 2;
    }
    fs::path root = argv[1];
    fs::path ui = root / "UI";
    // The chain stops at the first sprite that fails, so those after it are not written and the
    // exit code is 1. Wrong usage returns 2.
    bool ok = RoundedButton(ui) && BtnCard(ui) && BtnPrimary(ui) && FieldInput(ui) &&
              PanelCard(ui) && Circle(ui) && ChatBubble(ui) && ItemDefault(root / "Items");
    return ok ? 0 : 1;
}
