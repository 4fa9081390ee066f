/*
 * Checks how the system bars are brought back on Android, using a fake window bridge that records
 * the calls made to it. An immediate request makes one pass over the bridge, and its call order
 * depends on the SDK level and on whether an insets controller exists. A delayed request creates a
 * timer object that repeats the pass twelve times with growing waits and then removes itself.
 * Tests advance engine time in fixed steps and compare the number of recorded passes before and
 * after a frame. The bridge has to be installed through its scope before the helper is called.
 */
#include "game/core/system_ui_helper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/device/system_bars_display.h"
#include "engine/device/system_bars_fake.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/scene_manager.h"
#include "engine/testing/harness.h"
#include "engine/testing/system_bars_passes.h"

namespace Vyr::testing {
namespace {

using engine::FakeAndroidWindowBridge;
using Step = FakeAndroidWindowBridge::Step;
using UI::SystemUiHelper;

using engine::testing::kLegacyShowBarsPass;
using engine::testing::kModernShowBarsPass;
using engine::testing::kNoControllerShowBarsPass;

// Installs a fresh fake bridge per test and resets the static display settings on both sides, so
// neither recorded calls nor the full-screen flag carry over.
class SystemUiHelperTest : public ::testing::Test {
protected:
    engine::testing::Harness h;
    // Declared before the scope, which is initialised from it. Sharing the pointer lets the test
    // read calls and inject failures while the bridge is installed.
    std::shared_ptr<FakeAndroidWindowBridge> bridge = std::make_shared<FakeAndroidWindowBridge>();
    engine::ScopedWindowBridge scope{bridge};

    void SetUp() override { engine::DisplaySettings::Reset(); }
    void TearDown() override { engine::DisplaySettings::Reset(); }

    // A pass begins by asking for the current activity, so counting that call counts passes,
    // including those that fail at a later step.
    int Passes() const {
        const auto& c = bridge->calls();
        return static_cast<int>(std::count(c.begin(), c.end(), "currentActivity"));
    }
    // Counts the live timers and checks each one's object name on the way.
    int Timers() const {
        int n = 0;
        for (auto* t : engine::FindObjectsByType<SystemUiHelper::SystemUiHelperTimer>()) {
            EXPECT_EQ(t->name(), "SystemUiHelper_Timer");
            ++n;
        }
        return n;
    }
};

TEST_F(SystemUiHelperTest, CallOrderDependsOnTheSdkLevelAndTheInsetsController) {
    struct Case {
        int sdk;
        bool controller;
        std::vector<std::string> expected;
    };
    // 29 and 30 are the two sides of the switch to the modern calls, and 30 without a controller
    // takes a third route.
    const Case cases[] = {
        {23, true, kLegacyShowBarsPass},        {29, true, kLegacyShowBarsPass},
        {30, true, kModernShowBarsPass},        {34, true, kModernShowBarsPass},
        {30, false, kNoControllerShowBarsPass},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sdk);
        bridge->ClearCalls();
        bridge->sdkInt = c.sdk;
        bridge->hasInsetsController = c.controller;
        // Starts from full screen, so the false read after the call must come from the pass
        // itself.
        engine::DisplaySettings::SetFullScreen(true);
        SystemUiHelper::ShowSystemBars();
        EXPECT_FALSE(engine::DisplaySettings::fullScreen());
        EXPECT_EQ(bridge->calls(), c.expected);
        // Each object the pass took from the bridge has been released again by its end.
        EXPECT_EQ(bridge->liveObjects(), 0);
    }
    EXPECT_FALSE(h.log().Contains(engine::LogLevel::Warning, "[SystemUi]"));
}

TEST_F(SystemUiHelperTest, AFailingCallEndsThePassWithAWarningAndReleasesWhatItTook) {
    struct Case {
        Step step;
        size_t callsBeforeFailure;  // calls made up to and including the failing one
    };
    // Listed in the order the pass makes the calls, so the count grows by one per step. The counts
    // hold for the bridge's default SDK level and controller, which this test leaves alone.
    const Case cases[] = {
        {Step::CurrentActivity, 1},
        {Step::GetWindow, 2},
        {Step::GetDecorView, 3},
        {Step::SetSystemUiVisibility, 4},
        {Step::SdkInt, 5},
        {Step::SetDecorFitsSystemWindows, 6},
        {Step::GetInsetsController, 7},
        {Step::Show, 8},
        {Step::SetSystemBarsBehavior, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step));
        // Calls, failures and log all start empty per case. Otherwise the indices below would be
        // off and an earlier case's warning could satisfy the log check.
        bridge->ClearCalls();
        bridge->ClearFailures();
        h.log().Clear();
        bridge->FailAt(c.step, "java.lang.SecurityException: no window", 1);
        SystemUiHelper::ShowSystemBars();
        EXPECT_TRUE(h.log().Contains(
            engine::LogLevel::Warning,
            "[SystemUi] ShowSystemBars failed: java.lang.SecurityException: no window"));
        // The calls after the failing one are not made; only releases follow it.
        const auto& calls = bridge->calls();
        ASSERT_GE(calls.size(), c.callsBeforeFailure);
        // Starts at the first call after the failing one. For GetWindow that is index 2, because
        // indices 0 and 1 hold currentActivity and the failed call.
        for (size_t i = c.callsBeforeFailure; i < calls.size(); ++i)
            EXPECT_EQ(calls[i].rfind("release(", 0), 0u) << calls[i];
        EXPECT_EQ(bridge->liveObjects(), 0);
    }
}

