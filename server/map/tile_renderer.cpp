/*
 * Draws a rectangle of the city model with cairo and returns it as PNG bytes. RenderTilePng turns
 * a tile's column and row into a global pixel origin, RenderAreaPng creates a TileCanvas there,
 * and Draw paints the layers from the ground up before encoding them. World coordinates become
 * canvas pixels by scaling for the zoom and subtracting the origin, so adjoining tiles agree on
 * where a shape lies. Each call owns its canvas and only reads the model.
 */
#include "server/map/tile_renderer.h"

#include <cairo.h>
#include <pango/pangocairo.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "server/map/label_text.h"

namespace devserver::citymap {

namespace {

struct Rgb {
    double r, g, b;
};
// Splits 0xRRGGBB into channels from 0 to 1, as cairo expects: 0xF2EFE9 becomes 242/255, 239/255
// and 233/255.
constexpr Rgb Hex(unsigned v) {
    return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0};
}

constexpr Rgb kLand = Hex(0xF2EFE9);
constexpr Rgb kResidential = Hex(0xE4E0DA);
constexpr Rgb kIndustrial = Hex(0xE6D9E0);
constexpr Rgb kRailwayLand = Hex(0xE0DAE2);
constexpr Rgb kForest = Hex(0xB5D6A3);
constexpr Rgb kForestEdge = Hex(0x9CC48A);
constexpr Rgb kGrove = Hex(0xA9D196);
constexpr Rgb kPark = Hex(0xCBEBB9);
constexpr Rgb kParkEdge = Hex(0xAFD79B);
constexpr Rgb kSquare = Hex(0xDDDAE3);
constexpr Rgb kSquareEdge = Hex(0xBDB8C6);
constexpr Rgb kRuins = Hex(0xE3D6BE);
constexpr Rgb kRuinsEdge = Hex(0xB9A27C);
constexpr Rgb kWater = Hex(0xA8CDE4);
constexpr Rgb kWaterEdge = Hex(0x86B2D2);
constexpr Rgb kBuilding = Hex(0xD9D0C7);
constexpr Rgb kBuildingEdge = Hex(0xC3B6A9);
constexpr Rgb kLandmark = Hex(0xCDB9A5);
constexpr Rgb kLandmarkEdge = Hex(0xA98F76);
constexpr Rgb kPrimary = Hex(0xF9CF92);
constexpr Rgb kPrimaryCasing = Hex(0xC38F4D);
constexpr Rgb kSecondary = Hex(0xF8F0B0);
constexpr Rgb kSecondaryCasing = Hex(0xB3A463);
constexpr Rgb kMinor = Hex(0xFFFFFF);
constexpr Rgb kMinorCasing = Hex(0xC5BFB7);
constexpr Rgb kBridgeCasing = Hex(0x6E6863);
constexpr Rgb kFootway = Hex(0xD9826F);
constexpr Rgb kRail = Hex(0x8E8E8E);

void Set(cairo_t* cr, Rgb c, double alpha = 1.0) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// Road fill widths in pixels at zoom 14..19; below 14 they shrink by half per level.
double RoadWidth(LineKind kind, int z) {
    static const double primary[] = {3.6, 5.5, 9.0, 14.0, 22.0, 36.0};
    static const double secondary[] = {2.8, 4.6, 8.0, 12.5, 19.5, 32.0};
    static const double minor[] = {1.4, 2.8, 6.0, 10.0, 16.5, 27.0};
    // Zero at zooms 14 and 15, where Draw leaves footways out.
    static const double footway[] = {0, 0, 1.2, 1.5, 2.0, 2.6};
    static const double rail[] = {1.2, 1.6, 2.2, 2.8, 3.4, 4.0};
    const double* table = kind == LineKind::Primary     ? primary
                          : kind == LineKind::Secondary ? secondary
                          : kind == LineKind::Minor     ? minor
                          : kind == LineKind::Footway   ? footway
                                                        : rail;
    // Zooms above 19 reuse the last entry. Zoom 17 reads index 3, which makes a primary road 14
    // pixels wide.
    if (z >= 14) return table[std::min(z, 19) - 14];
    // A primary road at zoom 12 is 3.6 · 2^-2 = 0.9 pixels wide.
    return table[0] * std::ldexp(1.0, z - 14);
}

// One drawing surface placed at a pixel origin of a zoom level. It owns its cairo handles and is
// meant for a single Draw, which leaves the finished picture on the surface for Encode to read.
class TileCanvas {
public:
    // The origin is the canvas's top-left corner in global pixels of zoom z. At that zoom the
    // world is 256 · 2^z pixels across, so scale_ is 16,777,216 at zoom 16.
    TileCanvas(const CityModel& city, int z, long long originX, long long originY, int width,
               int height)
        : city_(city),
          z_(z),
          scale_(256.0 * std::ldexp(1.0, z)),
          ox_(static_cast<double>(originX)),
          oy_(static_cast<double>(originY)),
          width_(width),
          height_(height) {
        // RGB24 has no alpha channel, so translucent strokes blend into the opaque ground and
        // Encode can write plain RGB.
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        cr_ = cairo_create(surface_);
        // The canvas's own extent in world units, for culling.
        view_.minX = ox_ / scale_;
        view_.minY = oy_ / scale_;
        view_.maxX = (ox_ + width) / scale_;
        view_.maxY = (oy_ + height) / scale_;
    }
    ~TileCanvas() {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    // A copy would hold the same cairo handles, and both destructors would release them.
    TileCanvas(const TileCanvas&) = delete;
    TileCanvas& operator=(const TileCanvas&) = delete;

    // The order of calls is the stacking order, since later layers cover earlier ones. Anything
    // new has to be inserted at the height where it should appear.
    std::string Draw() {
        Set(cr_, kLand);
        cairo_paint(cr_);
        // Set once for the layers below, so bends in outlines, rivers and roads are rounded
        // instead of spiked.
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);

        FillAreas(AreaKind::Residential, kResidential, nullptr);
        FillAreas(AreaKind::Industrial, kIndustrial, nullptr);
        FillAreas(AreaKind::Railway, kRailwayLand, nullptr);
        FillAreas(AreaKind::Forest, kForest, z_ >= 15 ? &kForestEdge : nullptr);
        FillAreas(AreaKind::Grove, kGrove, &kForestEdge);
        FillAreas(AreaKind::Square, kSquare, &kSquareEdge);
        FillAreas(AreaKind::Park, kPark, &kParkEdge);
        FillAreas(AreaKind::Ruins, kRuins, &kRuinsEdge);
        // Water comes after the land areas so that a river cuts through the forests and parks it
        // crosses; islands follow, or the water would hide them.
        DrawWater();
        FillAreas(AreaKind::Island, kGrove, &kForestEdge);
        if (z_ >= 15) {
            FillAreas(AreaKind::Building, kBuilding, z_ >= 16 ? &kBuildingEdge : nullptr);
            FillAreas(AreaKind::Landmark, kLandmark, &kLandmarkEdge);
        }
        DrawRail();
        if (z_ >= 16) DrawFootways();
        // Ordinary roads are finished before the bridges start, so a bridge passes over whatever
        // road lies beneath it.
        DrawRoads(false);
        DrawRoads(true);
        DrawLabels();
        return Encode();
    }

private:
    // World to canvas pixels. With z = 1 and an origin of 256, world x 0.5 gives 0.5 · 512 − 256 =
    // 0, the left edge.
    double Px(double wx) const { return wx * scale_ - ox_; }
    double Py(double wy) const { return wy * scale_ - oy_; }

