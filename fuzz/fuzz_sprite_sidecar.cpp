// Sprite sidecar files: what is accepted is finite and within the sprite.
#include <cmath>

#include "engine/render/sprite.h"
#include "engine/runtime/log.h"
#include "fuzz/fuzz_common.h"

using namespace engine::render;

// The input serves only as the sidecar text beside a fixed, valid image, so a sprite must come
// back whatever the sidecar holds. Opposite borders may meet but not overlap: left 10 with right 6
// fills the width of 16 and passes, 10 with 7 does not.
VYR_FUZZ_ENTRY {
    static const std::string png = [] {
        // The border checks below repeat this 16 by 8 size, so change them together.
        auto tex = Texture2D::FromRgba(16, 8, std::vector<std::uint8_t>(16 * 8 * 4, 200));
        auto bytes = tex->EncodePng();
        return std::string(bytes.begin(), bytes.end());
    }();
    static const bool quiet = (engine::Log::RemoveSink(engine::Log::DefaultSink()), true);
    (void)quiet;
    auto sprite = SpriteFromBytes(png, AsText(data, size), "fuzz");
    VYR_FUZZ_CHECK(sprite != nullptr);
    const SpriteBorder& b = sprite->border;
    for (float v : {b.left, b.bottom, b.right, b.top}) VYR_FUZZ_CHECK(std::isfinite(v) && v >= 0);
    VYR_FUZZ_CHECK(b.left + b.right <= 16 && b.bottom + b.top <= 8);
    VYR_FUZZ_CHECK(std::isfinite(sprite->pivot.x) && std::isfinite(sprite->pivot.y));
    VYR_FUZZ_CHECK(std::isfinite(sprite->pixelsPerUnit) && sprite->pixelsPerUnit > 0);
    return 0;
}
