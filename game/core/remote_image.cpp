/*
 * Fetches pictures and turns PNG or JPEG bytes into textures within the caller's ImageLimits.
 * DownloadTexture downloads the body, hands it to DecodeImagePixels on a worker, and reports
 * through the shared PictureResult. DecodeImagePixels picks the decoder from the leading bytes and
 * compares the header's dimensions with the limits before pixels are decoded. The DecodeImage
 * overloads run the same decoding synchronously and return null on failure.
 */
#include "game/core/remote_image.h"

// clang-format off
#include <cstdio>
#include <csetjmp>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "engine/net/http.h"
#include "engine/net/service.h"
#include "engine/net/url.h"
#include "engine/render/texture.h"
#include "engine/runtime/text.h"
#include "engine/runtime/time.h"
#include "engine/runtime/worker.h"
#include "game/core/download.h"
#include "game/core/http_client.h"
#include "game/core/vyr_settings.h"

namespace Vyr::Core {

namespace {

bool IsPng(std::span<const std::uint8_t> b) {
    static constexpr std::uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The length test comes first, since std::equal reads eight bytes from the input whatever its
    // size.
    return b.size() >= 8 && std::equal(kSig, kSig + 8, b.begin());
}
bool IsJpeg(std::span<const std::uint8_t> b) {
    // The start-of-image marker FF D8, then the FF that opens the next marker.
    return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

std::uint32_t BigEndian32(const std::uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a first byte of 0x80 or more would
    // overflow when shifted by 24. The bytes 00 00 01 00 give 256.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

bool WithinBudget(std::int64_t w, std::int64_t h, const ImageLimits& limits) {
    // The caller's limit can lower the engine's own maximum side but not raise it.
    const std::int64_t side = std::min(limits.maxSide, engine::render::kMaxImageSide);
    // The side checks run before the product, so w * h is computed on values already bounded. The
    // 64-bit parameters also keep a header value above 2^31 positive instead of letting it turn
    // negative.
    return w > 0 && h > 0 && w <= side && h <= side && w * h <= limits.maxPixels;
}

// mgr must stay the first member: libjpeg hands back a pointer to it, and the callbacks cast that
// to the whole struct.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    const char* why = "corrupt image";
};

void OnJpegError(j_common_ptr cinfo) {
    // libjpeg requires error_exit not to return, so this jumps back to the setjmp in DecodeJpeg.
    // `why` keeps its default unless a callback has set a more exact reason.
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    std::longjmp(err->jump, 1);
}
// Replaces libjpeg's default, which prints messages to stderr.
void OnJpegMessage(j_common_ptr) {}

// Called by the decoder as it goes (every scan and every row): ends a decode that reads too many
// scans or runs past its time.
struct JpegProgress {
    // First member for the same reason as in JpegError: OnJpegProgress casts the library's pointer
    // back to this struct.
    jpeg_progress_mgr mgr;
    int maxScans = 0;
    std::chrono::steady_clock::time_point deadline;
};

void OnJpegProgress(j_common_ptr cinfo) {
    auto* progress = reinterpret_cast<JpegProgress*>(cinfo->progress);
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    // Scans count from 1, so with maxScans = 10 the decode ends when the eleventh begins.
    if (d->input_scan_number > progress->maxScans) {
        err->why = "image has too many scans";
        std::longjmp(err->jump, 1);
    }
    if (std::chrono::steady_clock::now() >= progress->deadline) {
        err->why = "image takes too long to decode";
        std::longjmp(err->jump, 1);
    }
}

// Decodes into rgba; false with the reason on corrupt data, an image over the budget (checked
// from the header, before decoding), too many scans or too long a decode. Kept free of objects
// with destructors between setjmp and longjmp.
bool DecodeJpeg(std::span<const std::uint8_t> bytes, const ImageLimits& limits, int& width,
                int& height, std::vector<std::uint8_t>& rgba, const char*& why) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    // jpeg_std_error fills in the default handlers, so the two overrides below must come after it.
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnJpegError;
    err.mgr.output_message = OnJpegMessage;
    JpegProgress progress;
    progress.mgr.progress_monitor = OnJpegProgress;
    progress.maxScans = limits.maxScans;
    // The clamp keeps the conversion to clock ticks within range for a huge setting. Zero or a
    // negative value gives a deadline that has already passed at the first progress call.
    progress.deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(std::clamp(limits.decodeSeconds, 0.0, 600.0)));
    std::vector<std::uint8_t> row;
    // Returns 0 on the direct call; a longjmp from a callback comes back here with 1. It must be
    // set before the first libjpeg call that can fail.
    if (setjmp(err.jump)) {
        why = err.why;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // Set after jpeg_create_decompress, which clears the struct apart from a few fields such as
    // err; an earlier assignment would be lost.
    cinfo.progress = &progress.mgr;
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    // Reads up to the first scan, which is enough to know the dimensions without allocating the
    // output.
    jpeg_read_header(&cinfo, TRUE);
    if (!WithinBudget(cinfo.image_width, cinfo.image_height, limits)) {
        why = "image too large";
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Asks for three bytes per pixel, which the copy loop's x * 3 relies on. It must be chosen
    // between reading the header and starting the decode.
    cinfo.out_color_space = JCS_RGB;
    // For a multi-scan file libjpeg reads the scans in here, so the scan and time limits can end
    // the decode before the first row comes out.
    jpeg_start_decompress(&cinfo);
    width = static_cast<int>(cinfo.output_width);
    height = static_cast<int>(cinfo.output_height);
    // Filling with 255 makes every pixel opaque; the loop below writes just red, green and blue.
    rgba.assign(static_cast<std::size_t>(width) * height * 4, 255);
    row.resize(static_cast<std::size_t>(width) * cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {row.data()};
        // Saved before the read, because jpeg_read_scanlines advances output_scanline. Using it
        // afterwards would store each row one line too low.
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

// An address starting with "http" in any letter case is returned unchanged. Anything else is
// appended to the server URL with nothing in between, so the slash has to come from one of the
// two.
std::string ResolveImageAddress(std::string_view address) {
    if (engine::text::StartsWithIgnoreCase(address, "http")) return std::string(address);
    // The registered client's server (the configured one in the program), so that a picture
    // comes from the server the requests go to.
    return HttpClient::ServerUrl() + std::string(address);
}

// On false, `out` may already hold dimensions and part of the pixels, so callers must not use it.
// `error` may be null and is written only on failure.
bool DecodeImagePixels(std::span<const std::uint8_t> bytes, const ImageLimits& limits,
                       DecodedImage& out, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    if (bytes.size() > limits.maxBytes) return fail("image too large");
    if (IsPng(bytes)) {
        // IHDR comes first: length, "IHDR", width, height.
        if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
            return fail("corrupt image");
        // Width sits at bytes 16 to 19 and height at 20 to 23, after the 8-byte signature, the
        // 4-byte length and the 4-byte type; hence the minimum of 24 bytes above.
        if (!WithinBudget(BigEndian32(bytes.data() + 16), BigEndian32(bytes.data() + 20), limits))
            return fail("image too large");
        // The decoder receives the limits too, so it does not depend solely on the header check.
        const engine::render::ImageBudget budget{limits.maxBytes,
                                                 static_cast<std::size_t>(limits.maxPixels)};
        if (!engine::render::DecodePng(bytes, budget, out.width, out.height, out.rgba))
            return fail("corrupt image");
        return true;
    }
    if (IsJpeg(bytes)) {
        const char* why = "corrupt image";
        if (!DecodeJpeg(bytes, limits, out.width, out.height, out.rgba, why)) return fail(why);
        return true;
    }
    return fail("not a PNG or JPEG image");
}

std::shared_ptr<engine::render::Texture2D> DecodeImage(std::span<const std::uint8_t> bytes,
                                                       const ImageLimits& limits,
                                                       std::string* error) {
    DecodedImage image;
    if (!DecodeImagePixels(bytes, limits, image, error)) return nullptr;
    return engine::render::Texture2D::FromRgba(image.width, image.height, image.rgba);
}

std::shared_ptr<engine::render::Texture2D> DecodeImage(std::string_view bytes,
                                                       const ImageLimits& limits,
                                                       std::string* error) {
    // Views the same characters as bytes without copying them; the caller's buffer has to live
    // until the call returns.
    return DecodeImage(std::span<const std::uint8_t>(
                           reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                       limits, error);
}

// The parameters are taken by value because they live in the coroutine frame across the waits,
// when the caller's originals may be gone.
engine::Routine DownloadTexture(std::string url, std::shared_ptr<PictureResult> picture,
                                ImageLimits limits,
                                std::vector<std::pair<std::string, std::string>> headers) {
    // `done` is set last, after texture and error are in place. A null `picture` is accepted, and
    // the outcome is then dropped.
    auto finish = [&picture](std::shared_ptr<engine::render::Texture2D> t, std::string e) {
        if (!picture) return;
        picture->texture = std::move(t);
        picture->error = std::move(e);
        picture->done = true;
    };
    DownloadRequest download;
    download.request = engine::net::Request("GET", std::move(url));
    for (auto& [name, value] : headers) {
        // A header that fails validation is skipped, and the request goes out without it.
        if (engine::net::IsValidHeader(name, value))
            download.request.headers.emplace_back(name, value);
    }
    // The token only for the configured server's origin.
    if (!engine::net::HasControlOrSpace(download.request.url))
        HttpClient::ApplyAuth(download.request);
    download.timeoutSeconds = limits.timeoutSeconds;
    download.maxBytes = limits.maxBytes;
    auto result = std::make_shared<DownloadResult>();
    engine::Routine fetch = Download(std::move(download), result);
    co_await fetch;
    // A cancelled download leaves `picture` untouched: `done` is not set, so code waiting on it
    // must handle cancellation by itself.
    if (result->cancelled) co_return;
    if (!result->ok()) {
        // The transport's refusal of an oversize body reads as the decoder's.
        finish(nullptr, result->tooLarge ? std::string("image too large") : result->error);
        co_return;
    }
    // Decoding can take long (a large progressive picture): it runs on the worker, and the
    // texture is made here, on the main thread.
    struct Decode {
        std::string body;
        ImageLimits limits;
        DecodedImage image;
        std::string error;
        bool ok = false;
    };
    // Shared with the worker's lambda, so the buffers stay alive even if this routine is stopped
    // while decoding is still running.
    auto job = std::make_shared<Decode>();
    job->body = std::move(result->response.body);
    job->limits = limits;
    // Drops this routine's hold on the download result; the body was already moved into the job.
    result.reset();
    engine::Routine decode = engine::RunOffFrame([job] {
        const auto* p = reinterpret_cast<const std::uint8_t*>(job->body.data());
        job->ok = DecodeImagePixels(std::span<const std::uint8_t>(p, job->body.size()), job->limits,
                                    job->image, &job->error);
        // Releases the compressed bytes as soon as they are decoded, before the texture is built
        // from the pixels.
        job->body = {};
    });
    co_await decode;
    // `ok` is read only after the wait, when the worker has finished writing to the job.
    if (!job->ok) {
        finish(nullptr, job->error);
        co_return;
    }
    // An empty error together with a texture marks success.
    finish(
        engine::render::Texture2D::FromRgba(job->image.width, job->image.height, job->image.rgba),
        {});
}

}  // namespace Vyr::Core
