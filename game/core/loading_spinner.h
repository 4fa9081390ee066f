#pragma once

#include <memory>

#include "engine/render/sprite.h"
#include "engine/runtime/component.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "engine/ui/graphic.h"

namespace Vyr::UI {

// A spinning arc in the middle of a panel while its data loads. The arc is drawn in code once
// per run, so it needs no image asset.
class LoadingSpinner {
public:
    static constexpr float ArcSize = 256;
    static constexpr float InnerRatio = 0.3f;
    static constexpr float OuterRatio = 0.46f;
    static constexpr float GapDeg = 70;
    static constexpr engine::Color kColor{0.55f, 0.75f, 1, 0.95f};

    // Turns its image clockwise, once per second.
    class SpinnerRotate : public engine::Component {
    public:
        engine::Ref<engine::ui::Image> spinner;
        // Degrees, falling without bound.
        float angle = 0;

    protected:
        void Update() override;
    };

    // A new spinner centred on `panel`; null for a null panel.
    static engine::GameObject* Show(engine::GameObject* panel);
    // Destroys a spinner made by Show; null is ignored.
    static void Hide(engine::GameObject* spinner);
    // Shows a spinner on `panel` while `work` runs, then hides it.
    static engine::Routine SpinWhile(engine::Ref<engine::GameObject> panel, engine::Routine work);

    // The arc's alpha at column u (from the left) and row v (from the bottom) of a side x side
    // texture.
    static float ArcAlpha(int u, int v, int side);
    // The arc sprite, built on first use and kept for the rest of the run.
    static const std::shared_ptr<engine::render::Sprite>& ArcSprite();

private:
    static std::shared_ptr<engine::render::Sprite> _arcSprite;
};

}  // namespace Vyr::UI
