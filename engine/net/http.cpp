/*
 * Builds and checks text parts of HTTP messages, and ties a request's life to its handle.
 * Transport::Start wraps the caller's completion in one that stores the answer in a State shared
 * with the returned PendingRequest; the handle's destructor or Cancel reaches the transport
 * through a weak pointer. That pointer stops resolving once DetachHandles has run, so handle and
 * transport may be destroyed in either order.
 */
#include "engine/net/http.h"

#include <charconv>
#include <exception>

#include "engine/runtime/log.h"

namespace engine::net {
namespace {

// Folds only A to Z, whatever the locale: "Content-Type" equals "content-type", while bytes beyond
// ASCII must match exactly.
bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool IsTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '*':
        case '+':
        case '-':
        case '.':
        case '^':
        case '_':
        case '`':
        case '|':
        case '~':
            return true;
        // Separators such as ':' and space, control characters and bytes beyond ASCII end up here.
        default:
            return false;
    }
}

}  // namespace

std::optional<std::string> FindHeader(const Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (EqualsIgnoreCaseAscii(key, name)) return value;
    }
    return std::nullopt;
}

std::string_view ReasonPhrase(long status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 413:
            return "Payload Too Large";
        case 415:
            return "Unsupported Media Type";
        case 422:
            return "Unprocessable Entity";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return {};
    }
}

std::string ResponseTooLargeError(std::size_t cap) {
    // 24 characters are enough for a 64-bit number, at most 20 digits; to_chars adds no
    // terminator, hence the end pointer.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, cap).ptr;
    return std::string(kResponseTooLargePrefix) + std::string(digits, end) + " bytes";
}

std::string StatusLine(long status) {
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, status);
    std::string line = "HTTP/1.1 ";
    line.append(digits, ec == std::errc{} ? end : digits);
    if (const auto reason = ReasonPhrase(status); !reason.empty()) {
        line.push_back(' ');
        line.append(reason);
    }
    return line;
}

bool IsValidHeader(std::string_view name, std::string_view value) {
    if (name.empty()) return false;
    for (char c : name) {
        if (!IsTokenChar(c)) return false;
    }
    for (char c : value) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

// Handles hold weak references to this small shared cell, not to the transport itself, which
// therefore need not be owned by a shared_ptr.
Transport::Transport() : self_(std::make_shared<Transport*>(this)) {}

Transport::~Transport() {
    DetachHandles();
}

void Transport::DetachHandles() {
    // Resetting twice does no harm, which matters because a derived destructor and then the base
    // one may both get here.
    self_.reset();
}

void Transport::RunCompletion(const Completion& done, const Response& response) {
    // Calling an empty std::function would throw bad_function_call and be logged as an error.
    if (!done) return;
    try {
        done(response);
    } catch (const std::exception& e) {
        Log::Error(std::string("[Net] request completion threw: ") + e.what());
    } catch (...) {
        Log::Error("[Net] request completion threw");
    }
}

PendingRequest Transport::Start(Request request, Completion done) {
    PendingRequest pending;
    pending.state_ = std::make_shared<PendingRequest::State>();
    pending.transport_ = self_;
    pending.id_ = Send(std::move(request),
                       [state = pending.state_, done = std::move(done)](const Response& response) {
                           state->response = response;
                           state->done = true;
                           if (done) done(state->response);
                       });
    return pending;
}

PendingRequest::PendingRequest(PendingRequest&& other) noexcept
    : transport_(std::move(other.transport_)), state_(std::move(other.state_)), id_(other.id_) {
    // The moved-from state_ is null, so destroying `other` cancels nothing.
    other.id_ = 0;
}

PendingRequest& PendingRequest::operator=(PendingRequest&& other) noexcept {
    if (this != &other) {
        // The request held so far loses its owner, so it is cancelled first. The self check keeps
        // a self-move from cancelling its own request.
        Cancel();
        transport_ = std::move(other.transport_);
        state_ = std::move(other.state_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

PendingRequest::~PendingRequest() {
    Cancel();
}

const Response& PendingRequest::response() const {
    // Gives a default or moved-from handle something to refer to: status 0 and no error.
    static const Response kNone{};
    return state_ ? state_->response : kNone;
}

void PendingRequest::Cancel() {
    if (!active()) return;
    // Set before the transport is asked, so the handle turns inactive even when the transport is
    // gone.
    state_->cancelled = true;
    if (const auto transport = transport_.lock(); transport && *transport) {
        (*transport)->Cancel(id_);
    }
}

}  // namespace engine::net
