#pragma once

#include <deque>
#include <functional>
#include <regex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/net/http.h"

namespace engine::net {

// A scripted transport for tests. Answers are chosen when a request is sent, by the newest rule
// that matches its method and URL (method "*" matches any), else by the default answer (404).
// Completions run in Poll(), in the order the answers became ready; while holding, answers wait
// until released.
class FakeTransport final : public Transport {
public:
    using Handler = std::function<Response(const Request&)>;

    struct Recorded {
        RequestId id = 0;
        Request request;
    };

    FakeTransport();
    ~FakeTransport() override;

    static Response Reply(long status, std::string body = {}, Headers headers = {});
    // A failure to reach the server, as the connection layer reports it.
    static Response ConnectionFailure(std::string error = "Cannot connect to destination host");

    void On(std::string method, std::string url, Response response);
    void On(std::string method, std::string url, Handler handler);
    void OnPrefix(std::string method, std::string prefix, Response response);
    void OnPrefix(std::string method, std::string prefix, Handler handler);
    void OnRegex(std::string method, const std::string& pattern, Response response);
    void OnRegex(std::string method, const std::string& pattern, Handler handler);
    void SetDefault(Response response);
    void SetDefault(Handler handler);
    void ClearRules();

    // While holding, answers queue up instead of being delivered.
    void Hold(bool hold = true) { holding_ = hold; }
    bool holding() const { return holding_; }
    // Frees the oldest held answer (or the one for `id`) for the next Poll(); false if none.
    bool Release();
    bool Release(RequestId id);
    void ReleaseAll();
    std::vector<RequestId> HeldIds() const;

    const std::vector<Recorded>& Requests() const { return requests_; }
    // The last request with this method and URL, or null.
    const Request* FindRequest(std::string_view method, std::string_view url) const;
    const Request* LastRequest() const;
    void ClearRequests() { requests_.clear(); }

    RequestId Send(Request request, Completion done) override;
    void Cancel(RequestId id) override;
    void Poll() override;
    std::size_t PendingCount() const override { return completions_.size(); }

private:
    enum class Match { Exact, Prefix, Regex };
    struct Rule {
        std::string method;
        Match match;
        std::string url;
        std::regex pattern;
        Handler handler;
    };
    void AddRule(std::string method, Match match, std::string url, Handler handler);
    Response Answer(const Request& request) const;

    std::vector<Rule> rules_;
    Handler default_;
    bool holding_ = false;
    RequestId nextId_ = 0;
    std::vector<Recorded> requests_;
    std::unordered_map<RequestId, Completion> completions_;
    std::deque<std::pair<RequestId, Response>> held_;
    std::deque<std::pair<RequestId, Response>> ready_;
};

}  // namespace engine::net
