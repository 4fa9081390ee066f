/*
 * Draws a ring with a gap into a texture, shows it on a panel and turns it every frame. ArcSprite
 * fills the pixels from ArcAlpha and keeps the sprite in a static, so later spinners share it.
 * Show builds the object and attaches SpinnerRotate, which does the turning. SpinWhile ties a
 * spinner's life to another routine.
 */
#include "game/core/loading_spinner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/render/texture.h"
#include "engine/runtime/time.h"
#include "engine/ui/factory.h"

namespace Vyr::UI {

std::shared_ptr<engine::render::Sprite> LoadingSpinner::_arcSprite;

float LoadingSpinner::ArcAlpha(int u, int v, int side) {
    // Measures from pixel centres, hence the 0.5. At side 256 the ring lies between radii 38.4 and
    // 58.88.
    const double half = side / 2.0;
    const double dx = u + 0.5 - half;
    const double dy = v + 0.5 - half;
    const double r = std::sqrt(dx * dx + dy * dy);
    if (r < side * InnerRatio * 0.5 || r > side * OuterRatio * 0.5) return 0;
    // 0 points up and the angle grows clockwise.
    double a = std::atan2(dx, dy) * 180.0 / 3.14159265358979323846;
    // atan2 gives -180 to 180; this brings the angle into 0 to 360.
    if (a < 0) a += 360;
    // Shifts the angle by half the gap so that the arc runs from h = 0 to 290 and the gap fills
    // the rest. In unshifted angles the gap is 255 to 325 degrees.
    const double h = std::fmod(a + GapDeg / 2 + 360, 360);
    if (h > 360 - GapDeg) return 0;
    // Both ends fade over 12 degrees: h = 6 and h = 284 each give 0.5.
    const double ramp = std::min(h, 360 - GapDeg - h) / 12;
    return static_cast<float>(std::clamp(ramp, 0.0, 1.0));
}

const std::shared_ptr<engine::render::Sprite>& LoadingSpinner::ArcSprite() {
    if (_arcSprite) return _arcSprite;
    const int side = static_cast<int>(std::lround(ArcSize));
    std::vector<std::uint8_t> rgba(static_cast<size_t>(side) * side * 4);
    for (int row = 0; row < side; ++row) {
        // Texture rows run top to bottom; the arc's rows count from the bottom.
        const int v = side - 1 - row;
        for (int u = 0; u < side; ++u) {
            std::uint8_t* p = &rgba[(static_cast<size_t>(row) * side + u) * 4];
            // Pure white, so that the image colour set in Show decides the tint and the shape sits
            // in alpha alone.
            p[0] = p[1] = p[2] = 255;
            p[3] = static_cast<std::uint8_t>(std::lround(ArcAlpha(u, v, side) * 255));
        }
    }
    auto texture = engine::render::Texture2D::FromRgba(side, side, rgba);
    texture->filterMode = engine::render::FilterMode::Bilinear;
    texture->name = "LoadingSpinnerArc";
    _arcSprite = engine::render::Sprite::Create(texture, {}, "LoadingSpinnerArc");
    // The pivot is the ring's centre.
    _arcSprite->pivot = {0.5f, 0.5f};
    return _arcSprite;
}

engine::GameObject* LoadingSpinner::Show(engine::GameObject* panel) {
    if (!panel) return nullptr;
    const auto& sprite = ArcSprite();
    engine::GameObject* go = engine::ui::CreateUIObject("LoadingSpinner", panel);
    engine::ui::RectTransform* rt = engine::ui::RectOf(go);
    rt->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    rt->SetPivot({0.5f, 0.5f});
    rt->SetAnchoredPosition({0, 0});
    rt->SetSizeDelta({120, 120});
    auto* img = go->AddComponent<engine::ui::Image>();
    img->SetSprite(sprite);
    img->SetType(engine::ui::ImageType::Simple);
    img->SetColor(kColor);
    // The spinner takes no pointer input of its own.
    img->SetRaycastTarget(false);
    go->AddComponent<SpinnerRotate>()->spinner = img;
    return go;
}

void LoadingSpinner::Hide(engine::GameObject* spinner) {
    if (spinner) engine::Destroy(spinner);
}

engine::Routine LoadingSpinner::SpinWhile(engine::Ref<engine::GameObject> panel,
                                          engine::Routine work) {
    // Hides the spinner however the routine ends: finished, failed or stopped with its owner.
    struct HideOnExit {
        // A Ref rather than a raw pointer: if the panel takes the spinner down first, it reads
        // null and Hide does nothing.
        engine::Ref<engine::GameObject> spinner;
        ~HideOnExit() { Hide(spinner.get()); }
    } guard{Show(panel.get())};
    // The guard lives in the coroutine frame across this wait. With a null panel there is no
    // spinner, but the work still runs.
    co_await work;
}

void LoadingSpinner::SpinnerRotate::Update() {
    // A negative z angle turns clockwise; a frame of 1/60 s takes off 6 degrees.
    angle -= 360.0f * static_cast<float>(engine::Time::deltaTime());
    if (engine::ui::Image* img = spinner.get())
        img->transform()->SetLocalEulerAngles({0, 0, angle});
}

}  // namespace Vyr::UI
