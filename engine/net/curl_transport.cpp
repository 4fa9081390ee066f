/*
 * Runs HTTP requests on a curl multi handle, driven by Poll on the caller's thread. Send validates
 * a request and hands it to curl; Poll advances the transfers and passes the finished ones to
 * Finish, which resends, follows a redirect or builds the response. Results, including failures
 * found in Send, go through ready_ to Deliver, so a completion never runs inside Send. An entry in
 * completions_ means that the caller still wants the answer, while active_ owns the transfers curl
 * is working on.
 */
#include "engine/net/curl_transport.h"

#include <curl/curl.h>

#include <charconv>
#include <mutex>

#include "engine/net/url.h"

namespace engine::net {
namespace {

// The header stores the handle as void*, so that it does not need curl's own header.
CURLM* Multi(void* handle) {
    return static_cast<CURLM*>(handle);
}

void GlobalInit() {
    // curl's global set-up must come before its other calls and run once per process, however many
    // transports are created.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsHttpScheme(std::string_view url) {
    const auto parsed = ParseUrl(url);
    return parsed && (parsed->scheme == "http" || parsed->scheme == "https");
}

// A method must obey the same rules as a header name, so the header check is reused with an empty
// value.
bool IsToken(std::string_view text) {
    return IsValidHeader(text, {});
}

// The end is also stripped of CR and LF, because curl passes header lines with their line ending.
std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

bool HasHeader(const Headers& headers, std::string_view name) {
    return FindHeader(headers, name).has_value();
}

// Folds only A to Z, independent of the locale: "cookie" matches "Cookie".
bool SameNameAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

void RemoveHeader(Headers& headers, std::string_view name) {
    // Removes all entries with that name, since a header list may hold duplicates.
    std::erase_if(headers, [&](const auto& header) { return SameNameAscii(header.first, name); });
}

}  // namespace

// State of one request across its attempts: a resend or redirect keeps the Transfer and gives it a
// new easy handle. curl holds raw pointers to it and to its request body, so it must not move
// while a handle exists; active_ therefore stores it by unique_ptr.
struct CurlTransport::Transfer {
    RequestId id = 0;
    Request request;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    curl_mime* mime = nullptr;
    std::string body;
    Headers headers;
    std::string statusLine;
    std::size_t cap = 0;
    // Tells an abort by OnBody from other write errors, which curl reports with the same code.
    bool tooLarge = false;
    // Configure leaves this and `resent` alone, so the limits hold for the request as a whole and
    // not per attempt.
    int redirects = 0;
    bool resent = false;
};

size_t CurlTransport::OnBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // A body of exactly cap bytes passes: with a cap of 100 and 90 bytes stored, a chunk of 10
    // fits and one of 11 aborts.
    if (transfer.body.size() + bytes > transfer.cap) {
        transfer.tooLarge = true;
        return 0;  // any short count aborts the transfer
    }
    transfer.body.append(data, bytes);
    return bytes;
}

size_t CurlTransport::OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    const std::string_view line = TrimSpaces(std::string_view(data, bytes));
    if (line.starts_with("HTTP/")) {
        // Each response (an interim 100 Continue, say) starts afresh.
        transfer.statusLine = std::string(line);
        transfer.headers.clear();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        // Splits at the first colon only, so "Date: 10:30" gives the value "10:30". Repeated
        // headers stay separate entries.
        transfer.headers.emplace_back(std::string(line.substr(0, colon)),
                                      std::string(TrimSpaces(line.substr(colon + 1))));
    }
    return bytes;
}

CurlTransport::CurlTransport(CurlTransportOptions options) : options_(std::move(options)) {
    GlobalInit();
    // May be null on failure; Send then fails its requests instead of using it.
    multi_ = curl_multi_init();
}

