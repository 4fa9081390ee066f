#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/net/http.h"

namespace engine::net {

struct CurlTransportOptions {
    long connectTimeoutSeconds = 15;
    // A transfer slower than lowSpeedLimitBytes per second for lowSpeedTimeSeconds is aborted, so
    // a dead link ends in an error instead of a screen that spins forever.
    long lowSpeedLimitBytes = 1;
    long lowSpeedTimeSeconds = 60;
    std::size_t maxResponseBytes = std::size_t{64} << 20;
    int maxRedirects = 5;
    std::string userAgent = "Vyr/0.1";
};

// HTTP over libcurl's multi interface. Poll() advances every transfer without waiting and runs
// the completions of those that finished; all of it happens on the calling (main) thread.
// Redirects are followed by the transport itself so that credentials ("Authorization", "Cookie")
// never travel to another origin.
class CurlTransport final : public Transport {
public:
    explicit CurlTransport(CurlTransportOptions options = {});
    ~CurlTransport() override;

    RequestId Send(Request request, Completion done) override;
    void Cancel(RequestId id) override;
    void Poll() override;
    std::size_t PendingCount() const override { return completions_.size(); }

    // Bodies beyond the cap end the transfer with an error; applies to requests sent afterwards.
    void SetMaxResponseBytes(std::size_t bytes) { options_.maxResponseBytes = bytes; }
    std::size_t maxResponseBytes() const { return options_.maxResponseBytes; }

    // Sleeps until a socket is ready or the time-out passes. For idle frame loops and tests; Poll()
    // never calls it.
    void Wait(int timeoutMs);

private:
    struct Transfer;

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user);
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user);
    void Fail(RequestId id, std::string error);
    bool Configure(Transfer& transfer, std::string& error);
    void Release(Transfer& transfer);
    void Finish(Transfer& transfer, int curlCode);
    bool FollowRedirect(Transfer& transfer);
    void Deliver();

    CurlTransportOptions options_;
    void* multi_ = nullptr;
    RequestId nextId_ = 0;
    std::unordered_map<RequestId, Completion> completions_;
    std::unordered_map<RequestId, std::unique_ptr<Transfer>> active_;
    std::deque<std::pair<RequestId, Response>> ready_;
};

}  // namespace engine::net
