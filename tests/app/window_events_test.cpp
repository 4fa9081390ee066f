#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/device/location.h"
#include "engine/device/system_bars_fake.h"
#include "engine/input/input.h"
#include "engine/platform/sdl_input.h"
#include "engine/testing/harness.h"
#include "game/core/location_manager.h"
#include "game/core/system_ui_helper.h"

namespace {

SDL_Event Window(Uint8 kind) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = kind;
    return e;
}

// The window's minimise and focus events, as SDL reports them, reach the game's components in
// the next frame: the location component stops and restarts its service, the system-bar timer
// re-applies when the focus comes back.
class WindowEventsTest : public ::testing::Test {
protected:
    engine::testing::Harness h;
    std::shared_ptr<engine::FakeAndroidWindowBridge> bridge =
        std::make_shared<engine::FakeAndroidWindowBridge>();
    engine::ScopedWindowBridge scope{bridge};
    engine::platform::SdlInputPump pump{engine::Input::Install(h.engine()), 540, 960};

    int Passes() const {
        const auto& c = bridge->calls();
        return static_cast<int>(std::count(c.begin(), c.end(), "currentActivity"));
    }
};

TEST_F(WindowEventsTest, MinimiseAndRestorePauseAndResumeTheLocation) {
    engine::LocationService* service = engine::LocationService::Current();
    auto* lm =
        engine::GameObject::Create("LocationManager")->AddComponent<Vyr::Core::LocationManager>();
    ASSERT_TRUE(h.StepUntil(
        [&] { return service->status() == engine::LocationServiceStatus::Running; }, 60));
    ASSERT_NE(lm, nullptr);

    pump.Handle(Window(SDL_WINDOWEVENT_MINIMIZED));
    EXPECT_EQ(service->status(), engine::LocationServiceStatus::Running);  // in the next frame
    h.Step();
    EXPECT_TRUE(h.engine().applicationPaused());
    EXPECT_EQ(service->status(), engine::LocationServiceStatus::Stopped);

    pump.Handle(Window(SDL_WINDOWEVENT_RESTORED));
    h.Step();
    EXPECT_FALSE(h.engine().applicationPaused());
    EXPECT_EQ(service->startCount(), 2);
    EXPECT_TRUE(h.StepUntil(
        [&] { return service->status() == engine::LocationServiceStatus::Running; }, 60));
}

TEST_F(WindowEventsTest, RegainedFocusReappliesTheSystemBars) {
    Vyr::UI::SystemUiHelper::ShowSystemBarsDelayed(30);
    h.Step();
    const int before = Passes();

    pump.Handle(Window(SDL_WINDOWEVENT_FOCUS_LOST));
    h.Step();
    EXPECT_FALSE(h.engine().applicationFocused());
    EXPECT_EQ(Passes(), before);  // losing the focus does nothing

    pump.Handle(Window(SDL_WINDOWEVENT_FOCUS_GAINED));
    EXPECT_EQ(Passes(), before);
    h.Step();
    EXPECT_EQ(Passes(), before + 1);
    // A second "gained" while focused is no change.
    pump.Handle(Window(SDL_WINDOWEVENT_FOCUS_GAINED));
    h.Step();
    EXPECT_EQ(Passes(), before + 1);
}

}  // namespace