CurlTransport::~CurlTransport() {
    DetachHandles();
    // Easy handles must leave the multi handle before it is cleaned up. Completions still waiting
    // are dropped without being run.
    for (auto& [id, transfer] : active_) Release(*transfer);
    active_.clear();
    completions_.clear();
    if (multi_) curl_multi_cleanup(Multi(multi_));
}

// Returns an id even when the request is refused; the error then arrives through the completion at
// a later Poll.
RequestId CurlTransport::Send(Request request, Completion done) {
    const RequestId id = ++nextId_;
    // Stored before the checks, because Deliver skips results that have no completion.
    completions_.emplace(id, std::move(done));

    if (HasControlOrSpace(request.url) || !ParseUrl(request.url)) {
        Fail(id, curl_easy_strerror(CURLE_URL_MALFORMAT));
        return id;
    }
    if (!IsHttpScheme(request.url)) {
        Fail(id, curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL));
        return id;
    }
    if (!IsToken(request.method)) {
        Fail(id, "Invalid request method");
        return id;
    }
    for (const auto& [name, value] : request.headers) {
        if (!IsValidHeader(name, value)) {
            Fail(id, "Invalid request header");
            return id;
        }
    }

    auto transfer = std::make_unique<Transfer>();
    transfer->id = id;
    // The request moves to its final place before Configure, which gives curl pointers into it.
    transfer->request = std::move(request);
    std::string error;
    if (!multi_ || !Configure(*transfer, error)) {
        Release(*transfer);
        Fail(id, error.empty() ? curl_easy_strerror(CURLE_FAILED_INIT) : error);
        return id;
    }
    active_.emplace(id, std::move(transfer));
    return id;
}

// Only queues the error. The caller must already have released and erased any transfer with this
// id.
void CurlTransport::Fail(RequestId id, std::string error) {
    Response response;
    response.transportError = true;
    response.error = std::move(error);
    ready_.emplace_back(id, std::move(response));
}

