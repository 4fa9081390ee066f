/*
 * Keeps an image as straight-alpha RGBA8 bytes and turns it on demand into premultiplied cairo
 * surfaces, one for each tint in use. Decoding fills the pixel vector, SurfaceFor converts it and
 * caches the result, and MarkChanged discards those conversions. Code that alters existing pixels
 * has to end in MarkChanged, or drawing goes on with stale surfaces. The surface list and its use
 * counter are mutable, so a const texture can still build and evict entries.
 */
#include "engine/render/texture.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace engine::render {
namespace {

// Each surface costs width * height * 4 bytes, so a 1024 x 1024 texture can hold up to 24 MB in
// tints besides its own pixels.
constexpr std::size_t kMaxCachedTints = 6;

// The negated test also sends NaN to 0, which lround could not convert meaningfully. Halves round
// up: 0.5 gives 127.5 and is stored as 128.
std::uint8_t ToByte(float v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

// Here 255 means unchanged and 510 means doubled, so 1.5 becomes 383. The upper limit keeps a step
// within nine bits, which the cache key in SurfaceFor relies on.
unsigned TintStep(float v) {
    if (!(v > 0)) return 0;
    if (v >= 2) return 510;
    return static_cast<unsigned>(std::lround(v * 255.0f));
}

int ClampSide(int v) {
    return std::clamp(v, 0, kMaxImageSide);
}

}  // namespace

Texture2D::Texture2D(int width, int height) {
    Reinitialize(width, height);
}

Texture2D::~Texture2D() {
    DropSurfaces();
}

namespace {
std::span<const std::uint8_t> AsBytes(std::string_view bytes) {
    return std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}
}  // namespace

std::shared_ptr<Texture2D> Texture2D::FromPng(std::span<const std::uint8_t> bytes) {
    return FromPng(bytes, ImageBudget{});
}

std::shared_ptr<Texture2D> Texture2D::FromPng(std::string_view bytes) {
    return FromPng(AsBytes(bytes), ImageBudget{});
}

std::shared_ptr<Texture2D> Texture2D::FromPng(std::span<const std::uint8_t> bytes,
                                              const ImageBudget& budget) {
    auto tex = std::make_shared<Texture2D>();
    if (!tex->LoadImage(bytes, budget)) return nullptr;
    return tex;
}

std::shared_ptr<Texture2D> Texture2D::FromPng(std::string_view bytes, const ImageBudget& budget) {
    return FromPng(AsBytes(bytes), budget);
}

std::shared_ptr<Texture2D> Texture2D::FromRgba(int width, int height,
                                               std::span<const std::uint8_t> rgba) {
    // The sides are checked before the product is formed, so a negative side never reaches the
    // unsigned multiplication. A 2 x 2 image needs exactly 16 bytes.
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
        rgba.size() != static_cast<std::size_t>(width) * height * 4)
        return nullptr;
    // A new texture has no surfaces to drop, so the fields are filled without MarkChanged and the
    // version stays 0.
    auto tex = std::make_shared<Texture2D>();
    tex->width_ = width;
    tex->height_ = height;
    tex->pixels_.assign(rgba.begin(), rgba.end());
    return tex;
}

bool Texture2D::LoadImage(std::span<const std::uint8_t> bytes) {
    return LoadImage(bytes, ImageBudget{});
}

bool Texture2D::LoadImage(std::span<const std::uint8_t> bytes, const ImageBudget& budget) {
    // Decoding goes into locals, and the members are assigned only after success. That is what
    // leaves the old image intact on failure.
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgba;
    if (!DecodePng(bytes, budget, w, h, rgba)) return false;
    width_ = w;
    height_ = h;
    pixels_ = std::move(rgba);
    MarkChanged();
    return true;
}

bool Texture2D::LoadImage(std::string_view bytes) {
    return LoadImage(AsBytes(bytes), ImageBudget{});
}

bool Texture2D::LoadImage(std::string_view bytes, const ImageBudget& budget) {
    return LoadImage(AsBytes(bytes), budget);
}

std::vector<std::uint8_t> Texture2D::EncodePng() const {
    return render::EncodePng(width_, height_, pixels_);
}

