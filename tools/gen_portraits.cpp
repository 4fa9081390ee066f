// Spirit portraits: one 512 x 512 picture per seeded spirit, in the spirit's glow colour and
// with a shape for its type, written to resources/Content/SpiritPortraits/Spirit_<id>.png.
// The game shows them on the spirit card and in the chat; the dev server serves the same files
// as the spirits' photos.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/draw_util.h"

namespace fs = std::filesystem;
using gen::Rgba;

namespace {

struct Spirit {
    // The id names the output file and seeds the star field, so two entries with one id would
    // write to the same file.
    int id;
    // Compared as text in Portrait and Eyes. A word they do not test for, as "neutral", gets the
    // plain single figure with oval eyes and no smile.
    const char* type;  // "good", "evil", "group", "mysterious", "neutral"
    Rgba glow;
};

// Splits 0xRRGGBB into channels from 0 to 1, fully opaque: 0x8FD3FF gives 143/255, 211/255 and
// 255/255, about 0.56, 0.83 and 1.
Rgba Hex(unsigned rgb) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1};
}

// The seeded spirits of the dev server, with their glow colours.
const Spirit kSpirits[] = {
    {9, "good", Hex(0x8FD3FF)},       {1, "neutral", Hex(0xC9B38A)},
    {2, "mysterious", Hex(0xE4F1FF)}, {11, "neutral", Hex(0xFFD27A)},
    {3, "evil", Hex(0xFF6B5A)},       {4, "group", Hex(0x9BFF8A)},
    {5, "good", Hex(0x5FD18B)},       {6, "mysterious", Hex(0xB18CFF)},
    {10, "good", Hex(0xFFB3D9)},      {12, "neutral", Hex(0xD9C7FF)},
};

// Blends all four channels in a straight line: t = 0 gives a, t = 1 gives b. t is not clamped, so
// callers keep it within 0 to 1.
Rgba Mix(Rgba a, Rgba b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

// The edge stop keeps the same colour at zero alpha, so the disc fades out without a visible rim
// or a shift in hue.
void Glow(cairo_t* cr, double x, double y, double r, Rgba c, double alpha) {
    cairo_pattern_t* p = cairo_pattern_create_radial(x, y, 0, x, y, r);
    cairo_pattern_add_color_stop_rgba(p, 0, c.r, c.g, c.b, alpha);
    cairo_pattern_add_color_stop_rgba(p, 1, c.r, c.g, c.b, 0);
    cairo_arc(cr, x, y, r, 0, 2 * gen::kPi);
    gen::FillWith(cr, p);
}

// A ghostly body: a rounded head and shoulders that fade into wisps at the bottom.
void Body(cairo_t* cr, double cx, double cy, double s, Rgba c) {
    // Drops any path the caller left behind, which would otherwise be filled together with the
    // body.
    cairo_new_path(cr);
    cairo_move_to(cr, cx - 0.55 * s, cy + 0.9 * s);
    cairo_curve_to(cr, cx - 0.62 * s, cy + 0.1 * s, cx - 0.5 * s, cy - 0.75 * s, cx, cy - 0.78 * s);
    cairo_curve_to(cr, cx + 0.5 * s, cy - 0.75 * s, cx + 0.62 * s, cy + 0.1 * s, cx + 0.55 * s,
                   cy + 0.9 * s);
    // Four steps of 0.275 s run from the right corner at +0.55 s to the left one at -0.55 s, where
    // the outline began. Changing the count means changing the step, or the hem misses that
    // corner.
    for (int i = 0; i < 4; ++i) {  // the wavy hem
        const double x0 = cx + 0.55 * s - i * 0.275 * s;
        cairo_curve_to(cr, x0 - 0.05 * s, cy + 0.75 * s, x0 - 0.2 * s, cy + 1.02 * s,
                       x0 - 0.275 * s, cy + 0.9 * s);
    }
    cairo_close_path(cr);
    // The gradient covers the figure from just above the head to below the hem. Its 0.7 stop lies
    // at cy + 0.46 s, and at the hem corners, cy + 0.9 s, the alpha is down to about 0.18.
    cairo_pattern_t* p = cairo_pattern_create_linear(0, cy - 0.8 * s, 0, cy + 1.0 * s);
    const Rgba top = Mix(c, {1, 1, 1, 1}, 0.55);
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, 0.95);
    cairo_pattern_add_color_stop_rgba(p, 0.7, c.r, c.g, c.b, 0.75);
    cairo_pattern_add_color_stop_rgba(p, 1, c.r, c.g, c.b, 0.05);
    gen::FillWith(cr, p);
}

