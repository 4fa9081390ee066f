// The connection loop: accepting under the caps, reading each request whole under its deadlines,
// refusing what is malformed, and writing the answers the worker lanes (worker_lanes.h) return
// from the router (router.h).
#include "server/core/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "server/core/http_parse.h"
#include "server/core/log.h"
#include "server/core/worker_lanes.h"

namespace devserver {

namespace {

using Clock = std::chrono::steady_clock;
// Epoll events carry one of these or a connection id; nextId starts at 2, so no connection can be
// mistaken for the listening socket or the wake eventfd.
constexpr uint64_t kListenId = 0, kWakeId = 1;
constexpr int kLingerMs = 2000;
constexpr int kMaxRequestsPerConnection = 10000;

const char* Reason(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
    }
    return "Error";
}

// RefusalAnswer puts this text into JSON unescaped, so it must hold no quote, backslash or control
// character. A status without a case, 400 among them, reads "Bad request".
const char* RefusalText(int status) {
    switch (status) {
        case 404:
            return "Not found";
        case 405:
            return "Method not allowed";
        case 408:
            return "Request timeout";
        case 413:
            return "Request body too large";
        case 414:
            return "Request target too long";
        case 415:
            return "Compressed request bodies are not accepted";
        case 416:
            return "Too many or overlapping ranges";
        case 429:
            return "Too many connections from this address";
        case 431:
            return "Request headers too large";
        case 500:
            return "Internal server error";
        case 501:
            return "Transfer coding not supported";
        case 503:
            return "Server busy";
        case 505:
            return "HTTP version not supported";
    }
    return "Bad request";
}

// A complete answer refusing a request; the connection closes after it.
std::string RefusalAnswer(int status, const std::string& extraHeaders = "") {
    const std::string text = RefusalText(status);
    // For 404 the text has 9 characters and this body 43, which becomes the Content-Length.
    const std::string body = "{\"error\":\"" + text + "\",\"message\":\"" + text + "\"}";
    std::string out = "HTTP/1.1 " + Num(static_cast<long long>(status)) + " " + Reason(status) +
                      "\r\nContent-Type: application/json\r\nContent-Length: " +
                      Num(static_cast<long long>(body.size())) + "\r\nConnection: close\r\n";
    if (status == 429 || status == 503) out += "Retry-After: 1\r\n";
    // Each line in extraHeaders must bring its own CRLF, because the blank line that ends the head
    // follows directly.
    return out + extraHeaders + "\r\n" + body;
}

// Returns the numeric address and sets port through the reference. A family other than IPv4 or
// IPv6 gives an empty text and port 0. For remote peers the text is also the key of perAddress.
std::string AddressText(const sockaddr_storage& addr, int& port) {
    char text[INET6_ADDRSTRLEN] = "";
    port = 0;
    if (addr.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
        inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        port = ntohs(a->sin6_port);
    }
    return text;
}

// Only the first argument is folded, so the second must already be in lower case. The cast is
// needed because std::tolower is undefined for negative char values.
bool IsLower(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != lower[i]) return false;
    }
    return true;
}

// The comparison is exact, so "get" counts as unknown and Dispatch refuses it before a worker is
// involved.
bool KnownMethod(const std::string& method) {
    for (const char* m :
         {"GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"}) {
        if (method == m) return true;
    }
    return false;
}

