#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/http.h"

namespace engine::testing {

struct ReceivedRequest {
    std::string method;
    std::string path;    // decoded, without the query
    std::string target;  // as sent: path and query
    net::Headers headers;
    std::string body;
    std::vector<net::MultipartPart> parts;  // the fields of a multipart/form-data body

    std::optional<std::string> Header(std::string_view name) const {
        return net::FindHeader(headers, name);
    }
};

struct LoopbackReply {
    LoopbackReply(int status = 200, std::string body = {}, std::string contentType = "text/plain",
                  net::Headers headers = {}, bool chunked = false)
        : status(status),
          body(std::move(body)),
          contentType(std::move(contentType)),
          headers(std::move(headers)),
          chunked(chunked) {}

    int status = 200;
    std::string body;
    std::string contentType = "text/plain";
    net::Headers headers;
    // Sent with chunked transfer encoding, so that no Content-Length announces the size.
    bool chunked = false;
};

// An HTTP/1.1 server on 127.0.0.1 at an ephemeral port, answering on its own threads, for
// transport tests. Handlers are chosen by method and exact path; anything else gets 404. Every
// request is recorded. The destructor stops the server.
class LoopbackServer {
public:
    using Handler = std::function<LoopbackReply(const ReceivedRequest&)>;

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // "http://127.0.0.1:PORT"
    std::string url() const;
    int port() const { return port_; }

    // Method "*" answers every method on the path.
    void Handle(std::string method, std::string path, Handler handler);
    void Handle(std::string method, std::string path, LoopbackReply reply);

    std::vector<ReceivedRequest> Requests() const;
    std::size_t RequestCount() const;

    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = -1;
};

}  // namespace engine::testing
