// Paints the splash scene's art: a winter night over the city with an aurora (the backdrop) and
// a glowing spirit that floats in front of it.
//
//   vyr-gen-splash RESOURCES_DIR   writes Splash/backdrop.png and Splash/spirit.png

#include <cstdio>
#include <filesystem>

#include "tools/draw_util.h"

namespace {

namespace fs = std::filesystem;
using gen::Rgba;

// Many positions below are plain pixel numbers for this size, such as the moon and the ground
// lines, so a new size needs them moved too.
constexpr int kW = 720;
constexpr int kH = 1280;

// Opaque and full size, so it must come first. The lightest stop, 0.74, lies at y = 947, just
// above the far houses' ground line, and gives the horizon its pale band.
void Sky(cairo_t* cr) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, kH);
    cairo_pattern_add_color_stop_rgb(p, 0.00, 0.012, 0.018, 0.055);
    cairo_pattern_add_color_stop_rgb(p, 0.40, 0.035, 0.060, 0.145);
    cairo_pattern_add_color_stop_rgb(p, 0.64, 0.075, 0.140, 0.250);
    cairo_pattern_add_color_stop_rgb(p, 0.74, 0.150, 0.230, 0.330);
    cairo_pattern_add_color_stop_rgb(p, 1.00, 0.060, 0.090, 0.160);
    cairo_rectangle(cr, 0, 0, kW, kH);
    gen::FillWith(cr, p);
}

// Draws from the generator shared with Skyline, Ground and Snowfall. Changing the number or order
// of draws here therefore rearranges the houses and snow painted later.
void Stars(cairo_t* cr, gen::Xorshift& rng) {
    for (int i = 0; i < 320; ++i) {
        double x = rng.Range(0, kW), y = rng.Range(0, kH * 0.66);
        // Dims stars towards the horizon: the factor is 1 at the top and 0.12 at y = 845, the
        // lowest a star can be.
        double fade = 1.0 - y / (kH * 0.75);
        double r = rng.Range(0.4, 1.5), a = rng.Range(0.25, 1.0) * fade;
        cairo_arc(cr, x, y, r, 0, 2 * gen::kPi);
        cairo_set_source_rgba(cr, 0.85, 0.92, 1.0, a);
        cairo_fill(cr);
    }
    // A few larger stars, kept to the upper half, go onto the layer's own context lc rather than
    // cr.
    gen::SoftLayer(cr, kW, kH, 3, 0, 0, [&](cairo_t* lc) {
        for (int i = 0; i < 24; ++i) {
            double x = rng.Range(0, kW), y = rng.Range(0, kH * 0.5);
            cairo_arc(lc, x, y, rng.Range(1.5, 3.0), 0, 2 * gen::kPi);
            cairo_set_source_rgba(lc, 0.8, 0.9, 1.0, 0.9);
            cairo_fill(lc);
        }
    });
}