// The request as httplib reads it: the body de-chunked and framed by one Content-Length, and
// nothing left that asks httplib to talk to the client (Expect), to inflate (Content-Encoding) or
// to answer several ranges at once.
std::string Canonical(const http::Head& head, const std::string& body) {
    std::string out;
    out.reserve(head.size + body.size() + 32);
    out += head.method;
    out += ' ';
    out += head.target;
    out += ' ';
    out += head.version;
    out += "\r\n";
    for (const auto& [name, value] : head.headers) {
        // The client's own length is dropped even when it sent one, since the line written below
        // gives the size of the decoded body and two lengths could disagree.
        if (IsLower(name, "content-length") || IsLower(name, "transfer-encoding") ||
            IsLower(name, "expect") || IsLower(name, "content-encoding") ||
            (head.ignoreRange && IsLower(name, "range"))) {
            continue;
        }
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    // An empty POST gets "Content-Length: 0", while a GET without a body gets no length line at
    // all.
    if (!body.empty() || head.method == "POST" || head.method == "PUT" || head.method == "PATCH" ||
        head.method == "DELETE") {
        out += "Content-Length: ";
        out += Num(static_cast<long long>(body.size()));
        out += "\r\n";
    }
    out += "\r\n";
    out += body;
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The waiting thread

struct HttpServer::Impl {
    explicit Impl(ConnectionLimits l) : limits(l) {}

    // Reading collects a request, Working means a job holds it, and Writing sends c.out. After
    // that a kept-alive connection returns to Reading, and one to be closed goes to Closing, where
    // input is thrown away until the client closes too.
    enum class State { Reading, Working, Writing, Closing };

    // Owned by conns and used by the waiting thread only; jobs get copies. ReadSome, Advance,
    // Dispatch, Refuse and Flush can all end in Close, which destroys the Conn, so after calling
    // one of them either return at once or look the id up again.
    struct Conn {
        uint64_t id = 0;
        int fd = -1;
        Peer peer;
        bool counted = false;  // holds a place in its address's count
        State state = State::Reading;
        uint32_t events = 0;
        bool gone = false;        // the peer hung up while a worker held the request
        bool peerClosed = false;  // the peer will send nothing more
        Clock::time_point deadline = Clock::time_point::max();
        bool started = false;                        // a byte of the current request has arrived
        Clock::time_point idleSince = Clock::now();  // when it began to wait for a request
        std::string in;
        bool headDone = false;
        http::Head head;
        std::optional<http::ChunkedDecoder> chunked;
        // Offset in `in` where chunk decoding goes on: it starts just behind the head and, once
        // the body is complete, is the number of bytes the request took.
        size_t chunkPos = 0;
        std::string body;
        std::string out;
        size_t outPos = 0;
        bool closeAfterWrite = false;
        int served = 0;
        size_t discarded = 0;
    };

    // Names its connection by id rather than by pointer, because the connection may no longer
    // exist when the answer is picked up.
    struct Done {
        uint64_t id;
        std::string answer;
        bool close;
    };

    ConnectionLimits limits;
    // Used from several threads at once: workers call Answer while the waiting thread may call
    // AllowedMethods.
    Router router;
    std::function<LaneOf(const std::string&, const std::string&)> laneOf;

    int listenFd = -1, epollFd = -1, wakeFd = -1;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::unique_ptr<WorkerLane> quick, hashing;

    // Guards done alone: jobs append under it and TakeDone swaps the whole list out, so no answer
    // is sent with the lock held.
    std::mutex doneMutex;
    std::vector<Done> done;

    // Owned by the waiting thread only.
    std::unordered_map<uint64_t, std::unique_ptr<Conn>> conns;
    std::unordered_map<std::string, int> perAddress;
    // Ids are not reused, even after Stop and another Listen, whereas the kernel hands out
    // descriptor numbers again. A late answer or event for a closed connection therefore finds
    // nothing instead of reaching a newer client.
    uint64_t nextId = 2;
    // Never later than the nearest deadline, but possibly earlier: SetDeadline only pulls it
    // forward, so extending a deadline can cause one Sweep with nothing due, which then computes
    // the exact value.
    Clock::time_point nextSweep = Clock::time_point::max();
    Clock::time_point acceptPausedUntil = Clock::time_point::min();
    bool acceptPaused = false;

    ~Impl() {
        for (int fd : {listenFd, epollFd, wakeFd}) {
            if (fd >= 0) ::close(fd);
        }
    }

    // Called by jobs and by Stop. The eventfd adds writes up, so several wakes can arrive as one
    // event, and TakeDone has to empty the whole list each time.
    void Wake() {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
    }

    // Epoll reports EPOLLHUP and EPOLLERR even for a mask of 0, which is how a hang-up is noticed
    // while a worker has the request. A gone connection has left the epoll set, so there is
    // nothing to modify.
    void SetEvents(Conn& c, uint32_t events) {
        if (c.events == events || c.gone) return;
        epoll_event ev{};
        ev.events = events;
        ev.data.u64 = c.id;
        epoll_ctl(epollFd, EPOLL_CTL_MOD, c.fd, &ev);
        c.events = events;
    }

    void SetDeadline(Conn& c, Clock::time_point t) {
        c.deadline = t;
        nextSweep = std::min(nextSweep, t);
    }

    static Clock::time_point After(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

    // Gives the address its place back exactly once: Linger does so early, and the counted flag
    // turns the later call from Close into a no-op.
    void Release(Conn& c) {
        if (!c.counted) return;
        c.counted = false;
        auto it = perAddress.find(c.peer.remoteIp);
        if (it != perAddress.end() && --it->second <= 0) perAddress.erase(it);
    }

    // Destroys the Conn, so every reference to it ends here. An id that is already closed is
    // ignored.
    void Close(uint64_t id) {
        auto it = conns.find(id);
        if (it == conns.end()) return;
        Conn& c = *it->second;
        Release(c);
        if (!c.gone) epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
        ::close(c.fd);
        conns.erase(it);
    }

    void Run() {
        epoll_event events[256];
        while (!stopping.load()) {
            int timeout = 1000;
            const auto now = Clock::now();
            if (nextSweep != Clock::time_point::max()) {
                const auto wait =
                    std::chrono::duration_cast<std::chrono::milliseconds>(nextSweep - now).count();
                // The cast rounds down, so one millisecond is added to avoid waking just before
                // the deadline: 2.6 ms left becomes 2, then 3. A deadline 50 ms past gives -49,
                // clamped to 0, which polls without waiting.
                timeout = static_cast<int>(std::clamp<long long>(wait + 1, 0, 1000));
            }
            const int n = epoll_wait(epollFd, events, 256, timeout);
            for (int i = 0; i < n; ++i) {
                const uint64_t id = events[i].data.u64;
                if (id == kListenId) {
                    Accept();
                } else if (id == kWakeId) {
                    uint64_t count = 0;
                    [[maybe_unused]] ssize_t r = ::read(wakeFd, &count, sizeof count);
                    TakeDone();
                } else {
                    OnEvent(id, events[i].events);
                }
            }
            if (Clock::now() >= nextSweep) Sweep();
        }
        // The ids are copied first because Close erases from the map being walked. Answers not yet
        // fully sent are dropped here, without lingering.
        std::vector<uint64_t> ids;
        for (const auto& [id, c] : conns) ids.push_back(id);
        for (uint64_t id : ids) Close(id);
    }

    void Accept() {
        // Takes every waiting connection until accept4 reports that none is left, which relies on
        // Listen having made the socket non-blocking. An interrupted call or a client that already
        // gave up does not end the round.
        while (true) {
            sockaddr_storage addr{};
            socklen_t len = sizeof addr;
            const int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&addr), &len,
                                   SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors: stop accepting for a moment instead of spinning.
                    epoll_event ev{};
                    ev.data.u64 = kListenId;
                    epoll_ctl(epollFd, EPOLL_CTL_MOD, listenFd, &ev);
                    // The empty mask above silences the listening socket; Sweep restores it after
                    // 100 ms, and nextSweep is pulled forward so that Run wakes in time.
                    acceptPaused = true;
                    acceptPausedUntil = After(100);
                    nextSweep = std::min(nextSweep, acceptPausedUntil);
                }
                return;
            }
            int yes = 1;
            // Without it a kept-alive answer waits for the client's delayed acknowledgement.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            auto c = std::make_unique<Conn>();
            c->fd = fd;
            c->peer.remoteIp = AddressText(addr, c->peer.remotePort);
            sockaddr_storage local{};
            socklen_t localLen = sizeof local;
            if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) == 0) {
                c->peer.localIp = AddressText(local, c->peer.localPort);
            }
            int& fromAddress = perAddress[c->peer.remoteIp];
            // The address cap is tested before the global one, so a client over its own share gets
            // 429 without pushing out another's idle connection. With a cap of 32 the 33rd is
            // refused; 0 or less turns this cap off.
            int refusal = limits.maxConnectionsPerAddress > 0 &&
                                  fromAddress >= limits.maxConnectionsPerAddress
                              ? 429
                              : 0;
            if (!refusal && static_cast<int>(conns.size()) >= limits.maxConnections &&
                !CloseAnIdleConnection()) {
                refusal = 503;
            }
            if (refusal) {
                if (fromAddress == 0) perAddress.erase(c->peer.remoteIp);
                if (limits.logRefusals) {
                    LogWarning("connection from " + c->peer.remoteIp + " refused -> " +
                               Num(static_cast<long long>(refusal)));
                }
                const std::string answer = RefusalAnswer(refusal);
                // One attempt on a non-blocking socket, with the result ignored: a refused client
                // gets no Conn, deadline or lingering, so turning it away costs almost nothing.
                [[maybe_unused]] ssize_t sent =
                    ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                ::close(fd);
                continue;
            }
            ++fromAddress;
            c->counted = true;
            c->id = nextId++;
            c->events = EPOLLIN | EPOLLRDHUP;
            epoll_event ev{};
            ev.events = c->events;
            ev.data.u64 = c->id;
            if (epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) {
                // The connection is not in conns yet, so Close could not find it; its place and
                // descriptor are given back by hand.
                Release(*c);
                ::close(fd);
                continue;
            }
            SetDeadline(*c, After(limits.headerTimeoutMs));
            conns.emplace(c->id, std::move(c));
        }
    }

    // Makes room at the cap: closes the connection waiting longest for a request of the address
    // that holds the most connections. Clients that reconnect to hold places thus lose them to
    // newcomers, and a kept-alive client whose connection goes simply connects again.
    bool CloseAnIdleConnection() {
        Conn* victim = nullptr;
        int victimShare = 0;
        for (const auto& [id, conn] : conns) {
            Conn& c = *conn;
            if (c.state == State::Closing) {
                // Answered already, only waiting for the client's close.
                Close(id);
                return true;
            }
            // A connection with even one byte of a request is not idle and keeps its place, as do
            // those being worked on or written.
            if (c.state != State::Reading || c.started || !c.in.empty()) continue;
            auto it = perAddress.find(c.peer.remoteIp);
            const int share = it == perAddress.end() ? 0 : it->second;
            // If one address holds 5 connections and another 2, the longest-idle one of the first
            // goes, even when the second has one that has been idle longer. Idle time decides only
            // between equal shares.
            if (!victim || share > victimShare ||
                (share == victimShare && c.idleSince < victim->idleSince)) {
                victim = &c;
                victimShare = share;
            }
        }
        if (!victim) return false;
        if (limits.logRefusals) {
            LogInfo("idle connection from " + victim->peer.remoteIp + " closed for a newcomer");
        }
        // The log line has to come before this, since Close destroys the victim.
        Close(victim->id);
        return true;
    }

    void OnEvent(uint64_t id, uint32_t events) {
        auto it = conns.find(id);
        // An earlier event of the same batch may have closed this connection, for instance when
        // Accept made room for a newcomer.
        if (it == conns.end()) return;
        Conn& c = *it->second;
        if (c.state == State::Working) {
            // The request is with a worker; only a hang-up can come here. Stop watching the
            // socket so a level-triggered hang-up does not repeat, and drop the answer later.
            if (events & (EPOLLHUP | EPOLLERR)) {
                epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
                c.gone = true;
            }
            return;
        }
        if (events & EPOLLERR) return Close(id);
        if (c.state == State::Writing) {
            // A hang-up also goes to Flush, whose send finds out whether the socket can still be
            // written and closes the connection if not.
            if (events & (EPOLLOUT | EPOLLHUP)) Flush(c);
            return;
        }
        if (events & (EPOLLIN | EPOLLHUP | EPOLLRDHUP)) ReadSome(c);
    }

    // Drains the socket into c.in, or into nothing while Closing, and then lets Advance see
    // whether a whole request is there.
    void ReadSome(Conn& c) {
        char buf[64 * 1024];
        size_t total = 0;
        // One connection gets about 1 MiB per turn so that a fast sender cannot hold up the
        // others. Epoll is level-triggered here, so what remains is reported again in the next
        // round.
        while (total < 1024 * 1024) {
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n > 0) {
                total += static_cast<size_t>(n);
                if (c.state == State::Closing) {
                    c.discarded += static_cast<size_t>(n);
                    // The linger deadline limits the time and this limits the volume: after more
                    // than 64 MiB of discarded input the connection is closed at once.
                    if (c.discarded > (size_t{64} << 20)) return Close(c.id);
                } else {
                    c.in.append(buf, static_cast<size_t>(n));
                }
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            // Reached on a socket error in any state, or on end of stream while Closing, which is
            // the client's close that Linger waits for.
            if (n < 0 || c.state != State::Reading) return Close(c.id);
            // The client has finished sending: answer what it sent, then close.
            const uint64_t id = c.id;
            c.peerClosed = true;
            // End of stream stays readable for good, so watching for input any longer would wake
            // the loop without pause.
            SetEvents(c, 0);
            Advance(c);
            auto it = conns.find(id);
            // Still Reading means that Advance found no complete request, and no more bytes can
            // come. Looking the id up again is needed because Advance may have closed the
            // connection.
            if (it != conns.end() && it->second->state == State::Reading) Close(id);
            return;
        }
        if (c.state == State::Reading) Advance(c);
    }

    // Can be called before the head is parsed, in which case c.head has no method or path to log.
    // Buffered input is dropped, so requests pipelined behind the refused one are not answered.
    void Refuse(Conn& c, int status, const std::string& extraHeaders = "") {
        if (limits.logRefusals) {
            std::string what = c.headDone ? c.head.method + " " + http::DecodedPath(c.head.target)
                                          : "request from " + c.peer.remoteIp;
            LogInfo(what + " -> " + Num(static_cast<long long>(status)));
        }
        c.in.clear();
        c.out = RefusalAnswer(status, extraHeaders);
        c.outPos = 0;
        c.closeAfterWrite = true;
        c.state = State::Writing;
        Flush(c);
    }

    // Called whenever c.in may have grown. It goes as far as the buffered bytes allow and returns
    // when more are needed; headDone lets the next call skip the head, and chunkPos lets decoding
    // go on where it stopped.
    void Advance(Conn& c) {
        if (!c.headDone) {
            if (c.in.empty()) return;
            // The deadline is set on the first byte only. Later bytes do not extend it, so a
            // client that trickles its head still runs into the timeout.
            if (!c.started) {
                c.started = true;
                SetDeadline(c, After(limits.headerTimeoutMs));
            }
            int status = 0;
            const http::Parse r = http::ParseHead(c.in, c.head, status);
            if (r == http::Parse::NeedMore) return;
            if (r == http::Parse::Refused) return Refuse(c, status);
            c.headDone = true;
            const bool hasBody = c.head.chunked || c.head.contentLength > 0;
            // Refused before a byte of the body is read.
            if (c.head.contentLength > limits.maxBody) return Refuse(c, 413);
            if (hasBody) {
                SetDeadline(c, After(limits.bodyTimeoutMs));
                if (c.head.chunked) {
                    // A chunked body does not announce its size, so the length check above cannot
                    // cover it and the decoder is given the limit instead.
                    c.chunked.emplace(limits.maxBody);
                    c.chunkPos = c.head.size;
                }
                // The interim answer is sent only if no body byte has arrived, since a client
                // already sending is not waiting for it. It can bypass c.out, which is empty while
                // Reading.
                if (c.head.expectContinue && c.head.version == "HTTP/1.1" &&
                    c.in.size() == c.head.size) {
                    static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
                    [[maybe_unused]] ssize_t n =
                        ::send(c.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL);
                }
            }
        }
        size_t consumed = 0;
        if (c.head.chunked) {
            int status = 0;
            const http::Parse r = c.chunked->Feed(c.in, c.chunkPos, c.body, status);
            if (r == http::Parse::NeedMore) return;
            if (r == http::Parse::Refused) return Refuse(c, status);
            consumed = c.chunkPos;
        } else {
            // With a head of 120 bytes and a length of 30, need is 150. If 200 bytes are buffered,
            // the last 50 belong to the next request and stay in c.in after Dispatch.
            const size_t need = c.head.size + static_cast<size_t>(c.head.contentLength);
            if (c.in.size() < need) return;
            c.body.assign(c.in, c.head.size, static_cast<size_t>(c.head.contentLength));
            consumed = need;
        }
        Dispatch(c, consumed);
    }

    // Hands a complete request to a lane. consumed is the number of bytes it took from the front
    // of c.in; what follows stays buffered until the answer has been written.
    void Dispatch(Conn& c, size_t consumed) {
        if (!KnownMethod(c.head.method)) {
            // httplib refuses methods it does not know before routing; say what the path has.
            const std::string allowed = router.AllowedMethods(http::DecodedPath(c.head.target));
            if (allowed.empty()) return Refuse(c, 404);
            return Refuse(c, 405, "Allow: " + allowed + "\r\n");
        }
        auto request = std::make_shared<std::string>(Canonical(c.head, c.body));
        c.in.erase(0, consumed);
        c.body.clear();
        c.body.shrink_to_fit();
        ++c.served;
        // Decided before the request runs, so that the router can be told. The 10000th request on
        // a connection is still answered, then the connection closes.
        const bool close =
            !c.head.keepAlive || c.peerClosed || c.served >= kMaxRequestsPerConnection;
        const LaneOf where =
            laneOf ? laneOf(c.head.method, http::DecodedPath(c.head.target)) : LaneOf::Quick;
        c.state = State::Working;
        // No deadline applies while a worker has the request, so a slow handler does not get its
        // client closed by Sweep.
        c.deadline = Clock::time_point::max();
        // Nothing more is read during the work, so further input waits in the kernel's socket
        // buffer instead of growing c.in.
        SetEvents(c, 0);
        const uint64_t id = c.id;
        const Peer peer = c.peer;
        // Runs on a worker thread and must not touch the Conn, so it carries the id and a copy of
        // the peer. The shared pointer means that copying the job does not copy the request text.
        auto job = [this, id, peer, request, close] {
            Done result{id, {}, close};
            try {
                bool closed = false;
                result.answer = router.Answer(*request, peer, close, closed);
                result.close = close || closed;
            } catch (const std::exception& e) {
                LogError(std::string("request failed: ") + e.what());
            }
            // An exception leaves the answer empty, so it and an empty answer from the router both
            // become a 500 that closes the connection. The client thus gets a reply in either
            // case.
            if (result.answer.empty()) {
                result.answer = RefusalAnswer(500);
                result.close = true;
            }
            {
                std::lock_guard<std::mutex> lock(doneMutex);
                done.push_back(std::move(result));
            }
            // Comes after the push and outside the lock: waking first could let TakeDone run
            // before the answer is in the list.
            Wake();
        };
        WorkerLane& lane = where == LaneOf::Quick ? *quick : *hashing;
        // A refused job never runs, so no Done will come for it. The connection is therefore taken
        // back from Working here and answered with 503 directly.
        if (!lane.Push(std::move(job), where == LaneOf::HashingBehind)) {
            c.state = State::Reading;
            SetEvents(c, EPOLLIN | EPOLLRDHUP);
            Refuse(c, 503);
        }
    }

    void TakeDone() {
        std::vector<Done> batch;
        {
            std::lock_guard<std::mutex> lock(doneMutex);
            batch.swap(done);
        }
        for (Done& d : batch) {
            auto it = conns.find(d.id);
            if (it == conns.end()) continue;
            Conn& c = *it->second;
            // The descriptor was kept open while the worker ran, and is closed now that the answer
            // has no reader.
            if (c.gone) {
                Close(d.id);
                continue;
            }
            c.out = std::move(d.answer);
            c.outPos = 0;
            c.closeAfterWrite = d.close || stopping.load();
            c.state = State::Writing;
            Flush(c);
        }
    }

    // Sends as much of c.out as the socket takes. A full socket buffer leaves the rest for the
    // next EPOLLOUT; a finished answer leads to Linger or to the next request.
    void Flush(Conn& c) {
        while (c.outPos < c.out.size()) {
            const ssize_t n =
                ::send(c.fd, c.out.data() + c.outPos, c.out.size() - c.outPos, MSG_NOSIGNAL);
            if (n > 0) {
                c.outPos += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                SetEvents(c, EPOLLOUT);
                // Set anew each time the socket is full, so the limit is on the time without
                // progress and not on the whole answer: a slow client that keeps reading is not
                // cut off.
                SetDeadline(c, After(limits.writeTimeoutMs));
                return;
            }
            return Close(c.id);
        }
        c.out.clear();
        c.out.shrink_to_fit();
        c.outPos = 0;
        if (c.closeAfterWrite) return Linger(c);
        // Ready for the next request on this connection, which may already be buffered.
        c.state = State::Reading;
        c.headDone = false;
        c.started = false;
        c.chunked.reset();
        // CloseAnIdleConnection compares these times, so the wait counts from the end of the last
        // answer.
        c.idleSince = Clock::now();
        SetEvents(c, EPOLLIN | EPOLLRDHUP);
        SetDeadline(c, After(limits.keepAliveTimeoutMs));
        // Epoll knows nothing of bytes already in c.in, so a pipelined request would sit there
        // until the client sent more. If there is one, Advance replaces the keep-alive deadline
        // with the header deadline.
        Advance(c);
    }

    // Half-closes and reads until the client closes too, so that unread request bytes do not
    // turn the close into a reset that could destroy the answer before the client reads it.
    void Linger(Conn& c) {
        ::shutdown(c.fd, SHUT_WR);
        // The address gets its place back already, so a client can reconnect while its old
        // connection lingers. The connection still counts toward maxConnections until Close.
        Release(c);
        c.state = State::Closing;
        c.in.clear();
        c.in.shrink_to_fit();
        SetEvents(c, EPOLLIN | EPOLLRDHUP);
        SetDeadline(c, After(kLingerMs));
    }

    void Sweep() {
        const auto now = Clock::now();
        // Reset before the scan so that the minimum is built afresh from the remaining deadlines;
        // the refusals below may then pull it forward again through SetDeadline.
        nextSweep = Clock::time_point::max();
        if (acceptPaused) {
            if (now >= acceptPausedUntil) {
                epoll_event ev{};
                ev.events = EPOLLIN;
                ev.data.u64 = kListenId;
                epoll_ctl(epollFd, EPOLL_CTL_MOD, listenFd, &ev);
                acceptPaused = false;
            } else {
                nextSweep = acceptPausedUntil;
            }
        }
        std::vector<uint64_t> expired;
        for (const auto& [id, c] : conns) {
            if (c->deadline <= now) {
                expired.push_back(id);
            } else {
                nextSweep = std::min(nextSweep, c->deadline);
            }
        }
        // Works from collected ids because Refuse and Close can erase from conns.
        for (uint64_t id : expired) {
            auto it = conns.find(id);
            if (it == conns.end()) continue;
            Conn& c = *it->second;
            // Only a client that has begun a request is told 408. Idle connections, stalled writes
            // and lingering ones are just closed.
            if (c.state == State::Reading && c.started) {
                Refuse(c, 408);
            } else {
                Close(id);
            }
        }
    }
};

