/*
 * Drives the whole runtime one frame at a time. Step advances the time values, delivers
 * application events, then runs starts, updates, routines, rendering hooks, destruction and scene
 * loads in a fixed order. Work requested during a frame mostly goes into queues that a later stage
 * or the next frame empties, so lists are not cut short while they are being walked. Exceptions
 * from component and frame hooks are logged and go no further. One Engine may exist at a time, and
 * the Time functions read their values from it.
 */
#include "engine/runtime/engine.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "engine/runtime/engine_impl.h"
#include "engine/runtime/log.h"

namespace engine {

namespace {
// Set by the constructor and cleared as the destructor's last step, so hooks and services can
// still reach the engine during shutdown.
Engine* g_current = nullptr;
}  // namespace

// Rethrowing is the way to look inside an exception_ptr, which must not be null here. Anything not
// derived from std::exception has no text to offer.
std::string detail::ExceptionText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "unknown exception";
    }
}

std::string TypeName(const Component* c) {
    if (!c) return "null";
    // typeid on the dereferenced pointer gives the dynamic type, so logs name the derived class.
    // The demangled string is allocated with malloc and has to be freed; on failure the mangled
    // name is used.
    const char* mangled = typeid(*c).name();
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string out = status == 0 && readable ? readable : mangled;
    std::free(readable);
    return out;
}

// An exception stops here, so one failing component does not keep the others from running. The
// error text reads the component after the hook has ended, so its memory must outlast the call
// even if the hook destroys it.
void ComponentAccess::Call(Component* c, Hook hook, const char* hookName) {
    // Looked up once, so the depth is lowered on the same engine that raised it.
    detail::EngineImpl* e = detail::CurrentImplOrNull();
    if (e) ++e->callbackDepth;
    try {
        (c->*hook)();
    } catch (...) {
        std::string where = c->gameObject() ? c->gameObject()->name() : std::string();
        Log::Error("[Engine] " + TypeName(c) + "." + hookName + " failed on '" + where +
                   "': " + detail::CurrentExceptionText());
    }
    if (e) --e->callbackDepth;
}

void ComponentAccess::Call(Component* c, FlagHook hook, bool value, const char* hookName) {
    detail::EngineImpl* e = detail::CurrentImplOrNull();
    if (e) ++e->callbackDepth;
    try {
        (c->*hook)(value);
    } catch (...) {
        std::string where = c->gameObject() ? c->gameObject()->name() : std::string();
        Log::Error("[Engine] " + TypeName(c) + "." + hookName + " failed on '" + where +
                   "': " + detail::CurrentExceptionText());
    }
    if (e) --e->callbackDepth;
}

void ComponentAccess::MarkDestroyed(Component* c) {
    c->MarkDestroyed();
}

Engine::Engine(EngineOptions options) {
    // Checked before anything is changed, so the existing engine is unaffected by the throw.
    if (g_current) throw std::logic_error("engine::Engine: another engine exists");
    if (!options.clock) options.clock = std::make_shared<RealClock>();
    impl_ = std::make_unique<detail::EngineImpl>(std::move(options.clock));
    g_current = this;
    impl_->persistentScene = impl_->NewScene("DontDestroyOnLoad", true);
    impl_->activeScene = impl_->NewScene("", false);
}

Engine::~Engine() {
    detail::EngineImpl& e = *impl_;
    e.shuttingDown = true;
    e.routines.StopAll();
    // OnDestroy may create objects; keep going until none are left.
    for (int pass = 0; pass < 16 && !e.roots.empty(); ++pass) {
        // Ids are collected first because destroying one root may change the list or take others
        // with it. Each id is looked up again, and those already gone are skipped. Sixteen passes
        // bound the loop in case OnDestroy keeps creating objects.
        std::vector<uint64_t> ids;
        for (GameObject* go : e.roots) ids.push_back(go->instanceId());
        for (uint64_t id : ids) {
            auto it = e.live.find(id);
            if (it != e.live.end()) e.DestroyObjectNow(static_cast<GameObject*>(it->second));
        }
    }
    // Stops whatever routines the destroy hooks left behind, before the objects they may refer to
    // are released.
    e.routines.StopAll();
    e.components.clear();
    e.live.clear();
    e.roots.clear();
    e.objects.clear();
    e.pendingStart.clear();
    e.hooks.clear();
    e.loadedHandlers.clear();
    e.asyncLoads.clear();
    while (!e.services.empty()) e.services.pop_back();
    // Services were removed from the back, newest first, so a later one may still use an earlier
    // one in its destructor. Until this line they can also find the engine.
    g_current = nullptr;
}

Engine* Engine::Current() {
    return g_current;
}

