#pragma once

#include <httplib.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace devserver {

// Who is at the two ends of a connection.
struct Peer {
    std::string remoteIp;
    int remotePort = 0;
    std::string localIp;
    int localPort = 0;
};

// httplib's routing, request parsing, error and logging hooks, fed with complete requests by
// HttpServer instead of by httplib's own thread-per-connection loop. Routes are remembered so
// that a known path asked with the wrong method can answer 405 with the methods it has.
class Router : public httplib::Server {
public:
    Router& Get(const std::string& pattern, Handler handler);
    Router& Post(const std::string& pattern, Handler handler);
    Router& Post(const std::string& pattern, HandlerWithContentReader handler);
    Router& Put(const std::string& pattern, Handler handler);
    Router& Put(const std::string& pattern, HandlerWithContentReader handler);
    Router& Patch(const std::string& pattern, Handler handler);
    Router& Patch(const std::string& pattern, HandlerWithContentReader handler);
    Router& Delete(const std::string& pattern, Handler handler);
    Router& Delete(const std::string& pattern, HandlerWithContentReader handler);
    Router& Options(const std::string& pattern, Handler handler);

    // The methods of the routes whose pattern matches path, as an Allow header lists them
    // ("GET, HEAD, POST"); empty when no route matches.
    std::string AllowedMethods(const std::string& path) const;

    // Answers one complete, well-framed request; returns the bytes to send. `closed` tells
    // whether the connection must close after them.
    std::string Answer(const std::string& request, const Peer& peer, bool closeConnection,
                       bool& closed);

private:
    void Remember(const char* method, const std::string& pattern);
    std::vector<std::pair<const char*, std::regex>> routes_;
};

struct ConnectionLimits {
    int headerTimeoutMs = 5000;     // from a request's first byte to the end of its head
    int bodyTimeoutMs = 30000;      // from the end of the head to the end of the body
    int keepAliveTimeoutMs = 5000;  // an idle kept-alive connection is closed after this
    int writeTimeoutMs = 30000;     // a client that reads nothing of an answer for this long
    int maxConnections = 1024;
    int maxConnectionsPerAddress = 64;
    size_t maxBody = 1 << 20;
    size_t workers = 4;
    size_t slowWorkers = 2;  // the slow lane: requests that hash passwords
    size_t slowQueue = 64;   // requests waiting for the slow lane before it answers 503
    bool logRefusals = true;
};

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
    // Requests for which this holds run on the slow lane.
    void SetSlowLane(std::function<bool(const std::string& method, const std::string& path)> slow);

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
