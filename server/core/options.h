#pragma once

#include <cstddef>
#include <string>

namespace devserver {

struct Options {
    std::string host = "127.0.0.1";
    int port = 8787;  // 0 binds an ephemeral port
    // Root of the uploads, "tiles/" and "downloads/"; empty means a fresh temporary folder.
    std::string dataDir;
    std::string dbPath;  // ":memory:" or empty keeps everything in memory
    bool seed = false;
    // When both are set, an administrator account with these credentials exists after start.
    std::string adminEmail, adminPassword;
    size_t maxBody = 1 << 20;
    // Minimum password-hashing limits: for tests only, never for a shared server.
    bool fastHash = false;
    // Suppresses the per-request log lines (tests).
    bool quiet = false;
    // The seeded spirits' portraits ("Spirit_<id>.png"), served as their photos when the data
    // folder has none of its own; empty means the game's committed portraits.
    std::string portraitDir;
};

// Largest accepted upload (an avatar picture).
constexpr size_t kMaxUploadBytes = size_t{1} << 20;

}  // namespace devserver