bool Engine::inFrame() const {
    return impl_->inFrame;
}
uint64_t Engine::frameCount() const {
    return impl_->frameCount;
}
Clock& Engine::clock() const {
    return *impl_->clock;
}

// dt is in unscaled seconds. A nested call, for example from an Update, is logged and ignored.
void Engine::Step(double dt) {
    detail::EngineImpl& e = *impl_;
    if (e.inFrame) {
        Log::Error("[Engine] Step called during a frame");
        return;
    }
    // Written this way round so that NaN becomes 0 as well as negative values.
    if (!(dt >= 0)) dt = 0;
    e.inFrame = true;
    e.afterRender = false;

    // A fake clock moves by the same unscaled dt, which keeps real time in step with the frames.
    if (auto* fake = dynamic_cast<FakeClock*>(e.clock.get())) fake->Advance(dt);
    ++e.frameCount;
    e.unscaledDeltaTime = dt;
    // With dt 0.02 and a time scale of 0.5, time grows by 0.01 and unscaledTime by 0.02.
    e.deltaTime = dt * e.timeScale;
    e.unscaledTime += dt;
    e.time += e.deltaTime;
    e.RunHooks(FramePhase::FrameStart);

    e.RunHooks(FramePhase::Input);
    // Delivered before any start or update, so a pause takes effect in this frame. The FrameStart
    // and Input hooks have already run, which means they still run while paused and can post the
    // resume.
    e.DeliverApplicationEvents();
    if (e.appPaused) {
        // A paused application runs no frames, as on the phone: nothing starts, updates, resumes,
        // polls the network or draws, and game time stands still until a resume is delivered.
        e.time -= e.deltaTime;
        // Takes back what was added above. frameCount is not taken back, so paused steps are still
        // counted.
        e.unscaledTime -= dt;
        e.deltaTime = 0;
        e.unscaledDeltaTime = 0;
        e.inFrame = false;
        return;
    }
    // Starts come before the updates, so a component started here gets its first Update in the
    // same frame.
    e.RunPendingStarts();
    e.RunHooks(FramePhase::UIEvents);
    e.RunUpdate(false);
    e.RunHooks(FramePhase::BeforeRoutines);
    e.routines.ResumeAfterUpdate();
    e.RunUpdate(true);
    e.RunHooks(FramePhase::BeforeRender);
    e.RunHooks(FramePhase::Render);
    // End-of-frame waits begun from here on belong to the next frame.
    e.afterRender = true;
    e.routines.ResumeEndOfFrame();
    e.RunHooks(FramePhase::AfterRender);
    e.ProcessDestroyQueue();
    e.ProcessSceneLoads();
    // A second pass removes what the scene loads queued, so it is gone before the FrameEnd hooks
    // run.
    e.ProcessDestroyQueue();
    e.RunHooks(FramePhase::FrameEnd);

    e.inFrame = false;
}

// Only queued; the change is seen by applicationPaused() and the hooks once a Step delivers it.
// The queue has no lock, so post from the thread that runs the engine.
void Engine::PostApplicationPause(bool paused) {
    impl_->pendingAppEvents.emplace_back(ApplicationEvent::Pause, paused);
}

void Engine::PostApplicationFocus(bool hasFocus) {
    impl_->pendingAppEvents.emplace_back(ApplicationEvent::Focus, hasFocus);
}

bool Engine::applicationPaused() const {
    return impl_->appPaused;
}

bool Engine::applicationFocused() const {
    return impl_->appFocused;
}

int Engine::AddApplicationHook(std::function<void(ApplicationEvent, bool)> hook) {
    int id = impl_->nextAppHookId++;
    impl_->appHooks.emplace_back(id, std::move(hook));
    return id;
}

void Engine::RemoveApplicationHook(int id) {
    // The slot is emptied rather than erased. DeliverApplicationEvents skips empty slots and
    // erases them when it has finished.
    for (auto& [hookId, fn] : impl_->appHooks)
        if (hookId == id) fn = nullptr;
}

int Engine::AddPhaseHook(FramePhase phase, std::function<void()> hook) {
    int id = impl_->nextHookId++;
    impl_->hooks[phase].push_back({id, std::move(hook)});
    return id;
}

void Engine::RemovePhaseHook(int id) {
    for (auto& [phase, list] : impl_->hooks) {
        for (auto& h : list) {
            // RunHooks walks these lists by index, so while one is running the hook is only
            // marked. Erasing would shift the entries behind it and make the walk miss one.
            if (h.id == id) h.removed = true;
        }
        if (impl_->hookDepth == 0)
            std::erase_if(list, [](const detail::PhaseHook& h) { return h.removed; });
    }
}

