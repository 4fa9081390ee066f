#pragma once

#include <chrono>
#include <cstdint>

namespace engine {

// A source of seconds.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double Now() const = 0;
};

// Monotonic wall time.
class RealClock : public Clock {
public:
    double Now() const override;
};

// Stepped by hand; Engine::Step(dt) advances it by dt.
class FakeClock : public Clock {
public:
    explicit FakeClock(double start = 0) : now_(start) {}
    double Now() const override { return now_; }
    void Advance(double seconds) { now_ += seconds; }

private:
    double now_;
};

// Frame time of the current engine (zeros when there is none).
class Time {
public:
    // Scaled duration of the current frame.
    static double deltaTime();
    // Scaled seconds since the engine started, at the start of this frame.
    static double time();
    static double unscaledDeltaTime();
    static double unscaledTime();
    // Clock seconds since the engine started, read now.
    static double realtimeSinceStartup();
    // Frames begun so far (the first Step is frame 1).
    static uint64_t frameCount();
    static double timeScale();
    static void SetTimeScale(double scale);
};

}  // namespace engine
