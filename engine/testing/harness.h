#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/input/input.h"
#include "engine/runtime/application.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/runtime/time.h"
#include "engine/services/services.h"
#include "engine/testing/script/gestures.h"

namespace engine::testing {

// The services a harness engine stands on: the program's composition root with the fakes a
// test runs on (a FakeClock, a FakeTransport answering 404 until a test scripts it, a null audio
// output, the location simulation at 0, 0).
ServiceSet TestServices(std::shared_ptr<FakeClock> clock);

struct HarnessOptions {
    // Keep the stderr log sink installed (quiet by default).
    bool echoLog = false;
    // Changes the test services before the engine is made (a real transport, a start position).
    std::function<void(ServiceSet&)> services;
};

// A fresh Engine on a FakeClock for one test: a temporary persistent data folder (removed at the
// end), a CaptureSink for the log, and stepping helpers. Application settings that a test
// changes (frame rate, quit, development build, platform) are put back at the end. Other test
// helpers extend it with their own members or derive from it.
class Harness {
public:
    explicit Harness(HarnessOptions options = {});
    virtual ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    Engine& engine() { return *engine_; }
    FakeClock& clock() { return *clock_; }
    CaptureSink& log() { return *log_; }
    const std::filesystem::path& dataPath() const { return dataPath_; }

    void Step(int frames = 1, double dt = 1.0 / 30);
    // Steps whole frames of dt until at least `seconds` have passed.
    void StepSeconds(double seconds, double dt = 1.0 / 30);
    // Steps until the condition holds (checked before each frame); false after maxFrames.
    bool StepUntil(const std::function<bool()>& condition, int maxFrames = 1000,
                   double dt = 1.0 / 30);

    // A scene object by "Root/Child/...", inactive ones included; nullptr when missing.
    GameObject* Find(std::string_view path) const;

    template <class S>
    S* Service() const {
        return engine_->GetService<S>();
    }

    // --- Screens (defined in screen_harness.cpp). Points are screen pixels, origin bottom-left,
    // y up; paths are "Root/Child/..." as for Find. Every gesture steps the frames it needs.
    // Screen size for layout and RenderToPng (1080 x 1920 unless set).
    void SetScreenSize(int width, int height);
    // A press and release at the centre of the object's rectangle, through the real raycast:
    // true when the object (or something inside it) was the topmost target there.
    bool Tap(std::string_view path);
    void TapAt(Vector2 screenPoint);
    // A finger drag over `frames` moves (plus the press and release frames).
    void Drag(Vector2 from, Vector2 to, int frames = 10);
    void Drag(std::string_view path, Vector2 delta, int frames = 10);
    // Two fingers around `center` moving from one distance apart to another.
    void Pinch(Vector2 center, float fromDistance, float toDistance, int frames = 10);
    // Taps the field and types the text in one frame; true when the field took the focus.
    bool Type(std::string_view path, std::string_view text);
    // A key pressed and released in one frame.
    void Key(KeyCode key);
    template <class T>
    T* Find(std::string_view path) const {
        GameObject* go = Find(path);
        return go ? go->GetComponent<T>() : nullptr;
    }
    // The object's rectangle in screen pixels (origin bottom-left, y up).
    Rect ScreenRect(std::string_view path) const;
    // The object's rectangle in its canvas's reference pixels, origin top-left, y down.
    Rect ReferenceRect(std::string_view path) const;
    // Renders the current frame at the screen size and writes it as PNG (steps no frame).
    bool RenderToPng(const std::string& file);
    // The gestures above, stepping this harness's frames.
    Gestures gestures();

private:
    std::filesystem::path dataPath_;
    std::string previousDataPath_;
    bool previousDevelopment_ = true;
    RuntimePlatform previousPlatform_ = RuntimePlatform::Linux;
    std::shared_ptr<FakeClock> clock_;
    std::shared_ptr<CaptureSink> log_;
    std::shared_ptr<LogSink> removedDefaultSink_;
    std::unique_ptr<Engine> engine_;
};

}  // namespace engine::testing
