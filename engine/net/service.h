#pragma once

#include <memory>

#include "engine/net/http.h"
#include "engine/runtime/engine.h"

namespace engine::net {

// Makes `transport` the engine's Transport service and polls whichever transport is registered
// once per frame, just before routines resume, so a routine waiting for an answer sees it in
// the frame it arrived. Installing again replaces the transport; the poll is hooked once.
void InstallTransport(Engine& engine, std::shared_ptr<Transport> transport);

// Also registers the concrete type, so tests can reach e.g. the FakeTransport as a service.
template <class T>
T& Install(Engine& engine, std::shared_ptr<T> transport) {
    T& ref = *transport;
    engine.SetService<T>(transport);
    InstallTransport(engine, std::move(transport));
    return ref;
}

// The current engine's transport, or null.
Transport* CurrentTransport();

}  // namespace engine::net
