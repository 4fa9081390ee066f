/*
 * Lets tests run the game's own client against a real development server living in the same
 * process. DevServer starts that server and can also send it requests directly, while
 * BackendHarness builds an engine whose client is aimed at a base URL and steps its frames. Pump,
 * Settle and Run all end in PumpUntil, so each waits for a condition within a limit of frames. Two
 * free functions carry the persistent folder from one engine to the next.
 */
#include "tests/support/backend.h"

#include <httplib.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <system_error>

#include "app/lib/game_root.h"
#include "engine/net/curl_transport.h"
#include "engine/testing/net_harness.h"
#include "game/core/http_client.h"
#include "game/core/save_manager.h"

namespace vyr::testsupport {

DevServer::DevServer(std::string dataDir) {
    devserver::Options o;
    o.dataDir = std::move(dataDir);
    // With 0 the system picks a free port, so the number is known only once the server has
    // started.
    o.port = 0;
    o.dbPath = ":memory:";
    o.seed = true;
    o.adminEmail = kAdminEmail;
    o.adminPassword = kAdminPassword;
    o.fastHash = true;
    o.quiet = true;
    // The game's suites create many guests from one address.
    o.guestsPerHour = 0;
    server_ = std::make_unique<devserver::Server>(o);
    server_->Start();
}

DevServer::~DevServer() {
    if (server_) server_->Stop();
}

// Opens a new connection for each call. Any method name other than GET, DELETE, PUT and PATCH is
// sent as a POST.
DevServer::Reply DevServer::Request(const std::string& method, const std::string& path,
                                    const std::string& token, const std::string& jsonBody) {
    httplib::Client http("127.0.0.1", Port());
    http.set_connection_timeout(5);
    http.set_read_timeout(10);
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    const std::string url = "/api" + path;
    // An empty body becomes an empty JSON object, so a write without data still carries valid
    // JSON; GET and DELETE send no body.
    const std::string body = jsonBody.empty() ? "{}" : jsonBody;
    auto send = [&]() -> httplib::Result {
        if (method == "GET") return http.Get(url.c_str(), headers);
        if (method == "DELETE") return http.Delete(url.c_str(), headers);
        if (method == "PUT") return http.Put(url.c_str(), headers, body, "application/json");
        if (method == "PATCH") return http.Patch(url.c_str(), headers, body, "application/json");
        return http.Post(url.c_str(), headers, body, "application/json");
    };
    httplib::Result r = send();
    Reply out;
    // When the transport fails there is no response to read, and the caller gets the default Reply
    // with status 0.
    if (r) {
        out.status = r->status;
        out.body = r->body;
    }
    return out;
}

DevServer::Account DevServer::Guest() {
    const Reply r = Request("POST", "/auth/guest", {}, "{}");
    Account account;
    if (r.status != 200) return account;
    // The false turns parse exceptions off: malformed text yields a discarded value, which is no
    // object, so the account comes back empty.
    const auto j = nlohmann::json::parse(r.body, nullptr, false);
    if (!j.is_object()) return account;
    account.token = j.value("token", "");
    account.playerId = j.value("playerId", std::int64_t{0});
    return account;
}

namespace {
engine::testing::HarnessOptions RealTransport() {
    engine::testing::HarnessOptions options;
    // The program's transport: the root's default.
    options.services = [](engine::ServiceSet& set) { set.transport = nullptr; };
    return options;
}
}  // namespace

BackendHarness::BackendHarness(const std::string& baseUrl) : Harness(RealTransport()) {
    Vyr::App::UseServer(baseUrl);
    auto* backend = engine::GameObject::Create("Backend");
    client_ = backend->AddComponent<Vyr::Core::HttpClient>();
    client_->baseUrl = baseUrl;
    save_ = engine::GameObject::Create("Managers")->AddComponent<Vyr::Core::SaveManager>();
    runner_ = engine::GameObject::Create("Runner")->AddComponent<RoutineRunner>();
}

// The address set in the constructor is kept outside this object, so it is cleared here or it
// would carry over to a later engine.
BackendHarness::~BackendHarness() {
    Vyr::App::UseServer({});
}

bool BackendHarness::Pump(const std::function<bool()>& condition, int maxFrames) {
    return engine::testing::PumpUntil(*this, condition, maxFrames);
}

bool BackendHarness::Settle(int quietFrames, int maxFrames) {
    return testsupport::Settle(*this, quietFrames, maxFrames);
}

bool Settle(engine::testing::Harness& harness, int quietFrames, int maxFrames) {
    // Works only on a harness that runs on CurlTransport, as BackendHarness does, because the
    // pending count is read from there.
    auto* curl = harness.Service<engine::net::CurlTransport>();
    int quiet = 0;
    return engine::testing::PumpUntil(
        harness,
        [&] {
            // One pending request starts the count again. With quietFrames at 2, pending counts of
            // 0, 1, 0, 0 give 1, 0, 1, 2, and the wait ends at the fourth check.
            quiet = curl->PendingCount() == 0 ? quiet + 1 : 0;
            return quiet >= quietFrames;
        },
        maxFrames);
}

bool BackendHarness::Run(engine::Routine routine, int maxFrames) {
    // Running out of frames returns false but doesn't stop the routine here.
    engine::RoutineHandle handle = runner_->StartRoutine(std::move(routine));
    return Pump([&] { return !handle.IsRunning(); }, maxFrames);
}

namespace {
// The process id keeps test programs running side by side apart, and the counter separates calls
// within one. Only the path is made here; the copy creates the folder.
std::filesystem::path FreshFolder() {
    static std::atomic<int> counter{0};
    return std::filesystem::temp_directory_path() /
           ("vyr-kept-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
}
}  // namespace

std::filesystem::path KeepPersistentData(const engine::testing::Harness& harness) {
    std::filesystem::path kept = FreshFolder();
    std::filesystem::copy(harness.dataPath(), kept, std::filesystem::copy_options::recursive);
    return kept;
}

void RestorePersistentData(const engine::testing::Harness& harness,
                           const std::filesystem::path& kept) {
    // Without overwrite_existing the copy would throw at the first file the new engine has already
    // written. Files that exist only in the new folder stay.
    std::filesystem::copy(kept, harness.dataPath(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    // Taking an error code keeps a failed clean-up from throwing, whereas a failed copy above
    // still does.
    std::error_code ec;
    std::filesystem::remove_all(kept, ec);
}

}  // namespace vyr::testsupport
