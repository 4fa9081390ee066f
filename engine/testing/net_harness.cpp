/*
 * Puts a fake or a curl transport into a harness engine, and steps that harness frame by frame
 * until a test's condition holds.
 */
#include "engine/testing/net_harness.h"

#include <memory>

#include "engine/net/service.h"

namespace engine::testing {

net::FakeTransport& UseFakeTransport(Harness& harness) {
    return net::Install(harness.engine(), std::make_shared<net::FakeTransport>());
}

net::CurlTransport& UseCurlTransport(Harness& harness, net::CurlTransportOptions options) {
    return net::Install(harness.engine(), std::make_shared<net::CurlTransport>(std::move(options)));
}

bool PumpUntil(Harness& harness, const std::function<bool()>& condition, int maxFrames) {
    for (int frame = 0; frame < maxFrames; ++frame) {
        if (condition()) return true;
        auto* curl = harness.Service<net::CurlTransport>();
        if (curl && harness.Service<net::Transport>() == curl && curl->PendingCount() > 0) {
            curl->Wait(5);
        }
        harness.Step(1);
    }
    // The last step may have met the condition, so it is asked once more; with maxFrames 0 this is
    // the only check.
    return condition();
}

}  // namespace engine::testing
