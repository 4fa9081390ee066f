#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/math.h"

typedef struct _cairo_surface cairo_surface_t;

namespace engine::render {

// Images larger than this on either side are refused when decoding.
inline constexpr int kMaxImageSide = 8192;

// What a decode may cost: the encoded size and the decoded pixel count (each pixel takes 4
// bytes). Whatever the budget, the decoder never allocates more than the data can fill.
struct ImageBudget {
    std::size_t maxBytes = SIZE_MAX;
    std::size_t maxPixels = std::size_t{kMaxImageSide} * kMaxImageSide;
};
// For images that arrive over the network (portraits, avatars, map tiles): up to 16 MB of PNG
// and 4096 x 4096 pixels.
inline constexpr ImageBudget kDownloadedImageBudget{std::size_t{16} << 20,
                                                    std::size_t{4096} * 4096};

enum class FilterMode { Point, Bilinear };

// RGBA8 pixels with straight (not premultiplied) alpha, rows top to bottom, x left to right.
// Drawing converts to premultiplied surfaces on demand and keeps them until the pixels change.
// Main thread only.
class Texture2D {
public:
    Texture2D() = default;
    // A transparent image of the given size (sides clamped to 0..kMaxImageSide).
    Texture2D(int width, int height);
    ~Texture2D();
    Texture2D(const Texture2D&) = delete;
    Texture2D& operator=(const Texture2D&) = delete;

    // Decodes a PNG; corrupt or truncated data and images over kMaxImageSide a side give nullptr.
    static std::shared_ptr<Texture2D> FromPng(std::span<const std::uint8_t> bytes);
    static std::shared_ptr<Texture2D> FromPng(std::string_view bytes);
    // The same within a budget: larger files or images give nullptr.
    static std::shared_ptr<Texture2D> FromPng(std::span<const std::uint8_t> bytes,
                                              const ImageBudget& budget);
    static std::shared_ptr<Texture2D> FromPng(std::string_view bytes, const ImageBudget& budget);
    // An image of the given size from RGBA8 rows (size must be width*height*4).
    static std::shared_ptr<Texture2D> FromRgba(int width, int height,
                                               std::span<const std::uint8_t> rgba);

    // Replaces size and content with a decoded PNG. On failure the texture is unchanged.
    bool LoadImage(std::span<const std::uint8_t> bytes);
    bool LoadImage(std::string_view bytes);
    bool LoadImage(std::span<const std::uint8_t> bytes, const ImageBudget& budget);
    bool LoadImage(std::string_view bytes, const ImageBudget& budget);
    // 8-bit RGBA PNG of the current pixels; empty for an empty texture.
    std::vector<std::uint8_t> EncodePng() const;

    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    // Writable pixels; call MarkChanged() after writing through this.
    std::vector<std::uint8_t>& mutablePixels() { return pixels_; }
    void MarkChanged();

    // y counts from the top row. Out-of-range reads give transparent black; writes are ignored.
    Color GetPixel(int x, int y) const;
    void SetPixel(int x, int y, const Color& c);
    // Resizes to a transparent image.
    void Reinitialize(int width, int height);

    FilterMode filterMode = FilterMode::Bilinear;
    std::string name;

    // Premultiplied ARGB32 surface with the colour channels multiplied by (r, g, b); owned by
    // the texture. Only the few most recent tints are kept.
    cairo_surface_t* SurfaceFor(float r, float g, float b) const;
    std::uint64_t version() const { return version_; }

private:
    void DropSurfaces() const;

    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> pixels_;
    std::uint64_t version_ = 0;

    struct CachedSurface {
        std::uint32_t key;
        cairo_surface_t* surface;
        std::uint64_t lastUse;
    };
    mutable std::vector<CachedSurface> surfaces_;
    mutable std::uint64_t useCounter_ = 0;
};

// Decodes a PNG into RGBA8 (straight alpha). False for corrupt data or an image over the cap.
bool DecodePng(std::span<const std::uint8_t> bytes, int& width, int& height,
               std::vector<std::uint8_t>& rgba);
// The same within a budget. A header that claims more pixels than the data could hold is refused
// before any pixel memory is taken, and rows are stored as they decode, so a truncated file never
// costs the memory of the image it claims.
bool DecodePng(std::span<const std::uint8_t> bytes, const ImageBudget& budget, int& width,
               int& height, std::vector<std::uint8_t>& rgba);
// Encodes RGBA8 rows as an 8-bit RGBA PNG; empty on failure.
std::vector<std::uint8_t> EncodePng(int width, int height, std::span<const std::uint8_t> rgba);

}  // namespace engine::render
