#pragma once

#include <functional>

namespace Vyr::Core {

// Asks the spirits' reach-out presenter whether a spirit is waiting to speak
// (SpiritReachPresenter::EnsureInstance()->TryReachOut(); defined with the presenter).
void AskSpiritReachPresenter();

// What a successful sign-in asks of the reach-out presenter. The sign-in card calls AfterSignIn
// right after it has started the switch to the camera scene. Tests may replace TryReachOut.
struct ReachOutHook {
    static inline std::function<void()> TryReachOut = &AskSpiritReachPresenter;

    static void AfterSignIn() {
        if (TryReachOut) TryReachOut();
    }
};

}  // namespace Vyr::Core
