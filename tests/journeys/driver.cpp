// vyr-journey: plays one journey of the real game against a fresh real backend.
//
//   vyr-journey --vyr PATH --server PATH [--work DIR] [--size WxH] FILE.journey
//   vyr-journey --vyr PATH --server-url URL [--server-log FILE] [--data-dir DIR] ... FILE.journey
//
// Starts vyr-devserver on an ephemeral loopback port with a fresh database in the work folder,
// prepares what the journey's header asks for (a stored session), runs `vyr --headless
// --journey FILE` against that server and exits with the game's status. The work folder keeps
// the server's log, the game's data folder and the screenshots for a look afterwards.
// With --server-url it plays against a backend that is already running (scripts/run's) instead,
// and --data-dir points it at an existing data folder, which is kept.

#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/lib/journey.h"
#include "engine/runtime/application.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/time.h"
#include "game/core/save_manager.h"

namespace {

namespace fs = std::filesystem;

// The administrator of the server the driver starts; a running backend's comes from
// VYR_ADMIN_EMAIL and VYR_ADMIN_PASSWORD, as the server itself reads them.
constexpr const char* kAdminEmail = "admin@vyr.test";
constexpr const char* kAdminPassword = "admin-pass-123";

std::string AdminValue(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return value && *value ? value : fallback;
}
// A whole journey under a sanitizer on a loaded machine; CTest gives the test 600 s.
constexpr int kGameTimeoutSeconds = 540;
constexpr int kServerStartSeconds = 60;

struct Args {
    std::string vyr;
    std::string server;
    std::string serverUrl;
    std::string serverLog;
    std::string dataDir;
    std::string work;
    std::string size;
    std::string journey;
};

void Usage() {
    std::fputs(
        "usage: vyr-journey --vyr PATH --server PATH [--work DIR] [--size WxH] FILE.journey\n"
        "       vyr-journey --vyr PATH --server-url URL [--server-log FILE] [--data-dir DIR]\n"
        "                   [--work DIR] [--size WxH] FILE.journey\n",
        stderr);
}

std::optional<Args> ParseArgs(int argc, char** argv) {
    Args a;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        std::string* field = arg == "--vyr"          ? &a.vyr
                             : arg == "--server"     ? &a.server
                             : arg == "--server-url" ? &a.serverUrl
                             : arg == "--server-log" ? &a.serverLog
                             : arg == "--data-dir"   ? &a.dataDir
                             : arg == "--work"       ? &a.work
                             : arg == "--size"       ? &a.size
                                                     : nullptr;
        if (field)
            *field = value();
        else if (!arg.empty() && arg[0] != '-' && a.journey.empty())
            a.journey = arg;
        else
            return std::nullopt;
    }
    // Exactly one backend: one to start, or one that runs.
    if (a.vyr.empty() || a.server.empty() == a.serverUrl.empty() || a.journey.empty())
        return std::nullopt;
    return a;
}

// Starts a program; its stdout goes to `stdoutFd` and its stderr to `stderrFd` when given.
pid_t Spawn(const std::vector<std::string>& argv, int stdoutFd, int stderrFd) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (stdoutFd >= 0) dup2(stdoutFd, STDOUT_FILENO);
    if (stderrFd >= 0) dup2(stderrFd, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& s : argv) args.push_back(const_cast<char*>(s.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    std::fprintf(stderr, "vyr-journey: cannot start %s: %s\n", args[0], std::strerror(errno));
    _exit(127);
}

// Waits for the child; kills it after `seconds`. The exit status, or -1 when it was killed.
int WaitFor(pid_t pid, int seconds, const char* what) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            std::fprintf(stderr, "vyr-journey: the %s ended by signal %d\n", what,
                         WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            return -1;
        }
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr, "vyr-journey: the %s did not finish within %d s\n", what, seconds);
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The first line the server prints: its base URL. Empty when none came, with the reason in `why`.
std::string ReadLine(int fd, int timeoutMs, std::string& why) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c = 0;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) {
            why = "its output ended before a line" +
                  (line.empty() ? std::string() : " (it printed \"" + line + "\")");
            return {};
        }
        if (n < 0) {
            why = std::string("reading its output failed: ") + std::strerror(errno);
            return {};
        }
        if (c == '\n') return line;
        line += c;
    }
    why = "no line within " + std::to_string(timeoutMs / 1000) + " s" +
          (line.empty() ? std::string() : " (it printed \"" + line + "\")");
    return {};
}

