#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <utility>

#include "engine/runtime/routine.h"
#include "engine/runtime/time.h"

namespace engine {

struct EngineOptions {
    // Defaults to a RealClock.
    std::shared_ptr<Clock> clock;
};

// Points in a frame where other engine libraries hook in, in frame order.
enum class FramePhase {
    FrameStart,      // after time has advanced
    Input,           // input snapshot
    UIEvents,        // after pending Starts, before Update
    BeforeRoutines,  // after Update, before routines resume (e.g. network completions)
    BeforeRender,    // after LateUpdate: AR frame and before-render callbacks
    Render,          // layout and rendering
    AfterRender,     // after end-of-frame routines, before deferred destruction
    FrameEnd,        // after scene activation: the last thing in a frame
};

namespace detail {
struct EngineImpl;
}

// The runtime: objects, routines, scenes, time and services. One exists per process at a time.
//
// Step(dt) runs one frame:
//   time -> input snapshot -> application pause and focus events -> pending Starts ->
//   UI events -> Update -> routines resumed ->
//   LateUpdate -> AR frame / before-render -> layout + render -> end-of-frame routines ->
//   deferred destruction -> scene load progress and activation.
// No exception from a hook, a component callback or a routine leaves Step; each is logged.
class Engine {
public:
    explicit Engine(EngineOptions options = {});
    // Destroys every routine, then every object (OnDisable/OnDestroy run), then the services.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine* Current();

    void Step(double dt);
    // True while Step runs.
    bool inFrame() const;
    uint64_t frameCount() const;
    Clock& clock() const;

    // Hooks run in registration order within their phase; ids are never reused.
    int AddPhaseHook(FramePhase phase, std::function<void()> hook);
    void RemovePhaseHook(int id);

    // One service object per type, e.g. the HTTP transport or the input system.
    template <class S>
    S* GetService() const {
        return static_cast<S*>(FindService(std::type_index(typeid(S))));
    }
    // Replaces any earlier service of the type; nullptr removes it.
    template <class S>
    void SetService(std::shared_ptr<S> service) {
        PutService(std::type_index(typeid(S)), std::shared_ptr<void>(std::move(service)));
    }

    // The window or the platform reports that the application went to the background (or came
    // back) or lost (or regained) the input focus. The report is queued and delivered in the
    // next frame, right after the input snapshot: to every active and enabled component in
    // creation order, then to the application hooks. A report of the state the application is
    // already in is dropped.
    void PostApplicationPause(bool paused);
    void PostApplicationFocus(bool hasFocus);
    // The state as last delivered: not paused and focused at the start.
    bool applicationPaused() const;
    bool applicationFocused() const;
    enum class ApplicationEvent { Pause, Focus };
    // Services outside the object tree (a platform's focus listeners) hear each delivered event
    // after the components; `value` is the new paused or focused state.
    int AddApplicationHook(std::function<void(ApplicationEvent event, bool value)> hook);
    void RemoveApplicationHook(int id);

    // A routine with no owning component; it survives scene loads and ends with the engine.
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(const RoutineHandle& handle);

    detail::EngineImpl& impl() const { return *impl_; }

private:
    void* FindService(std::type_index type) const;
    void PutService(std::type_index type, std::shared_ptr<void> service);

    std::unique_ptr<detail::EngineImpl> impl_;
};

}  // namespace engine
