// This file replaces the global operator new to measure allocations; g++ then mistakes the
// replaced pair for a mismatch wherever it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "engine/render/texture.h"

// The largest single allocation made while `gTrack` is set: shows what a decode costs.
namespace {
// Set only while a measured body runs, so that the test framework's own allocations do not count.
// Both globals are constant-initialised and thus usable by an operator new that runs before other
// static objects are built.
std::atomic<bool> gTrack{false};
// A maximum, not a sum: many small blocks leave it low, while one buffer for a whole image shows.
std::atomic<std::size_t> gLargest{0};
}  // namespace

// Serves the whole test program, including the standard containers, and so must not allocate
// through new itself. Memory that a library takes directly with malloc is not counted.
void* operator new(std::size_t n) {
    if (gTrack.load(std::memory_order_relaxed)) {
        std::size_t seen = gLargest.load(std::memory_order_relaxed);
        // When the exchange fails, it reloads seen with the current value. The loop therefore
        // retries after a spurious failure and stops once another thread has stored something at
        // least as large.
        while (n > seen && !gLargest.compare_exchange_weak(seen, n)) {
        }
    }
    // malloc(0) may return null, which would look like exhausted memory, while operator new has to
    // return a real pointer even for size 0.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
// The compiler may call the sized form when it knows the type, so both forms have to hand the
// block back to free, the partner of malloc above.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace engine::render {
namespace {

// The largest allocation `body` makes.
template <class F>
std::size_t LargestAllocation(F&& body) {
    // The maximum is reset before tracking starts, so each call measures its own body alone. The
    // body has to return normally, since the flag is cleared right after it.
    gLargest = 0;
    gTrack = true;
    body();
    gTrack = false;
    return gLargest;
}

std::vector<std::uint8_t> Gradient(int w, int h) {
    // The cast comes first so that the product is computed in size_t rather than int.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            // The channels follow x, y, their sum and x again, so swapped axes or channels change
            // the bytes. Values wrap at 256: x = 7 gives 259, stored as 3.
            p[0] = static_cast<std::uint8_t>(x * 37);
            p[1] = static_cast<std::uint8_t>(y * 53);
            p[2] = static_cast<std::uint8_t>((x + y) * 11);
            p[3] = static_cast<std::uint8_t>(255 - x * 7);
        }
    return px;
}

// CRC-32 as PNG chunks use it, one bit at a time: the register starts with all bits set and is
// inverted at the end.
std::uint32_t Crc(const std::uint8_t* data, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= data[i];
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is mixed in only when the bit shifted out was 1.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

void PutBe32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    // PNG stores integers with the highest byte first: 8192 becomes 0, 0, 32, 0.
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<std::uint8_t>(x >> s));
}

// A PNG that declares the given size but carries no image data; only its header is read.
std::vector<std::uint8_t> HeaderOnlyPng(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> v = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Type and data are collected apart from the length, because the chunk's checksum covers the
    // first two but not the length.
    std::vector<std::uint8_t> chunk = {'I', 'H', 'D', 'R'};
    PutBe32(chunk, w);
    PutBe32(chunk, h);
    chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
    // The length counts the data alone: two sizes of 4 bytes and 5 single bytes. With the
    // signature, length, type and checksum the result is 33 bytes.
    PutBe32(v, 13);
    v.insert(v.end(), chunk.begin(), chunk.end());
    PutBe32(v, Crc(chunk.data(), chunk.size()));
    return v;
}

struct Written {
    std::vector<std::uint8_t> bytes;
};
void WriteCb(png_structp png, png_bytep data, png_size_t n) {
    auto* w = static_cast<Written*>(png_get_io_ptr(png));
    // libpng delivers the file in pieces, so each call appends. The buffer arrives through the io
    // pointer and has to outlive the writing.
    w->bytes.insert(w->bytes.end(), data, data + n);
}

