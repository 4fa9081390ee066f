/*
 * Checks that the settings manager passes its values on to the display, the audio listener and the
 * Android system bars. The fixture first puts the display and mixer into a state unlike the
 * defaults, then creates the manager. Its settings are applied on the first frame or by a setter,
 * and both ways end in one log line that the tests read. Display and culture are global, so they
 * are put back after each test.
 */
#include "game/core/settings_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/audio/audio_source.h"
#include "engine/audio/mixer.h"
#include "engine/device/system_bars_display.h"
#include "engine/device/system_bars_fake.h"
#include "engine/runtime/format.h"
#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"

namespace Vyr::testing {
namespace {

using Core::SettingsManager;

class SettingsManagerTest : public ::testing::Test {
protected:
    engine::testing::Harness h;
    // Declared before the scope that installs it, since members are built in this order. The test
    // keeps its own share to read the recorded calls.
    std::shared_ptr<engine::FakeAndroidWindowBridge> bridge =
        std::make_shared<engine::FakeAndroidWindowBridge>();
    engine::ScopedWindowBridge scope{bridge};
    SettingsManager* settings = nullptr;
    // Remembered while the fixture is built, before a test can change it, so TearDown can restore
    // it.
    const engine::Culture* previousCulture = &engine::Culture::Current();

    void SetUp() override {
        engine::DisplaySettings::Reset();
        // Full screen, vsync 2, quality 2 and volume 0.3 all differ from the defaults, so a
        // manager that applied nothing would fail the first test.
        engine::DisplaySettings::SetFullScreen(true);
        engine::DisplaySettings::SetVSyncCount(2);
        engine::DisplaySettings::SetQualityLevel(2);
        engine::Mixer::Current()->SetMasterVolume(0.3f);
        settings = engine::GameObject::Create("Settings")->AddComponent<SettingsManager>();
    }
    void TearDown() override {
        engine::DisplaySettings::Reset();
        engine::Culture::SetCurrent(*previousCulture);
    }
};

TEST_F(SettingsManagerTest, StartingAppliesTheDefaultsAndShowsTheSystemBars) {
    h.Step();
    EXPECT_EQ(engine::DisplaySettings::qualityLevel(), 0);
    EXPECT_FALSE(engine::DisplaySettings::fullScreen());
    EXPECT_EQ(engine::DisplaySettings::vSyncCount(), 0);
    EXPECT_FLOAT_EQ(engine::AudioListener::volume(), 1);
    EXPECT_FALSE(bridge->calls().empty());  // windowed: the bars were shown
    EXPECT_TRUE(h.log().Contains("[Settings] Applied: Quality=0, Fullscreen=False, MasterVol=1"));
    EXPECT_EQ(SettingsManager::Instance.get(), settings);
}

TEST_F(SettingsManagerTest, MasterVolumeIsClampedAndLoggedInTheDeviceCulture) {
    engine::Culture::SetCurrent(engine::Culture::RuRU());
    struct Case {
        float in, applied;
        const char* logged;
    };
    const Case cases[] = {
        {1.5f, 1, "MasterVol=1"}, {-0.2f, 0, "MasterVol=0"}, {0.25f, 0.25f, "MasterVol=0,25"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // "MasterVol=0" is also the beginning of "MasterVol=0,25", so lines from other cases must
        // not be left to match.
        h.log().Clear();
        settings->SetMasterVolume(c.in);
        EXPECT_FLOAT_EQ(settings->masterVolume, c.applied);
        EXPECT_FLOAT_EQ(engine::AudioListener::volume(), c.applied);
        EXPECT_TRUE(h.log().Contains(c.logged));
    }
}

TEST_F(SettingsManagerTest, QualityIsKeptWithinThePresetsThatExist) {
    // Levels count from 0, so the highest one is the number of presets less one. Anything above
    // it, even INT32_MAX, ends there, and -3 ends at 0.
    const int top = static_cast<int>(engine::DisplaySettings::qualityNames().size()) - 1;
    struct Case {
        int in, applied;
    };
    const Case cases[] = {{1, 1}, {top, top}, {top + 5, top}, {-3, 0}, {INT32_MAX, top}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        settings->SetGraphicsQuality(c.in);
        EXPECT_EQ(settings->currentQualityLevel, c.applied);
        EXPECT_EQ(engine::DisplaySettings::qualityLevel(), c.applied);
        // The comma closes the number, so level 1 can't be confirmed by a line about level 10.
        EXPECT_TRUE(h.log().Contains("Quality=" + std::to_string(c.applied) + ","));
    }
}

TEST_F(SettingsManagerTest, FullscreenAndVsyncReachTheDisplayAndFullscreenLeavesTheBarsAlone) {
    // Setting the field alone changes nothing on the display; the next setter applies it together
    // with its own value, and true becomes a vsync count of 1.
    settings->vSync = true;
    settings->SetFullscreen(true);
    EXPECT_TRUE(engine::DisplaySettings::fullScreen());
    EXPECT_EQ(engine::DisplaySettings::vSyncCount(), 1);
    // No frame has been stepped yet. Otherwise the windowed default would have been applied at
    // start and the bars shown already.
    EXPECT_TRUE(bridge->calls().empty());
    EXPECT_TRUE(h.log().Contains("Fullscreen=True"));
    settings->SetFullscreen(false);
    EXPECT_FALSE(engine::DisplaySettings::fullScreen());
    EXPECT_FALSE(bridge->calls().empty());
}

// The duplicate rule itself is the single-instance typed test's; here, what a duplicate does.
TEST_F(SettingsManagerTest, ALaterDuplicateAppliesNothing) {
    h.Step();
    // Drops the line the first manager logged at its start, so an Applied line found later could
    // come from the duplicate.
    h.log().Clear();
    engine::GameObject::Create("Other")->AddComponent<SettingsManager>();
    h.Step();
    EXPECT_FALSE(h.log().Contains("[Settings] Applied"));
}

}  // namespace
}  // namespace Vyr::testing
