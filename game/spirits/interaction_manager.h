#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "game/core/registered_component.h"
#include "game/spirits/spirit_records.h"

namespace Vyr::Core {

// The handler of the interaction-complete event: a component and one of its methods taking the
// interaction type. Handlers are added and removed by equality of component and method; a
// handler whose component has been destroyed is skipped.
class InteractionCompleteHandler {
public:
    template <class C>
    InteractionCompleteHandler(C* target, void (C::*method)(const std::string&))
        : target_(static_cast<const void*>(target)),
          key_(MethodKey(method)),
          call_([target = engine::Ref<C>(target), method](const std::string& type) {
              if (C* c = target.get()) (c->*method)(type);
          }) {}

    bool operator==(const InteractionCompleteHandler& o) const {
        return target_ == o.target_ && key_ == o.key_;
    }
    void operator()(const std::string& type) const { call_(type); }

private:
    template <class M>
    static std::string MethodKey(M method) {
        return std::string(reinterpret_cast<const char*>(&method), sizeof(method));
    }
    // Identity only; never dereferenced (the call goes through a Ref).
    const void* target_;
    std::string key_;
    std::function<void(const std::string&)> call_;
};

// The subscriber list of OnInteractionComplete: `event += handler`, `event -= handler`.
class InteractionCompleteEvent {
public:
    InteractionCompleteEvent& operator+=(InteractionCompleteHandler h);
    InteractionCompleteEvent& operator-=(const InteractionCompleteHandler& h);
    // Calls every live handler in subscription order; a handler added or removed meanwhile
    // takes effect at the next raise.
    void Raise(const std::string& type) const;
    std::size_t Count() const { return handlers_.size(); }

private:
    std::vector<InteractionCompleteHandler> handlers_;
};

// Reports the player's interactions with a spirit to the backend, adds the experience and
// reputation it grants to the profile, and tells subscribers that one went through.
class InteractionManager : public Core::RegisteredComponent<InteractionManager> {
public:
    static constexpr const char* kObjectName = "InteractionManager";
    static engine::Ref<InteractionManager> Instance;

    // Raised with the type after every successful send, once the gains are in the profile.
    InteractionCompleteEvent OnInteractionComplete;
    std::vector<InteractionInfo> history;

    // Each starts its send on the manager and returns at once.
    void ListenSpirit(std::int64_t playerId, std::int64_t spiritId);
    void CatchSpirit(std::int64_t playerId, std::int64_t spiritId);
    void BefriendSpirit(std::int64_t playerId, std::int64_t spiritId);
    // GET /interactions/player/{id}; refills history on success.
    engine::Routine GetInteractionHistory(std::int64_t playerId);

    // {"playerId":12,"spiritId":5,"type":"LISTEN"}
    static std::string BuildBody(std::int64_t playerId, std::int64_t spiritId,
                                 std::string_view type);

protected:
private:
    void Send(std::int64_t playerId, std::int64_t spiritId, std::string type);
    engine::Routine SendRoutine(std::string body, std::string type);
};

}  // namespace Vyr::Core