// Curtains of light: thin vertical rays along a wavy line, brightest at the bottom edge.
void Aurora(cairo_t* cr) {
    struct Band {
        // base is the height of the lower edge and amp the size of its wave, both in pixels. freq
        // is in radians per pixel, so 0.0085 makes about one wave across the picture. length is
        // the longest ray, measured upwards.
        double base, amp, freq, phase, length;
        Rgba low, high;
    };
    const Band bands[] = {
        {330, 60, 0.0085, 0.4, 230, {0.30, 0.95, 0.70, 0.30}, {0.35, 0.70, 0.95, 0.0}},
        {420, 45, 0.0110, 2.1, 180, {0.35, 0.85, 0.95, 0.24}, {0.55, 0.45, 0.95, 0.0}},
        {250, 35, 0.0140, 4.0, 150, {0.55, 0.50, 0.98, 0.16}, {0.45, 0.35, 0.90, 0.0}},
    };
    gen::SoftLayer(cr, kW, kH, 7, 0, 0, [&](cairo_t* lc) {
        for (const Band& b : bands) {
            // Rays are 2 wide and 2 apart, so they touch without overlapping; step and width must
            // change together. Starting and ending 20 pixels outside the canvas keeps the ends of
            // the curtain out of view.
            for (double x = -20; x < kW + 20; x += 2) {
                // The second, faster sine keeps the edge from looking regular. Together they move
                // it by at most 1.3 amp, so the first band stays between 252 and 408.
                double y = b.base + b.amp * std::sin(b.freq * x + b.phase) +
                           0.3 * b.amp * std::sin(2.7 * b.freq * x + 1.3 * b.phase);
                // Ranges from 0.3 to 1. It scales both the brightness and, more gently, the
                // length: a 230 pixel band has rays of about 182 to 230.
                double shimmer =
                    0.65 + 0.35 * std::sin(0.09 * x + b.phase) * std::sin(0.023 * x + 2 * b.phase);
                double len = b.length * (0.7 + 0.3 * shimmer);
                // Each ray needs its own gradient because its foot, length and brightness differ.
                // It runs upwards, from the bright foot at y to nothing at y - len.
                cairo_pattern_t* p = cairo_pattern_create_linear(0, y, 0, y - len);
                cairo_pattern_add_color_stop_rgba(p, 0, b.low.r, b.low.g, b.low.b,
                                                  b.low.a * shimmer);
                cairo_pattern_add_color_stop_rgba(p, 0.25, b.low.r, b.low.g, b.low.b,
                                                  b.low.a * shimmer * 0.7);
                cairo_pattern_add_color_stop_rgba(p, 1, b.high.r, b.high.g, b.high.b, 0);
                // The extra 4 pixels reach below the foot, where the gradient holds its first
                // colour, giving the curtain a firm lower edge.
                cairo_rectangle(lc, x, y - len, 2, len + 4);
                gen::FillWith(lc, p);
            }
        }
    });
}

void Moon(cairo_t* cr) {
    const double x = 560, y = 190;
    // The halo starts at radius 20, hidden under the disc of radius 34 painted on top, so its
    // brightest part never shows as a spot.
    cairo_pattern_t* glow = cairo_pattern_create_radial(x, y, 20, x, y, 190);
    cairo_pattern_add_color_stop_rgba(glow, 0, 0.70, 0.82, 1.0, 0.30);
    cairo_pattern_add_color_stop_rgba(glow, 1, 0.70, 0.82, 1.0, 0.0);
    cairo_arc(cr, x, y, 190, 0, 2 * gen::kPi);
    gen::FillWith(cr, glow);
    cairo_arc(cr, x, y, 34, 0, 2 * gen::kPi);
    // The bright inner circle sits up and to the left, which makes the disc look rounded. It has
    // to stay inside the outer circle for the gradient to cover the whole disc.
    cairo_pattern_t* disc = cairo_pattern_create_radial(x - 10, y - 10, 4, x, y, 34);
    cairo_pattern_add_color_stop_rgb(disc, 0, 0.98, 0.99, 1.0);
    cairo_pattern_add_color_stop_rgb(disc, 1, 0.80, 0.86, 0.95);
    gen::FillWith(cr, disc);
}

