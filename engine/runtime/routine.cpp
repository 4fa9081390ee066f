/*
 * Suspends, resumes and ends step routines. An awaitable's await_suspend records on the shared
 * RoutineState what the routine waits for and which frame is innermost; ResumeAfterUpdate and
 * ResumeEndOfFrame check those records and resume that frame. Nested routines pass control
 * straight to one another without the scheduler. Completion and stopping both lead to Finish,
 * which destroys the frames, and Compact later drops the finished states.
 */
#include "engine/runtime/routine.h"

#include <algorithm>
#include <string>

#include "engine/runtime/engine_impl.h"
#include "engine/runtime/log.h"

namespace engine {

namespace {

detail::RoutineState* StateOf(Routine::Handle h) {
    return h.promise().state;
}

// Records a wait on the routine's state; the routine resumes when the scheduler finds it over.
detail::RoutineState* BeginWait(Routine::Handle h, detail::WaitKind kind) {
    detail::RoutineState* s = StateOf(h);
    if (!s) return nullptr;
    detail::EngineImpl* e = detail::CurrentImplOrNull();
    s->wait = kind;
    // ResumeAfterUpdate compares this with the current frame, so a wait never ends in the pass of
    // the frame it began in.
    s->waitFrame = e ? e->frameCount : 0;
    s->leaf = h;
    return s;
}

}  // namespace

// A root has no continuation, so control returns to Resume. A nested routine switches directly to
// its parent, which becomes the leaf again. The ended frame stays suspended, so its error can
// still be read.
std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle h) noexcept {
    auto next = h.promise().continuation;
    if (!next) return std::noop_coroutine();
    if (auto* s = StateOf(h)) s->leaf = next;
    return next;
}

// The child shares the parent's state, so a wait at any nesting depth is recorded in the one place
// the scheduler looks. Returning the child's handle runs it at once.
std::coroutine_handle<> Routine::Awaiter::await_suspend(Handle parent) noexcept {
    child.promise().state = parent.promise().state;
    child.promise().continuation = parent;
    if (auto* s = parent.promise().state) s->leaf = child;
    return child;
}

void Routine::Awaiter::await_resume() const {
    if (child && child.promise().error) std::rethrow_exception(child.promise().error);
}

bool RoutineHandle::IsRunning() const {
    auto s = state_.lock();
    return s && !s->stopped && !s->finished;
}

bool RoutineHandle::Awaiter::await_ready() const noexcept {
    auto s = target.lock();
    return !s || s->stopped || s->finished;
}

void RoutineHandle::Awaiter::await_suspend(Routine::Handle h) {
    if (auto* s = BeginWait(h, detail::WaitKind::Handle)) s->other = target;
}

void NextFrame::await_suspend(Routine::Handle h) const {
    BeginWait(h, detail::WaitKind::NextFrame);
}

void Seconds::await_suspend(Routine::Handle h) const {
    if (auto* s = BeginWait(h, detail::WaitKind::Seconds)) {
        detail::EngineImpl* e = detail::CurrentImplOrNull();
        // The target is an absolute time: Seconds{0.5} awaited at time 10 is due at 10.5.
        s->target = (e ? e->time : 0) + seconds;
    }
}

void RealSeconds::await_suspend(Routine::Handle h) const {
    if (auto* s = BeginWait(h, detail::WaitKind::RealSeconds)) {
        s->target = Time::realtimeSinceStartup() + seconds;
    }
}

void EndOfFrame::await_suspend(Routine::Handle h) const {
    if (auto* s = BeginWait(h, detail::WaitKind::EndOfFrame)) {
        detail::EngineImpl* e = detail::CurrentImplOrNull();
        // Awaited before this frame's end-of-frame pass: resume in it; else in the next one.
        bool thisFrame = e && e->inFrame && !e->afterRender;
        // Here target holds a frame number, not a time: awaited in frame 7 it is 7 before the
        // end-of-frame pass and 8 after it.
        s->target = static_cast<double>(e ? e->frameCount + (thisFrame ? 0 : 1) : 1);
    }
}

void Until::await_suspend(Routine::Handle h) {
    state_ = BeginWait(h, detail::WaitKind::Until);
    // Points into this awaitable, which lives in the suspended frame, so the pointer is good only
    // until the routine goes on; Resume and Finish clear it.
    if (state_) state_->predicate = &predicate;
}

void Until::await_resume() const {
    if (state_ && state_->waitError) {
        // Taking the error out keeps a later Until in the same routine from throwing it again.
        auto error = std::exchange(state_->waitError, nullptr);
        std::rethrow_exception(error);
    }
}