void Eyes(cairo_t* cr, double cx, double cy, double s, const std::string& type) {
    const double dx = 0.2 * s, y = cy - 0.25 * s;
    for (double side : {-1.0, 1.0}) {
        cairo_save(cr);
        cairo_translate(cr, cx + side * dx, y);
        if (type == "evil") {
            cairo_move_to(cr, -0.09 * s, -0.06 * s * side * 0 - 0.04 * s);
            cairo_line_to(cr, 0.09 * s, -0.04 * s + side * 0.04 * s);
            cairo_line_to(cr, 0.0, 0.06 * s);
            cairo_close_path(cr);
        } else if (type == "mysterious") {
            // Squashes the circle into a slit 0.16 s wide and 0.056 s high.
            cairo_scale(cr, 1.0, 0.35);
            cairo_arc(cr, 0, 0, 0.08 * s, 0, 2 * gen::kPi);
        } else {
            cairo_scale(cr, 0.8, 1.0);
            cairo_arc(cr, 0, 0, 0.07 * s, 0, 2 * gen::kPi);
        }
        // The path is not part of the saved state, so the eye outline outlives this restore and is
        // filled below.
        cairo_restore(cr);
        cairo_set_source_rgba(cr, 0.06, 0.08, 0.16, 0.92);
        cairo_fill(cr);
    }
    if (type == "good" || type == "group") {  // a small smile
        // Cairo's angles grow towards positive y, which is down, so 0.2 pi to 0.8 pi is the lower
        // part of the circle and the mouth curves upwards at its ends.
        cairo_arc(cr, cx, cy - 0.05 * s, 0.12 * s, 0.2 * gen::kPi, 0.8 * gen::kPi);
        cairo_set_line_width(cr, 0.025 * s);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_source_rgba(cr, 0.06, 0.08, 0.16, 0.8);
        cairo_stroke(cr);
    }
}

