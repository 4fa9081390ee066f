#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/render/texture.h"

namespace engine::render {
namespace {

std::vector<std::uint8_t> Gradient(int w, int h) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 37);
            p[1] = static_cast<std::uint8_t>(y * 53);
            p[2] = static_cast<std::uint8_t>((x + y) * 11);
            p[3] = static_cast<std::uint8_t>(255 - x * 7);
        }
    return px;
}

std::uint32_t Crc(const std::uint8_t* data, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

void PutBe32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<std::uint8_t>(x >> s));
}

// A PNG that declares the given size but carries no image data; only its header is read.
std::vector<std::uint8_t> HeaderOnlyPng(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> v = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> chunk = {'I', 'H', 'D', 'R'};
    PutBe32(chunk, w);
    PutBe32(chunk, h);
    chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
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
    w->bytes.insert(w->bytes.end(), data, data + n);
}

// Encodes rows in any PNG colour type, so decoding of every source format can be checked.
std::vector<std::uint8_t> WritePng(int w, int h, int colorType, int depth,
                                   const std::vector<std::uint8_t>& rowBytes,
                                   const std::vector<png_color>& palette = {},
                                   const std::vector<png_byte>& trns = {}) {
    Written out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, WriteCb, nullptr);
    png_set_IHDR(png, info, w, h, depth, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!trns.empty()) png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
    png_write_info(png, info);
    const std::size_t stride = rowBytes.size() / h;
    for (int y = 0; y < h; ++y) png_write_row(png, rowBytes.data() + y * stride);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out.bytes;
}

TEST(Png, RoundTripKeepsEveryPixel) {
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
    std::vector<std::uint8_t> px(std::size_t(kMaxImageSide) * 4, 200);
    auto png = EncodePng(kMaxImageSide, 1, px);
    ASSERT_FALSE(png.empty());
    auto tex = Texture2D::FromPng(png);
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->width(), kMaxImageSide);

    EXPECT_TRUE(EncodePng(kMaxImageSide + 1, 1,
                          std::vector<std::uint8_t>(std::size_t(kMaxImageSide + 1) * 4))
                    .empty());
    for (auto [w, h] : {std::pair{8193u, 1u}, {1u, 8193u}, {100000u, 100000u}, {0x7FFFFFFFu, 1u}})
        EXPECT_FALSE(Texture2D::FromPng(HeaderOnlyPng(w, h))) << w << "x" << h;
}

TEST(Png, CorruptTruncatedAndRandomBytesAreRefused) {
    auto good = Texture2D::FromRgba(16, 16, Gradient(16, 16))->EncodePng();
    for (std::size_t n = 0; n < good.size(); ++n) {
        std::span<const std::uint8_t> cut(good.data(), n);
        EXPECT_FALSE(Texture2D::FromPng(cut)) << "cut at " << n;
    }
    std::mt19937 rng(1234);
    int accepted = 0;
    for (int i = 0; i < 300; ++i) {
        auto bad = good;
        // Past the signature, so that most of these reach the chunk parser.
        const int flips = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < flips; ++k) bad[8 + rng() % (bad.size() - 8)] ^= 1u << (rng() % 8);
        if (auto t = Texture2D::FromPng(bad)) {
            // A flip can land in a byte that nothing checks; the result must still be sane.
            EXPECT_EQ(t->pixels().size(), std::size_t(t->width()) * t->height() * 4);
            ++accepted;
        }
    }
    EXPECT_LT(accepted, 30);
    for (int i = 0; i < 300; ++i) {
        std::vector<std::uint8_t> noise(rng() % 512);
        for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
        if (i % 2 == 0 && noise.size() >= 8) std::memcpy(noise.data(), good.data(), 8);
        EXPECT_FALSE(Texture2D::FromPng(noise));
    }
}

TEST(Png, LoadImageReplacesContentOnlyOnSuccess) {
    Texture2D tex(2, 2);
    tex.SetPixel(0, 0, Color{1, 0, 0, 1});
    EXPECT_FALSE(tex.LoadImage(std::string_view("not a png")));
    EXPECT_EQ(tex.width(), 2);
    EXPECT_FLOAT_EQ(tex.GetPixel(0, 0).r, 1.0f);

    auto png = Texture2D::FromRgba(5, 3, Gradient(5, 3))->EncodePng();
    EXPECT_TRUE(tex.LoadImage(png));
    EXPECT_EQ(tex.width(), 5);
    EXPECT_EQ(tex.height(), 3);
    EXPECT_EQ(tex.pixels(), Gradient(5, 3));
}

}  // namespace
}  // namespace engine::render
