#pragma once

#include <memory>
#include <string>

#include "server/core/options.h"

namespace devserver {

// The development backend: one database, the REST routes under "/api", and the static "/tiles/"
// and "/downloads/" trees of the data folder.
class Server {
public:
    explicit Server(Options opts);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds (port 0 = ephemeral), serves on a background thread and returns the port; throws
    // std::runtime_error when the address cannot be bound.
    int Start();
    void Stop();
    // "http://127.0.0.1:PORT/api"
    std::string BaseUrl() const;
    int Port() const;
    const Options& options() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace devserver
