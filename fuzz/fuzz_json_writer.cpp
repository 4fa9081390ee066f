// What the JSON writer sends, the reader reads back exactly: texts byte for byte in every escape
// flavour, integers exactly, doubles to the same value.
#include <cmath>
#include <cstring>
#include <string>

#include "fuzz/fuzz_common.h"
#include "game/core/json_utils.h"
#include "game/core/json_writer.h"

using namespace Vyr::Core;

// The first byte modulo 3 picks the escape flavour and the rest becomes the text value, so a
// one-byte input tests the empty string. From nine bytes on, the eight bytes after the selector
// also become a double, a signed and an unsigned integer, sent through a default-constructed
// writer as a second object.
VYR_FUZZ_ENTRY {
    if (size < 1) return 0;
    const std::string_view text = AsText(data + 1, size - 1);
    const JsonEscape flavour = static_cast<JsonEscape>(data[0] % 3);
    const std::string body = JsonWriter(flavour).BeginObject().Field("k", text).EndObject().Take();
    const auto o = JsonUtils::ParseObject(body);
    VYR_FUZZ_CHECK(o.has_value());
    std::string expected(text);
    // The chat flavour drops carriage returns by design.
    if (flavour == JsonEscape::Chat) std::erase(expected, '\r');
    VYR_FUZZ_CHECK(JsonUtils::GetString(o, "k") == expected);

    if (size >= 9) {
        // data + 1 may be misaligned for a 64-bit read, hence memcpy. Eight bytes of 0xFF give i =
        // -1, u = 18446744073709551615 and a NaN for d.
        std::uint64_t bits = 0;
        std::memcpy(&bits, data + 1, 8);
        double d = 0;
        std::memcpy(&d, &bits, 8);
        const std::int64_t i = static_cast<std::int64_t>(bits);
        const std::string numbers = JsonWriter()
                                        .BeginObject()
                                        .Field("d", d)
                                        .Field("i", i)
                                        .Key("u")
                                        .UInt(bits)
                                        .EndObject()
                                        .Take();
        const auto n = JsonUtils::ParseObject(numbers);
        VYR_FUZZ_CHECK(n.has_value());
        // JSON has no number for NaN or infinity, so for those only the parse of the whole object
        // is checked.
        if (std::isfinite(d)) VYR_FUZZ_CHECK(JsonUtils::GetDouble(n, "d") == d);
        VYR_FUZZ_CHECK(JsonUtils::GetLong(n, "i") == i);
        // Read as text because values from 2^63 up do not fit a signed 64-bit integer.
        VYR_FUZZ_CHECK(JsonUtils::GetString(n, "u") == std::to_string(bits));
    }
    return 0;
}
