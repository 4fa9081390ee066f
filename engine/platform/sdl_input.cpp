/*
 * Turns SDL events into the engine's input, with the mouse standing in for fingers. The left
 * button is touch 0, while the wheel or a Ctrl drag plays a two-finger pinch, and keys are passed
 * on as well as remembered in held flags. Handle takes events one by one and changes that state;
 * Update, given the time step, applies what depends on time: wheel zoom, the end of an idle wheel
 * pinch, walking with the arrows and turning with Q and E. At most one pinch exists at a time,
 * described by pinch_, its center and its half span.
 */
#include "engine/platform/sdl_input.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/device/location.h"
#include "engine/input/input.h"
#include "engine/runtime/engine.h"

namespace engine::platform {

namespace {

// Window events reach the game in the next frame, in the engine's frame order.
void PostFocus(bool hasFocus) {
    // Without a current engine the event is dropped.
    if (Engine* engine = Engine::Current()) engine->PostApplicationFocus(hasFocus);
}

void PostPause(bool paused) {
    if (Engine* engine = Engine::Current()) engine->PostApplicationPause(paused);
}

// The three ranges rely on SDL and KeyCode both numbering these keys consecutively: C is two past
// A on either side. SDL puts 0 after 9, so it is handled apart. Keys without a counterpart give
// None.
KeyCode MapScancode(SDL_Scancode sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (sc - SDL_SCANCODE_A));
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha1) + (sc - SDL_SCANCODE_1));
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (sc - SDL_SCANCODE_F1));
    switch (sc) {
        case SDL_SCANCODE_0:
            return KeyCode::Alpha0;
        case SDL_SCANCODE_BACKSPACE:
            return KeyCode::Backspace;
        case SDL_SCANCODE_TAB:
            return KeyCode::Tab;
        case SDL_SCANCODE_RETURN:
            return KeyCode::Return;
        case SDL_SCANCODE_ESCAPE:
            return KeyCode::Escape;
        case SDL_SCANCODE_SPACE:
            return KeyCode::Space;
        case SDL_SCANCODE_DELETE:
            return KeyCode::Delete;
        case SDL_SCANCODE_UP:
            return KeyCode::UpArrow;
        case SDL_SCANCODE_DOWN:
            return KeyCode::DownArrow;
        case SDL_SCANCODE_RIGHT:
            return KeyCode::RightArrow;
        case SDL_SCANCODE_LEFT:
            return KeyCode::LeftArrow;
        case SDL_SCANCODE_HOME:
            return KeyCode::Home;
        case SDL_SCANCODE_END:
            return KeyCode::End;
        case SDL_SCANCODE_PAGEUP:
            return KeyCode::PageUp;
        case SDL_SCANCODE_PAGEDOWN:
            return KeyCode::PageDown;
        case SDL_SCANCODE_INSERT:
            return KeyCode::Insert;
        case SDL_SCANCODE_LSHIFT:
            return KeyCode::LeftShift;
        case SDL_SCANCODE_RSHIFT:
            return KeyCode::RightShift;
        case SDL_SCANCODE_LCTRL:
            return KeyCode::LeftControl;
        case SDL_SCANCODE_RCTRL:
            return KeyCode::RightControl;
        case SDL_SCANCODE_LALT:
            return KeyCode::LeftAlt;
        case SDL_SCANCODE_RALT:
            return KeyCode::RightAlt;
        case SDL_SCANCODE_KP_ENTER:
            return KeyCode::KeypadEnter;
        default:
            return KeyCode::None;
    }
}

}  // namespace

// The pointer starts in the middle of the frame, so a wheel turn before any mouse movement has a
// place to zoom at.
SdlInputPump::SdlInputPump(Input& input, int frameWidth, int frameHeight)
    : input_(input),
      width_(frameWidth),
      height_(frameHeight),
      pointer_(frameWidth / 2.0f, frameHeight / 2.0f) {}

void SdlInputPump::SetFrameSize(int width, int height) {
    width_ = width;
    height_ = height;
}

// SDL counts y downwards from the top, the engine upwards from the bottom: at height 600, y = 150
// becomes 450.
Vector2 SdlInputPump::ToScreen(int x, int y) const {
    return {static_cast<float>(x), static_cast<float>(height_ - y)};
}

bool SdlInputPump::Inside(Vector2 p) const {
    return p.x >= 0 && p.y >= 0 && p.x < width_ && p.y < height_;
}

// The frame must be at least one pixel in each direction, since std::clamp needs its lower bound
// not to exceed the upper.
Vector2 SdlInputPump::Clamp(Vector2 p) const {
    return {std::clamp(p.x, 0.0f, static_cast<float>(width_ - 1)),
            std::clamp(p.y, 0.0f, static_cast<float>(height_ - 1))};
}

