// vyr-devserver: the local development backend.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "server/server.h"

namespace {

// Written by the signal handler and polled by the loop in main; volatile sig_atomic_t is a type
// the language lets a handler set.
volatile std::sig_atomic_t gStop = 0;

void OnSignal(int) {
    gStop = 1;
}

void Usage() {
    std::fprintf(stderr,
                 "usage: vyr-devserver [--host H] [--port P] [--data DIR] [--db FILE]\n"
                 "                     [--seed] [--admin-email E] [--admin-password P]\n"
                 "                     [--max-body BYTES] [--fast-hash] [--quiet]\n"
                 "                     [--guests-per-hour N] [--registrations-per-hour N]\n"
                 "                     [--max-connections-per-address N]\n"
                 "                     [--workers N]\n"
                 "The administrator's e-mail and password may also come from VYR_ADMIN_EMAIL and\n"
                 "VYR_ADMIN_PASSWORD, or from \"adminEmail\" and \"adminPassword\" in the file\n"
                 "devserver.json of the data folder; the command line wins.\n");
}

// Fills the administrator's credentials that neither the command line nor the environment gave
// from <dataDir>/devserver.json. A missing file is fine; a broken one is an error.
bool LoadConfigFile(devserver::Options& opts) {
    if (opts.dataDir.empty()) return true;
    std::ifstream in(opts.dataDir + "/devserver.json");
    if (!in) return true;
    // A parse failure yields a discarded value instead of an exception, so broken text and a valid
    // non-object such as an array end in the same error.
    const nlohmann::json cfg = nlohmann::json::parse(in, nullptr, false);
    if (!cfg.is_object()) {
        std::fprintf(stderr, "vyr-devserver: devserver.json is not a JSON object\n");
        return false;
    }
    auto fill = [&](const char* key, std::string& field) {
        auto it = cfg.find(key);
        // Keeps a value that is already set, which is why main calls this after the command line
        // and the environment. A key whose value is not a string is ignored.
        if (field.empty() && it != cfg.end() && it->is_string()) field = it->get<std::string>();
    };
    fill("adminEmail", opts.adminEmail);
    fill("adminPassword", opts.adminPassword);
    return true;
}

bool ParseInt(const char* text, long long min, long long max, long long& out) {
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    // Trailing characters fail the check, so "80x" is refused. A number too big for long long is
    // clamped by strtoll to the type's limit, which the ranges used in main reject. On failure out
    // keeps its old value.
    if (!end || *end != '\0' || v < min || v > max) return false;
    out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    devserver::Options opts;

    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Moves i on to the option's value, so that the loop's own step then skips it. The next
        // word is taken whatever it looks like: "--host --quiet" sets the host to "--quiet".
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "missing value for %s\n", argv[i]);
                std::exit(2);
            }
            return argv[++i];
        };
        long long n = 0;
        if (arg == "--host") {
            opts.host = value();
        } else if (arg == "--port") {
            // The comma expression prints the usage and then returns 2, the exit code for bad
            // arguments.
            if (!ParseInt(value(), 0, 65535, n)) return Usage(), 2;
            opts.port = static_cast<int>(n);
        } else if (arg == "--data" || arg == "--data-dir") {
            opts.dataDir = value();
        } else if (arg == "--db") {
            opts.dbPath = value();
        } else if (arg == "--seed") {
            opts.seed = true;
        } else if (arg == "--admin-email") {
            opts.adminEmail = value();
        } else if (arg == "--admin-password") {
            opts.adminPassword = value();
        } else if (arg == "--max-body") {
            // The upper bound is 64 MiB: 64 * 2^20 = 67108864 bytes.
            if (!ParseInt(value(), 1024, 64LL << 20, n)) return Usage(), 2;
            opts.maxBody = static_cast<size_t>(n);
        } else if (arg == "--guests-per-hour") {
            // 0: no limit
            if (!ParseInt(value(), 0, 1000000000, n)) return Usage(), 2;
            opts.guestsPerHour = static_cast<int>(n);
        } else if (arg == "--registrations-per-hour") {
            // 0: no limit
            if (!ParseInt(value(), 0, 1000000000, n)) return Usage(), 2;
            opts.registrationsPerHour = static_cast<int>(n);
        } else if (arg == "--max-connections-per-address") {
            if (!ParseInt(value(), 0, 1000000, n)) return Usage(), 2;
            opts.maxConnectionsPerAddress = static_cast<int>(n);
        } else if (arg == "--workers") {
            // 0: the default
            if (!ParseInt(value(), 0, 256, n)) return Usage(), 2;
            opts.workers = static_cast<int>(n);
        } else if (arg == "--fast-hash") {
            opts.fastHash = true;
        } else if (arg == "--quiet") {
            opts.quiet = true;
        } else if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            Usage();
            return 2;
        }
    }

    if (opts.adminEmail.empty())
        if (const char* e = std::getenv("VYR_ADMIN_EMAIL")) opts.adminEmail = e;
    if (opts.adminPassword.empty())
        if (const char* p = std::getenv("VYR_ADMIN_PASSWORD")) opts.adminPassword = p;
    // Runs even when both credentials are known, so a broken devserver.json prevents the start in
    // that case too.
    if (!LoadConfigFile(opts)) return 2;

    // Installed before Start, so a signal that arrives while the server is starting is remembered
    // and the loop below ends at once.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    try {
        devserver::Server server(opts);
        server.Start();
        std::printf("%s\n", server.BaseUrl().c_str());
        // Standard output is usually fully buffered when it goes to a pipe; the flush lets a
        // parent process read the address straight away.
        std::fflush(stdout);
        while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The handler does no more than set the flag, so the shutdown runs here on the main
        // thread, up to about 200 ms after the signal.
        server.Stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vyr-devserver: %s\n", e.what());
        return 1;
    }
    return 0;
}
