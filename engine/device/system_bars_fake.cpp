/*
 * Imitates the Android window calls with numbered handles, so a test can read the calls made and
 * see which handles were not given back. Calls other than Release go through Enter, which records
 * the call, applies a planned failure and then checks the receiver. Only after that does a method
 * create a handle or return a value. Release moves a handle from the live to the released set.
 */
#include "engine/device/system_bars_fake.h"

#include <charconv>

namespace engine {

namespace {

struct StepInfo {
    const char* receiver;  // kind of object the call is made on; nullptr for statics
};

// Enter compares this kind with the one stored for the handle, so a new step with a receiver needs
// a case here.
StepInfo Info(FakeAndroidWindowBridge::Step step) {
    using Step = FakeAndroidWindowBridge::Step;
    switch (step) {
        case Step::GetWindow:
            return {"activity"};
        case Step::GetDecorView:
        case Step::SetDecorFitsSystemWindows:
        case Step::GetInsetsController:
            return {"window"};
        case Step::SetSystemUiVisibility:
            return {"decorView"};
        case Step::Show:
        case Step::SetSystemBarsBehavior:
            return {"insetsController"};
        case Step::CurrentActivity:
        case Step::SdkInt:
            break;
    }
    return {nullptr};
}

std::string Int(int v) {
    // Large enough for a 32-bit int: "-2147483648" takes 11 characters.
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace

void FakeAndroidWindowBridge::FailAt(Step step, std::string message, int times) {
    // Replaces an earlier plan for the same step. A times of 2 fails two calls and then lets them
    // pass, 0 fails none, and a negative value fails every call.
    failures_[step] = Failure{std::move(message), times};
}

// Live handles give their kind. Ones given back and ones not made here get distinct words, so
// misuse shows in the recorded calls.
std::string FakeAndroidWindowBridge::Label(AndroidObject object) const {
    if (object == 0) return "null";
    if (auto it = live_.find(object); it != live_.end()) return it->second;
    if (released_.count(object)) return "released";
    return "unknown";
}

AndroidObject FakeAndroidWindowBridge::Make(const std::string& kind) {
    AndroidObject id = next_++;
    live_[id] = kind;
    return id;
}

void FakeAndroidWindowBridge::Enter(Step step, AndroidObject receiver, const std::string& text) {
    StepInfo info = Info(step);
    // Recorded before any check, so a call that throws still appears in the list.
    calls_.push_back(info.receiver ? Label(receiver) + "." + text : text);
    if (auto it = failures_.find(step); it != failures_.end() && it->second.remaining != 0) {
        // A negative count is left alone, which makes the failure permanent.
        if (it->second.remaining > 0) --it->second.remaining;
        throw AndroidBridgeError(it->second.message);
    }
    if (!info.receiver) return;
    // The planned failure comes before these checks, so it wins even when the receiver is null or
    // released.
    if (receiver == 0) throw AndroidBridgeError("java.lang.NullPointerException");
    auto live = live_.find(receiver);
    if (live == live_.end())
        throw AndroidBridgeError("java.lang.IllegalStateException: released object");
    // Catches a live handle of the wrong kind, such as a decorView passed to Show.
    if (live->second != info.receiver)
        throw AndroidBridgeError("java.lang.NoSuchMethodError: " + text + " on " + live->second);
}

AndroidObject FakeAndroidWindowBridge::CurrentActivity() {
    // If Enter throws, Make is not reached, so a failed call leaves no handle to release.
    Enter(Step::CurrentActivity, 0, "currentActivity");
    return Make("activity");
}

AndroidObject FakeAndroidWindowBridge::GetWindow(AndroidObject activity) {
    Enter(Step::GetWindow, activity, "getWindow()");
    return Make("window");
}

AndroidObject FakeAndroidWindowBridge::GetDecorView(AndroidObject window) {
    Enter(Step::GetDecorView, window, "getDecorView()");
    return Make("decorView");
}

void FakeAndroidWindowBridge::SetSystemUiVisibility(AndroidObject decorView, int visibility) {
    Enter(Step::SetSystemUiVisibility, decorView, "setSystemUiVisibility(" + Int(visibility) + ")");
}

int FakeAndroidWindowBridge::SdkInt() {
    Enter(Step::SdkInt, 0, "Build$VERSION.SDK_INT");
    return sdkInt;
}

void FakeAndroidWindowBridge::SetDecorFitsSystemWindows(AndroidObject window, bool fits) {
    Enter(Step::SetDecorFitsSystemWindows, window,
          std::string("setDecorFitsSystemWindows(") + (fits ? "true" : "false") + ")");
}

AndroidObject FakeAndroidWindowBridge::GetInsetsController(AndroidObject window) {
    Enter(Step::GetInsetsController, window, "getInsetsController()");
    // Without a controller the call itself succeeds with 0; using that 0 as a receiver then throws
    // the null pointer error.
    return hasInsetsController ? Make("insetsController") : 0;
}

void FakeAndroidWindowBridge::Show(AndroidObject insetsController, int types) {
    Enter(Step::Show, insetsController, "show(" + Int(types) + ")");
}

void FakeAndroidWindowBridge::SetSystemBarsBehavior(AndroidObject insetsController, int behavior) {
    Enter(Step::SetSystemBarsBehavior, insetsController,
          "setSystemBarsBehavior(" + Int(behavior) + ")");
}

void FakeAndroidWindowBridge::Release(AndroidObject object) noexcept {
    if (object == 0) return;
    try {
        // The label is taken before the handle is erased, so the record shows its kind. Releasing
        // it a second time records "release(released)".
        calls_.push_back("release(" + Label(object) + ")");
        if (auto it = live_.find(object); it != live_.end()) {
            // Remembered so that later use is labelled "released" instead of "unknown".
            released_[object] = it->second;
            live_.erase(it);
        }
    } catch (...) {
        // Out of memory while recording: the handle stays counted as live, which a test sees.
    }
}

}  // namespace engine
