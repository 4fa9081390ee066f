// Composite format strings (the localised texts' templates) with every kind of argument.
#include "engine/runtime/format.h"
#include "fuzz/fuzz_common.h"

VYR_FUZZ_ENTRY {
    const std::string_view format = AsText(data, size);
    const engine::DateTime date{2026, 12, 27, 16, 5, 9, 42};
    for (const engine::Culture& culture : {engine::Culture::Invariant(), engine::Culture::RuRU()}) {
        try {
            (void)engine::Format(culture, format, 12345, -0.125, "дух", true, date, 3.5f,
                                 std::int64_t{-9007199254740993}, 'x');
        } catch (const engine::FormatError&) {
        }
    }
    return 0;
}
