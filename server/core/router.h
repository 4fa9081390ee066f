#pragma once

#include <httplib.h>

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

}  // namespace devserver