TEST_F(SystemUiHelperTest, TheDesktopHasNothingToShow) {
    bridge->isAndroid = false;
    SystemUiHelper::ShowSystemBars();
    EXPECT_TRUE(bridge->calls().empty());
    // Replaces the fake with no bridge at all for the rest of the test, the second way in which
    // there is nothing to show.
    engine::ScopedWindowBridge desktop(nullptr);
    SystemUiHelper::ShowSystemBars();
    EXPECT_FALSE(h.log().Contains("[SystemUi]"));
}

// With the camera scene's start value of 1 s, the twelve re-applications and the end of the timer.
TEST_F(SystemUiHelperTest, RetryScheduleReappliesTwelveTimesThenRemovesTheTimer) {
    SystemUiHelper::ShowSystemBarsDelayed(1);
    ASSERT_EQ(Timers(), 1);
    std::vector<double> at;
    for (int frame = 0; frame < 200; ++frame) {
        const int before = Passes();
        // Set again ahead of each frame, so a false afterwards belongs to a pass made in that same
        // frame.
        engine::DisplaySettings::SetFullScreen(true);
        h.Step(1, 0.25);
        // A count that rose during the step dates the pass to this frame. The expected times are
        // multiples of the 0.25 s frame, so they can be met exactly.
        if (Passes() > before) {
            at.push_back(engine::Time::time());
            EXPECT_FALSE(engine::DisplaySettings::fullScreen());
        }
    }
    // The waits are 1, 1.5, 2 and so on, half a second longer each time until 5, then 5 for the
    // rest. The 200 frames cover 50 s, enough to notice a thirteenth pass.
    const std::vector<double> expected = {1, 2.5, 4.5, 7, 10, 13.5, 17.5, 22, 27, 32, 37, 42};
    ASSERT_EQ(at.size(), expected.size());
    for (size_t i = 0; i < at.size(); ++i) EXPECT_NEAR(at[i], expected[i], 1e-6) << i;
    EXPECT_EQ(Timers(), 0);
    EXPECT_EQ(engine::FindGameObject("SystemUiHelper_Timer", true), nullptr);
}

TEST_F(SystemUiHelperTest, ALongFirstWaitIsCappedAtFiveAfterwards) {
    SystemUiHelper::ShowSystemBarsDelayed(6);
    std::vector<double> at;
    // Ends when the timer is gone, expected at 6 + 11 * 5 = 61 s. The 300 frames (150 s) only
    // bound a timer that would not stop.
    for (int frame = 0; frame < 300 && Timers() > 0; ++frame) {
        const int before = Passes();
        h.Step(1, 0.5);
        if (Passes() > before) at.push_back(engine::Time::time());
    }
    ASSERT_EQ(at.size(), 12u);
    EXPECT_NEAR(at[0], 6, 1e-6);
    // A first wait above the cap is honoured once, and the following waits drop to 5 instead of
    // growing from 6.
    for (size_t i = 1; i < at.size(); ++i) EXPECT_NEAR(at[i] - at[i - 1], 5, 1e-6) << i;
}