    // Tests a box against the view widened by marginPx on each side. The margin has to cover how
    // far a stroke reaches beyond its shape, otherwise a line running just outside the canvas
    // would lose the part that spills in and show a cut at the seam. A box left at its default,
    // inverted bounds is not visible.
    bool Visible(const WorldBox& box, double marginPx) const {
        WorldBox v = view_;
        const double m = marginPx / scale_;
        v.minX -= m;
        v.minY -= m;
        v.maxX += m;
        v.maxY += m;
        return box.Intersects(v);
    }

    void PathOf(const std::vector<WorldPoint>& pts, bool close) {
        cairo_new_path(cr_);
        // With no current point, cairo_line_to acts as a move, so the first point needs no special
        // case. Points outside the canvas are kept, and cairo clips them when painting.
        for (const WorldPoint& p : pts) cairo_line_to(cr_, Px(p.x), Py(p.y));
        if (close) cairo_close_path(cr_);
    }

    // Fills the areas of one kind, in model order, and outlines them when edge is not null. The
    // outline straddles the ring, so at most half a pixel lies outside it, well within the margin
    // of 2.
    void FillAreas(AreaKind kind, Rgb fill, const Rgb* edge) {
        for (const Area& a : city_.areas()) {
            if (a.kind != kind || !Visible(a.box, 2)) continue;
            PathOf(a.ring, true);
            Set(cr_, fill);
            if (edge) {
                // Keeps the path for the outline; a plain fill would consume it and leave the
                // stroke nothing to draw.
                cairo_fill_preserve(cr_);
                Set(cr_, *edge);
                cairo_set_line_width(cr_, kind == AreaKind::Building ? 0.8 : 1.0);
                cairo_stroke(cr_);
            } else {
                cairo_fill(cr_);
            }
        }
    }

