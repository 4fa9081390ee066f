/*
 * Shows the Android system bars by leaving fullscreen and making a pass of window calls. Because
 * one pass may not last, a timer object can repeat it at growing intervals and also when the
 * application regains focus. ApplyNative does nothing off Android and keeps its exceptions inside,
 * so callers can use it on any platform.
 */
#include "game/core/system_ui_helper.h"

#include <algorithm>
#include <exception>
#include <string>

#include "engine/device/system_bars.h"
#include "engine/device/system_bars_display.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/time.h"

namespace Vyr::UI {

namespace {

constexpr const char* kWarning = "[SystemUi] ShowSystemBars failed: ";

}  // namespace

void SystemUiHelper::ShowSystemBars() {
    engine::DisplaySettings::SetFullScreen(false);
    ApplyNative();
}

void SystemUiHelper::ShowSystemBarsDelayed(float seconds) {
    // Timers live on scene objects, so they need a running engine.
    if (!engine::Engine::Current()) return;
    auto* go = engine::GameObject::Create("SystemUiHelper_Timer");
    // The timer has to outlive scene changes to finish its passes.
    engine::DontDestroyOnLoad(go);
    auto* timer = go->AddComponent<SystemUiHelperTimer>();
    timer->delay = seconds;
    timer->elapsed = 0;
    timer->appliedCount = 0;
}

void SystemUiHelper::ApplyNative() {
    engine::AndroidWindowBridge& bridge = engine::AndroidWindowBridge::Current();
    if (!bridge.IsAndroid()) return;
    try {
        // The scoped wrappers release their handles when the block is left, also when a later call
        // throws.
        engine::ScopedAndroidObject activity(bridge, bridge.CurrentActivity());
        engine::ScopedAndroidObject window(bridge, bridge.GetWindow(activity.get()));
        engine::ScopedAndroidObject decor(bridge, bridge.GetDecorView(window.get()));
        bridge.SetSystemUiVisibility(decor.get(), 0);
        // The insets controller exists from Android API level 30 on; older systems get just the
        // visibility call above.
        if (bridge.SdkInt() >= 30) {
            bridge.SetDecorFitsSystemWindows(window.get(), true);
            engine::ScopedAndroidObject controller(bridge,
                                                   bridge.GetInsetsController(window.get()));
            if (controller) {
                bridge.Show(controller.get(), kStatusBarsMask);
                bridge.SetSystemBarsBehavior(controller.get(), kBarsBehavior);
            }
        }
    } catch (const std::exception& e) {
        engine::Log::Warning(std::string(kWarning) + e.what());
    } catch (...) {
        engine::Log::Warning(std::string(kWarning) + "unknown error");
    }
}

void SystemUiHelper::SystemUiHelperTimer::StartTimer(float seconds) {
    delay = seconds;
    elapsed = 0;
    appliedCount = 0;
}

void SystemUiHelper::SystemUiHelperTimer::OnEnable() {
    // One handler per timer, removed with it, so focus changes never pile up passes.
    if (focusHandler_ != 0) return;
    // The handler outlives a single call, so it holds a Ref and does nothing once the timer is
    // gone.
    engine::Ref<SystemUiHelperTimer> self(this);
    focusHandler_ = engine::ApplicationFocus::AddHandler([self](bool hasFocus) {
        if (SystemUiHelperTimer* t = self.get()) t->OnFocus(hasFocus);
    });
}

void SystemUiHelper::SystemUiHelperTimer::OnDisable() {
    if (focusHandler_ != 0) engine::ApplicationFocus::RemoveHandler(focusHandler_);
    // Zero means no handler, which lets a later OnEnable register again.
    focusHandler_ = 0;
}

void SystemUiHelper::SystemUiHelperTimer::OnFocus(bool hasFocus) {
    if (!hasFocus || !isActiveAndEnabled()) return;
    ApplyNative();
    // Restarts the current wait, so a timed pass does not follow right behind. A focus pass does
    // not count towards the limit.
    elapsed = 0;
}

void SystemUiHelper::SystemUiHelperTimer::Update() {
    elapsed += static_cast<float>(engine::Time::deltaTime());
    if (elapsed < delay) return;
    engine::DisplaySettings::SetFullScreen(false);
    ApplyNative();
    elapsed = 0;
    ++appliedCount;
    // A first delay of 1 gives waits of 1, 1.5, 2 and so on up to 4.5, then 5 four times: twelve
    // passes in about 42 seconds. A first delay above 5 drops to 5 after its pass.
    delay = std::min(delay + kDelayStep, kMaxDelay);
    // The object was made for this timer, so the whole object goes, not the component alone.
    if (appliedCount >= kReapplications) engine::Destroy(gameObject());
}

}  // namespace Vyr::UI
