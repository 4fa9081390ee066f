/*
 * Keeps the one installed window bridge and falls back to a desktop bridge that does nothing while
 * the slot is empty.
 */
#include "engine/device/system_bars.h"

namespace engine {

namespace {

// Main thread only, like every caller of the bridge.
std::shared_ptr<AndroidWindowBridge>& Installed() {
    static std::shared_ptr<AndroidWindowBridge> bridge;
    return bridge;
}

}  // namespace

AndroidWindowBridge& AndroidWindowBridge::Current() {
    static DesktopWindowBridge desktop;
    auto& installed = Installed();
    return installed ? *installed : desktop;
}

std::shared_ptr<AndroidWindowBridge> AndroidWindowBridge::SetCurrent(
    std::shared_ptr<AndroidWindowBridge> bridge) {
    // Moved out before the slot is overwritten, so the caller receives ownership of the old
    // bridge.
    auto previous = std::move(Installed());
    Installed() = std::move(bridge);
    return previous;
}

}  // namespace engine
