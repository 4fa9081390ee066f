/*
 * Raises a CanvasGroup's alpha from 0 to 1 over duration seconds, a step per frame, and leaves it
 * closed to input until the routine's last step.
 */
#include "game/core/ui_fade_in.h"

#include <algorithm>

#include "engine/runtime/time.h"

namespace Vyr::UI {

namespace ui = engine::ui;

float UIFadeIn::SmoothStep(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

void UIFadeIn::OnEnable() {
    if (!group) {
        auto* g = GetComponent<ui::CanvasGroup>();
        group = g ? g : gameObject()->AddComponent<ui::CanvasGroup>();
    }
    group->SetAlpha(0);
    group->SetInteractable(false);
    group->SetBlocksRaycasts(false);
    // A fade left over from an earlier enable would write the alpha alongside the new one.
    StopAllRoutines();
    StartRoutine(Fade());
}

engine::Routine UIFadeIn::Fade() {
    float elapsed = 0;
    while (elapsed < duration) {
        elapsed += static_cast<float>(engine::Time::deltaTime());
        if (group) group->SetAlpha(SmoothStep(duration > 0 ? elapsed / duration : 1));
        co_await engine::NextFrame{};
    }
    // With a duration of 0 or less the loop never runs, so the end state is set here.
    if (group) {
        group->SetAlpha(1);
        group->SetInteractable(true);
        group->SetBlocksRaycasts(true);
    }
}

}  // namespace Vyr::UI
