#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/net/http.h"
#include "engine/runtime/routine.h"

namespace Vyr::Core {

// Cancels a download from outside its routine (a map tile scrolled out of view). The routine
// ends at its next frame, the request is cancelled and no completion runs.
class DownloadCancel {
public:
    void Cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }

private:
    bool cancelled_ = false;
};

// What to fetch and the limits it is fetched within.
struct DownloadRequest {
    // Method, URL, headers and body, sent as they are: a caller that owes the backend its token
    // adds it first (HttpClient::ApplyAuth, which keeps it to the server's origin).
    engine::net::Request request;
    // Real seconds from the start; past them the request is cancelled and the download fails
    // with kTimedOutError. 0: no deadline.
    double timeoutSeconds = 0;
    // Largest body accepted (the transport stops reading past it); 0 leaves the transport's cap.
    std::size_t maxBytes = 0;
    // Optional: cancels from outside.
    std::shared_ptr<DownloadCancel> cancel;
};

struct DownloadResult {
    // Nothing to report: cancelled by the caller, or the transport dropped the request (it went
    // away with its engine). `error` is empty then.
    bool cancelled = false;
    // Empty on success; else the transport's error, the status line of an HTTP error status
    // ("HTTP/1.1 404 Not Found"), kTimedOutError, a size error, or a refusal before sending.
    std::string error;
    // The body was longer than the cap (the transport's or the request's); `error` says so.
    bool tooLarge = false;
    // The answer as it arrived (also for an HTTP error status).
    engine::net::Response response;

    bool ok() const { return !cancelled && error.empty(); }
};

inline constexpr std::string_view kTimedOutError = "timed out";

// The one download of the game: REST answers (HttpClient), pictures (DownloadTexture), model
// bundles (the model loaders) and map tiles all go through it. It starts the request on the
// engine's transport, waits until it is answered, dropped or late, cancels it when late or
// cancelled, and fills `result`. Everything runs on the main thread. Dropping the routine (its
// owner destroyed, or stopped) cancels the request. A URL with a control character or a space
// is refused unsent (HttpClient::kRefusedUrlError); so is any download without a transport
// (HttpClient::kNoTransportError).
engine::Routine Download(DownloadRequest request, std::shared_ptr<DownloadResult> result);

// The same with a completion, run on the main thread once the download has ended, unless it was
// cancelled or the routine's owner went first. For a loader component:
//
//   auto cancel = std::make_shared<DownloadCancel>();
//   StartRoutine(Download({engine::net::Request("GET", url), 20, 1 << 20, cancel},
//                         [this](DownloadResult& r) { if (r.ok()) Use(r.response.body); }));
//   ...
//   cancel->Cancel();  // no longer wanted: the request is dropped, the completion never runs
using DownloadCallback = std::function<void(DownloadResult& result)>;
engine::Routine Download(DownloadRequest request, DownloadCallback onDone);

}  // namespace Vyr::Core
