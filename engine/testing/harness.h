#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "engine/runtime/application.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/runtime/time.h"

namespace engine::testing {

struct HarnessOptions {
    // Keep the stderr log sink installed (quiet by default).
    bool echoLog = false;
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
