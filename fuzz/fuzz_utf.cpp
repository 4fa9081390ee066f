// The UTF-8 / UTF-16 helpers that count and cut the game's texts.
#include "engine/runtime/text.h"
#include "fuzz/fuzz_common.h"

namespace text = engine::text;

// Invalid input must still convert to valid UTF-8, but only valid input has to come back
// unchanged. The first byte also sets the cut, 0 to 15 UTF-16 units, while remaining part of the
// text.
VYR_FUZZ_ENTRY {
    const std::string_view s = AsText(data, size);
    const bool valid = text::IsValidUtf8(s);
    const std::u16string units = text::Utf8ToUtf16(s);
    VYR_FUZZ_CHECK(text::Utf16Length(s) == units.size());
    const std::string back = text::Utf16ToUtf8(units);
    VYR_FUZZ_CHECK(text::IsValidUtf8(back));
    if (valid) VYR_FUZZ_CHECK(back == s);
    const std::size_t cut = size ? data[0] % 16 : 0;
    const std::string truncated = text::TruncateUtf16(s, cut);
    VYR_FUZZ_CHECK(text::Utf16Length(truncated) <= cut);
    if (valid) {
        VYR_FUZZ_CHECK(text::IsValidUtf8(truncated));
        // The start can fall inside a surrogate pair: "d" (0x64) followed by an emoji gives cut 4
        // and start 2, the emoji's second half.
        VYR_FUZZ_CHECK(text::IsValidUtf8(text::Utf16Substring(s, cut / 2, cut)));
        VYR_FUZZ_CHECK(text::IsValidUtf8(text::ToLowerInvariant(s)));
        VYR_FUZZ_CHECK(text::IsValidUtf8(text::ToUpperInvariant(s)));
    }
    (void)text::CodePoints(s);
    (void)text::Trim(s);
    (void)text::Split(s, ',');
    (void)text::ReplaceAll(s, "a", "дух");
    return 0;
}
