#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

// Step routines: C++20 coroutines advanced by the frame loop.
//
//   engine::Routine FadeIn(Ref<CanvasGroup> group, double seconds) {
//       for (double t = 0; t < seconds; t += Time::deltaTime()) { ...; co_await
//       engine::NextFrame{}; }
//   }
//   RoutineHandle h = component->StartRoutine(FadeIn(group, 0.8));
//
// A routine runs synchronously up to its first suspension inside StartRoutine. It belongs to the
// component that started it and ends (its frame and locals are destroyed, so nothing after the
// suspension runs) when that component is destroyed, its object leaves the active hierarchy, or it
// is stopped. Routine bodies are member functions or free functions taking their inputs by value;
// a capturing lambda coroutine would outlive its captures.
namespace engine {

namespace detail {
struct RoutineState;
class RoutineScheduler;
}  // namespace detail

class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle h) noexcept;
        void await_resume() const noexcept {}
    };

    struct promise_type {
        detail::RoutineState* state = nullptr;
        std::coroutine_handle<> continuation;
        std::exception_ptr error;

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() const noexcept { return {}; }
        FinalAwaiter final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }
    };

    // Awaiting a routine runs it nested: the parent resumes when it ends, in the same frame if it
    // ends without suspending. An exception that escapes it is rethrown in the parent.
    struct Awaiter {
        Handle child;
        bool await_ready() const noexcept { return !child || child.done(); }
        std::coroutine_handle<> await_suspend(Handle parent) noexcept;
        void await_resume() const;
    };

    Routine() = default;
    Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            Reset();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    explicit operator bool() const { return static_cast<bool>(handle_); }
    bool done() const { return !handle_ || handle_.done(); }

    Awaiter operator co_await() && noexcept { return Awaiter{handle_}; }
    Awaiter operator co_await() & noexcept { return Awaiter{handle_}; }

private:
    friend class detail::RoutineScheduler;
    explicit Routine(Handle h) : handle_(h) {}
    Handle release() { return std::exchange(handle_, {}); }
    void Reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }

    Handle handle_;
};

// Weak handle to a started routine.
class RoutineHandle {
public:
    RoutineHandle() = default;
    // True until the routine has ended, been stopped or lost its owner.
    bool IsRunning() const;
    explicit operator bool() const { return IsRunning(); }
    bool operator==(const RoutineHandle& o) const {
        return !state_.owner_before(o.state_) && !o.state_.owner_before(state_);
    }

    // Waits until the routine is no longer running (checked once per frame).
    struct Awaiter {
        std::weak_ptr<detail::RoutineState> target;
        bool await_ready() const noexcept;
        void await_suspend(Routine::Handle h);
        void await_resume() const noexcept {}
    };
    Awaiter operator co_await() const { return Awaiter{state_}; }

private:
    friend class detail::RoutineScheduler;
    explicit RoutineHandle(std::weak_ptr<detail::RoutineState> s) : state_(std::move(s)) {}
    std::weak_ptr<detail::RoutineState> state_;
};

// Resumes in the next frame, after Update.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

// Resumes in the first frame at which this many seconds of scaled time have passed.
struct Seconds {
    double seconds = 0;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

// As Seconds, in real time: unaffected by the time scale.
struct RealSeconds {
    double seconds = 0;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

// Resumes after this frame has been rendered (the next frame's, when awaited after rendering).
struct EndOfFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

// Continues at once when the predicate already holds; else checks it once per frame, after
// Update. An exception from the predicate is rethrown in the routine.
struct Until {
    std::function<bool()> predicate;
    detail::RoutineState* state_ = nullptr;  // set while suspended

    bool await_ready() const { return !predicate || predicate(); }
    void await_suspend(Routine::Handle h);
    void await_resume() const;
};

}  // namespace engine
