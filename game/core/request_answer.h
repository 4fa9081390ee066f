#pragma once

#include <coroutine>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/runtime/object.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "game/core/http_client.h"

namespace Vyr::Core {

// Waiting for an answer, the one way the game does it.
//
//   auto answer = RequestAnswer::Make();
//   engine::Routine request = client->Get("/wallet", answer->Success(), answer->Error());
//   RequestAnswer::Wait wait = answer->Await(std::move(request), this, generation_);
//   if (!co_await wait) co_return;   // the owner went, or a newer request took over
//   if (answer->ok) Read(answer->text); else Show(answer->text);
//
// The callbacks only record; the routine that sent the request applies the answer once the
// request's routine has ended. Awaiting a Wait runs the request nested, then settles the answer
// (a request that ended without either callback — the transport cancelled it — counts as the
// failure "No answer"), so after the co_await `done` is always true and nothing ever polls for
// a callback that cannot come. The co_await reads false, and the caller drops the answer, when
// the owner given to Await has been destroyed meanwhile or, with a generation counter, when the
// counter has moved on since Await (a newer request or a newer screen owns what the answer
// would change).
//
// Without a client, send nothing: Refuse the answer with the reason and await Await() on an
// empty routine (Ask does both), so the failure takes the same path as a transport error.
//
// Build the request's routine and the Wait in statements of their own and co_await the named
// Wait: g++ 12 destroys some temporaries of a co_await expression twice (a capturing lambda
// passed as a callback, for one), which frees the answer under the routine's feet.
struct RequestAnswer : std::enable_shared_from_this<RequestAnswer> {
    static constexpr std::string_view kNoAnswer = "No answer";

    bool done = false;
    bool ok = false;
    bool refused = false;  // nothing was sent (Refuse): the failure is no transport error
    std::string text;      // the body on success, the error text on failure

    static std::shared_ptr<RequestAnswer> Make() { return std::make_shared<RequestAnswer>(); }

    // The two callbacks for the request; each keeps the answer alive.
    HttpClient::Callback Success() {
        return [a = shared_from_this()](const std::string& body) { a->Set(true, body); };
    }
    HttpClient::Callback Error() {
        return [a = shared_from_this()](const std::string& error) { a->Set(false, error); };
    }

    void Set(bool success, const std::string& t) {
        if (done) return;
        done = true;
        ok = success;
        text = t;
    }
    // Nothing was sent: the answer is this failure.
    void Refuse(std::string_view reason) {
        if (done) return;
        refused = true;
        Set(false, std::string(reason));
    }
    // A request that ended without either callback counts as a failure.
    void Settle() {
        if (!done) Set(false, std::string(kNoAnswer));
    }

    // The awaitable of the header comment. Awaited once.
    class Wait {
    public:
        Wait(std::shared_ptr<RequestAnswer> answer, engine::Routine request, engine::Object* owner,
             const std::uint64_t* generation)
            : answer_(std::move(answer)),
              request_(std::move(request)),
              owner_(owner),
              hasOwner_(owner != nullptr),
              generation_(generation),
              expected_(generation ? *generation : 0) {}

        bool await_ready() const noexcept { return request_.done(); }
        std::coroutine_handle<> await_suspend(engine::Routine::Handle parent) noexcept {
            awaiter_ = request_.operator co_await();
            return awaiter_.await_suspend(parent);
        }
        // True when the answer is still wanted.
        bool await_resume() const {
            if (awaiter_.child) awaiter_.await_resume();  // an exception of the request
            answer_->Settle();
            if (hasOwner_ && !owner_) return false;
            if (generation_ && *generation_ != expected_) return false;
            return true;
        }

    private:
        std::shared_ptr<RequestAnswer> answer_;
        engine::Routine request_;
        engine::Routine::Awaiter awaiter_{};
        engine::Ref<engine::Object> owner_;
        bool hasOwner_ = false;
        const std::uint64_t* generation_ = nullptr;  // read only while the owner lives
        std::uint64_t expected_ = 0;
    };

    // Waits for `request` (which was given Success() and Error()). `owner`, when given, must
    // still be alive for the answer to count; `generation`, when given, must still hold the
    // value it holds now (it lives in the owner, or longer).
    Wait Await(engine::Routine request, engine::Object* owner = nullptr) {
        return Wait(shared_from_this(), std::move(request), owner, nullptr);
    }
    Wait Await(engine::Routine request, engine::Object* owner, const std::uint64_t& generation) {
        return Wait(shared_from_this(), std::move(request), owner, &generation);
    }
};

// One request for Ask: the method, the path below the server's URL, the body, and what it needs
// to be sent at all.
//
//   auto answer = RequestAnswer::Make();
//   RequestAnswer::Wait wait =
//       Ask(answer, AskRequest::Get("/achievements").NeedsToken(kNoAuthError), this);
//   if (!co_await wait) co_return;
struct AskRequest {
    enum class Verb { Get, Post, Put, Patch, Delete };

    Verb verb = Verb::Get;
    std::string path;
    std::string body;  // for Post, Put and Patch
    bool needsToken = false;
    std::string_view refusal = HttpClient::kNoTransportError;

    static AskRequest Get(std::string path) { return {Verb::Get, std::move(path), {}}; }
    static AskRequest Delete(std::string path) { return {Verb::Delete, std::move(path), {}}; }
    static AskRequest Post(std::string path, std::string body) {
        return {Verb::Post, std::move(path), std::move(body)};
    }
    static AskRequest Put(std::string path, std::string body) {
        return {Verb::Put, std::move(path), std::move(body)};
    }
    static AskRequest Patch(std::string path, std::string body) {
        return {Verb::Patch, std::move(path), std::move(body)};
    }
    // Without the scene's client the answer is this failure (else kNoTransportError).
    AskRequest& RefusedAs(std::string_view reason) {
        refusal = reason;
        return *this;
    }
    // Sent only while a player is signed in (a bearer token is set); else refused as `reason`.
    AskRequest& NeedsToken(std::string_view reason) {
        needsToken = true;
        refusal = reason;
        return *this;
    }

private:
    AskRequest(Verb v, std::string p, std::string b)
        : verb(v), path(std::move(p)), body(std::move(b)) {}
};

// Sends one request through the scene's client (HttpClient::Instance) and returns the Wait for
// its answer (see Await for `owner` and `generation`). When the client, or the token the request
// needs, is missing, nothing is sent and the answer is the request's refusal.
RequestAnswer::Wait Ask(const std::shared_ptr<RequestAnswer>& answer, AskRequest request,
                        engine::Object* owner = nullptr);
RequestAnswer::Wait Ask(const std::shared_ptr<RequestAnswer>& answer, AskRequest request,
                        engine::Object* owner, const std::uint64_t& generation);

}  // namespace Vyr::Core
