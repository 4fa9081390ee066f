// Pictures from the network into textures: caps on bytes, pixels and time, and where the bearer
// token may go.
#include <gtest/gtest.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include "engine/render/texture.h"
#include "game/core/remote_image.h"
#include "game/core/vyr_settings.h"
#include "tests/game/spirits/spirits_fixture.h"

namespace Vyr::Core::testing {
namespace {

std::string PngBytes(int w, int h) {
    engine::render::Texture2D t(w, h);
    t.SetPixel(0, 0, engine::Color{1, 0, 0, 1});
    auto bytes = t.EncodePng();
    return std::string(bytes.begin(), bytes.end());
}

std::string JpegBytes(int w, int h, bool progressive = false) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(w * 3, 200);
    while (c.next_scanline < c.image_height) {
        JSAMPROW r[1] = {row.data()};
        jpeg_write_scanlines(&c, r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string bytes(reinterpret_cast<char*>(out), size);
    std::free(out);
    return bytes;
}

// A progressive JPEG whose first scan is repeated `copies` more times before the end: each copy
// is only a warning to the decoder, which still works through every one of them.
std::string ManyScans(int copies) {
    const std::string jpeg = JpegBytes(64, 64, /*progressive=*/true);
    const size_t sos = jpeg.find("\xFF\xDA");
    size_t end = sos + 2;
    // The scan runs to the next marker that is not a stuffed 0xFF00 or a restart marker.
    while (end + 1 < jpeg.size() &&
           !(static_cast<unsigned char>(jpeg[end]) == 0xFF && jpeg[end + 1] != 0 &&
             (static_cast<unsigned char>(jpeg[end + 1]) < 0xD0 ||
              static_cast<unsigned char>(jpeg[end + 1]) > 0xD7)))
        ++end;
    const std::string scan = jpeg.substr(sos, end - sos);
    std::string out = jpeg.substr(0, jpeg.size() - 2);
    for (int i = 0; i < copies; ++i) out += scan;
    return out + "\xFF\xD9";
}

TEST(RemoteImage, AddressesAreAbsoluteOrJoinedToTheServer) {
    EXPECT_EQ(ResolveImageAddress("HTTPS://cdn.example/p.png"), "HTTPS://cdn.example/p.png");
    EXPECT_EQ(ResolveImageAddress("/spirits/9/photo"),
              HttpClient::ServerUrl() + "/spirits/9/photo");
}

TEST(RemoteImage, DecodesPngAndJpegWithinTheCapsOnly) {
    std::string error;
    auto png = DecodeImage(PngBytes(40, 30), {}, &error);
    ASSERT_TRUE(png) << error;
    EXPECT_EQ(png->width(), 40);
    auto jpg = DecodeImage(JpegBytes(64, 32), {}, &error);
    ASSERT_TRUE(jpg) << error;
    EXPECT_EQ(jpg->height(), 32);
    EXPECT_NEAR(jpg->GetPixel(5, 5).r, 200 / 255.0, 0.05);

    ImageLimits small;
    small.maxPixels = 40 * 30 - 1;
    EXPECT_FALSE(DecodeImage(PngBytes(40, 30), small, &error));
    EXPECT_EQ(error, "image too large");
    small.maxPixels = 64 * 32 - 1;
    EXPECT_FALSE(DecodeImage(JpegBytes(64, 32), small, &error));
    EXPECT_EQ(error, "image too large");

    // A header claiming a huge picture is refused before any decoding.
    std::string bomb = PngBytes(2, 2);
    bomb[16] = 0x00, bomb[17] = 0x01, bomb[18] = 0x00, bomb[19] = 0x00;  // width 65536
    EXPECT_FALSE(DecodeImage(bomb, {}, &error));
    EXPECT_EQ(error, "image too large");

    ImageLimits fewBytes;
    fewBytes.maxBytes = 10;
    EXPECT_FALSE(DecodeImage(PngBytes(4, 4), fewBytes, &error));
    std::string broken = JpegBytes(16, 16).substr(0, 40);
    EXPECT_FALSE(DecodeImage(broken, {}, &error));
    EXPECT_FALSE(DecodeImage(std::string("<html>"), {}, &error));
    EXPECT_EQ(error, "not a PNG or JPEG image");
}

TEST(RemoteImage, ProgressiveJpegsWithinScanAndTimeLimits) {
    std::string error;
    // A plain progressive picture has about ten scans, and so reads.
    ASSERT_TRUE(DecodeImage(JpegBytes(64, 64, /*progressive=*/true), {}, &error)) << error;
    ASSERT_TRUE(DecodeImage(ManyScans(20), {}, &error)) << error;
    // Thousands of repeated scans are refused part way through.
    EXPECT_FALSE(DecodeImage(ManyScans(2000), {}, &error));
    EXPECT_EQ(error, "image has too many scans");
    ImageLimits fewScans;
    fewScans.maxScans = 5;
    EXPECT_FALSE(DecodeImage(JpegBytes(64, 64, true), fewScans, &error));
    EXPECT_EQ(error, "image has too many scans");
    // No decode outlives its time: with none, not even a small picture reads.
    ImageLimits noTime;
    noTime.decodeSeconds = 0;
    EXPECT_FALSE(DecodeImage(JpegBytes(64, 64), noTime, &error));
    EXPECT_EQ(error, "image takes too long to decode");
}

class RemoteImageDownloadTest : public FakeBackendTest {
protected:
    std::shared_ptr<PictureResult> Download(const std::string& url, ImageLimits limits = {}) {
        auto out = std::make_shared<PictureResult>();
        runner->StartRoutine(DownloadTexture(url, out, limits));
        return out;
    }
};

TEST_F(RemoteImageDownloadTest, TokenOnlyToTheServerOrigin) {
    HttpClient::AuthToken = "secret-token";
    net.On("GET", Url("/spirits/9/photo"), FakeTransport::Reply(200, PngBytes(8, 8)));
    net.On("GET", "https://cdn.example/p.png", FakeTransport::Reply(200, PngBytes(8, 8)));
    auto own = Download(Url("/spirits/9/photo"));
    auto foreign = Download("https://cdn.example/p.png");
    h.StepUntil([&] { return own->done && foreign->done; }, 10);
    ASSERT_TRUE(own->texture);
    ASSERT_TRUE(foreign->texture);
    EXPECT_EQ(AuthHeaderOf("GET", "/spirits/9/photo"), "Bearer secret-token");
    const auto* r = net.FindRequest("GET", "https://cdn.example/p.png");
    ASSERT_TRUE(r);
    EXPECT_FALSE(engine::net::FindHeader(r->headers, "Authorization"));
}

TEST_F(RemoteImageDownloadTest, ErrorsTimeOutAndOversizeAnswers) {
    net.On("GET", Url("/a.png"), FakeTransport::Reply(404, "no"));
    auto missing = Download(Url("/a.png"));
    h.Step(2);
    ASSERT_TRUE(missing->done);
    EXPECT_FALSE(missing->texture);
    EXPECT_FALSE(missing->error.empty());

    net.Hold();
    net.On("GET", Url("/slow.png"), FakeTransport::Reply(200, PngBytes(4, 4)));
    ImageLimits quick;
    quick.timeoutSeconds = 1;
    auto slow = Download(Url("/slow.png"), quick);
    h.StepSeconds(0.9);
    EXPECT_FALSE(slow->done);
    h.StepSeconds(0.2);
    ASSERT_TRUE(slow->done);
    EXPECT_EQ(slow->error, "timed out");
    net.Hold(false);
    net.ReleaseAll();
    h.Step(2);  // the cancelled answer runs nothing

    ImageLimits tiny;
    tiny.maxBytes = 16;
    net.On("GET", Url("/big.png"), FakeTransport::Reply(200, PngBytes(32, 32)));
    auto big = Download(Url("/big.png"), tiny);
    h.Step(2);
    ASSERT_TRUE(big->done);
    EXPECT_EQ(big->error, "image too large");
}

}  // namespace
}  // namespace Vyr::Core::testing
