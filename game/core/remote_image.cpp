#include "game/core/remote_image.h"

// clang-format off
#include <cstdio>
#include <csetjmp>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/net/http.h"
#include "engine/net/service.h"
#include "engine/net/url.h"
#include "engine/render/texture.h"
#include "engine/runtime/text.h"
#include "engine/runtime/time.h"
#include "game/core/http_client.h"
#include "game/core/vyr_settings.h"

namespace Vyr::Core {

namespace {

bool IsPng(std::span<const std::uint8_t> b) {
    static constexpr std::uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return b.size() >= 8 && std::equal(kSig, kSig + 8, b.begin());
}
bool IsJpeg(std::span<const std::uint8_t> b) {
    return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

bool WithinBudget(std::int64_t w, std::int64_t h, const ImageLimits& limits) {
    const std::int64_t side = std::min(limits.maxSide, engine::render::kMaxImageSide);
    return w > 0 && h > 0 && w <= side && h <= side && w * h <= limits.maxPixels;
}

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void OnJpegError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    std::longjmp(err->jump, 1);
}
void OnJpegMessage(j_common_ptr) {}

// Decodes into rgba; false on corrupt data or an image over the budget (checked from the
// header, before decoding). Kept free of objects with destructors between setjmp and longjmp.
bool DecodeJpeg(std::span<const std::uint8_t> bytes, const ImageLimits& limits, int& width,
                int& height, std::vector<std::uint8_t>& rgba, bool& overBudget) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnJpegError;
    err.mgr.output_message = OnJpegMessage;
    std::vector<std::uint8_t> row;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    if (!WithinBudget(cinfo.image_width, cinfo.image_height, limits)) {
        overBudget = true;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    width = static_cast<int>(cinfo.output_width);
    height = static_cast<int>(cinfo.output_height);
    rgba.assign(static_cast<std::size_t>(width) * height * 4, 255);
    row.resize(static_cast<std::size_t>(width) * cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {row.data()};
        const JDIMENSION y = cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, rows, 1);
        std::uint8_t* dst = rgba.data() + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            dst[x * 4 + 0] = row[x * 3 + 0];
            dst[x * 4 + 1] = row[x * 3 + 1];
            dst[x * 4 + 2] = row[x * 3 + 2];
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

std::string ResolveImageAddress(std::string_view address) {
    if (engine::text::StartsWithIgnoreCase(address, "http")) return std::string(address);
    // The registered client's server (the configured one in the program), so that a picture
    // comes from the server the requests go to.
    return HttpClient::ServerUrl() + std::string(address);
}

std::shared_ptr<engine::render::Texture2D> DecodeImage(std::span<const std::uint8_t> bytes,
                                                       const ImageLimits& limits,
                                                       std::string* error) {
    auto fail = [&](const char* why) -> std::shared_ptr<engine::render::Texture2D> {
        if (error) *error = why;
        return nullptr;
    };
    if (bytes.size() > limits.maxBytes) return fail("image too large");
    if (IsPng(bytes)) {
        // IHDR comes first: length, "IHDR", width, height.
        if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
            return fail("corrupt image");
        if (!WithinBudget(BigEndian32(bytes.data() + 16), BigEndian32(bytes.data() + 20), limits))
            return fail("image too large");
        const engine::render::ImageBudget budget{limits.maxBytes,
                                                 static_cast<std::size_t>(limits.maxPixels)};
        auto tex = engine::render::Texture2D::FromPng(bytes, budget);
        return tex ? tex : fail("corrupt image");
    }
    if (IsJpeg(bytes)) {
        int w = 0, h = 0;
        bool overBudget = false;
        std::vector<std::uint8_t> rgba;
        if (!DecodeJpeg(bytes, limits, w, h, rgba, overBudget))
            return fail(overBudget ? "image too large" : "corrupt image");
        return engine::render::Texture2D::FromRgba(w, h, rgba);
    }
    return fail("not a PNG or JPEG image");
}

std::shared_ptr<engine::render::Texture2D> DecodeImage(std::string_view bytes,
                                                       const ImageLimits& limits,
                                                       std::string* error) {
    return DecodeImage(std::span<const std::uint8_t>(
                           reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                       limits, error);
}

engine::Routine DownloadTexture(std::string url, TextureCallback onDone, ImageLimits limits,
                                std::vector<std::pair<std::string, std::string>> headers) {
    auto finish = [&onDone](std::shared_ptr<engine::render::Texture2D> t, std::string e) {
        if (onDone) onDone(std::move(t), std::move(e));
    };
    if (engine::net::HasControlOrSpace(url)) {
        finish(nullptr, std::string(HttpClient::kRefusedUrlError));
        co_return;
    }
    engine::net::Transport* transport = engine::net::CurrentTransport();
    if (!transport) {
        finish(nullptr, std::string(HttpClient::kNoTransportError));
        co_return;
    }
    engine::net::Request request("GET", url);
    for (auto& [name, value] : headers) {
        if (engine::net::IsValidHeader(name, value)) request.headers.emplace_back(name, value);
    }
    // The token only for the configured server's origin.
    HttpClient::ApplyAuth(request);
    engine::net::PendingRequest pending = transport->Start(std::move(request));
    const double deadline = engine::Time::realtimeSinceStartup() + limits.timeoutSeconds;
    engine::Until answered{[&pending, deadline] {
        return pending.done() || !pending.active() ||
               engine::Time::realtimeSinceStartup() >= deadline;
    }};
    co_await answered;
    if (!pending.done()) {
        pending.Cancel();
        finish(nullptr, "timed out");
        co_return;
    }
    const engine::net::Response& response = pending.response();
    if (response.IsError()) {
        finish(nullptr,
               response.error.empty() ? engine::net::StatusLine(response.status) : response.error);
        co_return;
    }
    std::string error;
    auto texture = DecodeImage(response.body, limits, &error);
    if (texture) error.clear();
    finish(std::move(texture), std::move(error));
}

}  // namespace Vyr::Core
