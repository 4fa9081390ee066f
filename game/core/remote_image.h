#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/texture.h"
#include "engine/runtime/routine.h"

namespace Vyr::Core {

// The one way the game turns a picture on the network into a texture: spirit portraits and
// photos, avatars, map tiles. Downloaded through the engine's transport; the bearer token goes
// only to the configured server's origin.
struct ImageLimits {
    // Largest body accepted.
    std::size_t maxBytes = std::size_t{8} << 20;
    // Largest width x height decoded; the header is checked before any pixel is decoded.
    std::int64_t maxPixels = std::int64_t{4096} * 4096;
    // Give up after this much real time.
    double timeoutSeconds = 30;
    // Longest side accepted (never above what the renderer takes). Last, so that the fields
    // before it keep their places.
    int maxSide = engine::render::kMaxImageSide;
    // A progressive JPEG's scans: a few make a picture; thousands of empty ones only keep the
    // decoder busy.
    int maxScans = 100;
    // Real seconds the decoder may take before it gives up.
    double decodeSeconds = 2;
};

// An address the backend gave: used unchanged when it begins with "http" in any letter case,
// else appended to the server URL (the REST client's, else the configured one).
std::string ResolveImageAddress(std::string_view address);

// Avatars are small pictures: tighter caps than photos and tiles.
inline constexpr ImageLimits kAvatarImageLimits{.maxBytes = std::size_t{2} << 20,
                                                .maxPixels = std::int64_t{2048} * 2048,
                                                .timeoutSeconds = 20,
                                                .maxSide = 2048};

// Decoded pixels: RGBA8 rows, top to bottom.
struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};
// A PNG or JPEG within the limits, else false with the reason in `error`. Touches no engine
// object, so it may run on any thread.
bool DecodeImagePixels(std::span<const std::uint8_t> bytes, const ImageLimits& limits,
                       DecodedImage& out, std::string* error = nullptr);

// A PNG or JPEG within the limits, else null with the reason in `error`.
std::shared_ptr<engine::render::Texture2D> DecodeImage(std::span<const std::uint8_t> bytes,
                                                       const ImageLimits& limits = {},
                                                       std::string* error = nullptr);
std::shared_ptr<engine::render::Texture2D> DecodeImage(std::string_view bytes,
                                                       const ImageLimits& limits = {},
                                                       std::string* error = nullptr);

// What DownloadTexture fills. `done` stays false when the download was cancelled or its owner
// went first; otherwise `texture` is the picture, or null with `error` saying why (transport
// error, HTTP status, too big, not a picture, time-out).
struct PictureResult {
    bool done = false;
    std::shared_ptr<engine::render::Texture2D> texture;
    std::string error;
};

// GET `url` (through Core::Download) and decode it on the engine's worker, off the frame; the
// texture is made on the main thread, and `result` is filled when the routine ends, as
// Download fills its result:
//
//   auto picture = std::make_shared<PictureResult>();
//   engine::Routine download = DownloadTexture(url, picture);
//   co_await download;
//   if (picture->texture) Show(picture->texture);
//
// Extra headers (a User-Agent) may be given.
engine::Routine DownloadTexture(std::string url, std::shared_ptr<PictureResult> result,
                                ImageLimits limits = {},
                                std::vector<std::pair<std::string, std::string>> headers = {});

}  // namespace Vyr::Core
