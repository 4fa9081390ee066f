#pragma once

// Shared by the fuzz targets: the entry point's signature and an invariant check that makes
// libFuzzer report the input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#define VYR_FUZZ_ENTRY \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)

#define VYR_FUZZ_CHECK(cond)                                                                  \
    do {                                                                                      \
        if (!(cond)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                     \
        }                                                                                     \
    } while (0)

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}
