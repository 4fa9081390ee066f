/*
 * Tests when routines resume within a frame, what they can wait for and what ends them. Most tests
 * start a small coroutine on the fixture's host, move frames by hand through the harness and
 * compare the strings the coroutine logged. Entries that carry Time::frameCount() pin down the
 * exact frame of a resumption. Sentinel flags tell a destroyed coroutine frame from one that is
 * merely left suspended.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "engine/runtime/engine.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/routine.h"
#include "engine/runtime/time.h"
#include "engine/testing/harness.h"
#include "probe.h"

using engine::Component;
using engine::EndOfFrame;
using engine::FramePhase;
using engine::GameObject;
using engine::NextFrame;
using engine::RealSeconds;
using engine::Routine;
using engine::RoutineHandle;
using engine::Seconds;
using engine::Time;
using engine::Until;
using engine::testing::Harness;
using runtime_test::Host;
using runtime_test::Probe;
using ::testing::ElementsAre;

namespace {

using Log = std::vector<std::string>;

// Sets *flag when destroyed: shows that a routine's frame (its locals) has been torn down.
struct Sentinel {
    // Borrowed: the bool must outlive the coroutine frame, which may be destroyed as late as
    // engine shutdown.
    bool* flag;
    ~Sentinel() { *flag = true; }
};

// Runs up to the first wait inside StartRoutine. Its two waits make it end in the second frame
// after the start.
Routine Steps(Log* log) {
    log->push_back("begin");
    co_await NextFrame{};
    log->push_back("frame " + std::to_string(Time::frameCount()));
    co_await NextFrame{};
    log->push_back("frame " + std::to_string(Time::frameCount()));
}

class RoutineTest : public ::testing::Test {
protected:
    // Declared before h, so it is destroyed after it: hooks and routines the harness still holds
    // never see a dead log.
    Log log;
    Harness h;
    // Initialised after h, so the harness's engine is already current when the object is created.
    Host* host = GameObject::Create("Host")->AddComponent<Host>();
};

// "begin" is logged in frame 0, before any step. The second step logs "frame 2" and runs off the
// end of the body, which is why the handle stops running without another frame.
TEST_F(RoutineTest, FirstStepRunsInsideStartThenOncePerFrame) {
    RoutineHandle handle = host->StartRoutine(Steps(&log));
    EXPECT_THAT(log, ElementsAre("begin"));
    EXPECT_TRUE(handle.IsRunning());
    h.Step();
    h.Step();
    EXPECT_THAT(log, ElementsAre("begin", "frame 1", "frame 2"));
    EXPECT_FALSE(handle.IsRunning());
}

// Records each point of a frame, to pin down where routines resume.
class Order : public Component {
public:
    explicit Order(Log* log) : log_(log) {}

protected:
    void Update() override { log_->push_back("Update"); }
    void LateUpdate() override { log_->push_back("LateUpdate"); }

private:
    Log* log_;
};

// The first two waits end in the same frame, since the end-of-frame pass comes after the
// next-frame pass. The third needs a whole further frame.
Routine Marks(Log* log) {
    co_await NextFrame{};
    log->push_back("next-frame");
    co_await EndOfFrame{};
    log->push_back("end-of-frame");
    co_await EndOfFrame{};  // awaited in the end-of-frame pass: the next frame's
    log->push_back("end-of-frame again");
}

// Order and the render hook write to the same log as the routine, so the list shows where each
// resumption falls: NextFrame between Update and LateUpdate, EndOfFrame after rendering.
TEST_F(RoutineTest, ResumesAfterUpdateAndEndOfFrameAfterRender) {
    GameObject::Create("O")->AddComponent<Order>(&log);
    h.engine().AddPhaseHook(FramePhase::Render, [&] { log.push_back("render"); });
    h.Step();  // Start + first Update
    // Drops what the warm-up frame logged, so the comparison below covers a single full frame.
    log.clear();
    host->StartRoutine(Marks(&log));
    h.Step();
    EXPECT_THAT(log, ElementsAre("Update", "next-frame", "LateUpdate", "render", "end-of-frame"));
    log.clear();
    h.Step();
    EXPECT_THAT(log, ElementsAre("Update", "LateUpdate", "render", "end-of-frame again"));
}

// With suspend false the body ends without ever waiting, which tests a child that is already
// finished when the parent would go to sleep.
Routine Child(Log* log, bool suspend) {
    log->push_back("child");
    if (suspend) co_await NextFrame{};
    log->push_back("child done");
}

Routine Parent(Log* log, bool suspendChild) {
    log->push_back("parent");
    co_await Child(log, suspendChild);
    log->push_back("parent resumed " + std::to_string(Time::frameCount()));
}

// A child that never suspends lets the parent run to its end inside StartRoutine, in frame 0. A
// child that waits ends in frame 1, and the parent goes on in that same frame, not one later.
TEST_F(RoutineTest, NestedRoutineResumesParentWhenItEnds) {
    host->StartRoutine(Parent(&log, false));
    EXPECT_THAT(log, ElementsAre("parent", "child", "child done", "parent resumed 0"));
    log.clear();
    host->StartRoutine(Parent(&log, true));
    h.Step();
    EXPECT_THAT(log, ElementsAre("parent", "child", "child done", "parent resumed 1"));
}

Routine Timed(Log* log) {
    co_await Seconds{1.0};
    log->push_back("scaled " + std::to_string(Time::frameCount()));
}

Routine RealTimed(Log* log) {
    co_await RealSeconds{1.0};
    log->push_back("real " + std::to_string(Time::frameCount()));
}

// At scale 0.5 each frame of 1/30 s adds 1/60 s of scaled time. The real wait of one second
// therefore ends in frame 30 and the scaled one in frame 60.
TEST_F(RoutineTest, SecondsFollowScaledTimeAndRealSecondsDoNot) {
    Time::SetTimeScale(0.5);
    host->StartRoutine(Timed(&log));
    host->StartRoutine(RealTimed(&log));
    h.Step(29);
    EXPECT_TRUE(log.empty());
    h.Step();  // 30 frames of 1/30 s: one real second, even with summed rounding
    EXPECT_THAT(log, ElementsAre("real 30"));
    h.Step(30);
    EXPECT_THAT(log, ElementsAre("real 30", "scaled 60"));
}

// Adding 1/30 thirty times in floating point need not give exactly 1.0, so a strict comparison
// could slip to frame 31. Checking after 29 steps also rules out a tolerance so wide that it wakes
// the routine early.
TEST_F(RoutineTest, OneSecondAfterThirtyStepsOfAThirtiethResumesInTheThirtiethFrame) {
    host->StartRoutine(Timed(&log));
    h.Step(29, 1.0 / 30);
    EXPECT_TRUE(log.empty()) << "never early";
    h.Step(1, 1.0 / 30);
    EXPECT_THAT(log, ElementsAre("scaled 30")) << "summed rounding never makes it a frame late";
}

// Starts a routine from its Update, once.
class StartsInUpdate : public Component {
public:
    explicit StartsInUpdate(Log* log) : log_(log) {}

protected:
    // Update runs again in the second frame, so without the flag a second routine would start and
    // add another "started" entry.
    void Update() override {
        if (started_) return;
        started_ = true;
        log_->push_back("started " + std::to_string(Time::frameCount()));
        StartRoutine(AfterNextFrame(log_));
    }

private:
    // Static, with the log passed as a parameter: the coroutine frame keeps its own copy of the
    // pointer and does not depend on this.
    static Routine AfterNextFrame(Log* log) {
        co_await NextFrame{};
        log->push_back("resumed " + std::to_string(Time::frameCount()));
    }
    Log* log_;
    bool started_ = false;
};

TEST_F(RoutineTest, ARoutineStartedInUpdateWaitingANextFrameResumesInTheNextFrame) {
    GameObject::Create("Starter")->AddComponent<StartsInUpdate>(&log);
    h.Step();  // the routine pass of this frame comes after Update: it must not resume it
    EXPECT_THAT(log, ElementsAre("started 1"));
    h.Step();
    EXPECT_THAT(log, ElementsAre("started 1", "resumed 2"));
}

// Takes a pointer so that the test can flip the value while the routine waits. The bool must live
// as long as the wait.
Routine WaitFor(Log* log, const bool* flag) {
    co_await Until{[flag] { return *flag; }};
    log->push_back("until " + std::to_string(Time::frameCount()));
}

// The first routine finds the flag true and finishes in frame 0 without suspending. The second
// sees false in frames 1 to 3, then true in frame 4.
TEST_F(RoutineTest, UntilContinuesAtOnceWhenTrueElseChecksEachFrame) {
    bool ready = true;
    host->StartRoutine(WaitFor(&log, &ready));
    EXPECT_THAT(log, ElementsAre("until 0"));
    ready = false;
    host->StartRoutine(WaitFor(&log, &ready));
    h.Step(3);
    ready = true;
    h.Step();
    EXPECT_THAT(log, ElementsAre("until 0", "until 4"));
}

// The wait is long enough that the routine is still suspended when a test ends it.
Routine Guarded(Log* log, bool* torn) {
    Sentinel sentinel{torn};
    log->push_back("start");
    co_await Seconds{10};
    log->push_back("must not run");
}

// One way to end a routine early. The name becomes the test's suffix, and end is a plain function
// pointer, so the lambdas given for it must not capture anything.
struct OwnerEndCase {
    const char* name;
    void (*end)(Host* host, const RoutineHandle& handle);
};

class RoutineOwnerEndTest : public RoutineTest,
                            public ::testing::WithParamInterface<OwnerEndCase> {};

// However a routine ends early, its frame is destroyed at once (so RAII members release their
// work) and nothing after its suspension runs. ASan checks that nothing touches freed frames.
TEST_P(RoutineOwnerEndTest, FrameIsDestroyedAndBodyNeverResumes) {
    bool torn = false;
    RoutineHandle handle = host->StartRoutine(Guarded(&log, &torn));
    h.Step();
    GetParam().end(host, handle);
    // Checked with no step in between: destruction has to happen inside the call that ended the
    // routine, not in a later frame.
    EXPECT_TRUE(torn);
    EXPECT_FALSE(handle.IsRunning());
    // Twelve seconds outlast the ten-second wait, so a routine that was still scheduled would log
    // its second line here.
    h.StepSeconds(12);
    EXPECT_THAT(log, ElementsAre("start"));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RoutineOwnerEndTest,
    ::testing::Values(
        OwnerEndCase{"StopRoutine", [](Host* c, const RoutineHandle& r) { c->StopRoutine(r); }},
        OwnerEndCase{"StopAllRoutines",
                     [](Host* c, const RoutineHandle&) { c->StopAllRoutines(); }},
        OwnerEndCase{"OwnerDestroyed", [](Host* c, const RoutineHandle&) { engine::Destroy(c); }},
        OwnerEndCase{"ObjectDestroyed",
                     [](Host* c, const RoutineHandle&) { engine::Destroy(c->gameObject()); }},
        OwnerEndCase{"ObjectDeactivated",
                     [](Host* c, const RoutineHandle&) { c->gameObject()->SetActive(false); }},
        OwnerEndCase{"ParentDeactivated",
                     [](Host* c, const RoutineHandle&) {
                         // The host's own object is never switched off here. It becomes inactive
                         // only through its new parent, and that must end the routine too.
                         GameObject* p = GameObject::Create("P");
                         c->gameObject()->SetParent(p);
                         p->SetActive(false);
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// Deactivation ends a routine for good, so activating the object again leaves the handle dead. A
// start on an inactive object is refused before the body runs: "begin" is missing from the log,
// the returned handle is not running, and an error is logged.
TEST_F(RoutineTest, DeactivatedRoutinesDoNotComeBackAndInactiveOwnersCannotStartOne) {
    bool torn = false;
    RoutineHandle handle = host->StartRoutine(Guarded(&log, &torn));
    host->gameObject()->SetActive(false);
    host->gameObject()->SetActive(true);
    EXPECT_FALSE(handle.IsRunning());

    host->gameObject()->SetActive(false);
    RoutineHandle refused = host->StartRoutine(Steps(&log));
    EXPECT_FALSE(refused.IsRunning());
    EXPECT_THAT(log, ElementsAre("start"));
    EXPECT_TRUE(h.log().Contains(engine::LogLevel::Error, "inactive or destroyed"));
}

// Unlike deactivating the object, disabling just the component leaves its routines running at
// their usual pace.
TEST_F(RoutineTest, DisabledComponentKeepsItsRoutines) {
    host->StartRoutine(Steps(&log));
    host->SetEnabled(false);
    h.Step(2);
    EXPECT_THAT(log, ElementsAre("begin", "frame 1", "frame 2"));
}

Routine StopsItself(Log* log, Host* host, bool* torn) {
    Sentinel sentinel{torn};
    log->push_back("before");
    // The coroutine is executing at this point, so its frame cannot be freed yet. The stop takes
    // effect when the body next suspends.
    host->StopAllRoutines();
    log->push_back("still running until the suspension");
    co_await NextFrame{};
    log->push_back("must not run");
}

// The stop and the following suspension both happen during the first step, so the frame is already
// gone when StartRoutine returns. No engine step is needed before the checks.
TEST_F(RoutineTest, RoutineThatStopsItselfEndsAtItsNextSuspension) {
    bool torn = false;
    RoutineHandle handle = host->StartRoutine(StopsItself(&log, host, &torn));
    EXPECT_TRUE(torn);
    EXPECT_FALSE(handle.IsRunning());
    h.Step();
    EXPECT_THAT(log, ElementsAre("before", "still running until the suspension"));
}

// Destroy marks the host at once, which the "destroyed" entry shows, yet the body carries on to
// its next wait.
Routine DestroysOwnObject(Log* log, Host* host) {
    co_await NextFrame{};
    engine::Destroy(host->gameObject());
    log->push_back(host->IsDestroyed() ? "destroyed" : "alive");
    co_await NextFrame{};
    log->push_back("must not run");
}

TEST_F(RoutineTest, RoutineMayDestroyItsOwnObject) {
    host->StartRoutine(DestroysOwnObject(&log, host));
    // The first step resumes the body and destroys the object; the other two would expose a
    // resumption after that.
    h.Step(3);
    EXPECT_THAT(log, ElementsAre("destroyed"));
}

// Waits first, so the exception is thrown during an engine step and not inside StartRoutine.
Routine Throws() {
    co_await NextFrame{};
    throw std::runtime_error("bad answer");
}

// The child's exception comes out of the co_await in the parent. The next wait stands after the
// handler because C++ does not allow co_await inside a catch block.
Routine CatchesChild(Log* log) {
    try {
        co_await Throws();
    } catch (const std::exception& ex) {
        log->push_back(std::string("caught ") + ex.what());
    }
    co_await NextFrame{};
    log->push_back("parent goes on");
}

Routine ThrowingPredicate() {
    // The return type is spelled out because a body that only throws would be deduced as void,
    // which is no predicate.
    co_await Until{[]() -> bool { throw std::logic_error("predicate"); }};
}

// Both routines belong to the same host, so the second one reaching "frame 2" shows that the
// failure stays within the routine that threw. An exception the parent catches does not end the
// parent.
TEST_F(RoutineTest, ExceptionEndsOnlyItsRoutineAndIsLogged) {
    RoutineHandle failing = host->StartRoutine(Throws());
    host->StartRoutine(Steps(&log));
    h.Step();
    EXPECT_FALSE(failing.IsRunning());
    EXPECT_TRUE(h.log().Contains(engine::LogLevel::Error, "bad answer"));
    h.Step();
    EXPECT_THAT(log, ElementsAre("begin", "frame 1", "frame 2"));

    log.clear();
    host->StartRoutine(CatchesChild(&log));
    h.Step(2);
    EXPECT_THAT(log, ElementsAre("caught bad answer", "parent goes on"));

    // A throwing predicate fails its routine, here on the first check inside StartRoutine.
    RoutineHandle p = host->StartRoutine(ThrowingPredicate());
    EXPECT_FALSE(p.IsRunning());
    EXPECT_TRUE(h.log().Contains("predicate"));
}

// Never finishes by itself, so a set flag means the frame was destroyed from outside.
Routine Forever(bool* torn) {
    Sentinel sentinel{torn};
    while (true) co_await NextFrame{};
}

Routine WaitsOnHandle(Log* log, RoutineHandle other) {
    co_await other;
    log->push_back("other ended " + std::to_string(Time::frameCount()));
}

// Destroying the host's object must not touch a routine started on the engine. It runs until it is
// stopped explicitly.
TEST_F(RoutineTest, EngineRoutineHasNoOwnerToEndIt) {
    bool torn = false;
    RoutineHandle forever = h.engine().StartRoutine(Forever(&torn));
    engine::Destroy(host->gameObject());
    h.Step(2);
    EXPECT_TRUE(forever.IsRunning());
    h.engine().StopRoutine(forever);
    EXPECT_TRUE(torn);
}

// Being stopped counts as ending. The stop falls between frames 2 and 3, and the waiting routine
// notices it in frame 3.
TEST_F(RoutineTest, AwaitingAHandleResumesOnceTheOtherEnds) {
    bool torn = false;
    RoutineHandle forever = host->StartRoutine(Forever(&torn));
    host->StartRoutine(WaitsOnHandle(&log, forever));
    h.Step(2);
    host->StopRoutine(forever);
    h.Step();
    EXPECT_THAT(log, ElementsAre("other ended 3"));
}

// Uses its own harness in a block instead of the fixture, so the engine can be torn down before
// the checks. The flags sit outside the block because the sentinels write to them during that
// teardown.
TEST(RoutineShutdownTest, DestroyingTheEngineDestroysEveryFrame) {
    bool owned = false;
    bool free = false;
    {
        Harness h;
        GameObject::Create("Host")->AddComponent<Host>()->StartRoutine(Forever(&owned));
        h.engine().StartRoutine(Forever(&free));
        h.Step();
    }
    EXPECT_TRUE(owned);
    EXPECT_TRUE(free);
}

}  // namespace