// The pointer is borrowed: the service list owns the object, and replacing the service may destroy
// it.
void* Engine::FindService(std::type_index type) const {
    for (auto& [t, s] : impl_->services)
        if (t == type) return s.get();
    return nullptr;
}

// A null service removes the entry. A replacement takes the old one's place in the list, so it
// also keeps its turn in the shutdown order.
void Engine::PutService(std::type_index type, std::shared_ptr<void> service) {
    auto& list = impl_->services;
    auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.first == type; });
    if (it != list.end()) {
        // Keep the old one alive until it is out of the list: its destructor may look services up.
        std::shared_ptr<void> old = std::move(it->second);
        if (service)
            it->second = std::move(service);
        else
            list.erase(it);
        old.reset();
    } else if (service) {
        list.emplace_back(type, std::move(service));
    }
}

// The routine has no owning component, so it is not tied to the life of any object. During
// shutdown it is refused with an empty handle.
RoutineHandle Engine::StartRoutine(Routine routine) {
    if (impl_->shuttingDown) return {};
    return impl_->routines.Start(std::move(routine), nullptr);
}

void Engine::StopRoutine(const RoutineHandle& handle) {
    impl_->routines.Stop(handle, nullptr, true);
}

namespace detail {

EngineImpl::EngineImpl(std::shared_ptr<Clock> c) : clock(std::move(c)) {
    startReal = clock->Now();
}

// For callers that can do without an engine; CurrentImpl throws instead.
EngineImpl* CurrentImplOrNull() {
    return g_current ? &g_current->impl() : nullptr;
}

EngineImpl& CurrentImpl() {
    if (!g_current) throw std::logic_error("engine: no Engine exists (create one first)");
    return g_current->impl();
}

void EngineImpl::RunHooks(FramePhase phase) {
    auto it = hooks.find(phase);
    if (it == hooks.end()) return;
    ++hookDepth;
    // The count is taken once, so a hook added during this run waits for the next run of the
    // phase.
    for (size_t i = 0, n = it->second.size(); i < n; ++i) {
        // Copy: a hook may add hooks (reallocating the list) or remove itself.
        if (it->second[i].removed) continue;
        auto fn = it->second[i].fn;
        try {
            fn();
        } catch (...) {
            Log::Error("[Engine] Frame hook failed: " + detail::CurrentExceptionText());
        }
    }
    --hookDepth;
    // Only the outermost run may erase, since a nested one could pull entries from under a list
    // still being walked.
    if (hookDepth == 0) std::erase_if(it->second, [](const PhaseHook& h) { return h.removed; });
}

void EngineImpl::RegisterComponent(Component* c) {
    // The index must equal the position in components; CompactComponents renumbers it after gaps
    // are closed.
    ComponentAccess::engineIndex(c) = components.size();
    components.push_back(c);
    live[c->instanceId()] = c;
    // The shared life token travels with the pointer, so the queue can tell later that the
    // component is gone without touching it.
    pendingStart.emplace_back(c, c->life());
}

void EngineImpl::RunPendingStarts() {
    if (pendingStart.empty()) return;
    // Components added by a Start wait for the next frame.
    auto batch = std::move(pendingStart);
    pendingStart.clear();
    std::vector<std::pair<Component*, std::shared_ptr<Life>>> keep;
    for (auto& [c, life] : batch) {
        // This must come first: for a dead component the pointer may no longer be valid.
        if (!life->alive) continue;
        if (ComponentAccess::started(c)) continue;
        if (!c->isActiveAndEnabled()) {
            // An inactive component stays in the queue and gets its Start in the first frame that
            // finds it active.
            keep.emplace_back(c, life);
            continue;
        }
        // Set before the call, so Start cannot be run a second time from the queue.
        ComponentAccess::started(c) = true;
        ComponentAccess::Start(c);
    }
    // Older waiting components stay ahead of new ones. If A is inactive and the Start of B adds C,
    // the queue becomes A, C.
    keep.insert(keep.end(), pendingStart.begin(), pendingStart.end());
    pendingStart = std::move(keep);
}

void EngineImpl::DeliverApplicationEvents() {
    if (pendingAppEvents.empty()) return;
    // Reports made while delivering wait for the next frame.
    auto events = std::move(pendingAppEvents);
    pendingAppEvents.clear();
    for (auto [event, value] : events) {
        const bool pause = event == Engine::ApplicationEvent::Pause;
        bool& state = pause ? appPaused : appFocused;
        // Repeated reports are dropped: pause, pause, resume calls the handlers twice, not three
        // times. If a pause and a resume arrive together, both are delivered and the frame then
        // goes on as usual.
        if (state == value) continue;
        // Stored before the handlers run, so they already read the new value from the engine.
        state = value;
        // Components added by a handler hear the next event, not this one.
        for (size_t i = 0, n = components.size(); i < n; ++i) {
            Component* c = components[i];
            if (!c || c->IsDestroyed() || !ComponentAccess::awoken(c) || !c->isActiveAndEnabled())
                continue;
            if (pause)
                ComponentAccess::Call(c, &Component::OnApplicationPause, value,
                                      "OnApplicationPause");
            else
                ComponentAccess::Call(c, &Component::OnApplicationFocus, value,
                                      "OnApplicationFocus");
        }
        // A copy: a hook may add or remove hooks.
        auto hooks = appHooks;
        for (auto& [hookId, fn] : hooks) {
            // A plain copy: clang does not let a lambda capture a structured binding.
            const auto id = hookId;
            // The copy may still hold a hook that an earlier one has just removed, so the real
            // list is asked again before each call.
            const bool live = std::any_of(appHooks.begin(), appHooks.end(),
                                          [&](const auto& h) { return h.first == id && h.second; });
            if (!live || !fn) continue;
            try {
                fn(event, value);
            } catch (...) {
                Log::Error(std::string("[Engine] application ") + (pause ? "pause" : "focus") +
                           " hook failed: " + CurrentExceptionText());
            }
        }
    }
    std::erase_if(appHooks, [](const auto& h) { return !h.second; });
}

// Walks by index with a fixed count, because an update may add components and make the vector
// reallocate. New ones are not started yet, so they wait for a later frame. Null entries are gaps
// left by destroyed components, which keep the positions of the rest stable.
void EngineImpl::RunUpdate(bool late) {
    for (size_t i = 0, n = components.size(); i < n; ++i) {
        Component* c = components[i];
        if (!c || c->IsDestroyed() || !ComponentAccess::started(c) || !c->isActiveAndEnabled())
            continue;
        if (late)
            ComponentAccess::LateUpdate(c);
        else
            ComponentAccess::Update(c);
    }
}

// Shifts entries, so it must not run while components is being walked by index. From A, null, B
// the gap goes and the index of B changes from 2 to 1.
void EngineImpl::CompactComponents() {
    if (!componentsDirty) return;
    componentsDirty = false;
    std::erase(components, nullptr);
    for (size_t i = 0; i < components.size(); ++i) ComponentAccess::engineIndex(components[i]) = i;
}

void EngineImpl::ProcessDestroyQueue() {
    // Destroy hooks may queue more objects, so rounds repeat until the queue is empty. After 64
    // rounds the rest waits for the next call, which keeps an endless chain from hanging the
    // frame.
    for (int guard = 0; guard < 64 && !destroyQueue.empty(); ++guard) {
        auto ids = std::move(destroyQueue);
        destroyQueue.clear();
        // The queue holds ids rather than pointers, so an object destroyed twice or along with its
        // parent is simply not found in live.
        for (uint64_t id : ids) {
            auto it = live.find(id);
            if (it == live.end()) continue;  // already gone with its object
            if (auto* go = dynamic_cast<GameObject*>(it->second))
                DestroyObjectNow(go);
            else if (auto* c = dynamic_cast<Component*>(it->second))
                DestroyComponentNow(c);
        }
    }
    CompactComponents();
}

}  // namespace detail

