// Pictures from the network (PNG or JPEG: portraits, photos, avatars, tiles), decoded within the
// downloads' limits.
#include <span>

#include "engine/render/texture.h"
#include "fuzz/fuzz_common.h"
#include "game/core/remote_image.h"

VYR_FUZZ_ENTRY {
    Vyr::Core::ImageLimits limits;
    limits.maxPixels = 2048 * 2048;
    std::string error;
    auto tex = Vyr::Core::DecodeImage(std::span<const std::uint8_t>(data, size), limits, &error);
    if (!tex) {
        VYR_FUZZ_CHECK(!error.empty());
        return 0;
    }
    VYR_FUZZ_CHECK(tex->width() > 0 && tex->height() > 0);
    VYR_FUZZ_CHECK(static_cast<std::int64_t>(tex->width()) * tex->height() <= limits.maxPixels);
    VYR_FUZZ_CHECK(tex->pixels().size() ==
                   static_cast<std::size_t>(tex->width()) * tex->height() * 4);
    return 0;
}
