// PNG decoding of downloaded images, within the downloads' budget.
#include <span>
#include <vector>

#include "engine/render/texture.h"
#include "fuzz/fuzz_common.h"

using namespace engine::render;

VYR_FUZZ_ENTRY {
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgba;
    const std::span<const std::uint8_t> bytes(data, size);
    if (DecodePng(bytes, kDownloadedImageBudget, w, h, rgba)) {
        VYR_FUZZ_CHECK(w > 0 && h > 0);
        VYR_FUZZ_CHECK(static_cast<std::size_t>(w) * h <= kDownloadedImageBudget.maxPixels);
        VYR_FUZZ_CHECK(rgba.size() == static_cast<std::size_t>(w) * h * 4);
        // What decodes encodes and decodes again to the same pixels.
        const auto again = EncodePng(w, h, rgba);
        int w2 = 0, h2 = 0;
        std::vector<std::uint8_t> rgba2;
        VYR_FUZZ_CHECK(DecodePng(again, w2, h2, rgba2));
        VYR_FUZZ_CHECK(w2 == w && h2 == h && rgba2 == rgba);
    }
    return 0;
}
