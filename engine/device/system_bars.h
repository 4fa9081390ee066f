#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace engine {

// A Java object held through the bridge; 0 is null. Every handle a call returns must be given
// back with Release (ScopedAndroidObject does it).
using AndroidObject = std::uint64_t;

// A bridge call that failed on the Java side (an exception thrown there, a missing method).
class AndroidBridgeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The Android window calls that make the status and navigation bars visible. Each call except
// Release may throw AndroidBridgeError; callers hold handles in ScopedAndroidObject so that a
// call failing halfway through a pass still releases what the pass obtained.
class AndroidWindowBridge {
public:
    virtual ~AndroidWindowBridge() = default;

    // False where there is no Android window (the desktop): nothing is shown there.
    virtual bool IsAndroid() const = 0;

    // The current activity of the player.
    virtual AndroidObject CurrentActivity() = 0;
    // activity.getWindow()
    virtual AndroidObject GetWindow(AndroidObject activity) = 0;
    // window.getDecorView()
    virtual AndroidObject GetDecorView(AndroidObject window) = 0;
    // decorView.setSystemUiVisibility(visibility)
    virtual void SetSystemUiVisibility(AndroidObject decorView, int visibility) = 0;
    // The static int SDK_INT of android.os.Build$VERSION.
    virtual int SdkInt() = 0;
    // window.setDecorFitsSystemWindows(fits), API 30 and later.
    virtual void SetDecorFitsSystemWindows(AndroidObject window, bool fits) = 0;
    // window.getInsetsController(), API 30 and later; 0 when the window has none.
    virtual AndroidObject GetInsetsController(AndroidObject window) = 0;
    // insetsController.show(types)
    virtual void Show(AndroidObject insetsController, int types) = 0;
    // insetsController.setSystemBarsBehavior(behavior)
    virtual void SetSystemBarsBehavior(AndroidObject insetsController, int behavior) = 0;

    // Gives a handle back. Releasing 0 does nothing.
    virtual void Release(AndroidObject object) noexcept = 0;

    // The process's bridge: the desktop bridge unless one has been installed.
    static AndroidWindowBridge& Current();
    // Installs a bridge (a fake in tests); nullptr restores the desktop bridge. Returns the
    // bridge that was installed before.
    static std::shared_ptr<AndroidWindowBridge> SetCurrent(
        std::shared_ptr<AndroidWindowBridge> bridge);
};

// The desktop has no system bars: it reports itself as not Android, hands out null objects and
// ignores every call.
class DesktopWindowBridge final : public AndroidWindowBridge {
public:
    bool IsAndroid() const override { return false; }
    AndroidObject CurrentActivity() override { return 0; }
    AndroidObject GetWindow(AndroidObject) override { return 0; }
    AndroidObject GetDecorView(AndroidObject) override { return 0; }
    void SetSystemUiVisibility(AndroidObject, int) override {}
    int SdkInt() override { return 0; }
    void SetDecorFitsSystemWindows(AndroidObject, bool) override {}
    AndroidObject GetInsetsController(AndroidObject) override { return 0; }
    void Show(AndroidObject, int) override {}
    void SetSystemBarsBehavior(AndroidObject, int) override {}
    void Release(AndroidObject) noexcept override {}
};

// Owns one handle and releases it when it goes out of scope, also during an exception.
class ScopedAndroidObject {
public:
    ScopedAndroidObject(AndroidWindowBridge& bridge, AndroidObject object)
        : bridge_(&bridge), object_(object) {}
    ~ScopedAndroidObject() { bridge_->Release(object_); }
    ScopedAndroidObject(const ScopedAndroidObject&) = delete;
    ScopedAndroidObject& operator=(const ScopedAndroidObject&) = delete;

    AndroidObject get() const { return object_; }
    explicit operator bool() const { return object_ != 0; }

private:
    AndroidWindowBridge* bridge_;
    AndroidObject object_;
};

}  // namespace engine
