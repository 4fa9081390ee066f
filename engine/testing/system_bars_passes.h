#pragma once

#include <string>
#include <vector>

// The calls that one pass showing the system bars records on the fake window bridge, by what
// the device offers.
namespace engine::testing {

// Below SDK 30: only the legacy visibility flags.
inline const std::vector<std::string> kLegacyShowBarsPass = {
    "currentActivity",       "activity.getWindow()",
    "window.getDecorView()", "decorView.setSystemUiVisibility(0)",
    "Build$VERSION.SDK_INT", "release(decorView)",
    "release(window)",       "release(activity)",
};

// SDK 30 and later with an insets controller.
inline const std::vector<std::string> kModernShowBarsPass = {
    "currentActivity",
    "activity.getWindow()",
    "window.getDecorView()",
    "decorView.setSystemUiVisibility(0)",
    "Build$VERSION.SDK_INT",
    "window.setDecorFitsSystemWindows(true)",
    "window.getInsetsController()",
    "insetsController.show(257)",
    "insetsController.setSystemBarsBehavior(0)",
    "release(insetsController)",
    "release(decorView)",
    "release(window)",
    "release(activity)",
};

// SDK 30 and later when the window has no insets controller.
inline const std::vector<std::string> kNoControllerShowBarsPass = {
    "currentActivity",
    "activity.getWindow()",
    "window.getDecorView()",
    "decorView.setSystemUiVisibility(0)",
    "Build$VERSION.SDK_INT",
    "window.setDecorFitsSystemWindows(true)",
    "window.getInsetsController()",
    "release(decorView)",
    "release(window)",
    "release(activity)",
};

}  // namespace engine::testing
