#pragma once

#include <functional>

#include "engine/input/input.h"
#include "engine/runtime/math.h"

union SDL_Event;

namespace engine::platform {

// Turns SDL events into the engine's input, as a phone would deliver it:
//   left mouse button   one finger (id 0);
//   mouse wheel         a short two-finger pinch around the pointer (and a scroll);
//   Ctrl + left drag    a two-finger pinch mirrored around where the drag began;
//   keyboard            keys, and typed text for the focused field;
//   arrow keys (held)   walk the simulated location (Shift runs), unless typing;
//   Q / E (held)        turn the compass heading, unless typing;
//   window focus        the application's focus events (losing it also lifts every finger
//                       and key);
//   minimise / restore  the application's pause events (as do the app background events).
// Coordinates arrive in frame pixels from the top (the window's logical size) and leave with the
// origin at the bottom-left.
class SdlInputPump {
public:
    static constexpr int kPinchFingerA = 0;
    static constexpr int kPinchFingerB = 1;
    // Half the distance between the pinch fingers when a pinch begins.
    static constexpr float kPinchHalfSpan = 160;
    // Each wheel notch scales the pinch span by this much.
    static constexpr float kWheelZoomStep = 1.12f;
    // A wheel pinch lifts its fingers after this long without a notch.
    static constexpr double kWheelPinchIdle = 0.15;
    static constexpr double kWalkSpeed = 1.4;  // metres per second
    static constexpr double kRunSpeed = 6.0;
    static constexpr float kTurnSpeed = 90;  // degrees per second

    SdlInputPump(Input& input, int frameWidth, int frameHeight);

    // True while a text field has the keyboard: letters and arrows then edit text and neither
    // walk nor turn.
    std::function<bool()> textFocus;

    // Handles one event; false when it asks the program to quit (the window was closed).
    bool Handle(const SDL_Event& event);
    // A key going down or up as the keyboard reports it: scripted keys (journeys) walk, turn
    // and type exactly as pressed ones do. Keys without a scancode are ignored.
    void Key(KeyCode key, bool down);
    // Once per frame, before the engine steps: walking, turning and ending idle wheel pinches.
    void Update(double dt);
    void SetFrameSize(int width, int height);

    bool pinching() const { return pinch_ != Pinch::None; }
    float compassHeading() const { return heading_; }

private:
    enum class Pinch { None, Drag, Wheel };

    Vector2 ToScreen(int x, int y) const;
    bool Inside(Vector2 p) const;
    Vector2 Clamp(Vector2 p) const;
    void BeginPinch(Pinch kind, Vector2 center);
    void MovePinch();
    void EndPinch();

    Input& input_;
    int width_;
    int height_;
    bool fingerDown_ = false;
    Pinch pinch_ = Pinch::None;
    Vector2 pinchCenter_;
    Vector2 pinchHalf_;  // from the centre to finger A
    Vector2 dragStart_;
    Vector2 pointer_;  // last known mouse position
    double wheelIdle_ = 0;
    // Wheel notches not yet applied: a pinch moves only from the frame after it began.
    float pendingScale_ = 1;
    bool pinchJustBegan_ = false;
    bool ctrl_ = false;
    bool shift_ = false;
    bool up_ = false, down_ = false, left_ = false, right_ = false;
    bool turnLeft_ = false, turnRight_ = false;
    float heading_ = 0;
};

}  // namespace engine::platform
