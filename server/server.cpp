/*
 * Assembles the backend and controls its life. The constructor settles the options, opens the
 * database, lets the modules create and seed their tables, and then installs the error handling
 * and the routes; Start binds the port only after all that. Everything shared sits in Impl, where
 * handlers reach the database and the options through Api. Teardown runs the other way: HTTP stops
 * first, then Api, the database and the temporary folder go.
 */
#include "server/server.h"

#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "server/account/account.h"
#include "server/core/api.h"
#include "server/core/db.h"
#include "server/core/http_server.h"
#include "server/core/log.h"
#include "server/core/module.h"
#include "server/core/static_files.h"

namespace devserver {

namespace fs = std::filesystem;

namespace {

// Turns the options into connection limits. It is called for the HttpServer and again for the
// router's payload limit, so both work with the same body size. A small maxBody option does not
// lower that size below an avatar upload plus 64 KiB.
ConnectionLimits LimitsOf(const Options& o) {
    ConnectionLimits l;
    l.headerTimeoutMs = o.headerTimeoutMs;
    l.bodyTimeoutMs = o.bodyTimeoutMs;
    l.keepAliveTimeoutMs = o.keepAliveTimeoutMs;
    l.maxConnections = o.maxConnections;
    l.maxConnectionsPerAddress = o.maxConnectionsPerAddress;
    // Avatars are the largest bodies; JSON bodies are held to maxBody by Call::Body.
    l.maxBody = std::max<size_t>(o.maxBody, kMaxUploadBytes + 64 * 1024);
    // Handlers queue for the one database connection, so more workers than this only contend
    // for it; no worker ever waits on a socket.
    l.workers = o.workers > 0 ? static_cast<size_t>(o.workers) : 4;
    // At least one slow worker remains even when the option is 0 or negative, so password work has
    // a thread to run on.
    l.slowWorkers = static_cast<size_t>(std::max(1, o.passwordWorkers));
    l.logRefusals = !o.quiet;
    return l;
}

}  // namespace

// opts must stay declared before http: members are initialised in declaration order, and http is
// built from the opts already moved into place.
struct Server::Impl {
    explicit Impl(Options o) : opts(std::move(o)), http(LimitsOf(opts)) {}

    Options opts;
    HttpServer http;
    std::string tempDir;  // removed again when we made it
    std::unique_ptr<Db> db;
    std::unique_ptr<Api> api;
    bool listening = false;
    int port = 0;
};

namespace {

std::string MakeTempDir() {
    std::string pattern = (fs::temp_directory_path() / "vyr-devserver-XXXXXX").string();
    // mkdtemp overwrites the six X characters in the string it is given, so the pattern must be
    // writable and must end with them.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary data folder");
    return pattern;
}

// Compares whole entries of a list separated by ", ". For "GET, POST" and the method "POST", the
// first pass compares "GET", start moves from 0 to 5, and the second pass matches. A plain
// substring search would also accept part of a longer name.
bool ListsMethod(const std::string& allowed, const std::string& method) {
    size_t start = 0;
    while (start < allowed.size()) {
        size_t end = allowed.find(", ", start);
        if (end == std::string::npos) end = allowed.size();
        if (allowed.compare(start, end - start, method) == 0) return true;
        start = end + 2;
    }
    return false;
}

void InstallLogging(Router& http, const Options& opts) {
    if (opts.quiet) return;
    // Path only: queries carry positions and ids, bodies may carry passwords. Log() escapes the
    // control characters a decoded path may hold.
    http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        LogInfo(req.method + " " + req.path + " -> " + Num(static_cast<long long>(res.status)));
    });
}

}  // namespace

