// vyr-journey: plays one journey of the real game against a fresh real backend.
//
//   vyr-journey --vyr PATH --server PATH [--work DIR] [--size WxH] FILE.journey
//
// Starts vyr-devserver on an ephemeral loopback port with a fresh database in the work folder,
// prepares what the journey's header asks for (a stored session), runs `vyr --headless
// --journey FILE` against that server and exits with the game's status. The work folder keeps
// the server's log, the game's data folder and the screenshots for a look afterwards.

#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

constexpr const char* kAdminEmail = "admin@vyr.test";
constexpr const char* kAdminPassword = "admin-pass-123";
constexpr int kGameTimeoutSeconds = 240;

struct Args {
    std::string vyr;
    std::string server;
    std::string work;
    std::string size;
    std::string journey;
};

void Usage() {
    std::fputs(
        "usage: vyr-journey --vyr PATH --server PATH [--work DIR] [--size WxH] FILE.journey\n",
        stderr);
}

std::optional<Args> ParseArgs(int argc, char** argv) {
    Args a;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (arg == "--vyr")
            a.vyr = value();
        else if (arg == "--server")
            a.server = value();
        else if (arg == "--work")
            a.work = value();
        else if (arg == "--size")
            a.size = value();
        else if (!arg.empty() && arg[0] != '-' && a.journey.empty())
            a.journey = arg;
        else
            return std::nullopt;
    }
    if (a.vyr.empty() || a.server.empty() || a.journey.empty()) return std::nullopt;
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
int WaitFor(pid_t pid, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            std::fprintf(stderr, "vyr-journey: the game ended by signal %d\n",
                         WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            return -1;
        }
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr, "vyr-journey: the game did not finish within %d s\n", seconds);
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The first line the server prints: its base URL.
std::string ReadLine(int fd, int timeoutMs) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c = 0;
        if (read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        line += c;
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
std::optional<Session> SignIn(int port, const Vyr::App::JourneyLine& directive,
                              std::string& error) {
    httplib::Client http("127.0.0.1", port);
    http.set_connection_timeout(5);
    http.set_read_timeout(20);
    const std::string& kind = directive.args[0];
    std::string path = "/api/auth/guest";
    nlohmann::json body = nlohmann::json::object();
    if (kind == "admin") {
        path = "/api/auth/login";
        body = {{"email", kAdminEmail}, {"password", kAdminPassword}};
    } else if (kind == "register") {
        path = "/api/auth/register";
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
    fs::create_directories(work / "data");
    fs::create_directories(work / "out");
    const fs::path serverLog = work / "server.log";

    int out[2];
    if (pipe(out) != 0) return 2;
    int logFd = open(serverLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    fcntl(out[0], F_SETFD, FD_CLOEXEC);
    pid_t server =
        Spawn({args->server, "--host", "127.0.0.1", "--port", "0", "--data-dir",
               (work / "server").string(), "--db", (work / "server" / "vyr.db").string(), "--seed",
               "--fast-hash", "--admin-email", kAdminEmail, "--admin-password", kAdminPassword},
              out[1], logFd);
    close(out[1]);
    close(logFd);
    auto stopServer = [&] {
        kill(server, SIGTERM);
        if (WaitFor(server, 10) < 0) kill(server, SIGKILL);
    };

    const std::string baseUrl = ReadLine(out[0], 20000);
    const std::string prefix = "http://127.0.0.1:";
    int port = 0;
    if (baseUrl.rfind(prefix, 0) == 0) port = std::atoi(baseUrl.c_str() + prefix.size());
    if (port <= 0) {
        std::fprintf(stderr, "vyr-journey: the server did not start\n");
        stopServer();
        PrintTail(serverLog, 40);
        return 2;
    }
    std::fprintf(stderr, "vyr-journey: server at %s (log %s)\n", baseUrl.c_str(),
                 serverLog.c_str());

    if (const Vyr::App::JourneyLine* session = journey->Directive("session")) {
        auto signedIn = SignIn(port, *session, error);
        if (!signedIn) {
            std::fprintf(stderr, "vyr-journey: %s:%d: %s: %s\n", journey->file.c_str(),
                         session->line, session->source.c_str(), error.c_str());
            stopServer();
            return 2;
        }
        StoreSession(work / "data", *signedIn, session->args.back() == "token-only");
        std::fprintf(stderr, "vyr-journey: stored a session for player %lld\n", signedIn->playerId);
    }

    std::vector<std::string> game = {args->vyr,          "--headless",
                                     "--data-dir",       (work / "data").string(),
                                     "--server-url",     baseUrl,
                                     "--journey",        fs::absolute(args->journey).string(),
                                     "--server-log",     serverLog.string(),
                                     "--journey-output", (work / "out").string()};
    if (!args->size.empty()) {
        game.push_back("--size");
        game.push_back(args->size);
    }
    pid_t vyr = Spawn(game, -1, -1);
    const int status = WaitFor(vyr, kGameTimeoutSeconds);
    stopServer();
    close(out[0]);
    if (status != 0) {
        PrintTail(serverLog, 40);
        return status < 0 ? 1 : status;
    }
    return 0;
}
