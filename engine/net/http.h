#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive header lookup; the first match wins.
std::optional<std::string> FindHeader(const Headers& headers, std::string_view name);

struct MultipartPart {
    std::string name;         // form field name
    std::string fileName;     // empty for a plain field
    std::string contentType;  // empty lets the transport choose
    std::string bytes;
};

// A multipart/form-data body; the transport writes the boundary and the Content-Type header.
struct Multipart {
    std::vector<MultipartPart> parts;
};

struct Request {
    Request(std::string method = "GET", std::string url = {}, Headers headers = {},
            std::string body = {}, std::optional<Multipart> multipart = std::nullopt)
        : method(std::move(method)),
          url(std::move(url)),
          headers(std::move(headers)),
          body(std::move(body)),
          multipart(std::move(multipart)) {}

    std::string method = "GET";
    std::string url;
    Headers headers;
    std::string body;
    std::optional<Multipart> multipart;  // when set, replaces `body`
    // A body longer than this ends the request with a transport error; 0 leaves the transport's
    // own cap. The lower of the two holds.
    std::size_t maxResponseBytes = 0;
};

struct Response {
    long status = 0;
    std::string body;
    Headers headers;
    bool transportError = false;
    // The transport's description of a failure: the status line ("HTTP/1.1 404 Not Found") for an
    // HTTP error status, the connection layer's message otherwise. Empty on success.
    std::string error;

    bool IsError() const { return transportError || status >= 400; }
    std::optional<std::string> Header(std::string_view name) const {
        return FindHeader(headers, name);
    }
};

// The transport error of an answer over its byte cap: the prefix and the cap in bytes.
inline constexpr std::string_view kResponseTooLargePrefix = "Response exceeds the limit of ";
std::string ResponseTooLargeError(std::size_t cap);

// "HTTP/1.1 404 Not Found"; the reason phrase is left out for codes it does not know.
std::string StatusLine(long status);
std::string_view ReasonPhrase(long status);

// A header name is a token; a value holds no CR, LF or NUL. Anything else could inject headers.
bool IsValidHeader(std::string_view name, std::string_view value);

using RequestId = std::uint64_t;  // 0 is never a live request
using Completion = std::function<void(const Response&)>;

class PendingRequest;

// The HTTP layer the game sees. Completions run only inside Poll(), on the thread that calls it
// (the main thread), never inside Send(). Cancel() guarantees the completion never runs.
class Transport {
public:
    Transport();
    virtual ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    virtual RequestId Send(Request request, Completion done) = 0;
    virtual void Cancel(RequestId id) = 0;
    virtual void Poll() = 0;
    // Requests sent and neither delivered nor cancelled yet.
    virtual std::size_t PendingCount() const = 0;

    // Sends and ties the request to the returned handle: dropping the handle cancels it.
    PendingRequest Start(Request request, Completion done = {});

protected:
    // Runs a completion; an exception from it is logged and goes no further.
    static void RunCompletion(const Completion& done, const Response& response);

    // Concrete transports call this first in their destructor, so that a PendingRequest outliving
    // the transport (or dropped while it is being torn down) never calls into it.
    void DetachHandles();

private:
    friend class PendingRequest;
    std::shared_ptr<Transport*> self_;
};

// Move-only owner of one in-flight request. Destroying it before the answer arrived cancels the
// request, so a routine whose frame goes away mid-request never sees a callback.
class PendingRequest {
public:
    PendingRequest() = default;
    PendingRequest(PendingRequest&& other) noexcept;
    PendingRequest& operator=(PendingRequest&& other) noexcept;
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;
    ~PendingRequest();

    // True once the answer has arrived (the completion given to Start has already run).
    bool done() const { return state_ && state_->done; }
    // Meaningful once done(); the answer stays here so a routine can read it after waiting.
    const Response& response() const;
    bool active() const { return state_ && !state_->done && !state_->cancelled; }
    RequestId id() const { return id_; }
    void Cancel();

private:
    friend class Transport;
    struct State {
        bool done = false;
        bool cancelled = false;
        Response response;
    };
    std::weak_ptr<Transport*> transport_;
    std::shared_ptr<State> state_;
    RequestId id_ = 0;
};

}  // namespace engine::net