HttpServer::HttpServer(ConnectionLimits limits) : impl_(std::make_unique<Impl>(limits)) {}

HttpServer::~HttpServer() {
    Stop();
}

Router& HttpServer::router() {
    return impl_->router;
}

// Call it before Listen: the waiting thread reads laneOf without a lock for each request it
// dispatches.
void HttpServer::SetLanes(
    std::function<LaneOf(const std::string& method, const std::string& path)> lane) {
    impl_->laneOf = std::move(lane);
}

int HttpServer::Listen(const std::string& host, int port) {
    Impl& m = *impl_;
    if (m.thread.joinable()) throw std::runtime_error("already listening");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = Num(static_cast<long long>(port));
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
        throw std::runtime_error("cannot resolve " + host);
    }
    int fd = -1;
    // A host name can resolve to several addresses, IPv4 and IPv6; the first that can be both
    // bound and listened on is used, and the others are not tried.
    for (addrinfo* a = found; a; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        // SO_REUSEADDR only: SO_REUSEPORT would let a second server share the port and silently
        // take half of the connections.
        int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) break;
        ::close(fd);
        fd = -1;
    }
    freeaddrinfo(found);
    if (fd < 0) throw std::runtime_error("cannot bind " + host + ":" + service);
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    // Asks the kernel for the real port, which differs from the requested one when that was 0.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    int boundPort = 0;
    AddressText(bound, boundPort);

    // Stop leaves these two open because a job finishing late still writes to wakeFd, so a
    // repeated Listen closes the old pair here.
    for (int* old : {&m.epollFd, &m.wakeFd}) {
        if (*old >= 0) ::close(*old);
        *old = -1;
    }
    m.stopping = false;
    m.listenFd = fd;
    m.epollFd = epoll_create1(EPOLL_CLOEXEC);
    m.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m.epollFd < 0 || m.wakeFd < 0) throw std::runtime_error("cannot create an epoll set");
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kListenId;
    epoll_ctl(m.epollFd, EPOLL_CTL_ADD, m.listenFd, &ev);
    ev.data.u64 = kWakeId;
    epoll_ctl(m.epollFd, EPOLL_CTL_ADD, m.wakeFd, &ev);

    // httplib writes these into its Keep-Alive answer header.
    m.router.set_keep_alive_timeout(std::max(1, m.limits.keepAliveTimeoutMs / 1000));
    // The same count that Dispatch enforces, so what clients are told matches when the connection
    // really closes.
    m.router.set_keep_alive_max_count(kMaxRequestsPerConnection);
    // Both lanes must exist before the thread starts, since Dispatch uses them without a check.
    m.quick = std::make_unique<WorkerLane>(m.limits.workers, 0, 0);
    m.hashing = std::make_unique<WorkerLane>(m.limits.slowWorkers, m.limits.slowQueue,
                                             m.limits.behindQueue);
    m.thread = std::thread([&m] { m.Run(); });
    return boundPort;
}

// Does nothing when not listening, so it can be called twice and again by the destructor. The
// waiting thread is joined first: after that nothing pushes new jobs, and the lanes can be
// stopped.
void HttpServer::Stop() {
    Impl& m = *impl_;
    if (!m.thread.joinable()) return;
    m.stopping = true;
    m.Wake();
    m.thread.join();
    m.quick->Stop();
    m.hashing->Stop();
    ::close(m.listenFd);
    // Keeps the destructor from closing the number a second time, when it might already belong to
    // another file.
    m.listenFd = -1;
}

}  // namespace devserver
