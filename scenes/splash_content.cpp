/*
 * Builds the splash layer: a dark base, and over it a panel with the painting, the spirit and the
 * two title lines. The panel carries a canvas group, so its whole content can fade as one while
 * the base stays. The controller is added to the same panel last, when everything it may need is
 * in place.
 */
#include "engine/render/sprite.h"
#include "engine/runtime/game_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/factory.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/text.h"
#include "game/core/splash_screen_controller.h"
#include "game/core/ui_builders.h"
#include "game/core/ui_theme.h"
#include "scenes/core_content.h"

namespace Vyr::Scenes {

namespace ui = engine::ui;
using UI::UiTheme;

namespace {

// Both anchors are the same point, so `size` is the real size and `pos` leads from that point to
// the object's centre. The title, 180 tall at -360 from the top edge, covers 270 to 450 below it.
ui::RectTransform* Place(engine::GameObject* go, engine::Vector2 anchor, engine::Vector2 pos,
                         engine::Vector2 size) {
    ui::RectTransform* rt = ui::RectOf(go);
    rt->SetAnchors(anchor, anchor);
    rt->SetPivot({0.5f, 0.5f});
    rt->SetAnchoredPosition(pos);
    rt->SetSizeDelta(size);
    return rt;
}

}  // namespace

void BuildSplashContent() {
    ui::Canvas* canvas = UI::CreateOverlayLayer("SplashCanvas", 0);
    engine::GameObject* root = canvas->gameObject();
    // What the panel fades from and to.
    UI::CreateFullscreen(root, "Night", {0.01f, 0.015f, 0.035f, 1});

    engine::GameObject* panel = ui::CreateUIObject("SplashPanel", root);
    ui::RectTransform* prt = ui::RectOf(panel);
    prt->SetAnchors({0, 0}, {1, 1});
    prt->SetOffsetMin({0, 0});
    prt->SetOffsetMax({0, 0});
    // Must be on the panel itself: its alpha applies to everything beneath, and the base lies
    // outside it.
    panel->AddComponent<ui::CanvasGroup>();

    engine::GameObject* backdrop = UI::CreateFullscreen(panel, "Backdrop", engine::Color::white());
    auto* image = backdrop->GetComponent<ui::Image>();
    auto art = engine::render::LoadSprite("Splash/backdrop");
    image->SetSprite(art);
    image->SetRaycastTarget(false);
    // The painting keeps its shape on every screen: it covers the screen, centred, and the
    // screen's edges crop what does not fit.
    auto* fitter = backdrop->AddComponent<ui::AspectRatioFitter>();
    // A missing sprite or a zero height falls back to 9:16, which also avoids a division by zero.
    fitter->SetAspectRatio(art && art->height() > 0 ? art->width() / art->height() : 9.0f / 16.0f);
    fitter->SetAspectMode(ui::AspectRatioFitter::AspectMode::EnvelopeParent);

    // A child of the painting and not of the panel, so it stays at the same offset from the
    // painting's centre however much is cropped. The rest height comes from the controller, which
    // keeps the two in agreement.
    engine::GameObject* spirit = ui::CreateUIObject("Spirit", backdrop);
    Place(spirit, {0.5f, 0.5f}, {0, UI::SplashScreenController::kSpiritRestY}, {460, 644});
    auto* figure = spirit->AddComponent<ui::Image>();
    figure->SetSprite(engine::render::LoadSprite("Splash/spirit"));
    figure->SetPreserveAspect(true);
    figure->SetRaycastTarget(false);

    ui::Text* title = UiTheme::CreateText(panel, "Title", "Вырь", 150, UiTheme::TextColor,
                                          ui::TextAnchor::MiddleCenter, true, false, false);
    Place(title->gameObject(), {0.5f, 1}, {0, -360}, {900, 180});
    UiTheme::AddShadow(title, engine::Color{0.02f, 0.05f, 0.12f, 0.8f}, engine::Vector2{0, -6});
    ui::Text* subtitle =
        UiTheme::CreateText(panel, "Subtitle", "Духи Зимогорска", 46, UiTheme::DimColor,
                            ui::TextAnchor::MiddleCenter, false, true, false);
    // Covers 458 to 522 below the top edge, 8 beneath the title's box; moving one line means
    // moving the other.
    Place(subtitle->gameObject(), {0.5f, 1}, {0, -490}, {900, 64});

    auto* controller = panel->AddComponent<UI::SplashScreenController>();
    controller->splashDuration = 1.5f;
    controller->fadeDuration = 0.8f;
}

}  // namespace Vyr::Scenes
