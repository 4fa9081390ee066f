/*
 * Runs one fixed sequence of window calls, ShowBarsPass, against the fake bridge and compares the
 * recorded calls with expected lists. The same pass is repeated at several SDK levels, with a
 * failure placed at each step, and through the installed current bridge. Handles are held in
 * scopes, so a pass that throws midway must still end with no live objects.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/device/system_bars.h"
#include "engine/device/system_bars_fake.h"
#include "engine/testing/system_bars_passes.h"

namespace engine {
namespace {

using Step = FakeAndroidWindowBridge::Step;

// One pass of the calls a caller makes to show the bars, holding every handle in a scope.
void ShowBarsPass(AndroidWindowBridge& bridge) {
    // The scopes unwind in reverse order, also when a later call throws: decor is released first,
    // then window, then activity. The live-object checks below depend on this.
    ScopedAndroidObject activity(bridge, bridge.CurrentActivity());
    ScopedAndroidObject window(bridge, bridge.GetWindow(activity.get()));
    ScopedAndroidObject decor(bridge, bridge.GetDecorView(window.get()));
    bridge.SetSystemUiVisibility(decor.get(), 0);
    // The pass forks here: at 29 it ends after the visibility call, at 30 it goes on to the window
    // and its insets controller.
    if (bridge.SdkInt() >= 30) {
        bridge.SetDecorFitsSystemWindows(window.get(), true);
        ScopedAndroidObject controller(bridge, bridge.GetInsetsController(window.get()));
        // The controller may be null even at level 30 and up, and a call on a null receiver
        // throws, so both controller calls sit behind this test.
        if (controller) {
            bridge.Show(controller.get(), 257);
            bridge.SetSystemBarsBehavior(controller.get(), 0);
        }
    }
}

const std::vector<std::string>& kFullPass = engine::testing::kModernShowBarsPass;

TEST(SystemBarsFake, RecordsCallsInOrderByReceiverAndSdkLevel) {
    struct Case {
        int sdk;
        bool controller;
        std::vector<std::string> expected;
    };
    const std::vector<std::string>& legacy = engine::testing::kLegacyShowBarsPass;
    const std::vector<std::string>& noController = engine::testing::kNoControllerShowBarsPass;
    // The pairs 29/30 pin the exact level where the pass changes; the 21 row sets
    // hasInsetsController but still expects the legacy list, since that branch is not entered.
    const Case cases[] = {{21, true, legacy},
                          {29, true, legacy},
                          {30, true, kFullPass},
                          {34, true, kFullPass},
                          {30, false, noController}};
    for (const Case& c : cases) {
        SCOPED_TRACE("sdk " + std::to_string(c.sdk));
        FakeAndroidWindowBridge fake;
        fake.sdkInt = c.sdk;
        fake.hasInsetsController = c.controller;
        ShowBarsPass(fake);
        EXPECT_EQ(fake.calls(), c.expected);
        EXPECT_EQ(fake.liveObjects(), 0);
    }
}

TEST(SystemBarsFake, FailingAnyStepThrowsThereAndLeavesNothingHeld) {
    const Step steps[] = {
        Step::CurrentActivity,       Step::GetWindow, Step::GetDecorView,
        Step::SetSystemUiVisibility, Step::SdkInt,    Step::SetDecorFitsSystemWindows,
        Step::GetInsetsController,   Step::Show,      Step::SetSystemBarsBehavior};
    // The steps are listed in the order ShowBarsPass makes them, so i is also the index of the
    // failing call. For i = 2, GetDecorView fails, calls()[2] must be that call, and what follows
    // may be nothing but releases.
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        FakeAndroidWindowBridge fake;
        fake.FailAt(steps[i], "boom " + std::to_string(i));
        try {
            ShowBarsPass(fake);
            ADD_FAILURE() << "the pass did not throw";
        } catch (const AndroidBridgeError& e) {
            EXPECT_EQ(e.what(), "boom " + std::to_string(i));
        }
        // The failing call is the last one made before the releases.
        ASSERT_GT(fake.calls().size(), i);
        EXPECT_EQ(fake.calls()[i], kFullPass[i]);
        // Searching backwards from position 0 can match at the very start alone, so a result of 0
        // means the entry begins with "release(".
        for (std::size_t k = i + 1; k < fake.calls().size(); ++k)
            EXPECT_EQ(fake.calls()[k].rfind("release(", 0), 0u) << fake.calls()[k];
        EXPECT_EQ(fake.liveObjects(), 0);
    }
}

TEST(SystemBarsFake, FailureCountRunsOutAndLaterPassesSucceed) {
    FakeAndroidWindowBridge fake;
    // The last argument limits the failure to one occurrence, so the second pass gets through the
    // same step.
    fake.FailAt(Step::GetDecorView, "once", 1);
    EXPECT_THROW(ShowBarsPass(fake), AndroidBridgeError);
    // Without this the calls of the failed pass would stand in front of the full pass and the
    // comparison would not match.
    fake.ClearCalls();
    ShowBarsPass(fake);
    EXPECT_EQ(fake.calls(), kFullPass);
}

TEST(SystemBarsFake, CallsOnWrongOrNullReceiversThrowLikeJava) {
    FakeAndroidWindowBridge fake;
    // A plain handle rather than a scope, because the test releases it by hand and then uses it
    // again.
    AndroidObject activity = fake.CurrentActivity();
    EXPECT_THROW(fake.GetDecorView(activity), AndroidBridgeError);
    EXPECT_THROW(fake.SetSystemUiVisibility(0, 0), AndroidBridgeError);
    fake.Release(activity);
    EXPECT_THROW(fake.GetWindow(activity), AndroidBridgeError);
    // A call is recorded before it throws, and a released receiver shows up in the record as
    // "released".
    EXPECT_EQ(fake.calls().back(), "released.getWindow()");
}

TEST(SystemBars, DesktopIsTheDefaultAndShowsNothing) {
    AndroidWindowBridge& bridge = AndroidWindowBridge::Current();
    EXPECT_FALSE(bridge.IsAndroid());
    EXPECT_NO_THROW(ShowBarsPass(bridge));
    // Level 0 also keeps ShowBarsPass out of its level 30 branch on the desktop bridge.
    EXPECT_EQ(bridge.SdkInt(), 0);

    auto fake = std::make_shared<FakeAndroidWindowBridge>();
    {
        ScopedWindowBridge installed(fake);
        EXPECT_TRUE(AndroidWindowBridge::Current().IsAndroid());
        ShowBarsPass(AndroidWindowBridge::Current());
    }
    // The test's own shared pointer keeps the fake alive after the installing scope has ended, so
    // its record can still be read.
    EXPECT_EQ(fake->calls(), kFullPass);
    EXPECT_FALSE(AndroidWindowBridge::Current().IsAndroid());
}

}  // namespace
}  // namespace engine