// Encodes rows in any PNG colour type, so decoding of every source format can be checked.
std::vector<std::uint8_t> WritePng(int w, int h, int colorType, int depth,
                                   const std::vector<std::uint8_t>& rowBytes,
                                   const std::vector<png_color>& palette = {},
                                   const std::vector<png_byte>& trns = {},
                                   int interlace = PNG_INTERLACE_NONE) {
    Written out;
    // No error handlers are installed and no jump target is set, so a libpng error would end the
    // process: callers have to pass a format, depth and row size that fit together.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, WriteCb, nullptr);
    png_set_IHDR(png, info, w, h, depth, colorType, interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Palette and transparency have to be set before png_write_info, which writes them out ahead
    // of the image data.
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!trns.empty()) png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
    png_write_info(png, info);
    // The row length is derived from the data, so rowBytes must hold exactly h rows, already
    // packed to the bit depth.
    const std::size_t stride = rowBytes.size() / h;
    std::vector<png_bytep> rows(h);
    for (int y = 0; y < h; ++y) rows[y] = const_cast<png_bytep>(rowBytes.data() + y * stride);
    // Passing all rows at once lets libpng run every pass of an interlaced image itself.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out.bytes;
}

TEST(Png, RoundTripKeepsEveryPixel) {
    // Covers a single pixel, odd sizes and an image of more than one row length, none of them
    // relying on padding.
    for (auto [w, h] : {std::pair{1, 1}, {7, 3}, {64, 65}}) {
        auto px = Gradient(w, h);
        auto tex = Texture2D::FromRgba(w, h, px);
        ASSERT_TRUE(tex);
        auto png = tex->EncodePng();
        ASSERT_FALSE(png.empty());
        auto back = Texture2D::FromPng(png);
        ASSERT_TRUE(back) << w << "x" << h;
        EXPECT_EQ(back->width(), w);
        EXPECT_EQ(back->height(), h);
        EXPECT_EQ(back->pixels(), px);
    }
}

TEST(Png, DecodesEveryColourTypeToRgba) {
    struct Case {
        const char* name;
        int colorType, depth;
        std::vector<std::uint8_t> row;  // one row of two pixels
        std::vector<png_color> palette;
        std::vector<png_byte> trns;
        std::vector<std::uint8_t> expect;  // RGBA of both pixels
    };
    // Samples are brought to 8 bits. In gray1 the byte 0x40 starts with the bits 0 and 1, which
    // widen to 0 and 255. In rgba16 the sample 0x8000 becomes 128 and 0x4000 becomes 64. The
    // palette case gives an alpha for its first entry only, so the second falls back to 255.
    const std::vector<Case> cases = {
        {"gray8",
         PNG_COLOR_TYPE_GRAY,
         8,
         {0x10, 0xF0},
         {},
         {},
         {16, 16, 16, 255, 240, 240, 240, 255}},
        {"gray-alpha",
         PNG_COLOR_TYPE_GRAY_ALPHA,
         8,
         {0x20, 0x80, 0xFF, 0x00},
         {},
         {},
         {32, 32, 32, 128, 255, 255, 255, 0}},
        {"gray1", PNG_COLOR_TYPE_GRAY, 1, {0x40}, {}, {}, {0, 0, 0, 255, 255, 255, 255, 255}},
        {"rgb8", PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}, {}, {}, {1, 2, 3, 255, 4, 5, 6, 255}},
        {"rgba16",
         PNG_COLOR_TYPE_RGB_ALPHA,
         16,
         {0xFF, 0xFF, 0, 0, 0x80, 0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0x40, 0x00},
         {},
         {},
         {255, 0, 128, 255, 0, 0, 0, 64}},
        {"palette-trns",
         PNG_COLOR_TYPE_PALETTE,
         8,
         {0, 1},
         {{200, 100, 50}, {1, 2, 3}},
         {77},
         {200, 100, 50, 77, 1, 2, 3, 255}},
    };
    for (const auto& c : cases) {
        auto bytes = WritePng(2, 1, c.colorType, c.depth, c.row, c.palette, c.trns);
        auto tex = Texture2D::FromPng(bytes);
        ASSERT_TRUE(tex) << c.name;
        EXPECT_EQ(tex->pixels(), c.expect) << c.name;
    }
}

