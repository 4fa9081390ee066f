/*
 * Turns an AskRequest into a client call and hands back the Wait that settles its answer. Both Ask
 * overloads go through Start, which either refuses the answer on the spot or lets Send pick the
 * call for the verb. A refusal yields an empty routine, so callers co_await and read the answer in
 * the same way in both cases.
 */
#include "game/core/request_answer.h"

namespace Vyr::Core {

namespace {

// Moves the path and body out of the request, so one AskRequest can be sent only once.
engine::Routine Send(HttpClient& client, AskRequest& r, const std::shared_ptr<RequestAnswer>& a) {
    switch (r.verb) {
        case AskRequest::Verb::Get:
            return client.Get(std::move(r.path), a->Success(), a->Error());
        case AskRequest::Verb::Post:
            return client.Post(std::move(r.path), std::move(r.body), a->Success(), a->Error());
        case AskRequest::Verb::Put:
            return client.Put(std::move(r.path), std::move(r.body), a->Success(), a->Error());
        case AskRequest::Verb::Patch:
            return client.Patch(std::move(r.path), std::move(r.body), a->Success(), a->Error());
        case AskRequest::Verb::Delete:
            return client.Delete(std::move(r.path), a->Success(), a->Error());
    }
    return {};
}

engine::Routine Start(const std::shared_ptr<RequestAnswer>& answer, AskRequest& request) {
    HttpClient* client = HttpClient::Instance.get();
    if (!client || (request.needsToken && HttpClient::AuthToken.empty())) {
        answer->Refuse(request.refusal);
        return {};
    }
    return Send(*client, request, answer);
}

}  // namespace

RequestAnswer::Wait Ask(const std::shared_ptr<RequestAnswer>& answer, AskRequest request,
                        engine::Object* owner) {
    engine::Routine routine = Start(answer, request);
    return answer->Await(std::move(routine), owner);
}

RequestAnswer::Wait Ask(const std::shared_ptr<RequestAnswer>& answer, AskRequest request,
                        engine::Object* owner, const std::uint64_t& generation) {
    // The Wait takes its copy of the counter after the request has started, so a caller must raise
    // the counter before Ask; raising it afterwards drops this answer.
    engine::Routine routine = Start(answer, request);
    return answer->Await(std::move(routine), owner, generation);
}

}  // namespace Vyr::Core
