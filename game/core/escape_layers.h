#pragma once

#include <functional>

#include "engine/runtime/component.h"

namespace Vyr::UI {

// One press of Escape or Backspace closes one layer. Screens that close on these keys register
// with their sorting order and a test of whether they are open; in a frame with a press, the
// topmost open one takes it (and whatever is bound to close together with it), whichever order
// the components update in. The decision is taken once per frame, so a screen that closes in
// its own update does not hand the press on to the one beneath.
//
// The camera scene's display asks Handled() before it leaves the scene on Escape, so that a
// press that closed an item screen does not also leave the scene.
class EscapeLayers {
public:
    static void Register(const engine::Component* screen, int sortingOrder,
                         std::function<bool()> isOpen);
    static void Unregister(const engine::Component* screen);
    // `follower` closes on a press that `leader` takes, when both are open (the stash beneath
    // the item details it opened).
    static void CloseTogether(const engine::Component* leader, const engine::Component* follower);

    // Escape, or Backspace while no input field has the keyboard focus, went down this frame.
    static bool Pressed();
    // This frame's press goes to `screen`.
    static bool Take(const engine::Component* screen);
    // This frame's press has gone to an open registered screen.
    static bool Handled();
};

}  // namespace Vyr::UI
