// bench_devserver: a load generator for vyr-devserver. Starts a fresh server for each mode, signs
// in 50 guest clients and has them send a fixed number of requests of the game's mix (80 % reads
// over 15 endpoints, 20 % writes), once on kept-alive connections and once with a new connection
// per request, and prints throughput and latency percentiles; then the map's tiles, drawn anew
// and kept.
//
//   bench_devserver [--server PATH] [--requests N] [--clients N] [--workers N]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Measures a local server over loopback sockets. main reads the options, then calls RunMode once
// per connection style and RunTiles last; each of these starts its own ServerProcess, whose
// destructor stops it on return, so no run inherits another's server state. Worker threads each
// own one Connection and one latency list, and share only atomic counters and request data built
// beforehand. The lists are merged and sorted after the threads are joined, because Percentile and
// the printed maximum both rely on ascending order.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
    std::string server;
    // Total per mode, split evenly between the clients: 20000 over 50 clients is 400 each.
    int requests = 20000;
    int clients = 50;
    int workers = 0;  // the server's default
};

// A vyr-devserver child process on an ephemeral port.
class ServerProcess {
public:
    // Spawns the server with its standard output on a pipe and blocks until it has printed its
    // first line, so a port above 0 means the server has announced its address. If the pipe or the
    // spawn fails, port_ stays 0, which callers test. The address cap leaves 8 connections of
    // headroom: 50 clients give 58.
    ServerProcess(const std::string& path, int workers, int clients) {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // Every client comes from one address: the per-address cap is raised to fit them.
        std::vector<std::string> args = {path,
                                         "--port",
                                         "0",
                                         "--seed",
                                         "--fast-hash",
                                         "--quiet",
                                         "--guests-per-hour",
                                         "0",
                                         "--max-connections-per-address",
                                         std::to_string(clients + 8)};
        std::vector<char*> argv;
        if (workers > 0) {
            args.push_back("--workers");
            args.push_back(std::to_string(workers));
        }
        // The pointers lead into the strings of args, so they are taken only after the last
        // push_back; a later one could reallocate the vector and leave them dangling.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The parent must give up its write end, or the read below would never see end of file
        // when the child exits without printing a line or was never spawned.
        close(out[1]);
        // The first line is the base URL, "http://127.0.0.1:PORT/api".
        std::string line;
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        const size_t colon = line.rfind(':');
        if (colon != std::string::npos) port_ = std::atoi(line.c_str() + colon + 1);
    }
    ~ServerProcess() {
        // The guard matters: kill with -1 would signal every process the user may signal. Waiting
        // afterwards reaps the child and ensures it is gone before the next run starts its own.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    // A copy would stop and reap the same process a second time.
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// A blocking HTTP/1.1 client on one socket, reconnecting when the server closes.
class Connection {
public:
    explicit Connection(int port) : port_(port) {}
    ~Connection() { Drop(); }
    // Two copies would close the same descriptor, which by then may belong to another socket.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Sends one request and reads its answer; returns the status, 0 on a failure.
    int Exchange(const std::string& request, std::string* body = nullptr) {
        if (fd_ < 0 && !Open()) return 0;
        if (!SendAll(request)) {
            // A kept-alive connection the server has just closed: try once on a new one.
            Drop();
            if (!Open() || !SendAll(request)) return 0;
        }
        return ReadAnswer(body);
    }

    // Counts every successful connect, the first included: a client whose connection is kept
    // throughout ends with 1, one that sends 400 requests with a close after each ends with 400.
    int reconnects = 0;

private:
    bool Open() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return false;
        int yes = 1;
        // Without this, Nagle's algorithm could hold back a small segment until earlier data is
        // acknowledged, and that wait would show up as server latency.
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port_));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            Drop();
            return false;
        }
        ++reconnects;
        // Bytes left from an earlier connection would otherwise be read as the start of the next
        // answer.
        buffer_.clear();
        return true;
    }

    void Drop() {
        if (fd_ >= 0) close(fd_);
        // A negative descriptor is what tells Exchange to open a new socket, and it makes a second
        // Drop harmless.
        fd_ = -1;
    }

    // send may take only part of the data, so the loop goes on with the rest. MSG_NOSIGNAL turns a
    // write to a closed peer into an error return; the default SIGPIPE would end the whole
    // benchmark.
    bool SendAll(std::string_view data) {
        while (!data.empty()) {
            const ssize_t n = send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    // Returns false both when the peer has closed and on an error; ReadAnswer treats the two
    // alike.
    bool Fill() {
        char chunk[16384];
        const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<size_t>(n));
        return true;
    }

    // Reads until the blank line that ends the headers, then until Content-Length further bytes
    // have arrived. With the blank line found at 120 and a length of 30, the answer ends at 120 +
    // 4 + 30 = 154. A missing Content-Length counts as an empty body.
    int ReadAnswer(std::string* body) {
        size_t end;
        while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
            if (!Fill()) return Fail();
        }
        // Keeps the line break of the last header, but not the blank line after it.
        const std::string head = buffer_.substr(0, end + 2);
        int status = 0;
        if (std::sscanf(head.c_str(), "HTTP/1.%*d %d", &status) != 1) return Fail();
        size_t length = 0;
        bool close = false;
        // Header names are case-insensitive, so the searches run on a lowered copy. Starting each
        // pattern with a line break keeps it from matching in the middle of another header.
        std::string lower = head;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (size_t p = lower.find("\r\ncontent-length:"); p != std::string::npos) {
            // 17 is the length of the search pattern: two line-break characters and the 15 of
            // "content-length:". strtoul skips the space that follows.
            length = std::strtoul(lower.c_str() + p + 17, nullptr, 10);
        }
        if (lower.find("\r\nconnection: close") != std::string::npos) close = true;
        while (buffer_.size() < end + 4 + length) {
            if (!Fill()) return Fail();
        }
        if (body) *body = buffer_.substr(end + 4, length);
        // Removes exactly one answer, so the next one is parsed from the start of the buffer.
        buffer_.erase(0, end + 4 + length);
        if (close) Drop();
        return status;
    }

    int Fail() {
        Drop();
        return 0;
    }

    int port_;
    int fd_ = -1;
    std::string buffer_;
};

