/*
 * Fills the "downloads" folder of the data folder with the bundles found in a folder fixed at
 * compile time, and computes a version tag for a file in that folder.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "server/core/log.h"
#include "server/spirits/spirits.h"

namespace devserver::spirits {

namespace fs = std::filesystem;

#ifndef VYR_BUNDLES_DIR
#define VYR_BUNDLES_DIR ""
#endif

void InstallBundles(const std::string& dataDir) {
    const fs::path source = VYR_BUNDLES_DIR;
    const fs::path target = fs::path(dataDir) / "downloads";
    std::error_code ec;
    if (source.empty() || !fs::is_directory(source, ec)) return;
    fs::create_directories(target, ec);
    for (const auto& entry : fs::directory_iterator(source, ec)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".bundle") continue;
        // A bundle already in the data folder is the operator's: keep it.
        const fs::path to = target / entry.path().filename();
        if (fs::exists(to, ec)) continue;
        // A failed copy is logged and the loop goes on, so one unreadable bundle does not hold
        // back the others.
        fs::copy_file(entry.path(), to, ec);
        if (ec)
            LogError("cannot install " + entry.path().filename().string() + ": " + ec.message());
    }
}

// Returns 16 lowercase hex digits, padded with zeros on the left, or an empty string when the file
// cannot be opened.
std::string BundleHash(const std::string& dataDir, const std::string& file) {
    std::ifstream in(fs::path(dataDir) / "downloads" / file, std::ios::binary);
    if (!in) return {};
    // FNV-1a, 64 bits: a version tag for caches, not a security check.
    uint64_t h = 1469598103934665603ull;
    for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) {
        // Where char is signed, a byte such as 0xFF would widen to a value with all high bits set.
        // The cast keeps it at 255, so the tag is the same on every platform.
        h ^= static_cast<unsigned char>(*it);
        h *= 1099511628211ull;
    }
    // Sixteen digits and the terminating null.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

}  // namespace devserver::spirits
