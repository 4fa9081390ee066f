/*
 * Turns scripted taps, drags, pinches, text and keys into injected input, and runs frames so that
 * the UI can react. Calls that take a path find the object and, for touches, reduce it to the
 * centre of its bounds after layout; the point versions then inject the touch phases. A step
 * follows each phase, so a press, a move and a release fall in separate frames. Keys take the
 * caller's route when one was given, else the engine's input. The name parsers at the end are
 * independent of all this.
 */
#include "engine/testing/script/gestures.h"

#include <algorithm>
#include <string>
#include <utility>

#include "engine/runtime/game_object.h"
#include "engine/ui/event_system.h"
#include "engine/ui/factory.h"
#include "engine/ui/input_field.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"

namespace engine::testing {

namespace {

constexpr int kFinger = 0;

ui::RectTransform* RectAt(std::string_view path) {
    GameObject* go = FindGameObject(path, true);
    return go ? ui::RectOf(go) : nullptr;
}

}  // namespace

Rect CornerBounds(const std::array<Vector3, 4>& c) {
    float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    // Every corner is compared, so a rotated or mirrored rectangle still gets its minimum and
    // maximum the right way round.
    for (const auto& p : c) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return Rect::MinMax(x0, y0, x1, y1);
}

Gestures::Gestures(Engine& engine, StepFn step, KeyFn keys)
    : engine_(engine), step_(std::move(step)), keys_(std::move(keys)) {}

Input& Gestures::input() const {
    return Input::Install(engine_);
}

void Gestures::TapAt(Vector2 p) {
    Input& in = input();
    ui::UISystem::Install(engine_);
    in.InjectTouch(kFinger, TouchPhase::Began, p);
    step_();
    in.InjectTouch(kFinger, TouchPhase::Ended, p);
    step_();
}

GameObject* Gestures::TapTarget(std::string_view path) {
    ui::UISystem::Install(engine_).EnsureLayout();
    ui::RectTransform* rt = RectAt(path);
    if (!rt || !rt->gameObject()->activeInHierarchy()) return nullptr;
    auto* es = ui::EventSystem::current();
    return es ? es->Raycast(CornerBounds(rt->GetWorldCorners()).center()).gameObject.get()
              : nullptr;
}

bool Gestures::Tap(std::string_view path) {
    ui::UISystem::Install(engine_).EnsureLayout();
    ui::RectTransform* rt = RectAt(path);
    if (!rt || !rt->gameObject()->activeInHierarchy()) return false;
    // Asked before the tap, since the tap may close or move what is there. With a dialog over a
    // button the result is false, yet the touch is still sent and lands on the dialog. A label
    // inside the button counts as a hit.
    GameObject* top = TapTarget(path);
    const bool hit = top && (top == rt->gameObject() || top->IsChildOf(rt->gameObject()));
    TapAt(CornerBounds(rt->GetWorldCorners()).center());
    return hit;
}

void Gestures::Drag(Vector2 from, Vector2 to, int frames) {
    Input& in = input();
    ui::UISystem::Install(engine_);
    // At least one move, which also keeps the division below from having a zero divisor.
    frames = std::max(1, frames);
    in.InjectTouch(kFinger, TouchPhase::Began, from);
    step_();
    for (int i = 1; i <= frames; ++i) {
        // Counting from 1 makes the last move land exactly on the end point. From x = 100 to 200
        // in 10 frames the moves are at 110, 120 and so on to 200; with the press and the release
        // that takes 12 steps.
        const float t = static_cast<float>(i) / static_cast<float>(frames);
        in.InjectTouch(kFinger, TouchPhase::Moved, from + (to - from) * t);
        step_();
    }
    in.InjectTouch(kFinger, TouchPhase::Ended, to);
    step_();
}

void Gestures::Drag(std::string_view path, Vector2 delta, int frames) {
    ui::UISystem::Install(engine_).EnsureLayout();
    ui::RectTransform* rt = RectAt(path);
    if (!rt) return;
    const Vector2 from = CornerBounds(rt->GetWorldCorners()).center();
    Drag(from, from + delta, frames);
}

void Gestures::Pinch(Vector2 center, float fromDistance, float toDistance, int frames) {
    Input& in = input();
    frames = std::max(1, frames);
    // Both fingers are injected before the one step, so each frame sees the pair together. They
    // sit half the distance to either side: centre x 500 and distance 200 give 400 and 600.
    auto place = [&](float d, TouchPhase phase) {
        in.InjectTouch(kFinger, phase, center - Vector2{d * 0.5f, 0});
        in.InjectTouch(kFinger + 1, phase, center + Vector2{d * 0.5f, 0});
        step_();
    };
    place(fromDistance, TouchPhase::Began);
    for (int i = 1; i <= frames; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(frames);
        place(fromDistance + (toDistance - fromDistance) * t, TouchPhase::Moved);
    }
    place(toDistance, TouchPhase::Ended);
}

bool Gestures::Type(std::string_view path, std::string_view text) {
    GameObject* go = FindGameObject(path, true);
    auto* field = go ? go->GetComponent<ui::InputField>() : nullptr;
    if (!field) return false;
    if (!field->isFocused()) Tap(path);
    // The tap may have landed on something in front, so the focus is tested again. Injected text
    // names no field, and without this check it could go elsewhere.
    if (!field->isFocused()) return false;
    input().InjectText(text);
    step_();
    return true;
}

void Gestures::SendKey(KeyCode key, bool down) {
    if (keys_)
        keys_(key, down);
    else
        input().InjectKey(key, down);
}

void Gestures::Key(KeyCode key) {
    SendKey(key, true);
    SendKey(key, false);
    step_();
}

void Gestures::Hold(std::span<const KeyCode> keys, int frames) {
    // Pressed in the order given, so for "Shift+Up" the modifier is down before the arrow.
    for (KeyCode k : keys) SendKey(k, true);
    // Three frames cost four steps with the release. With 0 or fewer the loop is skipped, and the
    // press and release fall into the same frame, as in Key.
    for (int i = 0; i < frames; ++i) step_();
    // Released in reverse, as fingers leave a chord.
    for (auto k = keys.rbegin(); k != keys.rend(); ++k) SendKey(*k, false);
    step_();
}

Rect Gestures::ScreenRect(std::string_view path) const {
    ui::UISystem::Install(engine_).EnsureLayout();
    ui::RectTransform* rt = RectAt(path);
    return rt ? CornerBounds(rt->GetWorldCorners()) : Rect{};
}

KeyCode KeyFromName(std::string_view name) {
    struct Named {
        std::string_view name;
        KeyCode key;
    };
    // These names must match exactly, case included; only single letters are accepted in both
    // cases. Several names may lead to one key, such as "Return" and "Enter".
    static constexpr Named kNamed[] = {
        {"Backspace", KeyCode::Backspace},
        {"Tab", KeyCode::Tab},
        {"Return", KeyCode::Return},
        {"Enter", KeyCode::Return},
        {"Escape", KeyCode::Escape},
        {"Space", KeyCode::Space},
        {"Delete", KeyCode::Delete},
        {"Insert", KeyCode::Insert},
        {"Shift", KeyCode::LeftShift},
        {"LeftShift", KeyCode::LeftShift},
        {"RightShift", KeyCode::RightShift},
        {"Ctrl", KeyCode::LeftControl},
        {"LeftCtrl", KeyCode::LeftControl},
        {"RightCtrl", KeyCode::RightControl},
        {"Alt", KeyCode::LeftAlt},
        {"LeftAlt", KeyCode::LeftAlt},
        {"RightAlt", KeyCode::RightAlt},
        {"Up", KeyCode::UpArrow},
        {"Down", KeyCode::DownArrow},
        {"Right", KeyCode::RightArrow},
        {"Left", KeyCode::LeftArrow},
        {"Home", KeyCode::Home},
        {"End", KeyCode::End},
        {"PageUp", KeyCode::PageUp},
        {"PageDown", KeyCode::PageDown},
        {"KeypadEnter", KeyCode::KeypadEnter},
    };
    for (const Named& n : kNamed)
        if (n.name == name) return n.key;
    if (name.size() == 1) {
        const char c = name[0];
        // Relies on the letters being consecutive in KeyCode: 'C' is A + 2. The digits and the
        // function keys below rely on the same.
        if (c >= 'A' && c <= 'Z')
            return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (c - 'A'));
        if (c >= 'a' && c <= 'z')
            return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (c - 'a'));
        if (c >= '0' && c <= '9')
            return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha0) + (c - '0'));
    }
    // A lone "F" was already taken as the letter. "F12" reads as 1, then 1 * 10 + 2 = 12, and
    // gives F1 + 11; "F0" and "F13" fall through to None.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
        int n = 0;
        for (char c : name.substr(1)) {
            if (c < '0' || c > '9') return KeyCode::None;
            n = n * 10 + (c - '0');
        }
        if (n >= 1 && n <= 12) return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (n - 1));
    }
    return KeyCode::None;
}

std::vector<KeyCode> KeysFromNames(std::string_view names) {
    std::vector<KeyCode> keys;
    size_t from = 0;
    while (true) {
        // In "Shift+Up" the plus is at 5, so the first name is characters 0 to 4 and the next
        // begins at 6.
        const size_t plus = names.find('+', from);
        const KeyCode k = KeyFromName(names.substr(
            from, plus == std::string_view::npos ? std::string_view::npos : plus - from));
        // One bad name drops the whole chord, so a caller never gets half of it. A trailing plus,
        // as in "Shift+", leaves an empty last name and ends here too.
        if (k == KeyCode::None) return {};
        keys.push_back(k);
        if (plus == std::string_view::npos) return keys;
        from = plus + 1;
    }
}

}  // namespace engine::testing
