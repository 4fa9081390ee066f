/*
 * Registers the network transport as an engine service and drives it from a hook in the engine's
 * frame phases.
 */
#include "engine/net/service.h"

namespace engine::net {
namespace {

// Marks an engine whose frames already poll the transport.
struct TransportPoll {
    int hook = 0;
};

}  // namespace

void InstallTransport(Engine& engine, std::shared_ptr<Transport> transport) {
    engine.SetService<Transport>(std::move(transport));
    if (engine.GetService<TransportPoll>()) return;
    auto poll = std::make_shared<TransportPoll>();
    Engine* owner = &engine;
    poll->hook = engine.AddPhaseHook(FramePhase::BeforeRoutines, [owner] {
        // Looked up on each call, so a transport installed later is polled by this same hook.
        if (Transport* current = owner->GetService<Transport>()) current->Poll();
    });
    engine.SetService<TransportPoll>(std::move(poll));
}

Transport* CurrentTransport() {
    Engine* engine = Engine::Current();
    return engine ? engine->GetService<Transport>() : nullptr;
}

}  // namespace engine::net
