// Small Cairo helpers shared by the image generators: rounded shapes, a soft blur for shadows
// and glows, and PNG output with an optional nine-slice sidecar.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace gen {

constexpr double kPi = 3.14159265358979323846;

struct Rgba {
    double r, g, b, a;
};

inline void SetColor(cairo_t* cr, Rgba c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

inline void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::min({r, w / 2, h / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// Adds an ellipse around (cx, cy): a circle of `radius` squeezed by sx across and sy down.
inline void Ellipse(cairo_t* cr, double cx, double cy, double radius, double sx, double sy) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, sx, sy);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, radius, 0, 2 * kPi);
    cairo_restore(cr);
}

// Three box-blur passes over every channel of an ARGB32 surface, close to a Gaussian of the
// given radius. Premultiplied data blurs correctly channel by channel.
inline void Blur(cairo_surface_t* s, int radius) {
    if (radius <= 0) return;
    cairo_surface_flush(s);
    int w = cairo_image_surface_get_width(s);
    int h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    std::vector<double> line(static_cast<std::size_t>(std::max(w, h)));
    std::vector<double> out(line.size());
    auto pass = [&](int n) {
        double acc = 0;
        int win = 2 * radius + 1;
        for (int i = -radius; i <= radius; ++i) acc += line[std::clamp(i, 0, n - 1)];
        for (int i = 0; i < n; ++i) {
            out[i] = acc / win;
            acc += line[std::clamp(i + radius + 1, 0, n - 1)];
            acc -= line[std::clamp(i - radius, 0, n - 1)];
        }
        std::copy(out.begin(), out.begin() + n, line.begin());
    };
    for (int c = 0; c < 4; ++c) {
        for (int y = 0; y < h; ++y) {
            unsigned char* row = data + y * stride;
            for (int x = 0; x < w; ++x) line[x] = row[x * 4 + c];
            for (int p = 0; p < 3; ++p) pass(w);
            for (int x = 0; x < w; ++x)
                row[x * 4 + c] = static_cast<unsigned char>(std::clamp(line[x], 0.0, 255.0));
        }
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y) line[y] = data[y * stride + x * 4 + c];
            for (int p = 0; p < 3; ++p) pass(h);
            for (int y = 0; y < h; ++y)
                data[y * stride + x * 4 + c] =
                    static_cast<unsigned char>(std::clamp(line[y], 0.0, 255.0));
        }
    }
    cairo_surface_mark_dirty(s);
}

// Paints whatever `draw` fills, blurred by `radius` and offset by (dx, dy), onto cr.
inline void SoftLayer(cairo_t* cr, int w, int h, int radius, double dx, double dy,
                      const std::function<void(cairo_t*)>& draw) {
    cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* lc = cairo_create(layer);
    draw(lc);
    cairo_destroy(lc);
    Blur(layer, radius);
    cairo_save(cr);
    cairo_set_source_surface(cr, layer, dx, dy);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(layer);
}

// A vertical linear gradient from `top` at y0 to `bottom` at y1.
inline cairo_pattern_t* VGradient(double y0, double y1, Rgba top, Rgba bottom) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    return p;
}

// A vertical gradient for nine-slice sprites: it changes only inside the top and bottom borders
// and stays `mid` in between, so that stretching the middle never shows a seam.
inline cairo_pattern_t* SlicedGradient(double height, double border, Rgba top, Rgba mid,
                                       Rgba bottom) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, height);
    double b = std::clamp(border / height, 0.0, 0.5);
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(p, b, mid.r, mid.g, mid.b, mid.a);
    cairo_pattern_add_color_stop_rgba(p, 1 - b, mid.r, mid.g, mid.b, mid.a);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    return p;
}

inline void FillWith(cairo_t* cr, cairo_pattern_t* p) {
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

struct Xorshift {
    std::uint64_t s;
    double Next() {  // uniform in [0, 1)
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<double>(s >> 11) / static_cast<double>(1ull << 53);
    }
    double Range(double a, double b) { return a + (b - a) * Next(); }
};

inline bool WritePng(cairo_surface_t* s, const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    cairo_surface_flush(s);
    if (cairo_surface_write_to_png(s, path.c_str()) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// The sprite sidecar next to NAME.png: NAME.sprite.json with the nine-slice border in pixels,
// listed left, bottom, right, top.
inline bool WriteBorder(const std::filesystem::path& png, int left, int bottom, int right,
                        int top) {
    auto path = png;
    path.replace_extension(".sprite.json");
    auto num = [](int v) {
        char buf[16];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        return std::string(buf, r.ptr);
    };
    std::string text = "{\"border\": [" + num(left) + ", " + num(bottom) + ", " + num(right) +
                       ", " + num(top) + "]}\n";
    std::ofstream f(path, std::ios::binary);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(f);
}

}  // namespace gen
