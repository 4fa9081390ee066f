#pragma once

#include <array>
#include <functional>
#include <string_view>

#include "engine/input/input.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/math.h"

namespace engine::testing {

// Scripted touches and keys through the real input and raycast path, shared by the test harness
// and the program's journeys. Points are screen pixels, origin bottom-left, y up; paths are
// "Root/Child/..." scene paths, inactive objects included. Each gesture runs the frames it needs
// through `step` (one whole frame per call), so the caller decides what a frame is.
class Gestures {
public:
    using StepFn = std::function<void()>;
    Gestures(Engine& engine, StepFn step);

    // A press and release at the point (two frames).
    void TapAt(Vector2 screenPoint);
    // A tap at the centre of the object's rectangle: true when the object (or something inside
    // it) was the topmost target there. No tap is made for a missing or inactive object.
    bool Tap(std::string_view path);
    void Drag(Vector2 from, Vector2 to, int frames = 10);
    void Drag(std::string_view path, Vector2 delta, int frames = 10);
    void Pinch(Vector2 center, float fromDistance, float toDistance, int frames = 10);
    // Taps the field when it is not focused and types the text in one frame; true when the
    // field took the focus.
    bool Type(std::string_view path, std::string_view text);
    // A key pressed and released in one frame.
    void Key(KeyCode key);

    // The object's rectangle in screen pixels after layout; empty when missing.
    Rect ScreenRect(std::string_view path) const;

private:
    Input& input() const;
    Engine& engine_;
    StepFn step_;
};

// The axis-aligned bounds of four corners (GetWorldCorners).
Rect CornerBounds(const std::array<Vector3, 4>& corners);

// Key names as written in scripts ("Escape", "Return", "A", "0", "F5", ...); None when unknown.
KeyCode KeyFromName(std::string_view name);

}  // namespace engine::testing