TEST(Png, SideLimitIsInclusive) {
    // A single row reaches the limit on one side while needing only four bytes for each column.
    std::vector<std::uint8_t> px(std::size_t(kMaxImageSide) * 4, 200);
    auto png = EncodePng(kMaxImageSide, 1, px);
    ASSERT_FALSE(png.empty());
    auto tex = Texture2D::FromPng(png);
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->width(), kMaxImageSide);

    EXPECT_TRUE(EncodePng(kMaxImageSide + 1, 1,
                          std::vector<std::uint8_t>(std::size_t(kMaxImageSide + 1) * 4))
                    .empty());
    // The sizes exceed the limit on either side or on both; 100000 x 100000 would take 40 billion
    // bytes, more than 32 bits can count.
    for (auto [w, h] : {std::pair{8193u, 1u}, {1u, 8193u}, {100000u, 100000u}, {0x7FFFFFFFu, 1u}})
        EXPECT_FALSE(Texture2D::FromPng(HeaderOnlyPng(w, h))) << w << "x" << h;
}

TEST(Png, CorruptTruncatedAndRandomBytesAreRefused) {
    auto good = Texture2D::FromRgba(16, 16, Gradient(16, 16))->EncodePng();
    // Tries every shorter prefix, from the empty input up to the file without its last byte.
    for (std::size_t n = 0; n < good.size(); ++n) {
        std::span<const std::uint8_t> cut(good.data(), n);
        EXPECT_FALSE(Texture2D::FromPng(cut)) << "cut at " << n;
    }
    // A fixed seed makes every run damage the same bits, so a failure can be repeated.
    std::mt19937 rng(1234);
    int accepted = 0;
    for (int i = 0; i < 300; ++i) {
        auto bad = good;
        // Past the signature, so that most of these reach the chunk parser.
        const int flips = 1 + static_cast<int>(rng() % 8);
        // Each step flips one bit. Two flips may hit the same bit and cancel out, which is one
        // more way for an image to be accepted.
        for (int k = 0; k < flips; ++k) bad[8 + rng() % (bad.size() - 8)] ^= 1u << (rng() % 8);
        if (auto t = Texture2D::FromPng(bad)) {
            // A flip can land in a byte that nothing checks; the result must still be sane.
            EXPECT_EQ(t->pixels().size(), std::size_t(t->width()) * t->height() * 4);
            ++accepted;
        }
    }
    // Less than a tenth of the 300 damaged files may get through.
    EXPECT_LT(accepted, 30);
    for (int i = 0; i < 300; ++i) {
        std::vector<std::uint8_t> noise(rng() % 512);
        for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
        // Half the rounds carry a real signature to get past the first check. The length may be 0,
        // and inputs under 8 bytes have no room for it.
        if (i % 2 == 0 && noise.size() >= 8) std::memcpy(noise.data(), good.data(), 8);
        EXPECT_FALSE(Texture2D::FromPng(noise));
    }
}

TEST(Png, LoadImageReplacesContentOnlyOnSuccess) {
    Texture2D tex(2, 2);
    tex.SetPixel(0, 0, Color{1, 0, 0, 1});
    // A refused load has to leave both the size and the old pixels in place.
    EXPECT_FALSE(tex.LoadImage(std::string_view("not a png")));
    EXPECT_EQ(tex.width(), 2);
    EXPECT_FLOAT_EQ(tex.GetPixel(0, 0).r, 1.0f);

    auto png = Texture2D::FromRgba(5, 3, Gradient(5, 3))->EncodePng();
    EXPECT_TRUE(tex.LoadImage(png));
    EXPECT_EQ(tex.width(), 5);
    EXPECT_EQ(tex.height(), 3);
    EXPECT_EQ(tex.pixels(), Gradient(5, 3));
}