// Paints back to front: sky, stars, hill, glow, figure, ring. Returns whether the PNG was written.
bool Portrait(const fs::path& dir, const Spirit& sp) {
    constexpr int kSide = 512;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
    cairo_t* cr = cairo_create(surface);
    // A std::string makes the == tests below compare text instead of pointers.
    const std::string type = sp.type;
    // A round picture: transparent outside the frame ring, so it sits in round avatar frames.
    cairo_arc(cr, kSide / 2.0, kSide / 2.0, kSide / 2.0 - 2, 0, 2 * gen::kPi);
    // The clip holds for all later drawing and also uses up the circle's path.
    cairo_clip(cr);

    // Night sky, tinted by the spirit.
    cairo_rectangle(cr, 0, 0, kSide, kSide);
    // The glow colour tints the top by 18% and the bottom by 8%. A glow red of 0.56 turns the
    // top's 0.03 into about 0.125.
    gen::FillWith(cr, gen::VGradient(0, kSide, Mix({0.03, 0.05, 0.12, 1}, sp.glow, 0.18),
                                     Mix({0.02, 0.03, 0.07, 1}, sp.glow, 0.08)));
    // Seeding from the id gives each spirit its own star field that stays the same from run to
    // run.
    gen::Xorshift rng{0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(sp.id) * 7919};
    for (int i = 0; i < 70; ++i) {  // snow and stars
        const double x = rng.Next() * kSide, y = rng.Next() * kSide, r = 0.6 + rng.Next() * 1.8;
        cairo_arc(cr, x, y, r, 0, 2 * gen::kPi);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.25 + rng.Next() * 0.5);
        cairo_fill(cr);
    }
    // A snowy hill.
    cairo_move_to(cr, 0, kSide * 0.86);
    // A curve stays within the hull of its control points, so the hill never rises above 0.78 of
    // the side, where its gradient starts.
    cairo_curve_to(cr, kSide * 0.3, kSide * 0.78, kSide * 0.7, kSide * 0.8, kSide, kSide * 0.84);
    cairo_line_to(cr, kSide, kSide);
    cairo_line_to(cr, 0, kSide);
    cairo_close_path(cr);
    gen::FillWith(
        cr, gen::VGradient(kSide * 0.78, kSide, {0.75, 0.82, 0.95, 0.9}, {0.45, 0.52, 0.68, 0.9}));

    // Painted after the hill so that the light also falls on the snow, and before the figure so
    // that it stays behind.
    Glow(cr, kSide / 2.0, kSide * 0.48, kSide * 0.45, sp.glow, 0.55);
    if (type == "group") {
        // Each row is centre x, centre y and relative size. The large middle figure comes last so
        // that it overlaps the other two; its s is about 113 pixels against 83 for them.
        const double spots[][3] = {{0.3, 0.58, 0.55}, {0.7, 0.58, 0.55}, {0.5, 0.5, 0.75}};
        for (const auto& p : spots) {
            const double cx = kSide * p[0], cy = kSide * p[1], s = kSide * 0.22 * p[2] / 0.75;
            Body(cr, cx, cy, s, sp.glow);
            Eyes(cr, cx, cy, s, type);
        }
    } else {
        const double s = kSide * (type == "evil" ? 0.3 : 0.27);
        const double cx = kSide / 2.0, cy = kSide * 0.5;
        if (type == "evil") {  // horns
            for (double side : {-1.0, 1.0}) {
                // side mirrors one outline. The tips end 1.25 s above the centre, at y = 64, still
                // inside the ring.
                cairo_move_to(cr, cx + side * 0.25 * s, cy - 0.7 * s);
                cairo_curve_to(cr, cx + side * 0.4 * s, cy - 1.1 * s, cx + side * 0.55 * s,
                               cy - 1.05 * s, cx + side * 0.62 * s, cy - 1.25 * s);
                cairo_line_to(cr, cx + side * 0.42 * s, cy - 0.62 * s);
                cairo_close_path(cr);
                gen::SetColor(cr, Mix(sp.glow, {0.2, 0.05, 0.02, 1}, 0.4));
                cairo_fill(cr);
            }
        }
        Body(cr, cx, cy, s, sp.glow);
        Eyes(cr, cx, cy, s, type);
        if (type == "mysterious") {  // a hood
            // This arc passes over the top of the head: its highest point is cy - 0.92 s, while
            // the head ends at cy - 0.78 s.
            cairo_arc(cr, cx, cy - 0.3 * s, 0.62 * s, gen::kPi * 1.05, gen::kPi * 1.95);
            cairo_set_line_width(cr, 0.09 * s);
            cairo_set_source_rgba(cr, 0.1, 0.08, 0.22, 0.55);
            cairo_stroke(cr);
        }
    }
    // A frame ring in the glow colour.
    cairo_arc(cr, kSide / 2.0, kSide / 2.0, kSide / 2.0 - 6, 0, 2 * gen::kPi);
    // Radius 250 with width 8 covers 246 to 254, so the ring's outer edge meets the clip circle
    // exactly.
    cairo_set_line_width(cr, 8);
    cairo_set_source_rgba(cr, sp.glow.r, sp.glow.g, sp.glow.b, 0.55);
    cairo_stroke(cr);

    cairo_destroy(cr);
    const bool ok = gen::WritePng(surface, dir / ("Spirit_" + std::to_string(sp.id) + ".png"));
    cairo_surface_destroy(surface);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s RESOURCES_DIR\n", argv[0]);
        return 2;
    }
    const fs::path dir = fs::path(argv[1]) / "Content" / "SpiritPortraits";
    std::error_code ec;
    fs::create_directories(dir, ec);
    bool ok = true;
    // Portrait stands before && so that it runs even after an earlier failure; one failed picture
    // still makes the exit code 1.
    for (const Spirit& sp : kSpirits) ok = Portrait(dir, sp) && ok;
    return ok ? 0 : 1;
}
