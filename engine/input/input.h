#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/math.h"

namespace engine {

class Engine;

// Positions are screen pixels with the origin at the bottom-left corner and y pointing up, the
// same space as UI world coordinates (RectTransform::GetWorldCorners). Sources that count from
// the top (SDL) convert with y = Screen::height() - sdlY.

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    Vector2 position;
    // Movement since the previous frame.
    Vector2 deltaPosition;
    // Seconds since the touch last changed position.
    double deltaTime = 0;
    int tapCount = 1;
    TouchPhase phase = TouchPhase::Began;
};

enum class KeyCode {
    None,
    Backspace,
    Tab,
    Return,
    Escape,
    Space,
    Delete,
    UpArrow,
    DownArrow,
    RightArrow,
    LeftArrow,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    LeftShift,
    RightShift,
    LeftControl,
    RightControl,
    LeftAlt,
    RightAlt,
    KeypadEnter,
    Alpha0,
    Alpha1,
    Alpha2,
    Alpha3,
    Alpha4,
    Alpha5,
    Alpha6,
    Alpha7,
    Alpha8,
    Alpha9,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Count,
};

// The device compass. A source (the desktop's Q/E keys, a test) sets the heading.
struct Compass {
    bool enabled = false;
    // Degrees clockwise from north, 0..360.
    float trueHeading = 0;
    float magneticHeading = 0;
    float headingAccuracy = 0;
    double timestamp = 0;
};

// Input of the current engine: touches, keys, typed text, scroll, compass and vibration.
//
// Sources inject events at any time (the SDL pump between frames, tests through the harness);
// the engine's Input phase takes a snapshot that stays fixed for the rest of the frame. A finger
// changes phase at most once per frame: a press and release injected together give Began in one
// frame and Ended in the next, so every tap is seen by frame-based readers.
//
// The static readers act on the current engine's input, installing it on first use.
class Input {
public:
    Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // The engine's input (installed and hooked into its Input phase on first call).
    static Input& Install(Engine& engine);
    // The current engine's input, installed on demand; nullptr without an engine.
    static Input* Current();

    // --- Frame snapshot (static readers on the current engine) ---
    static int touchCount();
    // A copy of touch `index` of this frame; a default touch when out of range.
    static Touch GetTouch(int index);
    static std::vector<Touch> touches();
    static bool GetKey(KeyCode key);
    static bool GetKeyDown(KeyCode key);
    static bool GetKeyUp(KeyCode key);
    static bool anyKeyDown();
    // Text typed this frame (UTF-8, without control characters).
    static std::string inputString();
    // Wheel movement this frame (y > 0 scrolls up), and where the pointer was.
    static Vector2 mouseScrollDelta();
    static Vector2 mousePosition();
    static Compass& compass();
    static bool supportsVibration();
    // Records a vibration (there is no motor on the desktop).
    static void Vibrate();

    // --- Sources ---
    // Began for a finger going down, Moved for a move, Ended or Canceled when it goes up.
    // Stationary is derived and ignored here.
    void InjectTouch(int fingerId, TouchPhase phase, Vector2 position);
    void InjectKey(KeyCode key, bool down);
    // Control characters are dropped; keys such as Return and Backspace come through InjectKey.
    void InjectText(std::string_view utf8);
    void InjectScroll(Vector2 delta, Vector2 position);
    void SetCompassHeading(float trueHeading, float accuracy = 5);
    void SetSupportsVibration(bool supported) { supportsVibration_ = supported; }
    // Drops every held finger and key (as when the window loses focus).
    void Reset();

    // Calls of Vibrate so far.
    int vibrationCount() const { return vibrations_; }

    // Instance views of the snapshot.
    const std::vector<Touch>& currentTouches() const { return touches_; }
    bool keyDown(KeyCode key) const { return Bit(down_, key); }
    bool keyHeld(KeyCode key) const { return Bit(held_, key); }
    bool keyUp(KeyCode key) const { return Bit(up_, key); }
    const std::string& typedText() const { return text_; }
    Vector2 scrollDelta() const { return scroll_; }
    Vector2 pointerPosition() const { return pointer_; }
    Compass& compassState() { return compass_; }

    // Takes the snapshot for a new frame at `now` seconds (called by the Input phase).
    void BeginFrame(double now);

    // The screen in pixels, for layout without a window; the window or the harness sets it.
    int screenWidth() const { return screenWidth_; }
    int screenHeight() const { return screenHeight_; }
    void SetScreenSize(int width, int height);

private:
    struct TouchEvent {
        int fingerId;
        TouchPhase phase;
        Vector2 position;
    };
    struct KeyEvent {
        KeyCode key;
        bool down;
    };
    struct Finger {
        int fingerId;
        Vector2 position;
        Vector2 previous;
        double lastChange;
        TouchPhase phase;
    };
    static constexpr int kKeys = static_cast<int>(KeyCode::Count);
    using KeyBits = std::vector<bool>;
    static bool Bit(const KeyBits& bits, KeyCode key) {
        int k = static_cast<int>(key);
        return k >= 0 && k < kKeys && bits[k];
    }

    std::vector<TouchEvent> pendingTouches_;
    std::vector<KeyEvent> pendingKeys_;
    std::string pendingText_;
    Vector2 pendingScroll_;

    std::vector<Finger> fingers_;
    std::vector<Touch> touches_;
    KeyBits held_ = KeyBits(kKeys, false);
    KeyBits down_ = KeyBits(kKeys, false);
    KeyBits up_ = KeyBits(kKeys, false);
    std::string text_;
    Vector2 scroll_;
    Vector2 pointer_;
    Compass compass_;
    bool supportsVibration_ = true;
    int vibrations_ = 0;
    int screenWidth_ = 1080;
    int screenHeight_ = 1920;
    double lastFrame_ = 0;
};

// Size of the screen that the UI lays out for: the current engine's, else 1080 x 1920.
class Screen {
public:
    static int width();
    static int height();
    static void SetSize(int width, int height);
};

}  // namespace engine
