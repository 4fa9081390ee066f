/*
 * Feeds hand-built SDL events through an SdlInputPump and checks what game code would then read
 * from Input, the compass and the simulated location. The fixture joins a test engine, its Input
 * and the pump, and its Frame helper passes events to the pump, runs the pump's own update and
 * steps the engine, in that order. Touch phases and key presses are therefore judged frame by
 * frame. Most expected spans and distances are built from the pump's public constants, so tuning
 * those constants does not break the tests.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>

#include "engine/device/location.h"
#include "engine/input/input.h"
#include "engine/platform/sdl_input.h"
#include "engine/testing/harness.h"

namespace engine::platform {
namespace {

constexpr int kW = 540;
constexpr int kH = 960;
// Thirty frames make one simulated second; the walking and turning tests count on that.
constexpr double kDt = 1.0 / 30;

SDL_Event Mouse(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = type;
    // SDL_Event is a union, so only the member that belongs to the event type may be filled.
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.button = button;
        e.button.x = x;
        e.button.y = y;
    }
    return e;
}

SDL_Event Key(Uint32 type, SDL_Scancode sc, bool repeat = false) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = sc;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

SDL_Event Wheel(float y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.preciseY = y;
    // The cast truncates toward zero: 0.5 would give 0 here and survive only in preciseY. For the
    // whole notches used below the two fields agree.
    e.wheel.y = static_cast<Sint32>(y);
    return e;
}

class PumpTest : public ::testing::Test {
protected:
    PumpTest() : input(Input::Install(h.engine())), pump(input, kW, kH) {}

    // One frame as the program runs it: events, then the pump's per-frame work, then the step.
    void Frame(std::initializer_list<SDL_Event> events = {}) {
        // Handle answers false to SDL_QUIT, so that event would fail this check; the last test
        // passes it to Handle directly.
        for (const SDL_Event& e : events) EXPECT_TRUE(pump.Handle(e));
        pump.Update(kDt);
        h.Step(1, kDt);
    }
    // Without exactly two touches the result is -1, which no real distance can equal, so a missing
    // finger fails the span checks.
    float Span() const {
        const auto& t = input.currentTouches();
        return t.size() == 2 ? Vector2::Distance(t[0].position, t[1].position) : -1;
    }

    // The declaration order matters: the engine must exist before Input is installed in it, and
    // the pump is built with that Input.
    testing::Harness h;
    Input& input;
    SdlInputPump pump;
};

TEST_F(PumpTest, LeftMouseIsFingerZeroCountedFromTheBottom) {
    Frame({Mouse(SDL_MOUSEBUTTONDOWN, 600, 10), Mouse(SDL_MOUSEBUTTONDOWN, 100, 200, 3)});
    EXPECT_EQ(Input::touchCount(), 0);  // outside the frame, and the right button

    Frame({Mouse(SDL_MOUSEBUTTONDOWN, 100, 200)});
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 0);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    // SDL counts y down from the top and Input counts up from the bottom, so 200 becomes 960 - 200
    // = 760.
    EXPECT_EQ(Input::GetTouch(0).position, Vector2(100, kH - 200));

    Frame({Mouse(SDL_MOUSEMOTION, 150, 250)});
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    EXPECT_EQ(Input::GetTouch(0).position, Vector2(150, kH - 250));

    Frame({Mouse(SDL_MOUSEBUTTONUP, 900, 250)});  // released off the frame: clamped to its edge
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    // x = 900 is pulled back to the last column, 539. A press outside the frame is ignored, but a
    // release there must still end the touch.
    EXPECT_EQ(Input::GetTouch(0).position, Vector2(kW - 1, kH - 250));
    Frame();
    EXPECT_EQ(Input::touchCount(), 0);
}

TEST_F(PumpTest, CtrlDragIsAPinchMirroredAroundItsStart) {
    Frame({Key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL), Mouse(SDL_MOUSEBUTTONDOWN, 270, 480)});
    ASSERT_EQ(Input::touchCount(), 2);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    EXPECT_FLOAT_EQ(Span(), 2 * SdlInputPump::kPinchHalfSpan);
    EXPECT_TRUE(Input::GetKey(KeyCode::LeftControl));

    // The pointer moves 30 to the right and the mirrored finger 30 to the left, so the span grows
    // by 60.
    Frame({Mouse(SDL_MOUSEMOTION, 300, 480)});
    EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Moved);
    EXPECT_FLOAT_EQ(Span(), 2 * SdlInputPump::kPinchHalfSpan + 60);
    // The midpoint stays where the drag began.
    Vector2 mid = (Input::GetTouch(0).position + Input::GetTouch(1).position) / 2;
    EXPECT_EQ(mid, Vector2(270, kH - 480));

    // The offset is taken from the start at 270, not from the last position: 20 to the left
    // narrows the span by 2 * 20 = 40.
    Frame({Mouse(SDL_MOUSEMOTION, 250, 480)});
    EXPECT_FLOAT_EQ(Span(), 2 * SdlInputPump::kPinchHalfSpan - 40);
    Frame({Mouse(SDL_MOUSEBUTTONUP, 250, 480)});
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Ended);
    // Ctrl has not been released, so it is the mouse button that ends the pinch.
    EXPECT_FALSE(pump.pinching());
}

TEST_F(PumpTest, WheelNotchesPinchAroundThePointerThenLiftAfterAPause) {
    // No button is down, so the motion only places the pointer; both touches come from the wheel.
    Frame({Mouse(SDL_MOUSEMOTION, 270, 400), Wheel(1)});
    ASSERT_EQ(Input::touchCount(), 2);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    EXPECT_FLOAT_EQ(Span(), 2 * SdlInputPump::kPinchHalfSpan);
    EXPECT_EQ(Input::mouseScrollDelta(), Vector2(0, 1));

    Frame();  // the notch moves the fingers apart from the frame after they landed
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    EXPECT_NEAR(Span(), 2 * SdlInputPump::kPinchHalfSpan * SdlInputPump::kWheelZoomStep, 1e-3);

    // The gesture is still open, so notches add up: 1 - 2 = -1, which is the starting span divided
    // by one zoom step.
    Frame({Wheel(-2)});
    Frame();
    EXPECT_NEAR(Span(), 2 * SdlInputPump::kPinchHalfSpan / SdlInputPump::kWheelZoomStep, 1e-3);
    bool ended = false;
    // The loop stops on the very frame that shows Ended, because a lifted touch is gone one frame
    // later.
    for (int i = 0; i < 10 && !ended; ++i) {
        Frame();
        ended = Input::touchCount() == 2 && Input::GetTouch(0).phase == TouchPhase::Ended;
    }
    EXPECT_TRUE(ended);
    EXPECT_FALSE(pump.pinching());
}

TEST_F(PumpTest, KeysAndTypedTextReachTheInput) {
    Frame({Key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE)});
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Escape));
    Frame({Key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, true)});  // auto-repeat is not a new press
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::Escape));
    EXPECT_TRUE(Input::GetKey(KeyCode::Escape));
    Frame({Key(SDL_KEYUP, SDL_SCANCODE_ESCAPE), Key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE)});
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::Escape));
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Backspace));

    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::snprintf(text.text.text, sizeof text.text.text, "%s", "Дух 7");
    Frame({text});
    EXPECT_EQ(Input::inputString(), "Дух 7");
}

TEST_F(PumpTest, ArrowsWalkTheSimulatedPositionAndQETurnTheCompass) {
    LocationService* location = LocationService::Current();
    ASSERT_NE(location, nullptr);
    location->provider().SetFixedPoint(55.0, 37.0);
    Frame({Key(SDL_KEYDOWN, SDL_SCANCODE_UP)});
    // The key-down frame already walks, so counting from 1 gives 30 walking frames in all.
    for (int i = 1; i < 30; ++i) Frame();  // one second of walking north
    Frame({Key(SDL_KEYUP, SDL_SCANCODE_UP), Key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT),
           Key(SDL_KEYDOWN, SDL_SCANCODE_RIGHT)});
    Frame({Key(SDL_KEYUP, SDL_SCANCODE_RIGHT)});
    auto p = location->provider().Sample(h.engine().clock().Now());
    EXPECT_NEAR((p.latitude - 55.0) * 111320, 30 * kDt * SdlInputPump::kWalkSpeed, 1e-3);
    // A degree of longitude shrinks with the cosine of the latitude: at 55 degrees it is about
    // 63,850 m instead of 111,320 m. The key was down for one frame, so one running step is
    // expected.
    EXPECT_NEAR((p.longitude - 37.0) * 111320 * std::cos(55.0 * M_PI / 180),
                kDt * SdlInputPump::kRunSpeed, 1e-3);

    Frame({Key(SDL_KEYDOWN, SDL_SCANCODE_Q)});
    for (int i = 1; i < 15; ++i) Frame();
    Frame({Key(SDL_KEYUP, SDL_SCANCODE_Q)});
    // Turning left from 0 wraps to just under 360. Fifteen frames are half a second of turning,
    // and one frame of E then gives one of them back.
    EXPECT_NEAR(Input::compass().trueHeading, 360 - 15 * kDt * SdlInputPump::kTurnSpeed, 1e-3);
    Frame({Key(SDL_KEYDOWN, SDL_SCANCODE_E)});
    Frame({Key(SDL_KEYUP, SDL_SCANCODE_E)});
    EXPECT_NEAR(Input::compass().trueHeading, 360 - 14 * kDt * SdlInputPump::kTurnSpeed, 1e-3);

    // While a field has the keyboard, the same keys only type.
    pump.textFocus = [] { return true; };
    auto before = location->provider().Sample(h.engine().clock().Now());
    Frame({Key(SDL_KEYDOWN, SDL_SCANCODE_E), Key(SDL_KEYDOWN, SDL_SCANCODE_UP)});
    Frame({Key(SDL_KEYUP, SDL_SCANCODE_E), Key(SDL_KEYUP, SDL_SCANCODE_UP)});
    EXPECT_NEAR(Input::compass().trueHeading, 360 - 14 * kDt * SdlInputPump::kTurnSpeed, 1e-3);
    EXPECT_EQ(location->provider().Sample(h.engine().clock().Now()).latitude, before.latitude);
}

TEST_F(PumpTest, LosingFocusLiftsTheFingerAndTheWindowCloseQuits) {
    Frame({Mouse(SDL_MOUSEBUTTONDOWN, 100, 100), Key(SDL_KEYDOWN, SDL_SCANCODE_UP)});
    SDL_Event lost{};
    lost.type = SDL_WINDOWEVENT;
    lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    Frame({lost});
    // This release arrives after the focus loss has already lifted the finger, and it must not
    // bring a touch back.
    Frame({Mouse(SDL_MOUSEBUTTONUP, 100, 100)});
    EXPECT_EQ(Input::touchCount(), 0);
    // No key-up was sent for the arrow, so the focus loss itself must have released it.
    EXPECT_FALSE(Input::GetKey(KeyCode::UpArrow));

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EXPECT_FALSE(pump.Handle(quit));
}

}  // namespace
}  // namespace engine::platform
