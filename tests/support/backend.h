#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "engine/testing/harness.h"
#include "server/server.h"

namespace Vyr::Core {
class HttpClient;
class SaveManager;
}  // namespace Vyr::Core

namespace vyr::testsupport {

// A seeded development backend in this process: in-memory database, ephemeral loopback port,
// a configured administrator and fast password hashing. Stopped when destroyed.
class DevServer {
public:
    static constexpr const char* kAdminEmail = "admin@vyr.test";
    static constexpr const char* kAdminPassword = "admin-pass-123";

    // `dataDir`: the server's data folder (its "tiles/" and "downloads/"); empty: a fresh one.
    explicit DevServer(std::string dataDir = {});
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // "http://127.0.0.1:PORT/api"
    std::string BaseUrl() const { return server_->BaseUrl(); }
    int Port() const { return server_->Port(); }

    struct Reply {
        int status = 0;  // 0: no answer
        std::string body;
    };
    // A request straight to the server, past the game's client, to check what the server holds.
    // `path` is below "/api"; the bearer header is sent when `token` is not empty.
    Reply Request(const std::string& method, const std::string& path, const std::string& token = {},
                  const std::string& jsonBody = {});

    struct Account {
        std::string token;  // empty when the server refused
        std::int64_t playerId = 0;
    };
    // A new guest, signed in on the server.
    Account Guest();

private:
    std::unique_ptr<devserver::Server> server_;
};

// A routine owner with no behaviour of its own.
class RoutineRunner : public engine::Component {};

// A test engine made through the program's composition root with the real CurlTransport and the
// REST client aimed at `baseUrl` (as the program's --server-url aims it), with what a scene that
// talks to the backend carries: "Backend" with the REST client aimed at `baseUrl`, "Managers"
// with the local storage component, and "Runner", an owner for the test's routines.
class BackendHarness : public engine::testing::Harness {
public:
    explicit BackendHarness(const std::string& baseUrl);
    ~BackendHarness() override;

    Vyr::Core::HttpClient* client() const { return client_.get(); }
    Vyr::Core::SaveManager* save() const { return save_.get(); }
    RoutineRunner* runner() const { return runner_.get(); }

    // Steps frames (waiting on the sockets in between) until the condition holds; false after
    // maxFrames.
    bool Pump(const std::function<bool()>& condition, int maxFrames = 2000);
    // Starts the routine on the runner and pumps until it has ended.
    bool Run(engine::Routine routine, int maxFrames = 2000);
    // Settle (below) on this engine.
    bool Settle(int quietFrames = 1, int maxFrames = 2000);

private:
    engine::Ref<Vyr::Core::HttpClient> client_;
    engine::Ref<Vyr::Core::SaveManager> save_;
    engine::Ref<RoutineRunner> runner_;
};

// Pumps the engine (waiting on its CurlTransport's sockets) until no request has been pending
// for `quietFrames` frames in a row: a screen that chains its loads resumes a frame after each
// answer and sends the next. False after maxFrames.
bool Settle(engine::testing::Harness& harness, int quietFrames = 1, int maxFrames = 2000);

// The persistent data folder outlives a test engine: Keep copies it aside before the engine goes,
// Restore puts the copy into the next engine's folder (and removes the copy), so a new engine
// starts as the application does after a restart.
std::filesystem::path KeepPersistentData(const engine::testing::Harness& harness);
void RestorePersistentData(const engine::testing::Harness& harness,
                           const std::filesystem::path& kept);

}  // namespace vyr::testsupport