// Surfaces handed out earlier lose the texture's reference here, so a caller must ask SurfaceFor
// again after a change. The version lets other code notice that its own copy is out of date.
void Texture2D::MarkChanged() {
    ++version_;
    DropSurfaces();
}

Color Texture2D::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return Color{0, 0, 0, 0};
    // The cast comes first so the offset is computed in size_t. In an image 4 wide, pixel (1, 2)
    // starts at byte (2 * 4 + 1) * 4 = 36.
    const std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 4];
    return Color{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

// Every call drops all cached surfaces. For many pixels, write through mutablePixels() and call
// MarkChanged() once.
void Texture2D::SetPixel(int x, int y, const Color& c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 4];
    p[0] = ToByte(c.r);
    p[1] = ToByte(c.g);
    p[2] = ToByte(c.b);
    p[3] = ToByte(c.a);
    MarkChanged();
}

void Texture2D::Reinitialize(int width, int height) {
    width_ = ClampSide(width);
    height_ = ClampSide(height);
    pixels_.assign(static_cast<std::size_t>(width_) * height_ * 4, 0);
    MarkChanged();
}

void Texture2D::DropSurfaces() const {
    for (auto& s : surfaces_) cairo_surface_destroy(s.surface);
    surfaces_.clear();
}

// The result is borrowed and must not be destroyed by the caller. It lasts until the pixels change
// or enough other tints push it out. Null means an empty texture or a surface cairo could not
// create.
cairo_surface_t* Texture2D::SurfaceFor(float r, float g, float b) const {
    if (width_ <= 0 || height_ <= 0) return nullptr;
    // Tints above 1 brighten (button highlight states), up to twice the pixel value.
    const unsigned tr = TintStep(r), tg = TintStep(g), tb = TintStep(b);
    // Nine bits for each channel give every combination of steps its own key. Tints that round to
    // the same steps share a surface, as 1.0 and 1.001 both give 255.
    const std::uint32_t key = (tr << 18) | (tg << 9) | tb;
    for (auto& s : surfaces_) {
        if (s.key == key) {
            s.lastUse = ++useCounter_;
            return s.surface;
        }
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    // On failure cairo returns an error surface rather than null, so the status has to be asked
    // for.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Channel * tint * alpha, each scaled to 0..255, rounded; premultiplied values stay <= alpha.
    auto mul3 = [](unsigned c, unsigned t, unsigned a) {
        // 65025 is 255 * 255 and 32512 is half of it, for rounding. Colour 200 at alpha 128 gives
        // 100 with tint 255; with tint 510 it gives 201, which is cut to 128 because a
        // premultiplied channel may not exceed alpha. The largest product, 255 * 510 * 255, fits
        // 32 bits.
        return std::min<std::uint32_t>(a, (c * t * a + 32512u) / 65025u);
    };
    for (int y = 0; y < height_; ++y) {
        const std::uint8_t* src = &pixels_[static_cast<std::size_t>(y) * width_ * 4];
        // Rows advance by cairo's stride, which may be wider than the pixels. Whole 32-bit words
        // are written because ARGB32 is defined in native byte order.
        auto* dst = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < width_; ++x, src += 4) {
            const unsigned a = src[3];
            dst[x] = (a << 24) | (mul3(src[0], tr, a) << 16) | (mul3(src[1], tg, a) << 8) |
                     mul3(src[2], tb, a);
        }
    }
    // Cairo must be told about pixels written behind its back, as it had to be flushed before
    // them.
    cairo_surface_mark_dirty(surface);
    // Eviction comes before the insertion, so the new surface cannot be chosen as the oldest.
    if (surfaces_.size() >= kMaxCachedTints) {
        auto oldest = std::min_element(surfaces_.begin(), surfaces_.end(),
                                       [](auto& a, auto& b) { return a.lastUse < b.lastUse; });
        cairo_surface_destroy(oldest->surface);
        surfaces_.erase(oldest);
    }
    surfaces_.push_back({key, surface, ++useCounter_});
    return surface;
}

}  // namespace engine::render