void SdlInputPump::BeginPinch(Pinch kind, Vector2 center) {
    pinch_ = kind;
    pinchCenter_ = center;
    // A wheel pinch spreads vertically, a drag pinch horizontally (and then along the drag).
    pinchHalf_ = kind == Pinch::Wheel ? Vector2(0, kPinchHalfSpan) : Vector2(kPinchHalfSpan, 0);
    dragStart_ = center;
    pendingScale_ = 1;
    // Makes the next Update leave a wheel pinch alone, so that its Began touches get a frame
    // before the first Moved.
    pinchJustBegan_ = true;
    wheelIdle_ = 0;
    // The fingers sit on opposite sides of the center. Only the injected positions are clamped;
    // pinchHalf_ keeps its true length, so a pinch near an edge may look lopsided.
    input_.InjectTouch(kPinchFingerA, TouchPhase::Began, Clamp(pinchCenter_ + pinchHalf_));
    input_.InjectTouch(kPinchFingerB, TouchPhase::Began, Clamp(pinchCenter_ - pinchHalf_));
}

void SdlInputPump::MovePinch() {
    input_.InjectTouch(kPinchFingerA, TouchPhase::Moved, Clamp(pinchCenter_ + pinchHalf_));
    input_.InjectTouch(kPinchFingerB, TouchPhase::Moved, Clamp(pinchCenter_ - pinchHalf_));
}

void SdlInputPump::EndPinch() {
    // Callers need not check for a pinch; without one, no touches are injected.
    if (pinch_ == Pinch::None) return;
    input_.InjectTouch(kPinchFingerA, TouchPhase::Ended, Clamp(pinchCenter_ + pinchHalf_));
    input_.InjectTouch(kPinchFingerB, TouchPhase::Ended, Clamp(pinchCenter_ - pinchHalf_));
    pinch_ = Pinch::None;
}

// Returns false only for SDL_QUIT, which tells the caller to stop; unknown events count as
// handled.
bool SdlInputPump::Handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            return false;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                // Releases that happen while another window has the focus may never arrive, so all
                // held keys, the finger and the pinch are forgotten here. Otherwise an arrow key
                // could keep walking. pinch_ is cleared directly, not through EndPinch, so no
                // Ended touches follow the reset.
                input_.Reset();
                fingerDown_ = false;
                pinch_ = Pinch::None;
                up_ = down_ = left_ = right_ = turnLeft_ = turnRight_ = false;
                ctrl_ = shift_ = false;
                PostFocus(false);
            } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                PostFocus(true);
            } else if (e.window.event == SDL_WINDOWEVENT_MINIMIZED) {
                PostPause(true);
            } else if (e.window.event == SDL_WINDOWEVENT_RESTORED) {
                PostPause(false);
            }
            return true;
        case SDL_APP_WILLENTERBACKGROUND:
            PostPause(true);
            return true;
        case SDL_APP_DIDENTERFOREGROUND:
            PostPause(false);
            return true;
        case SDL_MOUSEBUTTONDOWN: {
            if (e.button.button != SDL_BUTTON_LEFT) return true;
            Vector2 p = ToScreen(e.button.x, e.button.y);
            // A press outside the frame starts nothing, and its release then finds neither a
            // finger nor a drag pinch to end.
            if (!Inside(p)) return true;
            pointer_ = p;
            // A wheel pinch may still be waiting out its idle time; ending it keeps its two
            // fingers from mixing with the new touch.
            if (pinch_ == Pinch::Wheel) EndPinch();
            // Ctrl counts only at the press: letting it go during the drag leaves the pinch
            // running until the button is released.
            if (ctrl_) {
                BeginPinch(Pinch::Drag, p);
            } else {
                fingerDown_ = true;
                input_.InjectTouch(0, TouchPhase::Began, p);
            }
            return true;
        }
        case SDL_MOUSEMOTION: {
            // Clamped, so a drag that leaves the frame goes on along its edge instead of breaking
            // off.
            Vector2 p = Clamp(ToScreen(e.motion.x, e.motion.y));
            pointer_ = p;
            if (pinch_ == Pinch::Drag) {
                Vector2 m = p - dragStart_;
                // Measured from the start of the drag, not from the last event, so no error adds
                // up. Finger A moves with the mouse and B mirrors it: 30 pixels to the right widen
                // the gap by 60, and a vertical drag also turns the pair.
                pinchHalf_ = Vector2(kPinchHalfSpan, 0) + m;
                MovePinch();
            } else if (fingerDown_) {
                input_.InjectTouch(0, TouchPhase::Moved, p);
            }
            return true;
        }
        case SDL_MOUSEBUTTONUP: {
            if (e.button.button != SDL_BUTTON_LEFT) return true;
            if (pinch_ == Pinch::Drag) {
                EndPinch();
            } else if (fingerDown_) {
                // Cleared so that later motion injects no more moves for touch 0.
                fingerDown_ = false;
                input_.InjectTouch(0, TouchPhase::Ended, Clamp(ToScreen(e.button.x, e.button.y)));
            }
            return true;
        }
        case SDL_MOUSEWHEEL: {
            float dy = e.wheel.preciseY;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dy = -dy;
            Vector2 p = pointer_;
            input_.InjectScroll({e.wheel.preciseX, dy}, p);
            // The scroll itself has already been passed on. No zoom follows for purely sideways
            // scrolling or while the mouse is in use as a finger or drag pinch.
            if (dy == 0 || fingerDown_ || pinch_ == Pinch::Drag) return true;
            if (pinch_ == Pinch::None) BeginPinch(Pinch::Wheel, p);
            // Steps multiply, so two up and two down cancel out, and several wheel events before
            // one Update become a single move.
            pendingScale_ *= std::pow(kWheelZoomStep, dy);
            wheelIdle_ = 0;
            return true;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            bool down = e.type == SDL_KEYDOWN;
            SDL_Scancode sc = e.key.keysym.scancode;
            // The held flags are kept for Update, apart from the key event injected below.
            switch (sc) {
                case SDL_SCANCODE_LCTRL:
                case SDL_SCANCODE_RCTRL:
                    ctrl_ = down;
                    break;
                case SDL_SCANCODE_LSHIFT:
                case SDL_SCANCODE_RSHIFT:
                    shift_ = down;
                    break;
                case SDL_SCANCODE_UP:
                    up_ = down;
                    break;
                case SDL_SCANCODE_DOWN:
                    down_ = down;
                    break;
                case SDL_SCANCODE_LEFT:
                    left_ = down;
                    break;
                case SDL_SCANCODE_RIGHT:
                    right_ = down;
                    break;
                case SDL_SCANCODE_Q:
                    turnLeft_ = down;
                    break;
                case SDL_SCANCODE_E:
                    turnRight_ = down;
                    break;
                default:
                    break;
            }
            // Auto-repeat stops here, so the game gets one key-down per press.
            if (e.key.repeat) return true;
            KeyCode key = MapScancode(sc);
            if (key != KeyCode::None) input_.InjectKey(key, down);
            return true;
        }
        case SDL_TEXTINPUT:
            input_.InjectText(e.text.text);
            return true;
        default:
            return true;
    }
}