    void DrawWater() {
        const double mpu = CityModel::MetresPerWorldUnit();
        for (const Line& l : city_.lines()) {
            if (l.kind != LineKind::River) continue;
            // Metres to world units to pixels. If a world unit were 20,000,000 m, a 60 m river at
            // zoom 16 would be about 50 pixels wide. The floor of 1.5 keeps narrow rivers from
            // fading out at low zooms.
            const double width = std::max(1.5, l.widthMetres / mpu * scale_);
            if (!Visible(l.box, width)) continue;
            cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
            PathOf(l.points, false);
            Set(cr_, kWaterEdge);
            // The wider stroke goes underneath, leaving a one-pixel rim on each side from zoom 15.
            // Below that both strokes have the same width and the water colour covers the edge
            // colour.
            cairo_set_line_width(cr_, width + (z_ >= 15 ? 2.0 : 0.0));
            cairo_stroke_preserve(cr_);
            Set(cr_, kWater);
            cairo_set_line_width(cr_, width);
            cairo_stroke(cr_);
        }
        // Drawn after the rivers and without an outline, so that where a water area overlaps a
        // river it hides the rim and the two read as one surface.
        FillAreas(AreaKind::Water, kWater, nullptr);
    }

    void DrawRail() {
        const double w = RoadWidth(LineKind::Rail, z_);
        for (const Line& l : city_.lines()) {
            if (l.kind != LineKind::Rail || !Visible(l.box, w + 2)) continue;
            // Water leaves the cap round, which would lengthen each dash by half the line width at
            // both ends.
            cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
            PathOf(l.points, false);
            Set(cr_, kRail);
            cairo_set_line_width(cr_, w);
            // Below zoom 15 the line is too thin for a pattern, so it stays plain grey.
            if (z_ < 15) {
                cairo_stroke(cr_);
                continue;
            }
            cairo_stroke_preserve(cr_);
            // White dashes measured from the line's own start, so that they continue over seams.
            const double dash[] = {w * 3, w * 3};
            cairo_set_dash(cr_, dash, 2, 0);
            cairo_set_source_rgb(cr_, 1, 1, 1);
            cairo_set_line_width(cr_, w * 0.55);
            cairo_stroke(cr_);
            // The dash pattern persists in the cairo context; without this the next solid line
            // would come out dashed.
            cairo_set_dash(cr_, nullptr, 0, 0);
        }
    }

    // Paints a translucent white band with a dashed line on top. The width must not be zero,
    // because cairo puts the context into an error state when all dash lengths are zero; Draw
    // ensures this by calling here only from zoom 16.
    void DrawFootways() {
        const double w = RoadWidth(LineKind::Footway, z_);
        // At zoom 16, w is 1.2, giving dashes of 3 pixels and gaps of 2.16.
        const double dash[] = {w * 2.5, w * 1.8};
        for (const Line& l : city_.lines()) {
            if (l.kind != LineKind::Footway || !Visible(l.box, w + 2)) continue;
            cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
            PathOf(l.points, false);
            cairo_set_source_rgba(cr_, 1, 1, 1, 0.7);
            cairo_set_line_width(cr_, w + 2);
            cairo_stroke_preserve(cr_);
            Set(cr_, kFootway);
            cairo_set_line_width(cr_, w);
            cairo_set_dash(cr_, dash, 2, 0);
            cairo_stroke(cr_);
            cairo_set_dash(cr_, nullptr, 0, 0);
        }
    }

