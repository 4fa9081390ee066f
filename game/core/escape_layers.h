#pragma once

#include <functional>

#include "engine/runtime/component.h"
#include "engine/runtime/game_object.h"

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

// A layer that closes on Back: added to a panel's object, it registers the panel with
// EscapeLayers as open while the object is active in the hierarchy, at the order of the layer
// (canvas) the panel draws on, and calls `close` when this frame's press is the panel's. Of two
// open panels on one layer the one attached later takes the press. Screens built in code use this
// for every panel with a close or back button; a screen whose component decides more itself (a
// popup above it first) registers the component instead.
//
//   BackLayer::Attach(profilePanel, [self] { if (self) self->HideProfilePanel(); });
class BackLayer : public engine::Component {
public:
    // `isOpen`, when given, also has to hold (a panel that fades out stays active).
    static BackLayer* Attach(engine::GameObject* panel, std::function<void()> close,
                             std::function<bool()> isOpen = {});

protected:
    void Update() override;
    void OnDestroy() override;

private:
    std::function<void()> close_;
};

}  // namespace Vyr::UI
