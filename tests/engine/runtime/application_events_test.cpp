/*
 * Checks how focus and pause events posted to the engine reach components and hooks, and what a
 * pause brings to a stop. Posting only queues an event: state and callbacks change when the
 * harness steps the next frame. Probes and hooks append to one shared list of strings, so the
 * order of that list is what the tests compare.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/runtime/game_object.h"
#include "engine/runtime/routine.h"
#include "engine/runtime/time.h"
#include "engine/testing/harness.h"
#include "probe.h"

using engine::Engine;
using engine::GameObject;
using engine::testing::Harness;
using runtime_test::Probe;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class ApplicationEventsTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the list outlives the harness, and probes can
    // still write to it while the engine shuts down.
    std::vector<std::string> events;
    Harness h;
};

class Thrower : public engine::Component {
protected:
    void OnApplicationFocus(bool) override { throw std::runtime_error("boom"); }
};

TEST_F(ApplicationEventsTest, DeliveredNextFrameAfterInputBeforeStartsInCreationOrder) {
    GameObject::Create("A")->AddComponent<Probe>(&events, "a");
    GameObject::Create("B")->AddComponent<Probe>(&events, "b");
    h.engine().AddPhaseHook(engine::FramePhase::Input, [&] { events.push_back("input"); });
    h.engine().AddApplicationHook([&](Engine::ApplicationEvent e, bool v) {
        events.push_back(
            std::string(e == Engine::ApplicationEvent::Pause ? "hook.pause" : "hook.focus") +
            (v ? "(true)" : "(false)"));
    });
    // Drops the Awake and OnEnable records made by AddComponent.
    events.clear();

    h.engine().PostApplicationFocus(false);
    h.engine().PostApplicationPause(true);
    EXPECT_THAT(events, IsEmpty());  // nothing before the frame
    EXPECT_TRUE(h.engine().applicationFocused());
    // The probes are new, yet no Start or Update is expected: the pause takes effect before the
    // frame gets that far.
    h.Step();
    // The pause is the frame's last word: a paused application runs no frames.
    EXPECT_THAT(events,
                ElementsAre("input", "a.OnApplicationFocus(false)", "b.OnApplicationFocus(false)",
                            "hook.focus(false)", "a.OnApplicationPause(true)",
                            "b.OnApplicationPause(true)", "hook.pause(true)"));
    EXPECT_FALSE(h.engine().applicationFocused());
    EXPECT_TRUE(h.engine().applicationPaused());
}

// Counts its updates and sets waited once a one-second routine, begun in Start, has run to its
// end.
class Waiter : public engine::Component {
public:
    int updates = 0;
    bool waited = false;

protected:
    void Start() override { StartRoutine(Wait()); }
    void Update() override { ++updates; }

private:
    engine::Routine Wait() {
        co_await engine::Seconds{1};
        waited = true;
    }
};

TEST_F(ApplicationEventsTest, WhilePausedNothingUpdatesNoRoutineResumesAndGameTimeStandsStill) {
    auto* w = GameObject::Create("W")->AddComponent<Waiter>();
    // The first frame runs Start, which launches the routine, and then one Update.
    h.Step();
    ASSERT_EQ(w->updates, 1);
    const double before = engine::Time::time();
    h.engine().PostApplicationPause(true);
    h.Step(120, 0.1);  // twelve seconds in the background
    EXPECT_EQ(w->updates, 1);
    EXPECT_FALSE(w->waited);
    EXPECT_DOUBLE_EQ(engine::Time::time(), before);

    h.engine().PostApplicationPause(false);
    h.Step(1, 0.1);
    EXPECT_EQ(w->updates, 2);
    EXPECT_FALSE(w->waited);  // the second in the routine's wait is game time, not wall time
    // With the frame above, this makes eleven resumed frames of 0.1, or 1.1 seconds of game time,
    // which is past the one-second wait.
    h.Step(10, 0.1);
    EXPECT_TRUE(w->waited);
}

TEST_F(ApplicationEventsTest, OnlyChangesReachActiveEnabledComponents) {
    GameObject::Create("A")->AddComponent<Probe>(&events, "a");
    GameObject* inactive = GameObject::Create("B");
    inactive->AddComponent<Probe>(&events, "b");
    inactive->SetActive(false);
    // Here the component is disabled on an active object, while "b" is enabled on an inactive one.
    // Neither may hear the events.
    GameObject::Create("C")->AddComponent<Probe>(&events, "c")->SetEnabled(false);
    // Created before "D", so the record from "d" shows that delivery continues after the
    // exception.
    GameObject::Create("T")->AddComponent<Thrower>();
    GameObject::Create("D")->AddComponent<Probe>(&events, "d");
    h.Step();
    events.clear();

    // Already focused and not paused: nothing to tell. Then a lost and regained focus within one
    // frame are both delivered, in order; a throwing neighbour stops no one.
    h.engine().PostApplicationFocus(true);
    h.engine().PostApplicationPause(false);
    h.engine().PostApplicationFocus(false);
    // Repeats the value just posted, so it is dropped. From a focused start, the posts true,
    // false, false, true deliver just false and then true.
    h.engine().PostApplicationFocus(false);
    h.engine().PostApplicationFocus(true);
    h.Step();
    EXPECT_THAT(events, ElementsAre("a.OnApplicationFocus(false)", "d.OnApplicationFocus(false)",
                                    "a.OnApplicationFocus(true)", "d.OnApplicationFocus(true)",
                                    "a.Update", "d.Update", "a.LateUpdate", "d.LateUpdate"));
    EXPECT_TRUE(h.log().Contains("Thrower.OnApplicationFocus failed"));
}

}  // namespace
