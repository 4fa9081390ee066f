/*
 * Queues injected touches, keys, text and scroll, and once per frame turns the queues into a
 * snapshot for the static readers. BeginFrame, run by the engine's Input phase, is the only place
 * where queued events take effect, so two reads in one frame agree on touches, keys, text and
 * scroll. The compass is written at once, and so is the pointer position that comes with a scroll.
 * Touch events that would give a finger a second phase change in a frame go back into the queue
 * for the next one.
 */
#include "engine/input/input.h"

#include <algorithm>
#include <memory>

#include "engine/runtime/engine.h"
#include "engine/runtime/text.h"
#include "engine/runtime/time.h"

namespace engine {

Input::Input() = default;

// The hook captures the engine and looks the input up each frame, so it does not hold a pointer to
// an Input that the engine may have dropped.
Input& Input::Install(Engine& engine) {
    if (auto* existing = engine.GetService<Input>()) return *existing;
    auto input = std::make_shared<Input>();
    Input* raw = input.get();
    engine.SetService<Input>(input);
    Engine* e = &engine;
    engine.AddPhaseHook(FramePhase::Input, [e] {
        if (auto* in = e->GetService<Input>()) in->BeginFrame(e->clock().Now());
    });
    // Starts the clock at installation; otherwise the first frame's dt would be counted from 0.
    raw->lastFrame_ = engine.clock().Now();
    return *raw;
}

Input* Input::Current() {
    Engine* engine = Engine::Current();
    if (!engine) return nullptr;
    if (auto* in = engine->GetService<Input>()) return in;
    return &Install(*engine);
}

namespace {
Input* Cur() {
    return Input::Current();
}
}  // namespace

int Input::touchCount() {
    auto* in = Cur();
    return in ? static_cast<int>(in->touches_.size()) : 0;
}

Touch Input::GetTouch(int index) {
    auto* in = Cur();
    if (!in || index < 0 || index >= static_cast<int>(in->touches_.size())) return {};
    return in->touches_[index];
}

std::vector<Touch> Input::touches() {
    auto* in = Cur();
    return in ? in->touches_ : std::vector<Touch>{};
}

bool Input::GetKey(KeyCode key) {
    auto* in = Cur();
    return in && in->keyHeld(key);
}

bool Input::GetKeyDown(KeyCode key) {
    auto* in = Cur();
    return in && in->keyDown(key);
}

bool Input::GetKeyUp(KeyCode key) {
    auto* in = Cur();
    return in && in->keyUp(key);
}

// True only for new presses: a key held since an earlier frame does not count.
bool Input::anyKeyDown() {
    auto* in = Cur();
    return in && std::find(in->down_.begin(), in->down_.end(), true) != in->down_.end();
}

std::string Input::inputString() {
    auto* in = Cur();
    return in ? in->text_ : std::string{};
}

Vector2 Input::mouseScrollDelta() {
    auto* in = Cur();
    return in ? in->scroll_ : Vector2{};
}

Vector2 Input::mousePosition() {
    auto* in = Cur();
    return in ? in->pointer_ : Vector2{};
}

// Without an engine all callers share one static compass, so the reference stays valid, but what
// is written there does not reach an engine's compass.
Compass& Input::compass() {
    static Compass detached;
    auto* in = Cur();
    return in ? in->compass_ : detached;
}

bool Input::supportsVibration() {
    auto* in = Cur();
    return in && in->supportsVibration_;
}

void Input::Vibrate() {
    if (auto* in = Cur()) ++in->vibrations_;
}

void Input::InjectTouch(int fingerId, TouchPhase phase, Vector2 position) {
    if (phase == TouchPhase::Stationary) return;
    pendingTouches_.push_back({fingerId, phase, position});
}

void Input::InjectKey(KeyCode key, bool down) {
    int k = static_cast<int>(key);
    // Rejects None (0) and anything from Count up, which lets BeginFrame index the key bits
    // without a check of its own.
    if (k <= 0 || k >= kKeys) return;
    pendingKeys_.push_back({key, down});
}

void Input::InjectText(std::string_view utf8) {
    size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = text::NextCodePoint(utf8, pos);
        // "a", tab, "b" leaves "ab". Text from several calls adds up until the next frame.
        if (cp < 0x20 || cp == 0x7F) continue;
        text::AppendUtf8(pendingText_, cp);
    }
}

void Input::InjectScroll(Vector2 delta, Vector2 position) {
    // Deltas add up until the next frame: injecting 1 and then 2 reads as 3.
    pendingScroll_ += delta;
    pointer_ = position;
}

void Input::SetCompassHeading(float trueHeading, float accuracy) {
    compass_.trueHeading = trueHeading;
    compass_.magneticHeading = trueHeading;
    compass_.headingAccuracy = accuracy;
    // Without an engine there is no clock to read, so the old timestamp stays.
    if (Engine::Current()) compass_.timestamp = Time::realtimeSinceStartup();
}

// Unprocessed events are dropped first, then releases are queued, so readers see Canceled touches
// and key-ups in the next frame rather than state that vanishes.
void Input::Reset() {
    pendingTouches_.clear();
    pendingKeys_.clear();
    pendingText_.clear();
    pendingScroll_ = {};
    for (auto& f : fingers_)
        pendingTouches_.push_back({f.fingerId, TouchPhase::Canceled, f.position});
    for (int k = 0; k < kKeys; ++k)
        if (held_[k]) pendingKeys_.push_back({static_cast<KeyCode>(k), false});
}