// How a child that may have ended ended, for a failure message; empty while it runs.
std::string EndOf(pid_t pid) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, WNOHANG) != pid) return {};
    if (WIFEXITED(status)) return "it exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        return "it was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    }
    return {};
}

void PrintTail(const fs::path& file, size_t lines) {
    std::ifstream in(file);
    std::deque<std::string> tail;
    std::string line;
    while (std::getline(in, line)) {
        tail.push_back(line);
        if (tail.size() > lines) tail.pop_front();
    }
    std::fprintf(stderr, "--- the last lines of %s ---\n", file.string().c_str());
    for (const std::string& l : tail) std::fprintf(stderr, "%s\n", l.c_str());
}

struct Session {
    std::string token;
    long long playerId = 0;
};

// Signs a player in on the server as the journey's "@session" asks.
std::optional<Session> SignIn(const std::string& baseUrl, const Vyr::App::JourneyLine& directive,
                              std::string& error) {
    // "http://host:port/api": the client takes the origin, the requests the path below it.
    const size_t scheme = baseUrl.find("://");
    const size_t slash = baseUrl.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    const std::string origin = baseUrl.substr(0, slash);
    const std::string below = slash == std::string::npos ? "" : baseUrl.substr(slash);
    httplib::Client http(origin);
    http.set_connection_timeout(5);
    http.set_read_timeout(20);
    const std::string& kind = directive.args[0];
    std::string path = below + "/auth/guest";
    nlohmann::json body = nlohmann::json::object();
    if (kind == "admin") {
        path = below + "/auth/login";
        body = {{"email", AdminValue("VYR_ADMIN_EMAIL", kAdminEmail)},
                {"password", AdminValue("VYR_ADMIN_PASSWORD", kAdminPassword)}};
    } else if (kind == "register") {
        path = below + "/auth/register";
        body = {{"email", directive.args[1]},
                {"password", directive.args[2]},
                {"nickname", directive.args[3]}};
    }
    auto r = http.Post(path.c_str(), body.dump(), "application/json");
    if (!r) {
        error = "POST " + path + ": no answer";
        return std::nullopt;
    }
    if (r->status != 200 && r->status != 201) {
        error = "POST " + path + ": HTTP " + std::to_string(r->status) + " " + r->body;
        return std::nullopt;
    }
    nlohmann::json answer = nlohmann::json::parse(r->body, nullptr, false);
    if (!answer.is_object() || !answer["token"].is_string() ||
        !answer["playerId"].is_number_integer()) {
        error = "POST " + path + ": an answer without token and playerId";
        return std::nullopt;
    }
    return Session{answer["token"].get<std::string>(), answer["playerId"].get<long long>()};
}

// Stores the session in the game's data folder through the game's own storage, as a sign-in
// leaves it: the encrypted token, then the player id.
void StoreSession(const fs::path& dataDir, const Session& session, bool tokenOnly) {
    engine::Application::SetPersistentDataPath(dataDir.string());
    engine::Engine engine(engine::EngineOptions{std::make_shared<engine::FakeClock>()});
    auto* save = engine::GameObject::Create("Managers")->AddComponent<Vyr::Core::SaveManager>();
    save->SaveAuthToken(session.token);
    if (!tokenOnly) save->SavePlayerId(session.playerId);
}

}  // namespace

