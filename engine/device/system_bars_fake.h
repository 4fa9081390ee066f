#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/device/system_bars.h"

namespace engine {

// A bridge for tests: plays an Android device of any SDK level, records every call in order as
// text ("activity.getWindow()", "decorView.setSystemUiVisibility(0)", "release(window)"), and
// can make any call throw.
class FakeAndroidWindowBridge final : public AndroidWindowBridge {
public:
    enum class Step {
        CurrentActivity,
        GetWindow,
        GetDecorView,
        SetSystemUiVisibility,
        SdkInt,
        SetDecorFitsSystemWindows,
        GetInsetsController,
        Show,
        SetSystemBarsBehavior,
    };

    bool isAndroid = true;
    int sdkInt = 30;
    bool hasInsetsController = true;

    // Makes `step` throw AndroidBridgeError(message): on its next `times` calls, or on every
    // call when times < 0.
    void FailAt(Step step, std::string message = "java.lang.RuntimeException: bridge call failed",
                int times = -1);
    void ClearFailures() { failures_.clear(); }

    const std::vector<std::string>& calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }
    // Handles handed out and not yet released.
    int liveObjects() const { return static_cast<int>(live_.size()); }

    bool IsAndroid() const override { return isAndroid; }
    AndroidObject CurrentActivity() override;
    AndroidObject GetWindow(AndroidObject activity) override;
    AndroidObject GetDecorView(AndroidObject window) override;
    void SetSystemUiVisibility(AndroidObject decorView, int visibility) override;
    int SdkInt() override;
    void SetDecorFitsSystemWindows(AndroidObject window, bool fits) override;
    AndroidObject GetInsetsController(AndroidObject window) override;
    void Show(AndroidObject insetsController, int types) override;
    void SetSystemBarsBehavior(AndroidObject insetsController, int behavior) override;
    void Release(AndroidObject object) noexcept override;

private:
    struct Failure {
        std::string message;
        int remaining;
    };
    // Records the call and throws when the step is set to fail. A call on a null or released
    // receiver throws as Java would.
    void Enter(Step step, AndroidObject receiver, const std::string& text);
    std::string Label(AndroidObject object) const;
    AndroidObject Make(const std::string& kind);

    std::vector<std::string> calls_;
    std::map<Step, Failure> failures_;
    std::map<AndroidObject, std::string> live_;
    std::map<AndroidObject, std::string> released_;
    AndroidObject next_ = 1;
};

// Installs a bridge for the lifetime of a scope and puts the previous one back.
class ScopedWindowBridge {
public:
    explicit ScopedWindowBridge(std::shared_ptr<AndroidWindowBridge> bridge)
        : previous_(AndroidWindowBridge::SetCurrent(std::move(bridge))) {}
    ~ScopedWindowBridge() { AndroidWindowBridge::SetCurrent(std::move(previous_)); }
    ScopedWindowBridge(const ScopedWindowBridge&) = delete;
    ScopedWindowBridge& operator=(const ScopedWindowBridge&) = delete;

private:
    std::shared_ptr<AndroidWindowBridge> previous_;
};

}  // namespace engine