Server::Server(Options opts) : impl_(std::make_unique<Impl>(std::move(opts))) {
    Options& o = impl_->opts;
    // The chosen path is written back into the options, so the modules see a real folder in both
    // cases. Only a folder made here is remembered in tempDir, which is what the destructor
    // deletes; a folder named in the options stays.
    if (o.dataDir.empty()) {
        impl_->tempDir = MakeTempDir();
        o.dataDir = impl_->tempDir;
    } else {
        fs::create_directories(o.dataDir);
    }
    // ":memory:" is SQLite's name for a database that lives in memory and is gone once its
    // connection closes.
    if (o.dbPath.empty()) o.dbPath = ":memory:";
    impl_->db = std::make_unique<Db>(o.dbPath);
    Db& db = *impl_->db;

    // Handlers take the lock themselves; nothing else runs yet, but the modules expect it held.
    {
        auto lock = db.Lock();
        account::CreateSchema(db);
        spirits::CreateSchema(db);
        geo::CreateSchema(db);
        items::CreateSchema(db);
        trading::CreateSchema(db);
        city::CreateSchema(db);
        citymap::CreateSchema(db);

        // EnsureAdmin needs the tables created above, and it runs even when seeding is off. Its
        // result is part of the context handed to the seeds, so it must come before them.
        SeedContext ctx{o, account::EnsureAdmin(db, o)};
        if (o.seed) {
            account::Seed(db, ctx);
            spirits::Seed(db, ctx);
            geo::Seed(db, ctx);
            items::Seed(db, ctx);
            trading::Seed(db, ctx);
            city::Seed(db, ctx);
            citymap::Seed(db, ctx);
        }
    }

    Router& http = impl_->http.router();
    http.set_payload_max_length(LimitsOf(o).maxBody);
    http.set_error_handler([&http](const httplib::Request& req, httplib::Response& res) {
        // A handler that has already written its own error body keeps it; only bare error statuses
        // get the generic JSON below.
        if (!res.body.empty()) return;
        // No route took the request: when the path has routes for other methods, say which.
        if (res.status == 404 || res.status == 400) {
            // A POST to a path that has only GET routes becomes 405 with "Allow: GET". If the
            // method itself is in the list, a route does exist for it, and the original status
            // stands.
            const std::string allowed = http.AllowedMethods(req.path);
            if (!allowed.empty() && !ListsMethod(allowed, req.method)) {
                res.status = 405;
                res.set_header("Allow", allowed);
            }
        }
        // Statuses without a text of their own, such as 400, read "Request failed".
        const char* msg = res.status == 404   ? "Not found"
                          : res.status == 413 ? "Request body too large"
                          : res.status == 405 ? "Method not allowed"
                                              : "Request failed";
        std::string text = std::string("{\"error\":\"") + msg + "\",\"message\":\"" + msg + "\"}";
        res.set_content(text, "application/json");
    });
    // The exception's own text goes neither to the client nor to the log; the log line names just
    // the method and the path.
    http.set_exception_handler(
        [](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
            LogError("unhandled failure on " + req.method + " " + req.path);
            res.status = 500;
            res.set_content(
                "{\"error\":\"Internal server error\",\"message\":\"Internal server "
                "error\"}",
                "application/json");
        });
    InstallLogging(http, o);

    impl_->api = std::make_unique<Api>(http, db, impl_->opts);
    Api& api = *impl_->api;
    // Chooses the lane from the kind of work Api reports for the route, so password hashing is
    // kept apart from quick requests. The lambda refers to the Api owned by Impl, which therefore
    // has to outlive the running HTTP server.
    impl_->http.SetLanes([&api](const std::string& method, const std::string& path) {
        switch (api.WorkOf(method, path)) {
            case Work::PasswordHash:
                return LaneOf::Hashing;
            case Work::NewAccount:
                return LaneOf::HashingBehind;
            case Work::Quick:
                break;
        }
        return LaneOf::Quick;
    });
    account::RegisterRoutes(api);
    spirits::RegisterRoutes(api);
    geo::RegisterRoutes(api);
    items::RegisterRoutes(api);
    trading::RegisterRoutes(api);
    city::RegisterRoutes(api);
    citymap::RegisterRoutes(api);
    RegisterStaticTrees(http, o.dataDir);
}

// Stop comes first because handlers use the Api and the database. Api goes before the database it
// was given a reference to, and the folder goes last. The error code keeps a failed removal from
// throwing out of the destructor.
Server::~Server() {
    Stop();
    impl_->api.reset();
    impl_->db.reset();
    if (!impl_->tempDir.empty()) {
        std::error_code ec;
        fs::remove_all(impl_->tempDir, ec);
    }
}

int Server::Start() {
    // A second Start while listening returns the same port and binds nothing.
    if (impl_->listening) return impl_->port;
    const Options& o = impl_->opts;
    // With port 0 in the options the real number is known only from this result. If Listen throws,
    // listening stays false and Start can be tried again.
    impl_->port = impl_->http.Listen(o.host, o.port);
    impl_->listening = true;
    if (!o.quiet) LogInfo("listening on " + BaseUrl());
    return impl_->port;
}

// Also reached from the destructor when Start never ran. The port keeps its last value afterwards.
void Server::Stop() {
    impl_->http.Stop();
    impl_->listening = false;
}

// Meaningful after Start has succeeded; before that the port in the URL is 0.
std::string Server::BaseUrl() const {
    return "http://" + impl_->opts.host + ":" + Num(static_cast<long long>(impl_->port)) +
           Api::kPrefix;
}

int Server::Port() const {
    return impl_->port;
}

const Options& Server::options() const {
    return impl_->opts;
}

}  // namespace devserver
