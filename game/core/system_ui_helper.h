#pragma once

#include "engine/runtime/component.h"

namespace Vyr::UI {

// Keeps the Android status and navigation bars visible instead of running fullscreen.
class SystemUiHelper {
public:
    static constexpr int kStatusBarsMask = 257;
    static constexpr int kBarsBehavior = 0;
    static constexpr int kReapplications = 12;
    static constexpr float kMaxDelay = 5;
    static constexpr float kDelayStep = 0.5f;

    // Leaves fullscreen mode, then makes the bars visible.
    static void ShowSystemBars();
    // Starts a new retry timer that re-applies the bars twelve times, the first after `seconds`.
    // Running timers are left alone. Needs a running engine.
    static void ShowSystemBarsDelayed(float seconds);

    // Re-applies on a timer, and at once whenever the application regains focus.
    class SystemUiHelperTimer : public engine::Component {
    public:
        float delay = 1;
        float elapsed = 0;
        int appliedCount = 0;

        void StartTimer(float seconds);

    protected:
        void OnEnable() override;
        void OnDisable() override;
        void Update() override;

    private:
        void OnFocus(bool hasFocus);
        int focusHandler_ = 0;
    };

    // One pass of window calls. A failing call ends the pass with a warning; every handle the
    // pass obtained is released.
    static void ApplyNative();
};

}  // namespace Vyr::UI