// A header that claims far more pixels than the file could hold costs nothing: a 74-byte file
// that says 8192 x 8192 (256 MB of pixels) is refused before any pixel memory is taken.
TEST(PngBudget, AClaimTheDataCannotFillAllocatesNothing) {
    std::vector<std::uint8_t> bytes = HeaderOnlyPng(8192, 8192);
    const std::uint8_t idat[] = {0,    0,    0,    13,   'I',  'D',  'A',  'T',
                                 0x78, 0x9C, 0x62, 0x60, 0x18, 0x05, 0xA3, 0x60,
                                 0x14, 0x0C, 0x77, 0,    0,    0,    0,    0};
    bytes.insert(bytes.end(), std::begin(idat), std::end(idat));
    // The header's 33 bytes and the 24 added here make 57; zeros fill the rest.
    bytes.resize(74, 0);
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgba;
    // The bound is 1 MiB, against the 256 MiB that the header claims. The second measurement
    // repeats this through FromPng with its default budget.
    const std::size_t largest = LargestAllocation(
        [&] { EXPECT_FALSE(DecodePng(bytes, kDownloadedImageBudget, w, h, rgba)); });
    EXPECT_LT(largest, std::size_t{1} << 20);
    EXPECT_LT(LargestAllocation([&] { EXPECT_FALSE(Texture2D::FromPng(bytes)); }),
              std::size_t{1} << 20);
}

// A truncated image costs only the rows that its data really decoded.
TEST(PngBudget, ATruncatedImageCostsOnlyWhatItDecoded) {
    const int side = 1024;
    std::vector<std::uint8_t> px(std::size_t(side) * side * 4);
    std::mt19937 rng(7);
    // Random low bits compress evenly and not very far, so a tenth of the file holds roughly a
    // tenth of the rows. A smooth image would not tie file size to rows this closely.
    for (auto& b : px) b = static_cast<std::uint8_t>(rng() & 0x0F);
    auto png = EncodePng(side, side, px);
    ASSERT_FALSE(png.empty());
    png.resize(png.size() / 10);
    const std::size_t largest = LargestAllocation([&] { EXPECT_FALSE(Texture2D::FromPng(png)); });
    // The pixels take 4 MiB, so the limit is 1 MiB: room for a buffer that grows ahead of the
    // decoded rows, but not for the full image.
    EXPECT_LT(largest, px.size() / 4) << "a tenth of the data, not the whole image";
}

TEST(PngBudget, TheCallersLimitsOnBytesAndPixelsHold) {
    const auto png = Texture2D::FromRgba(100, 50, Gradient(100, 50))->EncodePng();
    ImageBudget budget;
    // 100 x 50 is exactly 5000 pixels, so the limit is inclusive and 4999 is the first to refuse.
    budget.maxPixels = 5000;
    EXPECT_TRUE(Texture2D::FromPng(png, budget));
    budget.maxPixels = 4999;
    EXPECT_FALSE(Texture2D::FromPng(png, budget));
    // Starts from the defaults again; otherwise the pixel limit of 4999 would refuse the image
    // before the byte limit could be tested.
    budget = ImageBudget{};
    budget.maxBytes = png.size();
    EXPECT_TRUE(Texture2D::FromPng(png, budget));
    budget.maxBytes = png.size() - 1;
    EXPECT_FALSE(Texture2D::FromPng(png, budget));
    Texture2D tex(1, 1);
    EXPECT_FALSE(tex.LoadImage(png, budget));
    EXPECT_EQ(tex.width(), 1);
    // The downloads' budget refuses what is larger than 4096 x 4096.
    EXPECT_FALSE(Texture2D::FromPng(HeaderOnlyPng(4097, 4096), kDownloadedImageBudget));
}

TEST(PngBudget, InterlacedImagesDecodeToTheSamePixels) {
    // Neither side is a multiple of 8, the block size of Adam7, so the passes also meet incomplete
    // blocks at the right and bottom.
    const auto px = Gradient(37, 29);
    const auto bytes =
        WritePng(37, 29, PNG_COLOR_TYPE_RGB_ALPHA, 8, px, {}, {}, PNG_INTERLACE_ADAM7);
    auto tex = Texture2D::FromPng(bytes, kDownloadedImageBudget);
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->pixels(), px);
}

}  // namespace
}  // namespace engine::render