// A row of houses, blocks and churches along `ground`, with lit windows and snow on the roofs.
void Skyline(cairo_t* cr, gen::Xorshift& rng, double ground, double minH, double maxH, Rgba wall,
             Rgba snow, double windowAlpha) {
    // Starts left of the canvas and runs past the right side, so the row has no visible end.
    double x = -10;
    while (x < kW + 10) {
        double w = rng.Range(34, 86), h = rng.Range(minH, maxH);
        double top = ground - h;
        bool church = rng.Next() < 0.14;
        // The wall colour set here also paints the drum, dome and cross of a church.
        gen::SetColor(cr, wall);
        // Walls go 400 below the ground line, past the bottom of the picture for both rows, so no
        // house shows a lower edge; Ground later covers them.
        cairo_rectangle(cr, x, top, w, h + 400);
        cairo_fill(cr);
        if (church) {
            // Drum and onion dome with a thin cross.
            double cx = x + w / 2, dr = w * 0.32;
            // The drum reaches 0.1 dr down into the building so that no seam shows between them.
            cairo_rectangle(cr, cx - dr * 0.7, top - dr * 0.8, dr * 1.4, dr * 0.9);
            cairo_fill(cr);
            double by = top - dr * 0.8;
            // The dome is wider than its drum, 2 dr against 1.4 dr, and bulges before narrowing to
            // a tip 2.2 dr up. A house 60 wide has dr = 19.2 and a dome about 42 high.
            cairo_move_to(cr, cx - dr, by);
            cairo_curve_to(cr, cx - dr * 1.3, by - dr * 1.1, cx - dr * 0.2, by - dr * 1.4, cx,
                           by - dr * 2.2);
            cairo_curve_to(cr, cx + dr * 0.2, by - dr * 1.4, cx + dr * 1.3, by - dr * 1.1, cx + dr,
                           by);
            cairo_close_path(cr);
            cairo_fill(cr);
            cairo_rectangle(cr, cx - 1, by - dr * 2.2 - 16, 2, 16);
            cairo_rectangle(cr, cx - 5, by - dr * 2.2 - 11, 10, 2);
            cairo_fill(cr);
            gen::SetColor(cr, snow);
            cairo_move_to(cr, cx - dr * 0.9, by - dr * 0.25);
            cairo_curve_to(cr, cx - dr * 0.7, by - dr * 0.9, cx + dr * 0.7, by - dr * 0.9,
                           cx + dr * 0.9, by - dr * 0.25);
            cairo_set_line_width(cr, 2.5);
            cairo_stroke(cr);
        } else if (rng.Next() < 0.5) {
            // Pitched roof.
            gen::SetColor(cr, wall);
            // The eaves stick out 3 pixels on each side and the ridge rises 0.35 of the width, 21
            // pixels for a house 60 wide.
            cairo_move_to(cr, x - 3, top);
            cairo_line_to(cr, x + w / 2, top - w * 0.35);
            cairo_line_to(cr, x + w + 3, top);
            cairo_close_path(cr);
            cairo_fill(cr);
            gen::SetColor(cr, snow);
            // The path is left open so that the stroke puts snow on the two slopes and not along
            // the eaves.
            cairo_move_to(cr, x - 3, top + 1);
            cairo_line_to(cr, x + w / 2, top - w * 0.35 + 1);
            cairo_line_to(cr, x + w + 3, top + 1);
            cairo_set_line_width(cr, 3);
            cairo_stroke(cr);
        } else {
            gen::SetColor(cr, snow);
            cairo_rectangle(cr, x - 1, top - 2, w + 2, 4);
            cairo_fill(cr);
        }
        // Windows keep clear of the roof and walls. The narrowest house, 34 wide, gets two
        // columns, at x + 7 and x + 20.
        for (double wy = top + 12; wy < ground - 10; wy += 16) {
            for (double wx = x + 7; wx < x + w - 9; wx += 13) {
                // About one window in five is lit. Dark ones take one number from the generator
                // and lit ones three, so changing this share also alters the houses that follow.
                if (rng.Next() > 0.22) continue;
                // Lower values cut green and blue but leave red full, which shifts the light
                // towards orange.
                double warm = rng.Range(0.7, 1.0);
                cairo_rectangle(cr, wx, wy, 5, 7);
                cairo_set_source_rgba(cr, 1.0, 0.78 * warm, 0.42 * warm,
                                      windowAlpha * rng.Range(0.5, 1.0));
                cairo_fill(cr);
            }
        }
        // The step varies from a 4 pixel overlap to a 6 pixel gap. It is always well above zero,
        // so the loop ends.
        x += w + rng.Range(-4, 6);
    }
}