std::string Request(const char* method, const std::string& path, const std::string& token,
                    const std::string& body, bool close) {
    std::string r = std::string(method) + " /api" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!token.empty()) r += "Authorization: Bearer " + token + "\r\n";
    if (close) r += "Connection: close\r\n";
    // A POST or PATCH states its length even when the body is empty, while a GET without a body
    // sends neither header. size() counts bytes, as Content-Length requires, so the Cyrillic texts
    // come out right.
    if (!body.empty() || std::strcmp(method, "GET") != 0) {
        r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\n";
    }
    return r + "\r\n" + body;
}

struct Player {
    std::string token;
    long long id = 0;
};

struct Result {
    // Sorted ascending before a Result is returned, and includes the times of failed requests.
    std::vector<double> latencies;  // ms
    double seconds = 0;
    int failures = 0;
    int connections = 0;
};

// The game's mix: what a player's client asks most (the world around it, its own records) and
// the writes that go with playing (chat, interactions, position checks, profile, exchange).
std::vector<std::string> Mix(const Player& p, bool close) {
    const std::string id = std::to_string(p.id);
    const std::string here = "lat=56.01&lng=92.87";
    const char* reads[] = {"/users/me",        "/players/",        "/chat",
                           "/achievements",    "/spirits",         "/map?radius=500&",
                           "/zones/nearby?",   "/quests/active",   "/treasures/nearby?",
                           "/items/inventory", "/items/nearby?",   "/wallet",
                           "/market",          "/exchange/1/book", "/tourist/routes"};
    std::vector<std::string> out;
    for (std::string path : reads) {
        // The last character of a path says what is still to be added: "/map?radius=500&" becomes
        // "/map?radius=500&lat=56.01&lng=92.87".
        if (path == "/players/") path += id;
        if (path.back() == '?' || path.back() == '&') path += here;
        out.push_back(Request("GET", path, p.token, "", close));
    }
    out.push_back(
        Request("POST", "/chat", p.token, R"({"text":"Кто видел духа у моста?"})", close));
    out.push_back(
        Request("POST", "/interactions", p.token, R"({"spiritId":1,"type":"LISTEN"})", close));
    out.push_back(
        Request("POST", "/geo/validate", p.token, R"({"lat":56.0101,"lng":92.8702})", close));
    out.push_back(
        Request("PATCH", "/players/" + id, p.token, R"({"bio":"Гуляю по городу"})", close));
    out.push_back(Request("POST", "/exchange/orders", p.token,
                          R"({"itemId":1,"side":"BUY","price":1,"quantity":1,"type":"LIMIT"})",
                          close));
    return out;
}

