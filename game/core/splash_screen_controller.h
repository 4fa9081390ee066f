#pragma once

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace Vyr::UI {

// Runs the splash scene: fades its panel in, holds it, fades it out and hands over to the main
// menu, while the backdrop breathes and the spirit figure floats.
class SplashScreenController : public engine::Component {
public:
    static constexpr const char* kMainMenuScene = "MainMenu";

    // How long the panel stays fully visible.
    float splashDuration = 0;
    // Length of the fade in and of the fade out.
    float fadeDuration = 0.8f;

    // The spirit floats about its rest height above the backdrop's centre and breathes in scale.
    static constexpr float kSpiritRestY = 20;
    static constexpr float kSpiritFloat = 14;
    static constexpr float kSpiritPulse = 0.03f;

    // The smoothstep curve on u clamped to 0..1.
    static float S(float u);

protected:
    void Start() override;

private:
    engine::Routine Sequence();
    engine::Routine Idle();

    engine::Ref<engine::ui::CanvasGroup> group_;
    engine::Ref<engine::ui::Image> backdrop_;
    engine::Ref<engine::ui::RectTransform> spirit_;
};

}  // namespace Vyr::UI
