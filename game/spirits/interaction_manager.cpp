/*
 * Sends spirit interactions to the backend and passes their outcome on to the profile and to
 * subscribers. The three public calls differ only in the type string; all go through one send
 * routine, which posts the body, waits, adds the gains to the player's totals and then raises the
 * event with that same type. A send that fails is logged and raises nothing. Fetching the history
 * is a separate path: the caller gets the routine, and the result lands in the public list.
 */
#include "game/spirits/interaction_manager.h"

#include <algorithm>

#include "engine/runtime/log.h"
#include "game/account/player_manager.h"
#include "game/core/http_client.h"
#include "game/core/json_utils.h"
#include "game/core/json_writer.h"
#include "game/core/request_answer.h"

namespace Vyr::Core {

// Duplicates are not filtered: a handler added twice is called twice and has to be removed twice.
InteractionCompleteEvent& InteractionCompleteEvent::operator+=(InteractionCompleteHandler h) {
    handlers_.push_back(std::move(h));
    return *this;
}

InteractionCompleteEvent& InteractionCompleteEvent::operator-=(
    const InteractionCompleteHandler& h) {
    // The last subscription of that component and method goes, as a multicast delegate does.
    for (auto it = handlers_.rbegin(); it != handlers_.rend(); ++it) {
        // The loop runs backwards, and `std::next(it).base()` is the forward iterator to the
        // element `it` refers to. Removing A from A, B, A erases index 2 and leaves A, B. The
        // erase invalidates the loop's iterators, hence the break.
        if (*it == h) {
            handlers_.erase(std::next(it).base());
            break;
        }
    }
    return *this;
}

void InteractionCompleteEvent::Raise(const std::string& type) const {
    // Handlers may subscribe or unsubscribe while they run, which would invalidate iterators into
    // the live vector, so the loop walks a copy.
    const std::vector<InteractionCompleteHandler> snapshot = handlers_;
    for (const auto& h : snapshot) h(type);
}

engine::Ref<InteractionManager> InteractionManager::Instance;

std::string InteractionManager::BuildBody(std::int64_t playerId, std::int64_t spiritId,
                                          std::string_view type) {
    return JsonWriter()
        .BeginObject()
        .Field("playerId", playerId)
        .Field("spiritId", spiritId)
        .Field("type", type)
        .EndObject()
        .Take();
}

void InteractionManager::ListenSpirit(std::int64_t playerId, std::int64_t spiritId) {
    Send(playerId, spiritId, "LISTEN");
}
void InteractionManager::CatchSpirit(std::int64_t playerId, std::int64_t spiritId) {
    Send(playerId, spiritId, "CATCH");
}
// The type is "FRIEND", not the method's verb, and subscribers receive that same string.
void InteractionManager::BefriendSpirit(std::int64_t playerId, std::int64_t spiritId) {
    Send(playerId, spiritId, "FRIEND");
}

void InteractionManager::Send(std::int64_t playerId, std::int64_t spiritId, std::string type) {
    // The body is built first because `type` is moved away on the next line. Both strings go into
    // the routine by value, since it can outlive this call.
    std::string body = BuildBody(playerId, spiritId, type);
    StartRoutine(SendRoutine(std::move(body), std::move(type)));
}

engine::Routine InteractionManager::SendRoutine(std::string body, std::string type) {
    HttpClient* client = HttpClient::Instance.get();
    if (!client) {
        engine::Log::Error("[InteractionManager] Failed: no REST client");
        co_return;
    }
    auto answer = RequestAnswer::Make();
    engine::Routine request =
        client->Post("/interactions", std::move(body), answer->Success(), answer->Error());
    RequestAnswer::Wait wait = answer->Await(std::move(request), this);
    // A false result ends the routine with no log, no gains and no event.
    if (!co_await wait) co_return;
    if (!answer->ok) {
        engine::Log::Error("[InteractionManager] Failed: " + answer->text);
        co_return;
    }
    engine::Log::Info("[InteractionManager] " + type + " result: " + answer->text);
    // An answer that is no JSON object, or a missing player manager, skips the gains only; the
    // send still counts as successful and the event below is raised.
    if (auto obj = JsonUtils::ParseObject(answer->text)) {
        if (PlayerManager* pm = PlayerManager::Instance.get()) {
            const std::int32_t exp = LenientField::Int(*obj, "experienceGain");
            const double rep = LenientField::Double(*obj, "reputationGain");
            // The answer carries gains while the profile call takes totals, so they are added
            // here: experience 120 with a gain of 15 is passed as 135.
            pm->UpdateProfileValues(pm->Experience() + exp, pm->Reputation() + rep);
        }
    }
    OnInteractionComplete.Raise(type);
}

engine::Routine InteractionManager::GetInteractionHistory(std::int64_t playerId) {
    engine::Ref<InteractionManager> self(this);
    HttpClient* client = HttpClient::Instance.get();
    if (!client) co_return;
    auto answer = RequestAnswer::Make();
    engine::Routine request = client->Get("/interactions/player/" + std::to_string(playerId),
                                          answer->Success(), answer->Error());
    RequestAnswer::Wait wait = answer->Await(std::move(request), this);
    if (!co_await wait) co_return;
    if (!answer->ok) {
        engine::Log::Error("[InteractionManager] Failed: " + answer->text);
        co_return;
    }
    // Cleared only once a good answer is there, so a failed request keeps the previous list. A
    // successful answer that does not parse as an array of objects leaves the list empty.
    self->history.clear();
    if (auto list = JsonUtils::ParseObjectArray(answer->text)) {
        for (const JsonObject& obj : *list) self->history.push_back(InteractionInfo::FromJson(obj));
    }
    engine::Log::Info("[InteractionManager] Fetched " + std::to_string(self->history.size()) +
                      " interactions");
}

}  // namespace Vyr::Core
