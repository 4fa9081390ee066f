/*
 * Gives the current wall-clock time as whole Unix seconds and declares the conversion of such
 * seconds to text.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace devserver::items {

inline int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// UTC as "2025-03-01T18:45:12Z".
std::string IsoTime(int64_t unixSeconds);

}  // namespace devserver::items