void Input::SetScreenSize(int width, int height) {
    // A size of 0 or less becomes 1, so layout code can divide by it.
    screenWidth_ = std::max(1, width);
    screenHeight_ = std::max(1, height);
}

void Input::BeginFrame(double now) {
    // Keys: every event of the frame counts, so a press and release in one frame is both a
    // down and an up.
    std::fill(down_.begin(), down_.end(), false);
    std::fill(up_.begin(), up_.end(), false);
    for (const auto& e : pendingKeys_) {
        int k = static_cast<int>(e.key);
        if (e.down) {
            // A repeated down for a held key sets no new down bit. For a press and release in one
            // frame, held_ ends false with both down_ and up_ set.
            if (!held_[k]) down_[k] = true;
            held_[k] = true;
        } else {
            if (held_[k]) up_[k] = true;
            held_[k] = false;
        }
    }
    pendingKeys_.clear();
    text_ = std::move(pendingText_);
    // A moved-from string has unspecified contents, so it must be emptied before new text is
    // appended.
    pendingText_.clear();
    scroll_ = pendingScroll_;
    pendingScroll_ = {};

    // Fingers lifted last frame are gone now.
    std::erase_if(fingers_, [](const Finger& f) {
        return f.phase == TouchPhase::Ended || f.phase == TouchPhase::Canceled;
    });
    for (auto& f : fingers_) {
        // Taken before any event is applied, so deltaPosition spans the whole frame even when
        // several moves arrive.
        f.previous = f.position;
        f.phase = TouchPhase::Stationary;
    }

    // One phase change per finger and frame; the rest of that finger's events wait.
    std::vector<TouchEvent> later;
    std::vector<int> edged;  // fingers that began or ended this frame, or were deferred
    std::vector<int> moved;
    auto contains = [](const std::vector<int>& v, int id) {
        return std::find(v.begin(), v.end(), id) != v.end();
    };
    for (const auto& e : pendingTouches_) {
        // Once a finger is listed here, the rest of its events wait in their order. Began, Moved
        // and Ended injected together show as Began in frame 1, Moved in frame 2 and Ended in
        // frame 3.
        if (contains(edged, e.fingerId)) {
            later.push_back(e);
            continue;
        }
        auto it = std::find_if(fingers_.begin(), fingers_.end(),
                               [&](const Finger& f) { return f.fingerId == e.fingerId; });
        switch (e.phase) {
            case TouchPhase::Began:
                if (it != fingers_.end()) {
                    // Already down: a missed release. Cancel it now and begin again next frame.
                    it->phase = TouchPhase::Canceled;
                    later.push_back(e);
                    edged.push_back(e.fingerId);
                    break;
                }
                fingers_.push_back({e.fingerId, e.position, e.position, now, TouchPhase::Began});
                pointer_ = e.position;
                edged.push_back(e.fingerId);
                break;
            case TouchPhase::Moved:
                // Moves and releases of an unknown finger are dropped, such as those that follow a
                // Reset.
                if (it == fingers_.end()) break;
                it->position = e.position;
                it->phase = TouchPhase::Moved;
                pointer_ = e.position;
                moved.push_back(e.fingerId);
                break;
            case TouchPhase::Ended:
            case TouchPhase::Canceled:
                if (it == fingers_.end()) break;
                if (contains(moved, e.fingerId)) {
                    later.push_back(e);
                    edged.push_back(e.fingerId);
                    break;
                }
                it->position = e.position;
                it->phase = e.phase;
                pointer_ = e.position;
                edged.push_back(e.fingerId);
                break;
            case TouchPhase::Stationary:
                break;
        }
    }
    // Deferred events go to the front of the queue: whatever is injected later is appended behind
    // them.
    pendingTouches_ = std::move(later);

    const double dt = now - lastFrame_;
    lastFrame_ = now;
    touches_.clear();
    for (auto& f : fingers_) {
        Touch t;
        t.fingerId = f.fingerId;
        t.position = f.position;
        t.phase = f.phase;
        t.deltaPosition = f.phase == TouchPhase::Began ? Vector2{} : f.position - f.previous;
        // A finger that last moved at 1.0 s and moves again at 1.5 s gets a deltaTime of 0.5.
        // While it rests, deltaTime is just the frame length, and lastChange is left alone.
        if (t.deltaPosition != Vector2{} || f.phase == TouchPhase::Began) {
            t.deltaTime = f.phase == TouchPhase::Began ? 0 : now - f.lastChange;
            f.lastChange = now;
        } else {
            t.deltaTime = dt;
        }
        touches_.push_back(t);
    }
}

// Looks the input up without installing it, unlike SetSize, so asking for the size has no side
// effect.
int Screen::width() {
    Engine* e = Engine::Current();
    if (!e) return 1080;
    auto* in = e->GetService<Input>();
    return in ? in->screenWidth() : 1080;
}

int Screen::height() {
    Engine* e = Engine::Current();
    if (!e) return 1920;
    auto* in = e->GetService<Input>();
    return in ? in->screenHeight() : 1920;
}

void Screen::SetSize(int width, int height) {
    // Without an engine the size is dropped, and width() and height() keep returning their
    // defaults.
    if (auto* in = Input::Current()) in->SetScreenSize(width, height);
}

}  // namespace engine