// Time

namespace {
detail::EngineImpl* TimeEngine() {
    return detail::CurrentImplOrNull();
}
}  // namespace

// Without an engine the time functions give 0 and the scale gives 1, so they can be called before
// one is created.
double Time::deltaTime() {
    return TimeEngine() ? TimeEngine()->deltaTime : 0;
}
double Time::time() {
    return TimeEngine() ? TimeEngine()->time : 0;
}
double Time::unscaledDeltaTime() {
    return TimeEngine() ? TimeEngine()->unscaledDeltaTime : 0;
}
double Time::unscaledTime() {
    return TimeEngine() ? TimeEngine()->unscaledTime : 0;
}
// Asks the clock directly, so unlike the other times it can move on within a frame.
double Time::realtimeSinceStartup() {
    auto* e = TimeEngine();
    return e ? e->clock->Now() - e->startReal : 0;
}
uint64_t Time::frameCount() {
    return TimeEngine() ? TimeEngine()->frameCount : 0;
}
double Time::timeScale() {
    return TimeEngine() ? TimeEngine()->timeScale : 1;
}
// Negative and NaN scales become 0, which freezes scaled time. deltaTime follows at the next Step,
// and without an engine the call does nothing.
void Time::SetTimeScale(double scale) {
    if (auto* e = TimeEngine()) e->timeScale = scale >= 0 ? scale : 0;
}

// The steady clock does not jump when the system time is set. Its starting point is arbitrary, so
// only differences between two readings mean anything.
double RealClock::Now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace engine
