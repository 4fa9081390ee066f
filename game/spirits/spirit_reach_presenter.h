#pragma once

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "game/core/registered_component.h"

namespace Vyr::UI {

// Asks once per run, right after a sign-in, whether a spirit has reached out to the player, and
// opens the spirit chat with its greeting, marked as the answer to that reach-out. Its object
// survives scene changes: it is made in the menu and opens the chat in the camera scene.
class SpiritReachPresenter : public Core::RegisteredComponent<SpiritReachPresenter> {
public:
    static engine::Ref<SpiritReachPresenter> Instance;
    // The registered presenter, else a new persistent object "SpiritReachPresenter" with one.
    static SpiritReachPresenter* EnsureInstance();

    // Starts the check the first time; later calls do nothing.
    void TryReachOut();
    bool requested() const { return requested_; }

    static constexpr double kWaitStep = 0.25;
    static constexpr double kChatWaitLimit = 15;

protected:
private:
    engine::Routine ReachOut();
    bool requested_ = false;
};

}  // namespace Vyr::UI
