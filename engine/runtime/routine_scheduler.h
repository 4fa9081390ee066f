#pragma once

// Internal to engine/runtime: the routine scheduler.

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "engine/runtime/routine.h"

namespace engine {
class Component;

namespace detail {

enum class WaitKind { None, NextFrame, Seconds, RealSeconds, EndOfFrame, Until, Handle };

struct RoutineState {
    Routine root;                  // owns the coroutine frames (nested ones through it)
    std::coroutine_handle<> leaf;  // innermost frame, the one to resume
    Component* owner = nullptr;
    WaitKind wait = WaitKind::None;
    uint64_t waitFrame = 0;  // frame in which the wait began
    double target = 0;
    const std::function<bool()>* predicate = nullptr;  // lives in the suspended frame
    std::weak_ptr<RoutineState> other;
    std::exception_ptr waitError;
    bool running = false;
    bool stopped = false;
    bool finished = false;
};

class RoutineScheduler {
public:
    RoutineHandle Start(Routine routine, Component* owner);
    void Stop(const RoutineHandle& handle, const Component* owner, bool anyOwner);
    void StopAllOf(Component* owner);
    // Resumes the routines whose wait ends at this point of the frame.
    void ResumeAfterUpdate();
    void ResumeEndOfFrame();
    void StopAll();

    static RoutineState* StateOf(const RoutineHandle& h) { return h.state_.lock().get(); }

private:
    void Resume(const std::shared_ptr<RoutineState>& s);
    void StopState(RoutineState* s);
    void Finish(RoutineState* s);
    void Compact();

    std::vector<std::shared_ptr<RoutineState>> states_;
    int passDepth_ = 0;
};

}  // namespace detail
}  // namespace engine