// Expects a Transfer without curl handles, either new or just released. On false it may be half
// built, and the caller must Release it; `error` stays empty unless adding it to the multi handle
// failed.
bool CurlTransport::Configure(Transfer& t, std::string& error) {
    const Request& request = t.request;
    t.easy = curl_easy_init();
    if (!t.easy) return false;
    t.body.clear();
    t.headers.clear();
    t.statusLine.clear();
    t.tooLarge = false;
    // A request can only lower the limit, and 0 means it sets none. With a transport limit of 64
    // MiB, a request for 1000 bytes gets 1000 and one for 100 MiB gets 64 MiB.
    t.cap = request.maxResponseBytes && request.maxResponseBytes < options_.maxResponseBytes
                ? request.maxResponseBytes
                : options_.maxResponseBytes;

    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    // Keeps curl from using signals for time-outs, which would disturb a process with several
    // threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // FollowRedirect does this instead, so it can edit the method and headers before the next hop.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, options_.connectTimeoutSeconds);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, options_.lowSpeedLimitBytes);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, options_.lowSpeedTimeSeconds);
    // Ends the transfer early when the server announces too large a body; OnBody catches one whose
    // size was not announced.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.cap));
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_USERAGENT, options_.userAgent.c_str());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);

    // "Expect:" stops curl from holding large bodies back for a 100 Continue.
    auto addHeader = [&t](const std::string& line) {
        // The append returns null on failure and leaves the old list intact, so headerList must
        // keep pointing to it for Release to free.
        if (curl_slist* list = curl_slist_append(t.headerList, line.c_str())) t.headerList = list;
    };
    addHeader("Expect:");
    for (const auto& [name, value] : request.headers) {
        // "Name;" is curl's way of sending a header with an empty value.
        addHeader(value.empty() ? name + ";" : name + ": " + value);
    }

    const std::string& method = request.method;
    // Multipart data takes precedence over request.body.
    if (request.multipart) {
        t.mime = curl_mime_init(e);
        for (const auto& part : request.multipart->parts) {
            curl_mimepart* p = curl_mime_addpart(t.mime);
            if (!p) return false;
            curl_mime_name(p, part.name.c_str());
            if (!part.fileName.empty()) curl_mime_filename(p, part.fileName.c_str());
            if (!part.contentType.empty()) curl_mime_type(p, part.contentType.c_str());
            // curl copies these bytes, unlike the raw body below.
            curl_mime_data(p, part.bytes.data(), part.bytes.size());
        }
        curl_easy_setopt(e, CURLOPT_MIMEPOST, t.mime);
        // MIMEPOST implies POST; this changes only the method name and still sends the parts.
        if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "GET" && request.body.empty()) {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        // Tells curl not to wait for a body, which a HEAD response lacks even if it states a
        // length.
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (!request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
        // The explicit size lets the body contain zero bytes and lets an empty POST go out with
        // length 0.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        // curl keeps this pointer without copying, so request.body must not change while the
        // transfer runs.
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
        if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
        // Without this curl would label a raw body as a submitted form.
        if (!HasHeader(request.headers, "Content-Type")) addHeader("Content-Type:");
    } else {
        // Methods without a body, such as DELETE.
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    // The list is not copied either; it has to live until the easy handle is gone.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);

    const CURLMcode added = curl_multi_add_handle(Multi(multi_), e);
    if (added != CURLM_OK) {
        error = curl_multi_strerror(added);
        return false;
    }
    return true;
}

// The easy handle goes first because it refers to the mime data and the header list. Pointers are
// reset, so a second call does nothing, which the failure paths after Configure rely on.
void CurlTransport::Release(Transfer& t) {
    if (t.easy) {
        if (multi_) curl_multi_remove_handle(Multi(multi_), t.easy);
        curl_easy_cleanup(t.easy);
        t.easy = nullptr;
    }
    if (t.mime) {
        curl_mime_free(t.mime);
        t.mime = nullptr;
    }
    if (t.headerList) {
        curl_slist_free_all(t.headerList);
        t.headerList = nullptr;
    }
}

void CurlTransport::Cancel(RequestId id) {
    // Also covers a response already waiting in ready_: Deliver finds no completion and skips it.
    completions_.erase(id);
    if (const auto it = active_.find(id); it != active_.end()) {
        Release(*it->second);
        active_.erase(it);
    }
}

void CurlTransport::Poll() {
    // With nothing active, Poll still goes on to Deliver, since Send may have queued failures.
    if (multi_ && !active_.empty()) {
        int running = 0;
        curl_multi_perform(Multi(multi_), &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(Multi(multi_), &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            Transfer* transfer = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            // The result is passed by value because the message becomes invalid once Finish
            // removes the handle. A transfer restarted there makes progress at the next Poll.
            if (transfer) Finish(*transfer, message->data.result);
        }
    }
    Deliver();
}

// Either ends the request or restarts it under the same id, in which case nothing is queued and
// the completion keeps waiting.
void CurlTransport::Finish(Transfer& t, int curlCode) {
    // Copied because the id is still needed after the erase has destroyed t.
    const RequestId id = t.id;
    const auto code = static_cast<CURLcode>(curlCode);
    Response response;
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    response.status = status;

    // A server closes a connection that stayed idle too long (a long frame between connecting
    // and sending); a request that got not one byte back is sent once more on a new connection,
    // when sending it twice cannot do anything twice.
    if (code == CURLE_GOT_NOTHING && !t.resent &&
        (t.request.method == "GET" || t.request.method == "HEAD")) {
        // A second empty reply then falls through to the ordinary error path.
        t.resent = true;
        Release(t);
        std::string error;
        if (Configure(t, error)) return;
        Release(t);
        active_.erase(id);
        Fail(id, error.empty() ? curl_easy_strerror(CURLE_FAILED_INIT) : error);
        return;
    }
    if (code != CURLE_OK) {
        response.transportError = true;
        // Checked first: curl's own text for an abort by OnBody would speak of a write error, not
        // of the limit.
        if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            response.error = ResponseTooLargeError(t.cap);
        } else {
            response.error = curl_easy_strerror(code);
        }
    } else {
        // After true, t may already be destroyed and must not be touched.
        if (FollowRedirect(t)) return;
        response.body = std::move(t.body);
        response.headers = std::move(t.headers);
        // An HTTP error is not a transport error: the body and headers are still delivered beside
        // the error text.
        if (status >= 400) {
            // The received status line, unless it lacks a reason phrase (HTTP/2 sends none).
            const bool hasReason = t.statusLine.find(' ') != t.statusLine.rfind(' ');
            // "HTTP/1.1 404 Not Found" has different first and last spaces and is kept; "HTTP/2
            // 404" has a single space, so the line is built from the status.
            response.error = hasReason ? t.statusLine : StatusLine(status);
        }
    }
    Release(t);
    active_.erase(id);  // t is gone from here on
    ready_.emplace_back(id, std::move(response));
}

// True means the redirect was dealt with, by a new attempt or a queued failure. False means the
// response should be delivered as it stands.
bool CurlTransport::FollowRedirect(Transfer& t) {
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) {
        return false;
    }
    char* location = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &location);
    // A redirect without a target, or to another scheme, is handed to the caller as a normal
    // response.
    if (!location || !IsHttpScheme(location) || HasControlOrSpace(location)) return false;
    // Copied because the string belongs to the easy handle, which Release destroys.
    const std::string target = location;

    Request& request = t.request;
    // With a limit of 5, five hops are followed and the sixth fails.
    if (t.redirects >= options_.maxRedirects) {
        const RequestId id = t.id;
        Release(t);
        active_.erase(id);
        Fail(id, curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS));
        return true;
    }
    // Must run before request.url is replaced. The headers leave the stored request, so they stay
    // off on later hops, even one back to the first origin.
    if (!SameOrigin(request.url, target)) {
        RemoveHeader(request.headers, "Authorization");
        RemoveHeader(request.headers, "Cookie");
    }
    // A POST answered with 302 becomes a GET, while a PUT keeps its method and body. 307 and 308
    // change neither.
    const bool toGet = (status == 303 && request.method != "HEAD") ||
                       ((status == 301 || status == 302) && request.method == "POST");
    if (toGet) {
        request.method = "GET";
        request.body.clear();
        request.multipart.reset();
        // It described the body that was just dropped.
        RemoveHeader(request.headers, "Content-Type");
    }
    request.url = target;
    ++t.redirects;

    Release(t);
    std::string error;
    if (!Configure(t, error)) {
        const RequestId id = t.id;
        Release(t);
        active_.erase(id);
        Fail(id, error.empty() ? curl_easy_strerror(CURLE_FAILED_INIT) : error);
    }
    return true;
}

void CurlTransport::Deliver() {
    // Only what finished before this point: completions may send or cancel freely.
    auto ready = std::move(ready_);
    // Gives the moved-from queue a known empty state, as completions may add to it below.
    ready_.clear();
    for (auto& [id, response] : ready) {
        const auto it = completions_.find(id);
        // An earlier completion in this same loop may have cancelled this one.
        if (it == completions_.end()) continue;  // cancelled
        // Taken out of the map before it runs: a Send from inside the completion could rehash the
        // map and invalidate the iterator, and PendingCount no longer counts this request.
        Completion done = std::move(it->second);
        completions_.erase(it);
        RunCompletion(done, response);
    }
}

void CurlTransport::Wait(int timeoutMs) {
    // Sleeps the full time-out when no transfer is active. It delivers nothing itself; a Poll must
    // follow.
    if (multi_) curl_multi_poll(Multi(multi_), nullptr, 0, timeoutMs, nullptr);
}

}  // namespace engine::net