// Builds the tree from the lowest tier up, each tier covering the tip of the one below, and adds
// the trunk last.
void Fir(cairo_t* cr, double x, double ground, double h, Rgba body, Rgba snow) {
    const int tiers = 5;
    for (int i = 0; i < tiers; ++i) {
        double t0 = ground - h * (0.15 + 0.85 * i / tiers);
        // The 1.4 makes a tier reach 0.4 of a step into the next, so no gaps appear. The top tip
        // therefore ends at about 1.07 h: a tree with h = 260 stands 278 high.
        double t1 = ground - h * (0.15 + 0.85 * (i + 1.4) / tiers);
        // Half widths shrink from 0.28 h at the bottom to about 0.09 h at the top. Without the
        // cast i / (tiers + 1) would be integer division and all tiers equally wide.
        double half = h * 0.28 * (1.0 - static_cast<double>(i) / (tiers + 1));
        gen::SetColor(cr, body);
        cairo_move_to(cr, x - half, t0);
        cairo_line_to(cr, x, t1);
        cairo_line_to(cr, x + half, t0);
        cairo_close_path(cr);
        cairo_fill(cr);
        gen::SetColor(cr, snow);
        // Snow settles on the upper half of each tier's slopes.
        double mx = half * 0.55, my = t0 - (t0 - t1) * 0.45;
        // At 45% of the tier's height its half width is 55% of the base, so both corners lie
        // exactly on the slopes. Those two factors must keep adding up to 1.
        cairo_move_to(cr, x - mx, my);
        cairo_line_to(cr, x, t1 + 2);
        cairo_line_to(cr, x + mx, my);
        // The control points bend opposite ways, so the snow's lower edge is uneven.
        cairo_curve_to(cr, x + mx * 0.4, my - 5, x - mx * 0.4, my + 3, x - mx, my);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
    gen::SetColor(cr, body);
    cairo_rectangle(cr, x - 3, ground - h * 0.15, 6, h * 0.15);
    cairo_fill(cr);
}

// Opaque snow that hides the lower walls of both house rows, so it has to follow them and precede
// the firs.
void Ground(cairo_t* cr, gen::Xorshift& rng) {
    const double top = 1010;
    cairo_move_to(cr, 0, top + 10);
    cairo_curve_to(cr, 200, top - 14, 470, top + 22, kW, top - 4);
    cairo_line_to(cr, kW, kH);
    cairo_line_to(cr, 0, kH);
    cairo_close_path(cr);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, top, 0, kH);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.30, 0.38, 0.50);
    cairo_pattern_add_color_stop_rgb(p, 0.25, 0.17, 0.23, 0.34);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.06, 0.08, 0.14);
    gen::FillWith(cr, p);
    // Glints on the snow.
    for (int i = 0; i < 90; ++i) {
        // The snow's edge never drops below y = 1020, so glints starting at 1030 all land on it.
        double x = rng.Range(0, kW), y = rng.Range(top + 20, kH);
        cairo_arc(cr, x, y, rng.Range(0.5, 1.3), 0, 2 * gen::kPi);
        cairo_set_source_rgba(cr, 0.85, 0.93, 1.0, rng.Range(0.2, 0.6));
        cairo_fill(cr);
    }
}

// Flakes cover the full canvas and come after houses and firs, so they fall in front of them.
void Snowfall(cairo_t* cr, gen::Xorshift& rng) {
    for (int i = 0; i < 260; ++i) {
        double x = rng.Range(0, kW), y = rng.Range(0, kH);
        cairo_arc(cr, x, y, rng.Range(0.6, 1.8), 0, 2 * gen::kPi);
        cairo_set_source_rgba(cr, 0.9, 0.95, 1.0, rng.Range(0.25, 0.7));
        cairo_fill(cr);
    }
    // Close flakes, out of focus.
    gen::SoftLayer(cr, kW, kH, 3, 0, 0, [&](cairo_t* lc) {
        for (int i = 0; i < 40; ++i) {
            double x = rng.Range(0, kW), y = rng.Range(0, kH);
            cairo_arc(lc, x, y, rng.Range(3, 6), 0, 2 * gen::kPi);
            cairo_set_source_rgba(lc, 0.9, 0.95, 1.0, rng.Range(0.3, 0.6));
            cairo_fill(lc);
        }
    });
}

void Vignette(cairo_t* cr) {
    // The clear middle has radius 252. The outer circle, about 922, lies beyond the corners, so
    // they darken to roughly 0.4 rather than the full 0.55.
    cairo_pattern_t* p =
        cairo_pattern_create_radial(kW / 2.0, kH * 0.45, kW * 0.35, kW / 2.0, kH * 0.5, kH * 0.72);
    cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0.02, 0);
    cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0.02, 0.55);
    cairo_rectangle(cr, 0, 0, kW, kH);
    gen::FillWith(cr, p);
}

