// Draws the camera view's button glyphs with Cairo: white line icons on a transparent ground,
// tinted by the image colour.
//
//   vyr-gen-icons RESOURCES_DIR   writes UI/icon_camera.png, UI/icon_flipcam.png, UI/icon_bag.png

#include <cstdio>
#include <filesystem>

#include "tools/draw_util.h"

namespace {

namespace fs = std::filesystem;
constexpr int kSize = 128;

struct Icon {
    cairo_surface_t* surface;
    cairo_t* cr;
    Icon() {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
        cr = cairo_create(surface);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        cairo_set_line_width(cr, 9);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    }
    ~Icon() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    bool Save(const fs::path& path) { return gen::WritePng(surface, path); }
};

// A camera body with its hump, the lens ring and a dot of the flash.
bool Camera(const fs::path& dir) {
    Icon i;
    gen::RoundedRect(i.cr, 14, 36, 100, 70, 14);
    cairo_stroke(i.cr);
    cairo_move_to(i.cr, 42, 36);
    cairo_line_to(i.cr, 50, 22);
    cairo_line_to(i.cr, 78, 22);
    cairo_line_to(i.cr, 86, 36);
    cairo_stroke(i.cr);
    cairo_arc(i.cr, 64, 71, 20, 0, 2 * gen::kPi);
    cairo_stroke(i.cr);
    cairo_arc(i.cr, 96, 52, 5, 0, 2 * gen::kPi);
    cairo_fill(i.cr);
    return i.Save(dir / "icon_camera.png");
}

// Two arcs chasing each other round, each with its arrow head: front and back camera.
bool FlipCam(const fs::path& dir) {
    Icon i;
    const double cx = 64, cy = 64, r = 40;
    auto arc = [&](double from, double to) {
        cairo_arc(i.cr, cx, cy, r, from, to);
        cairo_stroke(i.cr);
        const double hx = cx + r * std::cos(to), hy = cy + r * std::sin(to);
        // The head points along the arc's direction at its end.
        const double tx = -std::sin(to), ty = std::cos(to);
        const double nx = std::cos(to), ny = std::sin(to);
        cairo_move_to(i.cr, hx + 14 * tx, hy + 14 * ty);
        cairo_line_to(i.cr, hx - 12 * nx - 2 * tx, hy - 12 * ny - 2 * ty);
        cairo_line_to(i.cr, hx + 12 * nx - 2 * tx, hy + 12 * ny - 2 * ty);
        cairo_close_path(i.cr);
        cairo_fill(i.cr);
    };
    arc(gen::kPi * 1.10, gen::kPi * 1.85);
    arc(gen::kPi * 0.10, gen::kPi * 0.85);
    cairo_arc(i.cr, cx, cy, 10, 0, 2 * gen::kPi);
    cairo_fill(i.cr);
    return i.Save(dir / "icon_flipcam.png");
}

// A satchel: a rounded bag with a handle and a flap.
bool Bag(const fs::path& dir) {
    Icon i;
    gen::RoundedRect(i.cr, 20, 42, 88, 68, 16);
    cairo_stroke(i.cr);
    cairo_move_to(i.cr, 44, 42);
    cairo_curve_to(i.cr, 44, 14, 84, 14, 84, 42);
    cairo_stroke(i.cr);
    cairo_move_to(i.cr, 20, 64);
    cairo_line_to(i.cr, 108, 64);
    cairo_stroke(i.cr);
    gen::RoundedRect(i.cr, 56, 58, 16, 16, 4);
    cairo_fill(i.cr);
    return i.Save(dir / "icon_bag.png");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s RESOURCES_DIR\n", argv[0]);
        return 2;
    }
    const fs::path ui = fs::path(argv[1]) / "UI";
    return Camera(ui) && FlipCam(ui) && Bag(ui) ? 0 : 1;
}
