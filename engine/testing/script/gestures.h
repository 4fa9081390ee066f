#pragma once

#include <array>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/input/input.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/math.h"

namespace engine::testing {

// Scripted touches and keys through the real input and raycast path, shared by the test harness
// and the program's journeys. Points are screen pixels, origin bottom-left, y up; paths are
// "Root/Child/..." scene paths, inactive objects included. Each gesture runs the frames it needs
// through `step` (one whole frame per call), so the caller decides what a frame is.
class Gestures {
public:
    using StepFn = std::function<void()>;
    // Where a key goes down or up; the engine's input when unset. The program passes its
    // keyboard path, so that held arrows walk as they do under a player's fingers.
    using KeyFn = std::function<void(KeyCode key, bool down)>;
    Gestures(Engine& engine, StepFn step, KeyFn keys = {});

    // A press and release at the point (two frames).
    void TapAt(Vector2 screenPoint);
    // A tap at the centre of the object's rectangle: true when the object (or something inside
    // it) was the topmost target there. No tap is made for a missing or inactive object.
    bool Tap(std::string_view path);
    // What a tap at the centre of the object's rectangle would reach (null: nothing, or no
    // such active object).
    engine::GameObject* TapTarget(std::string_view path);
    void Drag(Vector2 from, Vector2 to, int frames = 10);
    void Drag(std::string_view path, Vector2 delta, int frames = 10);
    void Pinch(Vector2 center, float fromDistance, float toDistance, int frames = 10);
    // Taps the field when it is not focused and types the text in one frame; true when the
    // field took the focus.
    bool Type(std::string_view path, std::string_view text);
    // A key pressed and released in one frame.
    void Key(KeyCode key);
    // The keys pressed together and held down for `frames` frames, then released; the release
    // takes one more frame, so that nothing after the hold sees them down.
    void Hold(std::span<const KeyCode> keys, int frames);

    // The object's rectangle in screen pixels after layout; empty when missing.
    Rect ScreenRect(std::string_view path) const;

private:
    Input& input() const;
    void SendKey(KeyCode key, bool down);
    Engine& engine_;
    StepFn step_;
    KeyFn keys_;
};

// The axis-aligned bounds of four corners (GetWorldCorners).
Rect CornerBounds(const std::array<Vector3, 4>& corners);

// Key names as written in scripts ("Escape", "Return", "Shift", "A", "0", "F5", ...); None when
// unknown.
KeyCode KeyFromName(std::string_view name);
// Keys named together with "+" ("Shift+Up"); empty when a name is unknown or missing.
std::vector<KeyCode> KeysFromNames(std::string_view names);

}  // namespace engine::testing
