/*
 * Answers requests from scripted rules instead of a network. Send chooses the answer at once
 * through Answer, records the request and queues the answer in ready_, or in held_ while holding;
 * Release moves answers from held_ to ready_, and Poll hands those in ready_ to their completions.
 * The request id ties these together: completions_ keeps an entry until delivery or cancellation,
 * and an answer without one is dropped.
 */
#include "engine/net/fake_transport.h"

#include <algorithm>

namespace engine::net {
namespace {

FakeTransport::Handler Constant(Response response) {
    // The lambda keeps its own response and returns a copy per call, so one rule can answer many
    // requests.
    return [response = std::move(response)](const Request&) { return response; };
}

}  // namespace

FakeTransport::FakeTransport() : default_(Constant(Reply(404))) {}

FakeTransport::~FakeTransport() {
    // Must come before the members go: a stored completion may own a PendingRequest, whose
    // destructor would otherwise call Cancel on containers being destroyed.
    DetachHandles();
}

Response FakeTransport::Reply(long status, std::string body, Headers headers) {
    Response response;
    response.status = status;
    response.body = std::move(body);
    response.headers = std::move(headers);
    if (status >= 400) response.error = StatusLine(status);
    return response;
}

Response FakeTransport::ConnectionFailure(std::string error) {
    Response response;
    response.transportError = true;
    response.error = std::move(error);
    return response;
}

void FakeTransport::AddRule(std::string method, Match match, std::string url, Handler handler) {
    Rule rule{std::move(method), match, std::move(url), {}, std::move(handler)};
    // A malformed pattern throws std::regex_error here, before the rule is stored.
    if (match == Match::Regex) rule.pattern = std::regex(rule.url);
    rules_.push_back(std::move(rule));
}

void FakeTransport::On(std::string method, std::string url, Response response) {
    AddRule(std::move(method), Match::Exact, std::move(url), Constant(std::move(response)));
}
void FakeTransport::On(std::string method, std::string url, Handler handler) {
    AddRule(std::move(method), Match::Exact, std::move(url), std::move(handler));
}
void FakeTransport::OnPrefix(std::string method, std::string prefix, Response response) {
    AddRule(std::move(method), Match::Prefix, std::move(prefix), Constant(std::move(response)));
}
void FakeTransport::OnPrefix(std::string method, std::string prefix, Handler handler) {
    AddRule(std::move(method), Match::Prefix, std::move(prefix), std::move(handler));
}
void FakeTransport::OnRegex(std::string method, const std::string& pattern, Response response) {
    AddRule(std::move(method), Match::Regex, pattern, Constant(std::move(response)));
}
void FakeTransport::OnRegex(std::string method, const std::string& pattern, Handler handler) {
    AddRule(std::move(method), Match::Regex, pattern, std::move(handler));
}
void FakeTransport::SetDefault(Response response) {
    default_ = Constant(std::move(response));
}
void FakeTransport::SetDefault(Handler handler) {
    default_ = std::move(handler);
}
void FakeTransport::ClearRules() {
    rules_.clear();
}

Response FakeTransport::Answer(const Request& request) const {
    // Points into the rules while the handler runs, so a handler must not change the rules or the
    // default.
    const Handler* handler = &default_;
    for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
        if (it->method != "*" && it->method != request.method) continue;
        bool hit = false;
        switch (it->match) {
            case Match::Exact:
                hit = request.url == it->url;
                break;
            case Match::Prefix:
                hit = request.url.starts_with(it->url);
                break;
            case Match::Regex:
                // regex_match needs the pattern to cover the whole URL, not a part of it.
                hit = std::regex_match(request.url, it->pattern);
                break;
        }
        if (hit) {
            handler = &it->handler;
            break;
        }
    }
    // An empty std::function, in a rule or as the default, answers 404 instead of throwing.
    Response response = *handler ? (*handler)(request) : Reply(404);
    if (response.status >= 400 && response.error.empty())
        response.error = StatusLine(response.status);
    if (response.transportError && response.error.empty()) {
        response.error = ConnectionFailure().error;
    }
    // The byte cap as a real transport holds it.
    if (request.maxResponseBytes && response.body.size() > request.maxResponseBytes) {
        Response refused;
        refused.transportError = true;
        refused.error = ResponseTooLargeError(request.maxResponseBytes);
        return refused;
    }
    return response;
}

// The handler runs inside this call, before the request is recorded; the completion only waits in
// the map. Ids start at 1, which keeps 0 free.
RequestId FakeTransport::Send(Request request, Completion done) {
    const RequestId id = ++nextId_;
    Response response = Answer(request);
    requests_.push_back({id, std::move(request)});
    completions_.emplace(id, std::move(done));
    (holding_ ? held_ : ready_).emplace_back(id, std::move(response));
    return id;
}

// Removing the completion is what stops delivery, even for an answer Poll has already taken into
// its local batch. Unknown ids change nothing.
void FakeTransport::Cancel(RequestId id) {
    completions_.erase(id);
    const auto same = [id](const auto& entry) { return entry.first == id; };
    std::erase_if(held_, same);
    std::erase_if(ready_, same);
}

bool FakeTransport::Release() {
    if (held_.empty()) return false;
    ready_.push_back(std::move(held_.front()));
    held_.pop_front();
    return true;
}

bool FakeTransport::Release(RequestId id) {
    const auto it = std::find_if(held_.begin(), held_.end(),
                                 [id](const auto& entry) { return entry.first == id; });
    if (it == held_.end()) return false;
    ready_.push_back(std::move(*it));
    held_.erase(it);
    return true;
}

// holding_ stays as it is, so requests sent afterwards are still held.
void FakeTransport::ReleaseAll() {
    while (Release()) {
    }
}

std::vector<RequestId> FakeTransport::HeldIds() const {
    std::vector<RequestId> ids;
    for (const auto& entry : held_) ids.push_back(entry.first);
    return ids;
}

// Searches from the newest. The pointer goes into requests_, so a later Send or ClearRequests may
// invalidate it.
const Request* FakeTransport::FindRequest(std::string_view method, std::string_view url) const {
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it) {
        if (it->request.method == method && it->request.url == url) return &it->request;
    }
    return nullptr;
}

const Request* FakeTransport::LastRequest() const {
    return requests_.empty() ? nullptr : &requests_.back().request;
}

void FakeTransport::Poll() {
    // Only answers ready before this point; completions may send, cancel or release freely.
    auto ready = std::move(ready_);
    ready_.clear();
    for (auto& [id, response] : ready) {
        const auto it = completions_.find(id);
        // No entry means that an earlier completion of this same batch cancelled the request.
        if (it == completions_.end()) continue;
        // Taken out of the map before it runs, since the completion may call Send and rehash the
        // map, and PendingCount should no longer count this request.
        Completion done = std::move(it->second);
        completions_.erase(it);
        RunCompletion(done, response);
    }
}

}  // namespace engine::net