int main(int argc, char** argv) {
    auto args = ParseArgs(argc, argv);
    if (!args) {
        Usage();
        return 2;
    }
    std::string error;
    auto journey = Vyr::App::LoadJourney(args->journey, error);
    if (!journey) {
        std::fprintf(stderr, "vyr-journey: %s\n", error.c_str());
        return 2;
    }
    // Loopback requests never go through a proxy.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);

    fs::path work = args->work.empty()
                        ? fs::temp_directory_path() / ("vyr-journey-" + std::to_string(getpid()))
                        : fs::path(args->work);
    work = fs::absolute(work);
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::create_directories(work / "server");
    fs::create_directories(work / "out");
    const fs::path dataDir = args->dataDir.empty() ? work / "data" : fs::absolute(args->dataDir);
    fs::create_directories(dataDir);

    fs::path serverLog = args->serverLog.empty() ? fs::path() : fs::absolute(args->serverLog);
    std::string baseUrl = args->serverUrl;
    pid_t server = -1;
    int out[2] = {-1, -1};
    auto stopServer = [&] {
        if (server < 0) return;
        kill(server, SIGTERM);
        if (WaitFor(server, 10, "server") < 0) kill(server, SIGKILL);
        server = -1;
    };
    if (baseUrl.empty()) {
        serverLog = work / "server.log";
        if (pipe(out) != 0) return 2;
        int logFd = open(serverLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        fcntl(out[0], F_SETFD, FD_CLOEXEC);
        server = Spawn(
            {args->server, "--host", "127.0.0.1", "--port", "0", "--data-dir",
             (work / "server").string(), "--db", (work / "server" / "vyr.db").string(), "--seed",
             "--fast-hash", "--admin-email", AdminValue("VYR_ADMIN_EMAIL", kAdminEmail),
             "--admin-password", AdminValue("VYR_ADMIN_PASSWORD", kAdminPassword)},
            out[1], logFd);
        close(out[1]);
        close(logFd);
        // Seeding a fresh database under a sanitizer on a loaded machine takes a while.
        std::string why;
        baseUrl = ReadLine(out[0], kServerStartSeconds * 1000, why);
        close(out[0]);
        if (baseUrl.rfind("http://127.0.0.1:", 0) != 0) {
            if (why.empty()) why = "it printed \"" + baseUrl + "\" instead of its address";
            const std::string end = EndOf(server);
            if (!end.empty()) server = -1;
            std::fprintf(stderr, "vyr-journey: the server did not start: %s%s%s\n", why.c_str(),
                         end.empty() ? "" : "; ", end.c_str());
            stopServer();
            PrintTail(serverLog, 40);
            return 2;
        }
    }
    std::fprintf(stderr, "vyr-journey: server at %s (log %s)\n", baseUrl.c_str(),
                 serverLog.empty() ? "not given" : serverLog.c_str());

    if (const Vyr::App::JourneyLine* session = journey->Directive("session")) {
        auto signedIn = SignIn(baseUrl, *session, error);
        if (!signedIn) {
            std::fprintf(stderr, "vyr-journey: %s:%d: %s: %s\n", journey->file.c_str(),
                         session->line, session->source.c_str(), error.c_str());
            stopServer();
            return 2;
        }
        StoreSession(dataDir, *signedIn, session->args.back() == "token-only");
        std::fprintf(stderr, "vyr-journey: stored a session for player %lld\n", signedIn->playerId);
    }

    std::vector<std::string> game = {args->vyr,          "--headless",
                                     "--data-dir",       dataDir.string(),
                                     "--server-url",     baseUrl,
                                     "--journey",        fs::absolute(args->journey).string(),
                                     "--journey-output", (work / "out").string()};
    if (!serverLog.empty()) {
        game.push_back("--server-log");
        game.push_back(serverLog.string());
    }
    if (!args->size.empty()) {
        game.push_back("--size");
        game.push_back(args->size);
    }
    if (const Vyr::App::JourneyLine* scene = journey->Directive("scene")) {
        game.push_back("--scene");
        game.push_back(scene->args[0]);
    }
    if (journey->Directive("dev")) game.push_back("--dev");
    // The game's gallery is the work folder's: no journey writes into a real home folder.
    const fs::path pictures = work / "pictures";
    fs::remove_all(pictures, ec);
    setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
    pid_t vyr = Spawn(game, -1, -1);
    const int status = WaitFor(vyr, kGameTimeoutSeconds, "game");
    stopServer();
    if (status != 0) {
        if (!serverLog.empty()) PrintTail(serverLog, 40);
        return status < 0 ? 1 : status;
    }
    return 0;
}