// Plays a key as if SDL had sent it, by looking for the first scancode that maps to it. Going
// through Handle also sets the held flags, so a simulated arrow key walks. The zeroed event has
// repeat 0 and so is not filtered out; a key no scancode maps to does nothing.
void SdlInputPump::Key(KeyCode key, bool down) {
    if (key == KeyCode::None) return;
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
        if (MapScancode(static_cast<SDL_Scancode>(sc)) != key) continue;
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = static_cast<SDL_Scancode>(sc);
        Handle(e);
        return;
    }
}

void SdlInputPump::Update(double dt) {
    if (pinch_ == Pinch::Wheel) {
        if (pinchJustBegan_) {
            // The scale gathered so far is kept and applied in the next Update.
            pinchJustBegan_ = false;
        } else if (pendingScale_ != 1) {
            pinchHalf_ *= pendingScale_;
            // Keep the fingers apart and on the screen.
            float len = std::clamp(pinchHalf_.magnitude(), 20.0f, static_cast<float>(height_));
            // The direction is rebuilt as vertical, only the length counts: a half span of 30
            // scaled by 0.5 gives 15, which the clamp raises to 20.
            pinchHalf_ = Vector2(0, len);
            pendingScale_ = 1;
            // Idle time adds up only in updates without new wheel input, and each wheel step sets
            // it back to 0, so a pause between notches shorter than kWheelPinchIdle continues the
            // same pinch.
            MovePinch();
        } else if ((wheelIdle_ += dt) >= kWheelPinchIdle) {
            EndPinch();
        }
    } else {
        pinchJustBegan_ = false;
    }

    // While a text field has the focus, arrows and letters belong to it, so they neither walk nor
    // turn. The pinch above still runs.
    if (textFocus && textFocus()) return;
    // Opposite keys held together cancel out.
    double north = (up_ ? 1 : 0) - (down_ ? 1 : 0);
    double east = (right_ ? 1 : 0) - (left_ ? 1 : 0);
    if ((north != 0 || east != 0) && dt > 0) {
        double step = (shift_ ? kRunSpeed : kWalkSpeed) * dt;
        // Keeps diagonal walking as fast as straight: a step of 1 becomes about 0.71 each way,
        // which is 1 along the diagonal.
        if (north != 0 && east != 0) step /= std::sqrt(2.0);
        if (LocationService* location = LocationService::Current())
            location->Move(north * step, east * step);
    }
    float turn = (turnRight_ ? 1.0f : 0.0f) - (turnLeft_ ? 1.0f : 0.0f);
    if (turn != 0 && dt > 0) {
        // fmod keeps the sign of its first argument, so 360 is added first: heading 10 turned by
        // -20 gives 350, not -10. This holds as long as one update turns by no more than 360
        // degrees.
        heading_ =
            std::fmod(heading_ + turn * kTurnSpeed * static_cast<float>(dt) + 360.0f, 360.0f);
        input_.SetCompassHeading(heading_);
    }
}

}  // namespace engine::platform
