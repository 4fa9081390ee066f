#pragma once

// Shared by the fuzz targets: the entry point's signature and an invariant check that makes
// libFuzzer report the input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

#include "engine/runtime/application.h"
#include "engine/runtime/log.h"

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

// A fresh persistent data folder for this process, set once; the log stays quiet.
inline std::filesystem::path UseTempDataFolder(const std::string& tag) {
    engine::Log::RemoveSink(engine::Log::DefaultSink());
    auto dir = std::filesystem::temp_directory_path() /
               ("vyr-fuzz-" + tag + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    engine::Application::SetPersistentDataPath(dir.string());
    return dir;
}
