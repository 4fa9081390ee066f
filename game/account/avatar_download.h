#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/render/texture.h"
#include "engine/runtime/routine.h"

namespace Vyr::Core {

// Downloads a picture that the backend names (an avatar) into a texture. The address is the
// backend's: used unchanged when it begins with "http" in any letter case, else appended to the
// configured server URL. The bearer token goes with it only when the picture lives on the
// configured server's origin. The download is bounded: at most kMaxBytes of body, a PNG of at
// most kMaxSide pixels a side and kMaxPixels in all (checked in its header before decoding), and
// kTimeoutSeconds of waiting; anything beyond is a failure.
struct AvatarDownload {
    static constexpr std::size_t kMaxBytes = 2 * 1024 * 1024;
    static constexpr int kMaxSide = 2048;
    static constexpr std::int64_t kMaxPixels = 2048LL * 2048LL;
    static constexpr double kTimeoutSeconds = 20;

    static std::string ResolveUrl(std::string_view address);
    // The width and height in a PNG's header, when the bytes begin like a PNG.
    static bool PngSize(std::string_view bytes, int& width, int& height);
    // Null when the bytes are not a PNG within the caps or do not decode.
    static std::shared_ptr<engine::render::Texture2D> Decode(std::string_view bytes);

    // Step routine: onDone(texture) on success, onDone(nullptr) on any failure (logged). The
    // routine belongs to whoever starts it; when that goes, the request is cancelled.
    using Done = std::function<void(std::shared_ptr<engine::render::Texture2D>)>;
    static engine::Routine Fetch(std::string url, Done onDone);
};

}  // namespace Vyr::Core
