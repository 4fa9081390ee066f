/*
 * Drives DisplaySettings and ApplicationFocus through their static functions and checks the state
 * they hold between calls. Settings are pushed past both ends of their range and read back; focus
 * handlers are run by Notify while one of them removes another and a third throws. That state
 * outlives a test, so the settings test calls Reset at both ends and the focus test removes its
 * handlers and its log sink.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/device/system_bars_display.h"
#include "engine/runtime/log.h"

namespace engine {
namespace {

TEST(DisplaySettings, KeepsValuesWithinTheirRange) {
    DisplaySettings::Reset();
    EXPECT_FALSE(DisplaySettings::fullScreen());
    EXPECT_EQ(DisplaySettings::vSyncCount(), 0);
    EXPECT_EQ(DisplaySettings::qualityLevel(), 0);
    DisplaySettings::SetFullScreen(true);
    // 9 comes back as 4, the upper bound, and level 7 as the last index into qualityNames. The
    // negative values further down come back as 0.
    DisplaySettings::SetVSyncCount(9);
    DisplaySettings::SetQualityLevel(7);
    EXPECT_TRUE(DisplaySettings::fullScreen());
    EXPECT_EQ(DisplaySettings::vSyncCount(), 4);
    EXPECT_EQ(DisplaySettings::qualityLevel(),
              static_cast<int>(DisplaySettings::qualityNames().size()) - 1);
    DisplaySettings::SetQualityLevel(-3);
    DisplaySettings::SetVSyncCount(-1);
    EXPECT_EQ(DisplaySettings::qualityLevel(), 0);
    EXPECT_EQ(DisplaySettings::vSyncCount(), 0);
    DisplaySettings::Reset();
}

TEST(ApplicationFocus, HandlersRunInOrderSurviveRemovalAndAThrowingNeighbour) {
    auto capture = std::make_shared<CaptureSink>();
    Log::AddSink(capture);
    std::vector<std::string> calls;
    // Declared ahead of the handlers because the first one captures it by reference and reads it
    // when Notify runs, after the id has been assigned.
    int second = 0;
    int first = ApplicationFocus::AddHandler([&](bool focus) {
        calls.push_back(std::string("first ") + (focus ? "in" : "out"));
        ApplicationFocus::RemoveHandler(second);  // removed before its turn: not called
    });
    second = ApplicationFocus::AddHandler([&](bool) { calls.push_back("second"); });
    int thrower = ApplicationFocus::AddHandler([](bool) { throw std::runtime_error("boom"); });
    int last = ApplicationFocus::AddHandler([&](bool) { calls.push_back("last"); });

    ApplicationFocus::Notify(false);
    EXPECT_FALSE(ApplicationFocus::hasFocus());
    ApplicationFocus::Notify(true);
    EXPECT_TRUE(ApplicationFocus::hasFocus());
    // The throwing handler sits between "first" and "last", so "last" appearing twice shows the
    // exception did not end the round. In the second round RemoveHandler gets an id that is
    // already gone.
    EXPECT_EQ(calls, (std::vector<std::string>{"first out", "last", "first in", "last"}));
    EXPECT_TRUE(capture->Contains(LogLevel::Error, "boom"));

    for (int id : {first, thrower, last}) ApplicationFocus::RemoveHandler(id);
    calls.clear();
    ApplicationFocus::Notify(true);
    EXPECT_TRUE(calls.empty());
    Log::RemoveSink(capture);
}

}  // namespace
}  // namespace engine
