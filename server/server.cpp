#include "server/server.h"

#include <httplib.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "server/account/account.h"
#include "server/core/api.h"
#include "server/core/db.h"
#include "server/core/log.h"
#include "server/core/module.h"
#include "server/core/static_files.h"

namespace devserver {

namespace fs = std::filesystem;

struct Server::Impl {
    explicit Impl(Options o) : opts(std::move(o)) {}

    Options opts;
    std::string tempDir;  // removed again when we made it
    std::unique_ptr<Db> db;
    httplib::Server http;
    std::unique_ptr<Api> api;
    std::thread thread;
    int port = 0;
};

namespace {

std::string MakeTempDir() {
    std::string pattern = (fs::temp_directory_path() / "vyr-devserver-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary data folder");
    return pattern;
}

void InstallLogging(httplib::Server& http, const Options& opts) {
    if (opts.quiet) return;
    // Path only: queries carry positions and ids, bodies may carry passwords.
    http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        LogInfo(req.method + " " + req.path + " -> " + Num(static_cast<long long>(res.status)));
    });
}

}  // namespace

Server::Server(Options opts) : impl_(std::make_unique<Impl>(std::move(opts))) {
    Options& o = impl_->opts;
    if (o.dataDir.empty()) {
        impl_->tempDir = MakeTempDir();
        o.dataDir = impl_->tempDir;
    } else {
        fs::create_directories(o.dataDir);
    }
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

        SeedContext ctx{o, account::EnsureAdmin(db, o)};
        if (o.seed) {
            account::Seed(db, ctx);
            spirits::Seed(db, ctx);
            geo::Seed(db, ctx);
            items::Seed(db, ctx);
            trading::Seed(db, ctx);
            city::Seed(db, ctx);
        }
    }

    httplib::Server& http = impl_->http;
    // Avatars are the largest bodies; JSON bodies are held to maxBody by Call::Body.
    http.set_payload_max_length(std::max<size_t>(o.maxBody, kMaxUploadBytes + 64 * 1024));
    http.set_keep_alive_timeout(2);
    // SO_REUSEADDR only: the library's default SO_REUSEPORT would let a second server share the
    // port and silently take half of the connections.
    http.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        const char* msg = res.status == 404   ? "Not found"
                          : res.status == 413 ? "Request body too large"
                          : res.status == 405 ? "Method not allowed"
                                              : "Request failed";
        std::string text = std::string("{\"error\":\"") + msg + "\",\"message\":\"" + msg + "\"}";
        res.set_content(text, "application/json");
    });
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
    account::RegisterRoutes(api);
    spirits::RegisterRoutes(api);
    geo::RegisterRoutes(api);
    items::RegisterRoutes(api);
    trading::RegisterRoutes(api);
    city::RegisterRoutes(api);
    RegisterStaticTrees(http, o.dataDir);
}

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
    if (impl_->thread.joinable()) return impl_->port;
    const Options& o = impl_->opts;
    int port = 0;
    if (o.port == 0) {
        port = impl_->http.bind_to_any_port(o.host);
    } else if (impl_->http.bind_to_port(o.host, o.port)) {
        port = o.port;
    } else {
        port = -1;
    }
    if (port <= 0) {
        throw std::runtime_error("cannot bind " + o.host + ":" +
                                 Num(static_cast<long long>(o.port)));
    }
    impl_->port = port;
    impl_->thread = std::thread([this] { impl_->http.listen_after_bind(); });
    // The socket already listens; wait until the accept loop runs so Stop() cannot miss it.
    for (int i = 0; i < 5000 && !impl_->http.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!o.quiet) LogInfo("listening on " + BaseUrl());
    return port;
}

void Server::Stop() {
    if (!impl_->thread.joinable()) return;
    impl_->http.stop();
    impl_->thread.join();
}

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
