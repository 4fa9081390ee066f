#pragma once

namespace engine {

// Runs the AR frame of the current engine in its before-render phase, in this order: the
// session's state, the device pose, the plane manager, every camera manager's frame (with its
// frameReceived handlers), then the before-render callbacks. Installed by the first session.
class ARSystem {
public:
    static void Ensure();
};

}  // namespace engine