    // Casings of every road first, then the fills from the lowest rank up, so that junctions
    // merge; bridges come after the rest with a dark casing of their own.
    void DrawRoads(bool bridges) {
        const LineKind ranks[] = {LineKind::Minor, LineKind::Secondary, LineKind::Primary};
        // Casing width on one side of the road, in pixels.
        const double casing = z_ >= 15 ? (z_ >= 17 ? 2.0 : 1.4) : 0.8;
        // Pass 0 strokes the casings and pass 1 the fills. Doing both road by road would draw one
        // road's casing across another's fill at a crossing.
        for (int pass = 0; pass < 2; ++pass) {
            for (LineKind kind : ranks) {
                const double w = RoadWidth(kind, z_);
                const Rgb fill = kind == LineKind::Primary     ? kPrimary
                                 : kind == LineKind::Secondary ? kSecondary
                                                               : kMinor;
                const Rgb edge = bridges                       ? kBridgeCasing
                                 : kind == LineKind::Primary   ? kPrimaryCasing
                                 : kind == LineKind::Secondary ? kSecondaryCasing
                                                               : kMinorCasing;
                for (const Line& l : city_.lines()) {
                    // The widest casing adds 3 pixels a side, so w + 4 covers the half-width plus
                    // casing.
                    if (l.kind != kind || l.bridge != bridges || !Visible(l.box, w + 4)) continue;
                    // Round caps close the gaps where separate roads meet. Bridges end flat, so
                    // their dark casing doesn't curl round onto the road that continues them.
                    cairo_set_line_cap(cr_, bridges ? CAIRO_LINE_CAP_BUTT : CAIRO_LINE_CAP_ROUND);
                    PathOf(l.points, false);
                    if (pass == 0) {
                        Set(cr_, edge);
                        // At zoom 17 a primary road is 14 + 2 · 2 = 18 pixels wide with its
                        // casing, and a primary bridge is 14 + 2 · 2 · 1.5 = 20.
                        cairo_set_line_width(cr_, w + 2 * casing * (bridges ? 1.5 : 1.0));
                    } else {
                        Set(cr_, fill);
                        cairo_set_line_width(cr_, w);
                    }
                    cairo_stroke(cr_);
                }
            }
        }
    }

    // Draws the labels already placed for this zoom; below kMinLabelZoom the list is empty and
    // nothing happens. No placement is decided here, so a label crossing a seam is drawn by each
    // tile it touches, clipped to that tile.
    void DrawLabels() {
        for (const PlacedLabel& l : city_.Labels(z_)) {
            // Both sides are global pixels of the same zoom, so no conversion is needed.
            if (l.maxX < ox_ || l.minX > ox_ + width_ || l.maxY < oy_ || l.minY > oy_ + height_) {
                continue;
            }
            PangoLayout* layout = NewLabelLayout(cr_, l.text, l.style, z_);
            PangoRectangle logical;
            pango_layout_get_extents(layout, nullptr, &logical);
            const double w = static_cast<double>(logical.width) / PANGO_SCALE;
            const double h = static_cast<double>(logical.height) / PANGO_SCALE;
            cairo_save(cr_);
            // Tile-local coordinates: the label's global position less the tile's whole-pixel
            // origin, so that neighbouring tiles place it at the same sub-pixel offset.
            cairo_translate(cr_, l.cx - ox_, l.cy - oy_);
            // Rotation follows the translation, so the label turns about its own centre.
            cairo_rotate(cr_, l.angle);
            // Puts the middle of the text box on the origin: an 80 by 14 box with logical.x of 0
            // starts at (−40, −7).
            cairo_move_to(cr_, -w / 2 - static_cast<double>(logical.x) / PANGO_SCALE, -h / 2);
            // Takes the glyphs as outlines, so that the halo and the letters come from exactly the
            // same shape.
            pango_cairo_layout_path(cr_, layout);
            cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
            cairo_set_source_rgba(cr_, 1, 1, 1, l.style == LabelStyle::Water ? 0.75 : 0.92);
            // The stroke is centred on the outline, so a width of 3 shows as 1.5 pixels around the
            // letters; the fill afterwards covers the inner half.
            cairo_set_line_width(cr_, HaloWidth(l.style));
            cairo_stroke_preserve(cr_);
            switch (l.style) {
                case LabelStyle::Street:
                    Set(cr_, Hex(0x3A3633));
                    break;
                case LabelStyle::Square:
                    Set(cr_, Hex(0x4E4858));
                    break;
                case LabelStyle::Green:
                    Set(cr_, Hex(0x2D6A2F));
                    break;
                case LabelStyle::Water:
                    Set(cr_, Hex(0x2F6797));
                    break;
                case LabelStyle::Place:
                    Set(cr_, Hex(0x6A4B2E));
                    break;
            }
            // Also clears the path, which cairo_restore would not do, so the next label starts
            // from an empty one.
            cairo_fill(cr_);
            cairo_restore(cr_);
            g_object_unref(layout);
        }
    }

