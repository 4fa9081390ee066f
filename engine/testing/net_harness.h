#pragma once

#include <functional>

#include "engine/net/curl_transport.h"
#include "engine/net/fake_transport.h"
#include "engine/testing/harness.h"

namespace engine::testing {

// Registers a fresh transport as the harness engine's service (polled every frame).
net::FakeTransport& UseFakeTransport(Harness& harness);
net::CurlTransport& UseCurlTransport(Harness& harness, net::CurlTransportOptions options = {});

// Steps frames until the condition holds. With a CurlTransport registered it waits briefly for
// socket activity between frames, since the answers come from real sockets; the fake clock
// still advances only by the frames stepped. False after maxFrames.
bool PumpUntil(Harness& harness, const std::function<bool()>& condition, int maxFrames = 2000);

}  // namespace engine::testing
