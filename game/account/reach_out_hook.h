#pragma once

#include <functional>

namespace Vyr::Core {

// What a successful sign-in asks of the reach-out presenter (whether a spirit is waiting to
// speak). The spirits subsystem, which owns the presenter, sets TryReachOut to its
// SpiritReachPresenter::EnsureInstance()->TryReachOut(); until it does, a sign-in asks nothing.
// The sign-in card calls AfterSignIn right after it has started the switch to the camera scene.
struct ReachOutHook {
    static inline std::function<void()> TryReachOut;

    static void AfterSignIn() {
        if (TryReachOut) TryReachOut();
    }
};

}  // namespace Vyr::Core