bool Backdrop(const fs::path& path) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
    cairo_t* cr = cairo_create(s);
    // A fixed seed gives the same scene on each run.
    gen::Xorshift rng{0x5bd1e9955bd1e995ull};
    Sky(cr);
    Stars(cr, rng);
    Aurora(cr);
    Moon(cr);
    // Mist over the horizon behind the houses.
    gen::SoftLayer(cr, kW, kH, 30, 0, 0, [&](cairo_t* lc) {
        // The band sticks out 50 pixels on both sides so that its softened ends fall outside the
        // picture.
        cairo_rectangle(lc, -50, 880, kW + 100, 90);
        cairo_set_source_rgba(lc, 0.45, 0.60, 0.78, 0.28);
        cairo_fill(lc);
    });
    // The far row is lower, paler and has dimmer windows than the near row below; with the mist
    // between them this gives depth.
    Skyline(cr, rng, 975, 40, 150, {0.085, 0.125, 0.215, 1}, {0.36, 0.44, 0.56, 1}, 0.55);
    gen::SoftLayer(cr, kW, kH, 18, 0, 0, [&](cairo_t* lc) {
        cairo_rectangle(lc, -50, 960, kW + 100, 50);
        cairo_set_source_rgba(lc, 0.40, 0.52, 0.70, 0.22);
        cairo_fill(lc);
    });
    Skyline(cr, rng, 1040, 70, 230, {0.035, 0.055, 0.105, 1}, {0.50, 0.58, 0.70, 1}, 0.85);
    Ground(cr, rng);
    const Rgba needles{0.02, 0.04, 0.07, 1}, snow{0.42, 0.50, 0.63, 0.9};
    // The firs stand at the sides and leave the middle open. Their ground lines lie below the
    // snow's edge, so the trunks rest on snow.
    Fir(cr, 70, 1120, 260, needles, snow);
    Fir(cr, 150, 1150, 190, needles, snow);
    Fir(cr, 655, 1135, 240, needles, snow);
    Snowfall(cr, rng);
    // Last, so that it darkens the snowflakes near the edges as well.
    Vignette(cr);
    cairo_destroy(cr);
    bool ok = gen::WritePng(s, path);
    cairo_surface_destroy(s);
    return ok;
}

// The spirit's silhouette: a round head flowing into a robe that trails off in a curl.
void SpiritShape(cairo_t* cr, double cx, double scale) {
    // Adds the outline around x = 0 and leaves it for the caller to paint, so the caller's path
    // should be empty beforehand. Scaling works from y = 0, not from the figure's centre.
    cairo_save(cr);
    cairo_translate(cr, cx, 0);
    cairo_scale(cr, scale, scale);
    cairo_move_to(cr, 0, 80);
    cairo_curve_to(cr, 70, 80, 96, 130, 92, 200);
    cairo_curve_to(cr, 90, 270, 120, 330, 110, 380);
    cairo_curve_to(cr, 100, 430, 40, 440, 30, 470);
    // This curve and the next form the curl: out to a tip at (62, 492), then back beneath it to
    // the left side of the robe.
    cairo_curve_to(cr, 20, 500, 50, 505, 62, 492);
    cairo_curve_to(cr, 30, 520, -10, 500, -5, 465);
    cairo_curve_to(cr, -40, 440, -100, 420, -108, 370);
    cairo_curve_to(cr, -118, 320, -90, 270, -92, 200);
    cairo_curve_to(cr, -96, 130, -70, 80, 0, 80);
    cairo_close_path(cr);
    // Restoring the transform keeps the path, so callers set gradients in plain canvas
    // coordinates.
    cairo_restore(cr);
}