// Signs the guests in one after another before any timing, on connections that are not counted.
// The client threads then wait at a common gate, so thread start-up and the building of requests
// stay out of the measured time.
Result RunMode(const Settings& s, bool close) {
    Result result;
    ServerProcess server(s.server, s.workers, s.clients);
    if (server.port() <= 0) {
        std::fprintf(stderr, "bench_devserver: %s did not start\n", s.server.c_str());
        std::exit(1);
    }
    std::vector<Player> players(static_cast<size_t>(s.clients));
    for (Player& p : players) {
        Connection c(server.port());
        std::string body;
        if (c.Exchange(Request("POST", "/auth/guest", "", "{}", true), &body) != 200) {
            std::fprintf(stderr, "bench_devserver: guest sign-in failed\n");
            std::exit(1);
        }
        const auto j = nlohmann::json::parse(body);
        p.token = j["token"];
        p.id = j["playerId"];
    }

    std::vector<std::vector<double>> latencies(players.size());
    std::atomic<int> failures{0}, connections{0}, ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    // Integer division drops the remainder: 1030 requests over 50 clients are 20 each, 1000 in
    // all.
    const int each = s.requests / s.clients;
    for (size_t t = 0; t < players.size(); ++t) {
        threads.emplace_back([&, t] {
            const std::vector<std::string> mix = Mix(players[t], close);
            // The seed depends only on the thread's index, so both modes draw the same sequence of
            // requests and differ only in how they connect.
            std::mt19937 rng(static_cast<unsigned>(t) * 7919u + 1);
            std::uniform_int_distribution<int> percent(0, 99), read(0, 14), write(15, 19);
            Connection conn(server.port());
            // Reserved before the gate opens so that growing the list doesn't fall into the timed
            // part. Each thread writes only its own list, which needs no lock.
            latencies[t].reserve(static_cast<size_t>(each));
            ++ready;
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < each; ++i) {
                const std::string& request =
                    mix[static_cast<size_t>(percent(rng) < 80 ? read(rng) : write(rng))];
                const auto start = Clock::now();
                const int status = conn.Exchange(request);
                const auto end = Clock::now();
                // Also counts status 0, Exchange's sign of a failed connection. The time is
                // recorded either way, so failures still weigh on throughput and percentiles.
                if (status < 200 || status >= 300) ++failures;
                latencies[t].push_back(
                    std::chrono::duration<double, std::milli>(end - start).count());
            }
            connections += conn.reconnects;
        });
    }
    while (ready.load() < s.clients) std::this_thread::yield();
    // Taken before the gate opens, so no request can begin ahead of the clock.
    const auto start = Clock::now();
    go = true;
    for (std::thread& th : threads) th.join();
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& v : latencies) result.latencies.insert(result.latencies.end(), v.begin(), v.end());
    std::sort(result.latencies.begin(), result.latencies.end());
    result.failures = failures.load();
    result.connections = connections.load();
    return result;
}

// Needs ascending input. Of 4 values, p = 0.50 gives index 2, the third smallest; p = 1 would give
// 4 and is clamped to 3. An empty list, as when there are fewer requests than clients, gives 0.
double Percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    const size_t i =
        std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())));
    return sorted[i];
}

// Map tiles: the 9x9 grids around the city centre at zooms 14 to 18 that the map screen asks
// for, each key once while the server has drawn none of them (uncached), then each key four
// more times (cached), eight requests at a time.
struct TileResults {
    Result uncached, cached;
};

