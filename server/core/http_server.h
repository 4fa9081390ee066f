#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "server/core/router.h"

namespace devserver {

struct ConnectionLimits {
    int headerTimeoutMs = 5000;     // from a request's first byte to the end of its head
    int bodyTimeoutMs = 30000;      // from the end of the head to the end of the body
    int keepAliveTimeoutMs = 5000;  // an idle kept-alive connection is closed after this
    int writeTimeoutMs = 30000;     // a client that reads nothing of an answer for this long
    // At the global cap the idle connection (no request under way) of the address holding the
    // most is closed for the newcomer; 503 only when none is idle.
    int maxConnections = 1024;
    int maxConnectionsPerAddress = 32;  // beyond it 429: 32 addresses are needed to fill the cap
    size_t maxBody = 1 << 20;
    size_t workers = 4;
    size_t slowWorkers = 2;   // the slow lane: requests that hash passwords
    size_t slowQueue = 64;    // requests waiting for the slow lane before it answers 503
    size_t behindQueue = 16;  // the same for those that wait behind the others (sign-ups)
    bool logRefusals = true;
};

// Where a request runs: the quick workers, or the few slow ones that hash passwords, where
// HashingBehind requests wait until no Hashing request does.
enum class LaneOf { Quick, Hashing, HashingBehind };

// The connection layer: one thread waits on every socket (epoll), reads each request whole under
// its deadlines, and only then hands it to a worker; a worker never waits on a socket, so slow or
// idle clients cost a buffer, not a worker. Answers go back to the waiting thread to be written.
class HttpServer {
public:
    explicit HttpServer(ConnectionLimits limits);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    Router& router();
    // Chooses the lane of each request (method, decoded path); without it all run on Quick.
    void SetLanes(std::function<LaneOf(const std::string& method, const std::string& path)> lane);

    // Binds (port 0 = ephemeral), starts serving and returns the port; throws std::runtime_error
    // when the address cannot be bound.
    int Listen(const std::string& host, int port);
    // Closes the listening socket and every connection; waits for running handlers.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace devserver