    // PNG by libpng with one cheap filter and run-length deflate: the tiles' flat colours
    // compress well without the adaptive filter search, which costs more than drawing them.
    std::string Encode() {
        // Finishes pending drawing before the pixels are read directly from memory.
        cairo_surface_flush(surface_);
        std::string out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png ? png_create_info_struct(png) : nullptr;
        // Covers failure of either allocation; the caller gets an empty string.
        if (!info) {
            png_destroy_write_struct(&png, nullptr);
            return out;
        }
        // Constructed before setjmp, so a jump back on error does not bypass its destructor.
        std::vector<unsigned char> row(static_cast<size_t>(width_) * 3);
        // libpng reports errors by jumping back here. The bytes written so far are dropped and an
        // empty string is returned, not a truncated image.
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            return {};
        }
        // Collects the output in memory; a string needs no flushing, hence the null flush
        // callback.
        png_set_write_fn(
            png, &out,
            [](png_structp p, png_bytep data, png_size_t length) {
                static_cast<std::string*>(png_get_io_ptr(p))
                    ->append(reinterpret_cast<const char*>(data), length);
            },
            nullptr);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width_), static_cast<png_uint_32>(height_),
                     8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        // Stores each byte as its difference from the same channel one pixel to the left, so a
        // flat stretch turns into zeros that run-length matching shortens.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        png_set_compression_level(png, 6);
        png_set_compression_strategy(png, Z_RLE);
        png_write_info(png, info);
        const unsigned char* data = cairo_image_surface_get_data(surface_);
        const int stride = cairo_image_surface_get_stride(surface_);
        for (int y = 0; y < height_; ++y) {
            // Rows are stepped by stride, because cairo may pad them beyond width · 4 bytes.
            const auto* src = reinterpret_cast<const uint32_t*>(data + y * stride);
            for (int x = 0; x < width_; ++x) {
                // Cairo keeps a pixel as a native 32-bit integer with red in bits 16 to 23, so
                // shifting gives the right channels on either byte order: 0xF2EFE9 is written as
                // F2, EF, E9.
                row[static_cast<size_t>(x) * 3] = static_cast<unsigned char>(src[x] >> 16);
                row[static_cast<size_t>(x) * 3 + 1] = static_cast<unsigned char>(src[x] >> 8);
                row[static_cast<size_t>(x) * 3 + 2] = static_cast<unsigned char>(src[x]);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return out;
    }

    // Held by reference, so the model must outlive the canvas.
    const CityModel& city_;
    int z_;
    // Pixels per world unit, then the canvas's top-left corner in global pixels.
    double scale_, ox_, oy_;
    int width_, height_;
    WorldBox view_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
};

}  // namespace

// The origin may be any global pixel, not just a tile corner. An empty result means encoding
// failed.
std::string RenderAreaPng(const CityModel& city, int z, long long originX, long long originY,
                          int width, int height) {
    TileCanvas canvas(city, z, originX, originY, width, height);
    return canvas.Draw();
}

// The column and row are widened before multiplying, so the product is not computed in int.
// TileCanvas scales by 256 pixels per tile, so kTileSize has to match that for neighbouring tiles
// to meet.
std::string RenderTilePng(const CityModel& city, int z, int x, int y) {
    return RenderAreaPng(city, z, static_cast<long long>(x) * kTileSize,
                         static_cast<long long>(y) * kTileSize, kTileSize, kTileSize);
}

}  // namespace devserver::citymap

// Fontconfig keeps its font lists for the life of the process and frees them only in FcFini,
// which is unsafe while another thread may still draw; leak checkers are told so. Weak, because
// programs that also link the client's text renderer carry the same rule.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
extern "C" __attribute__((weak)) const char* __lsan_default_options() {
    // Stops the leak checker from listing the suppressions it matched when the process exits.
    return "print_suppressions=0";
}
