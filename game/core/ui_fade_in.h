#pragma once

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "engine/ui/canvas.h"

namespace Vyr::UI {

// Fades its panel in each time the panel is enabled; the panel takes taps again only once the
// fade has ended.
class UIFadeIn : public engine::Component {
public:
    float duration = 0.35f;
    engine::Ref<engine::ui::CanvasGroup> group;

    static float SmoothStep(float t);

protected:
    void OnEnable() override;

private:
    engine::Routine Fade();
};

}  // namespace Vyr::UI