TEST_F(SystemUiHelperTest, EachCallStartsItsOwnTimerThatOutlivesSceneChanges) {
    engine::SceneLoader::RegisterScene("Camera", [] {});
    // Each round adds a timer, switches scene and lets 2.5 s pass, so the three timers are 7.5, 5
    // and 2.5 s old afterwards.
    for (int i = 0; i < 3; ++i) {
        SystemUiHelper::ShowSystemBarsDelayed(1);
        engine::SceneLoader::LoadScene("Camera");
        h.Step(10, 0.25);
    }
    EXPECT_EQ(Timers(), 3);
    auto timers = engine::FindObjectsByType<SystemUiHelper::SystemUiHelperTimer>();
    // 7.5 s after the first call: 1, 2.5, 4.5 and 7 s; the last call 2.5 s ago: 1 and 2.5 s.
    EXPECT_EQ(timers[0]->appliedCount, 4);
    EXPECT_EQ(timers[2]->appliedCount, 2);

    // Restarting a timer that is already running replaces its delay and clears both its progress
    // and its count.
    timers[0]->StartTimer(2);
    EXPECT_FLOAT_EQ(timers[0]->delay, 2);
    EXPECT_FLOAT_EQ(timers[0]->elapsed, 0);
    EXPECT_EQ(timers[0]->appliedCount, 0);
}

TEST_F(SystemUiHelperTest, RegainedFocusReappliesOnceAndRestartsTheWaitWithoutCounting) {
    SystemUiHelper::ShowSystemBarsDelayed(1);
    h.Step(2, 0.25);  // 0.5 s into the first wait
    engine::DisplaySettings::SetFullScreen(true);
    for (int i = 0; i < 5; ++i) {
        engine::ApplicationFocus::Notify(false);
        engine::ApplicationFocus::Notify(true);
    }
    EXPECT_EQ(Passes(), 5);  // one pass per regained focus, none for a lost one
    EXPECT_TRUE(engine::DisplaySettings::fullScreen());  // the focus pass leaves it alone
    auto* timer = engine::FindFirstObjectByType<SystemUiHelper::SystemUiHelperTimer>();
    EXPECT_EQ(timer->appliedCount, 0);
    EXPECT_FLOAT_EQ(timer->elapsed, 0);
    // With the 0.5 s from before the focus change this would make 1.25 s, so a wait that had not
    // restarted would already have fired.
    h.Step(3, 0.25);
    EXPECT_EQ(Passes(), 5);  // the wait restarted: 0.75 s of 1 s
    h.Step(1, 0.25);
    EXPECT_EQ(Passes(), 6);
    EXPECT_EQ(timer->appliedCount, 1);

    // Once the timer has ended, focus changes make no passes at all.
    h.StepSeconds(60, 0.25);
    // The 60 s exceed the whole schedule of about 42 s, so the timer has removed itself.
    ASSERT_EQ(Timers(), 0);
    const int done = Passes();
    for (int i = 0; i < 50; ++i) engine::ApplicationFocus::Notify(true);
    h.Step();
    EXPECT_EQ(Passes(), done);
}

TEST_F(SystemUiHelperTest, AFailingBridgeNeverStopsTheSchedule) {
    // The failure stays in force for the whole run, so each of the twelve passes ends in its own
    // warning.
    bridge->FailAt(Step::GetWindow);
    SystemUiHelper::ShowSystemBarsDelayed(1);
    // 45 s reaches past the last pass at 42 s, so the timer must have finished despite the
    // failures.
    h.StepSeconds(45, 0.25);
    EXPECT_EQ(h.log().Count("[SystemUi] ShowSystemBars failed: "), 12);
    EXPECT_EQ(Timers(), 0);
    EXPECT_EQ(bridge->liveObjects(), 0);
}

// Uses no fixture, because the fixture's harness would start an engine before the call under test.
TEST(SystemUiHelperNoEngine, DelayedCallWithoutARunningEngineDoesNothing) {
    auto bridge = std::make_shared<FakeAndroidWindowBridge>();
    engine::ScopedWindowBridge scope{bridge};
    SystemUiHelper::ShowSystemBarsDelayed(1);
    EXPECT_TRUE(bridge->calls().empty());
    // Nothing was left to start in the next engine either.
    engine::testing::Harness h;
    // Three seconds would be enough for a 1 s timer to fire if the earlier request had been kept.
    h.StepSeconds(3, 0.25);
    EXPECT_TRUE(engine::FindObjectsByType<SystemUiHelper::SystemUiHelperTimer>(true).empty());
    EXPECT_TRUE(bridge->calls().empty());
}

}  // namespace
}  // namespace Vyr::testing