bool Spirit(const fs::path& path) {
    const int w = 400, h = 560;
    const double cx = 200;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);

    gen::SoftLayer(cr, w, h, 26, 0, 0, [&](cairo_t* lc) {
        // Moves the glow 14 pixels down in relation to the body painted over it.
        cairo_translate(lc, 0, 14);
        SpiritShape(lc, cx, 1.0);
        cairo_set_source_rgba(lc, 0.35, 0.80, 1.0, 0.75);
        cairo_fill(lc);
    });
    SpiritShape(cr, cx, 1.0);
    // From the head at y = 80 to below the curl. Alpha falls from 0.97 to 0.05, so the tail melts
    // into whatever lies behind the picture.
    cairo_pattern_t* body = cairo_pattern_create_linear(0, 80, 0, 520);
    cairo_pattern_add_color_stop_rgba(body, 0.0, 0.95, 0.99, 1.0, 0.97);
    cairo_pattern_add_color_stop_rgba(body, 0.45, 0.70, 0.90, 1.0, 0.80);
    cairo_pattern_add_color_stop_rgba(body, 1.0, 0.45, 0.70, 1.0, 0.05);
    gen::FillWith(cr, body);

    // Inner light, and the robe's soft folds.
    gen::SoftLayer(cr, w, h, 14, 0, 0, [&](cairo_t* lc) {
        cairo_arc(lc, cx, 240, 46, 0, 2 * gen::kPi);
        cairo_set_source_rgba(lc, 1, 1, 1, 0.7);
        cairo_fill(lc);
        cairo_set_source_rgba(lc, 0.55, 0.75, 1.0, 0.45);
        cairo_set_line_width(lc, 6);
        cairo_move_to(lc, cx - 40, 290);
        cairo_curve_to(lc, cx - 50, 350, cx - 30, 400, cx - 10, 430);
        // The new move_to starts a separate line, so one stroke draws both folds without joining
        // them.
        cairo_move_to(lc, cx + 35, 300);
        cairo_curve_to(lc, cx + 50, 350, cx + 40, 390, cx + 20, 420);
        cairo_stroke(lc);
    });

    // Eyes: dark and calm, with a faint cyan rim.
    for (int side : {-1, 1}) {
        double ex = cx + side * 28, ey = 158;
        cairo_save(cr);
        cairo_translate(cr, ex, ey);
        // Stretches the circle to an oval 22 wide and about 32 high. The transform is undone
        // before the stroke, so the rim is equally thick all round.
        cairo_scale(cr, 1.0, 1.45);
        cairo_arc(cr, 0, 0, 11, 0, 2 * gen::kPi);
        cairo_restore(cr);
        cairo_set_source_rgba(cr, 0.04, 0.10, 0.22, 0.92);
        // Keeps the oval's path for the rim stroke below.
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 0.45, 0.85, 1.0, 0.6);
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
        // The highlight is up and left in both eyes, not mirrored, as if lit from one side.
        cairo_arc(cr, ex - 3, ey - 6, 3, 0, 2 * gen::kPi);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
        cairo_fill(cr);
    }

    // Motes of light drifting around it.
    gen::Xorshift rng{0x27d4eb2f165667c5ull};
    gen::SoftLayer(cr, w, h, 2, 0, 0, [&](cairo_t* lc) {
        for (int i = 0; i < 26; ++i) {
            // Motes lie on an oval ring around (200, 270), stretched 1.35 times in height to suit
            // the tall figure.
            double a = rng.Range(0, 2 * gen::kPi), d = rng.Range(120, 175);
            double x = cx + d * std::cos(a), y = 270 + d * 1.35 * std::sin(a);
            // With d at most 175, x stays within 25 to 375 and y within about 34 to 506, so this
            // margin matters when the ring grows or the canvas shrinks. It exceeds the largest
            // mote radius, 4, so none is cut at the edge.
            if (x < 6 || x > w - 6 || y < 6 || y > h - 6) continue;
            cairo_arc(lc, x, y, rng.Range(1.5, 4), 0, 2 * gen::kPi);
            cairo_set_source_rgba(lc, 0.75, 0.92, 1.0, rng.Range(0.5, 1.0));
            cairo_fill(lc);
        }
    });
    cairo_destroy(cr);
    bool ok = gen::WritePng(s, path);
    cairo_surface_destroy(s);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s RESOURCES_DIR\n", argv[0]);
        return 2;
    }
    fs::path dir = fs::path(argv[1]) / "Splash";
    // && binds tighter than ?:, so the exit code is 0 when both pictures were written. If the
    // backdrop fails, the spirit is not painted.
    return Backdrop(dir / "backdrop.png") && Spirit(dir / "spirit.png") ? 0 : 1;
}
