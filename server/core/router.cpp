/*
 * Registers handlers with httplib while keeping a parallel list of method and pattern, and runs
 * httplib's request processing on strings instead of sockets. A registration goes first into that
 * list and then to the base class; the list later tells which methods a path has. To answer a
 * request, an in-memory stream feeds the bytes to httplib and collects what it writes. The list
 * has no lock, so routes must be registered before threads start answering.
 */
#include "server/core/router.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace devserver {

// The base class must be named in the call, since a plain Get would call this method again.
// Returning Router keeps chained registrations on these overloads, so they are remembered too. If
// the pattern is not a valid regex, Remember throws before httplib has the route.
Router& Router::Get(const std::string& pattern, Handler handler) {
    Remember("GET", pattern);
    httplib::Server::Get(pattern, std::move(handler));
    return *this;
}
Router& Router::Post(const std::string& pattern, Handler handler) {
    Remember("POST", pattern);
    httplib::Server::Post(pattern, std::move(handler));
    return *this;
}
Router& Router::Post(const std::string& pattern, HandlerWithContentReader handler) {
    Remember("POST", pattern);
    httplib::Server::Post(pattern, std::move(handler));
    return *this;
}
Router& Router::Put(const std::string& pattern, Handler handler) {
    Remember("PUT", pattern);
    httplib::Server::Put(pattern, std::move(handler));
    return *this;
}
Router& Router::Put(const std::string& pattern, HandlerWithContentReader handler) {
    Remember("PUT", pattern);
    httplib::Server::Put(pattern, std::move(handler));
    return *this;
}
Router& Router::Patch(const std::string& pattern, Handler handler) {
    Remember("PATCH", pattern);
    httplib::Server::Patch(pattern, std::move(handler));
    return *this;
}
Router& Router::Patch(const std::string& pattern, HandlerWithContentReader handler) {
    Remember("PATCH", pattern);
    httplib::Server::Patch(pattern, std::move(handler));
    return *this;
}
Router& Router::Delete(const std::string& pattern, Handler handler) {
    Remember("DELETE", pattern);
    httplib::Server::Delete(pattern, std::move(handler));
    return *this;
}
Router& Router::Delete(const std::string& pattern, HandlerWithContentReader handler) {
    Remember("DELETE", pattern);
    httplib::Server::Delete(pattern, std::move(handler));
    return *this;
}
Router& Router::Options(const std::string& pattern, Handler handler) {
    Remember("OPTIONS", pattern);
    httplib::Server::Options(pattern, std::move(handler));
    return *this;
}

// Stores the method pointer, not a copy of its text, so callers must pass a string that outlives
// the router, such as a literal.
void Router::Remember(const char* method, const std::string& pattern) {
    routes_.emplace_back(method, std::regex(pattern));
}

std::string Router::AllowedMethods(const std::string& path) const {
    // The result follows this order, not that of registration, and a method registered twice
    // appears once. A path with DELETE and then GET routes gives "GET, HEAD, DELETE".
    static const char* const kOrder[] = {"GET",   "HEAD",   "POST",   "PUT",
                                         "PATCH", "DELETE", "OPTIONS"};
    bool has[std::size(kOrder)] = {};
    for (const auto& [method, pattern] : routes_) {
        if (!std::regex_match(path, pattern)) continue;
        for (size_t i = 0; i < std::size(kOrder); ++i) {
            if (std::strcmp(kOrder[i], method) == 0) has[i] = true;
        }
    }
    has[1] = has[1] || has[0];  // GET routes answer HEAD too
    std::string out;
    for (size_t i = 0; i < std::size(kOrder); ++i) {
        if (!has[i]) continue;
        if (!out.empty()) out += ", ";
        out += kOrder[i];
    }
    return out;
}

namespace {

// One request held in memory, and the answer collected in memory.
class Exchange final : public httplib::Stream {
public:
    // Keeps references to both arguments, so they must outlive the exchange; in Answer they do, as
    // it is a local there.
    Exchange(const std::string& request, const Peer& peer) : in_(request), peer_(peer) {}

    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    // Hands out the next bytes and advances pos_, which stays at or below the request's size, so
    // the subtraction cannot wrap. Once the request is used up it returns 0, which the parser
    // takes as the end of input.
    ssize_t read(char* ptr, size_t size) override {
        const size_t n = std::min(size, in_.size() - pos_);
        std::memcpy(ptr, in_.data() + pos_, n);
        pos_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        out.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = peer_.remoteIp;
        port = peer_.remotePort;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = peer_.localIp;
        port = peer_.localPort;
    }
    // There is no socket behind this stream; the addresses come from the peer instead.
    socket_t socket() const override { return INVALID_SOCKET; }

    std::string out;

private:
    const std::string& in_;
    size_t pos_ = 0;
    const Peer& peer_;
};

}  // namespace

std::string Router::Answer(const std::string& request, const Peer& peer, bool closeConnection,
                           bool& closed) {
    Exchange exchange(request, peer);
    // Set before processing because httplib writes this flag when the connection has to close and
    // may otherwise leave it alone.
    closed = false;
    process_request(exchange, closeConnection, closed, nullptr);
    return std::move(exchange.out);
}

}  // namespace devserver
