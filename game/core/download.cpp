/*
 * Runs one transport request as a routine and sorts the way it ended into the shared result. The
 * first overload refuses what it cannot send, starts the request and waits for an answer, a
 * cancel, a drop or the deadline. The second wraps it and hands the result to a callback.
 */
#include "game/core/download.h"

#include "engine/net/service.h"
#include "engine/net/url.h"
#include "engine/runtime/time.h"
#include "game/core/http_client.h"

namespace Vyr::Core {

engine::Routine Download(DownloadRequest request, std::shared_ptr<DownloadResult> result) {
    // The reference stays valid across the wait because the routine's own `result` parameter keeps
    // the object alive.
    DownloadResult& r = *result;
    if (engine::net::HasControlOrSpace(request.request.url)) {
        r.error = HttpClient::kRefusedUrlError;
        co_return;
    }
    engine::net::Transport* transport = engine::net::CurrentTransport();
    if (!transport) {
        r.error = HttpClient::kNoTransportError;
        co_return;
    }
    if (request.maxBytes) request.request.maxResponseBytes = request.maxBytes;
    // Dropping `pending` (this frame destroyed with its owner) cancels the request.
    engine::net::PendingRequest pending = transport->Start(std::move(request.request));
    // Started at 100 s with a timeout of 20, the deadline is 120; 0 means none, and the wait then
    // skips the clock.
    const double deadline = request.timeoutSeconds > 0
                                ? engine::Time::realtimeSinceStartup() + request.timeoutSeconds
                                : 0;
    // A raw pointer is enough: `request` lives as long as this routine and still owns the cancel
    // object.
    const DownloadCancel* cancel = request.cancel.get();
    // A named awaiter: g++ 12 destroys lambda temporaries of a co_await expression twice.
    engine::Until ended{[&pending, deadline, cancel] {
        return pending.done() || !pending.active() || (cancel && cancel->cancelled()) ||
               (deadline > 0 && engine::Time::realtimeSinceStartup() >= deadline);
    }};
    co_await ended;
    // An answer wins over a deadline or cancel seen in the same frame. `late` is worked out before
    // Cancel(), while `pending` is still in the state that ended the wait.
    if (!pending.done()) {
        const bool late = pending.active() && !(cancel && cancel->cancelled());
        pending.Cancel();
        if (late)
            r.error = kTimedOutError;
        else
            r.cancelled = true;
        co_return;
    }
    r.response = pending.response();
    if (r.response.IsError()) {
        r.error = r.response.error.empty() ? engine::net::StatusLine(r.response.status)
                                           : r.response.error;
        r.tooLarge =
            r.response.transportError && r.error.starts_with(engine::net::kResponseTooLargePrefix);
    } else if (request.maxBytes && r.response.body.size() > request.maxBytes) {
        // For a transport that does not hold the cap itself.
        r.error = engine::net::ResponseTooLargeError(request.maxBytes);
        r.tooLarge = true;
        // The caller gets no part of an oversized body.
        r.response.body.clear();
    }
}

engine::Routine Download(DownloadRequest request, DownloadCallback onDone) {
    auto result = std::make_shared<DownloadResult>();
    engine::Routine download = Download(std::move(request), result);
    co_await download;
    if (!result->cancelled && onDone) onDone(*result);
}

}  // namespace Vyr::Core