// Both passes use the same server, since the second measures what the first left behind. Five
// zooms of 81 tiles make 405 keys, so the passes send 405 and 1620 requests.
TileResults RunTiles(const Settings& s) {
    ServerProcess server(s.server, s.workers, 8);
    if (server.port() <= 0) {
        std::fprintf(stderr, "bench_devserver: %s did not start\n", s.server.c_str());
        std::exit(1);
    }
    std::vector<std::string> keys;
    for (int z = 14; z <= 18; ++z) {
        // The usual Web Mercator numbering: 2^z tiles along each axis, columns counted from
        // longitude -180 and rows from the north. At zoom 14 there are 16384, and longitude 92.87
        // falls at 12418.6, so cx is 12418 and the grid spans 12414 to 12422.
        const double n = std::ldexp(1.0, z);
        const double lat = 56.0100 * 3.14159265358979 / 180.0;
        const int cx = static_cast<int>((92.8700 + 180.0) / 360.0 * n);
        const int cy =
            static_cast<int>((1.0 - std::asinh(std::tan(lat)) / 3.14159265358979) / 2.0 * n);
        for (int dy = -4; dy <= 4; ++dy) {
            for (int dx = -4; dx <= 4; ++dx) {
                keys.push_back("/tiles/" + std::to_string(z) + "/" + std::to_string(cx + dx) + "/" +
                               std::to_string(cy + dy) + ".png");
            }
        }
    }
    auto pass = [&](int repeats) {
        Result result;
        // As many at once as the map's tile loader keeps in flight.
        const size_t clients = 8;
        std::vector<std::vector<double>> latencies(clients);
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        const auto start = Clock::now();
        for (size_t t = 0; t < clients; ++t) {
            threads.emplace_back([&, t] {
                Connection conn(server.port());
                for (int r = 0; r < repeats; ++r) {
                    // Each thread takes every eighth key from its own offset, so in a single round
                    // no key is asked for twice. Of 405 keys the first five threads get 51 and the
                    // others 50.
                    for (size_t k = t; k < keys.size(); k += clients) {
                        // Written out here because Request would put "/api" before the path.
                        const std::string request =
                            "GET " + keys[k] + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
                        const auto begin = Clock::now();
                        if (conn.Exchange(request) != 200) ++failures;
                        latencies[t].push_back(
                            std::chrono::duration<double, std::milli>(Clock::now() - begin)
                                .count());
                    }
                }
            });
        }
        for (std::thread& th : threads) th.join();
        result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        for (auto& v : latencies) {
            result.latencies.insert(result.latencies.end(), v.begin(), v.end());
        }
        std::sort(result.latencies.begin(), result.latencies.end());
        result.failures = failures.load();
        return result;
    };
    TileResults out;
    // Must run first: it is the pass that meets tiles the server has not yet drawn.
    out.uncached = pass(1);
    out.cached = pass(4);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    // Follows the link to the real executable and goes up two levels: /build/bench/bench_devserver
    // leads to /build/server/vyr-devserver.
    s.server = (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() /
                "server" / "vyr-devserver")
                   .string();
    // Options are taken in pairs of name and value, and the condition ensures that argv[i + 1]
    // exists.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view arg = argv[i];
        if (arg == "--server") {
            s.server = argv[i + 1];
        } else if (arg == "--requests") {
            s.requests = std::max(1, std::atoi(argv[i + 1]));
        } else if (arg == "--clients") {
            // atoi gives 0 for text that is no number; the lower bound of 1 keeps the division by
            // clients valid.
            s.clients = std::max(1, std::atoi(argv[i + 1]));
        } else if (arg == "--workers") {
            s.workers = std::max(0, std::atoi(argv[i + 1]));
        } else {
            std::fprintf(stderr,
                         "usage: bench_devserver [--server PATH] [--requests N] [--clients N] "
                         "[--workers N]\n");
            return 2;
        }
    }
    // argc counts the program name, so an even value means a last option without its value, which
    // the loop above passes over.
    if (argc % 2 == 0) {
        std::fprintf(stderr,
                     "usage: bench_devserver [--server PATH] [--requests N] [--clients N] "
                     "[--workers N]\n");
        return 2;
    }
    std::printf("%d clients, %d requests per mode (80 %% reads over 15 endpoints, 20 %% writes)\n",
                s.clients, s.requests / s.clients * s.clients);
    std::printf("%-11s %11s %9s %9s %9s %9s %11s\n", "mode", "requests/s", "p50 ms", "p99 ms",
                "max ms", "failures", "connections");
    for (bool close : {false, true}) {
        const Result r = RunMode(s, close);
        std::printf("%-11s %11.0f %9.2f %9.2f %9.2f %9d %11d\n", close ? "close" : "keep-alive",
                    static_cast<double>(r.latencies.size()) / r.seconds,
                    Percentile(r.latencies, 0.50), Percentile(r.latencies, 0.99),
                    r.latencies.empty() ? 0.0 : r.latencies.back(), r.failures, r.connections);
        // Shows each row as soon as its mode ends, even when the output goes to a pipe or a file.
        std::fflush(stdout);
    }
    const TileResults tiles = RunTiles(s);
    // The pairs hold references, so the latency lists aren't copied; tiles outlives the loop.
    for (const auto& [name, r] :
         {std::pair<const char*, const Result&>{"tiles new", tiles.uncached},
          {"tiles kept", tiles.cached}}) {
        // The last column is a dash because RunTiles doesn't collect connection counts.
        std::printf("%-11s %11.0f %9.2f %9.2f %9.2f %9d %11s\n", name,
                    static_cast<double>(r.latencies.size()) / r.seconds,
                    Percentile(r.latencies, 0.50), Percentile(r.latencies, 0.99),
                    r.latencies.empty() ? 0.0 : r.latencies.back(), r.failures, "-");
    }
    return 0;
}
