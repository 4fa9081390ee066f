#pragma once

#include <cstddef>
#include <functional>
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

    // Reading a request: its head (request line and headers) must arrive within headerTimeoutMs
    // of its first byte and its body within bodyTimeoutMs of the head; an idle kept-alive
    // connection is closed after keepAliveTimeoutMs.
    int headerTimeoutMs = 5000;
    int bodyTimeoutMs = 30000;
    int keepAliveTimeoutMs = 5000;
    // Open connections in all and from one client address (0: no per-address cap).
    int maxConnections = 1024;
    int maxConnectionsPerAddress = 32;
    // Workers answering requests (0: 4), and the separate workers of the requests that hash a
    // password, which bounds the hashes running at once.
    int workers = 0;
    int passwordWorkers = 2;

    // Guest accounts, and registered accounts, one client address may create per hour (0: no
    // limit); each new account starts with currency.
    int guestsPerHour = 5;
    int registrationsPerHour = 5;
    // Failed logins an account, and a client address, may make before each further failure
    // makes it wait (1 s, doubling).
    int loginFailuresPerAccount = 5;
    int loginFailuresPerAddress = 20;
    // Seconds on a monotonic clock for the limits above; empty: the steady clock (tests set one).
    std::function<double()> clock;
};

// Largest accepted upload (an avatar picture).
constexpr size_t kMaxUploadBytes = size_t{1} << 20;

}  // namespace devserver