namespace detail {

namespace {
// Absorbs the rounding of summed frame times, so 30 steps of 1/30 s count as one second.
constexpr double kTimeEpsilon = 1e-9;
}  // namespace

RoutineHandle RoutineScheduler::Start(Routine routine, Component* owner) {
    if (!routine) return {};
    auto state = std::make_shared<RoutineState>();
    Routine::Handle h = routine.handle_;
    state->root = std::move(routine);
    state->leaf = h;
    state->owner = owner;
    h.promise().state = state.get();
    if (owner) ++ComponentAccess::routineCount(owner);
    // Listed before the first step, so that a StopAllOf made during that step finds this routine.
    states_.push_back(state);
    Resume(state);
    return RoutineHandle(state);
}

// Runs the innermost frame to its next suspension, then handles a stop or an end that came
// meanwhile. Pass a pointer held outside states_: the routine may start others, and growing the
// vector would invalidate a reference into it.
void RoutineScheduler::Resume(const std::shared_ptr<RoutineState>& s) {
    if (s->finished || s->stopped || s->running) return;
    EngineImpl* e = CurrentImplOrNull();
    // While set, nested calls cannot resume the routine again, and StopState leaves its executing
    // frame undestroyed.
    s->running = true;
    s->wait = WaitKind::None;
    s->predicate = nullptr;
    if (e) ++e->callbackDepth;
    s->leaf.resume();
    if (e) --e->callbackDepth;
    s->running = false;
    if (s->stopped) {
        Finish(s.get());
        return;
    }
    // Nested errors are rethrown in their parents, so only one that escapes the root is left to
    // log.
    Routine::Handle root = s->root.handle_;
    if (root.done()) {
        if (root.promise().error) {
            std::string where;
            if (s->owner && s->owner->gameObject())
                where = " on '" + s->owner->gameObject()->name() + "' (" + TypeName(s->owner) + ")";
            Log::Error("[Routine] Exception in routine" + where + ": " +
                       detail::ExceptionText(root.promise().error));
        }
        Finish(s.get());
    }
}

void RoutineScheduler::StopState(RoutineState* s) {
    if (s->finished || s->stopped) return;
    s->stopped = true;
    // A routine that stops itself (or its owner) finishes once it next suspends.
    if (!s->running) Finish(s);
}

// Marks the state ended and detaches its owner before the frames die, because their destructors
// may call back into the scheduler and must find this routine already finished. The decrement
// pairs with the increment in Start.
void RoutineScheduler::Finish(RoutineState* s) {
    if (s->finished) return;
    s->finished = true;
    s->stopped = true;
    if (s->owner) --ComponentAccess::routineCount(s->owner);
    s->owner = nullptr;
    s->predicate = nullptr;
    // Destroying the frames runs the destructors of their locals (e.g. cancelling requests).
    Routine dying = std::move(s->root);
}

void RoutineScheduler::Stop(const RoutineHandle& handle, const Component* owner, bool anyOwner) {
    auto s = handle.state_.lock();
    if (!s) return;
    if (!anyOwner && s->owner != owner) return;
    StopState(s.get());
}

void RoutineScheduler::StopAllOf(Component* owner) {
    // The count spares components without routines the copy of the list below.
    if (!owner || ComponentAccess::routineCount(owner) == 0) return;
    // Copy: destructors of stopped frames may start or stop other routines.
    auto snapshot = states_;
    for (auto& s : snapshot)
        if (s->owner == owner) StopState(s.get());
}

void RoutineScheduler::ResumeAfterUpdate() {
    EngineImpl* e = CurrentImplOrNull();
    if (!e) return;
    ++passDepth_;
    // The size is taken once, so routines started during the pass are not visited in it. A raised
    // passDepth_ keeps Compact from erasing entries and shifting the indices.
    for (size_t i = 0, n = states_.size(); i < n; ++i) {
        // An own reference keeps the state alive and unaffected by growth of states_.
        std::shared_ptr<RoutineState> s = states_[i];
        if (s->finished || s->stopped || s->running) continue;
        if (s->waitFrame >= e->frameCount) continue;  // waits that began this frame go on
        bool ready = false;
        switch (s->wait) {
            case WaitKind::NextFrame:
                ready = true;
                break;
            case WaitKind::Seconds:
                ready = e->time + kTimeEpsilon >= s->target;
                break;
            case WaitKind::RealSeconds:
                ready = Time::realtimeSinceStartup() + kTimeEpsilon >= s->target;
                break;
            case WaitKind::Until:
                if (!s->predicate) {
                    ready = true;
                    break;
                }
                try {
                    ++e->callbackDepth;
                    ready = (*s->predicate)();
                    --e->callbackDepth;
                } catch (...) {
                    --e->callbackDepth;
                    // Kept for Until::await_resume, which rethrows it inside the routine; counting
                    // as ready is what gets the routine there.
                    s->waitError = std::current_exception();
                    ready = true;
                }
                break;
            case WaitKind::Handle: {
                auto other = s->other.lock();
                ready = !other || other->stopped || other->finished;
                break;
            }
            // End-of-frame waits are left to ResumeEndOfFrame.
            case WaitKind::None:
            case WaitKind::EndOfFrame:
                break;
        }
        // The predicate may have stopped this routine.
        if (ready && !s->stopped) Resume(s);
    }
    --passDepth_;
    Compact();
}

void RoutineScheduler::ResumeEndOfFrame() {
    EngineImpl* e = CurrentImplOrNull();
    if (!e) return;
    ++passDepth_;
    for (size_t i = 0, n = states_.size(); i < n; ++i) {
        std::shared_ptr<RoutineState> s = states_[i];
        if (s->finished || s->stopped || s->running || s->wait != WaitKind::EndOfFrame) continue;
        // A wait begun after frame 7's pass has target 8 and so is passed over until frame 8.
        if (s->target <= static_cast<double>(e->frameCount)) Resume(s);
    }
    --passDepth_;
    Compact();
}

void RoutineScheduler::StopAll() {
    // Frames started from destructors of dying frames are stopped too.
    while (true) {
        auto snapshot = states_;
        bool any = false;
        for (auto& s : snapshot) {
            // A running routine cannot be finished from here, so counting it would keep this loop
            // going forever.
            if (!s->finished && !s->running) {
                any = true;
                StopState(s.get());
            }
        }
        if (!any) break;
    }
    Compact();
}

void RoutineScheduler::Compact() {
    // Only the outermost pass may erase; an enclosing one still walks states_ by index.
    if (passDepth_ > 0) return;
    std::erase_if(states_, [](const std::shared_ptr<RoutineState>& s) { return s->finished; });
}

}  // namespace detail
}  // namespace engine
