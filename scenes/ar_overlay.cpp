#include "engine/runtime/game_object.h"
#include "engine/ui/factory.h"
#include "game/ar/ar_screenshot_controller.h"
#include "game/ar/hud.h"
#include "game/core/ui_builders.h"
#include "game/core/ui_theme.h"
#include "scenes/scenes.h"

namespace Vyr::Scenes {

using engine::GameObject;
using engine::Vector2;
namespace ui = engine::ui;

namespace {

ui::Text* ProgressLine(GameObject* panel, std::string name) {
    return UI::CreateCentredText(panel, std::move(name), "", 28, UI::UiTheme::TextColor,
                                 ui::TextAnchor::MiddleCenter, true);
}

// A scene button: a card button with its label, at `position` from the anchor `anchor`.
ui::Button* SceneButton(GameObject* panel, std::string name, std::string label, Vector2 anchor,
                        Vector2 position, Vector2 size) {
    ui::Button* b = UI::CreateCentredCardButton(panel, std::move(name), std::move(label), size.x,
                                                size.y, {}, 28);
    ui::RectTransform* rt = ui::RectOf(b->gameObject());
    rt->SetAnchors(anchor, anchor);
    rt->SetPivot(anchor);
    rt->SetAnchoredPosition(position);
    return b;
}

}  // namespace

// The camera view's overlay as the scene holds it: its layer, the panel (no tap target), the
// progress lines and the buttons. The display builds the wallet line and the camera flip.
void AddCameraSceneOverlay() {
    const UI::ScreenStyle style = UI::ScreenStyles::CameraScene();
    ui::Canvas* layer = UI::CreateOverlayLayer(style.layerName, style.sortingOrder);
    GameObject* hudObject = layer->gameObject();
    GameObject* panel = ui::CreateUIObject("HUDPanel", hudObject);
    UI::StretchToParent(ui::RectOf(panel));

    auto* hud = hudObject->AddComponent<UI::HUD>();
    hud->hudPanel = panel;
    hud->reputationText = ProgressLine(panel, "ReputationText");
    hud->experienceText = ProgressLine(panel, "ExperienceText");
    hud->locationText = ProgressLine(panel, "LocationText");
    hud->backButton = SceneButton(panel, "BackButton", "Меню", {0, 1}, {24, -300}, {180, 72});
    hud->mapButton = SceneButton(panel, "MapButton", "Карта", {0, 0}, {24, 40}, {200, 80});
    hud->sophiaButton = SceneButton(panel, "SophiaButton", "София", {1, 0}, {-24, 40}, {200, 80});
    // The round buttons along the bottom edge: camera flip (built by the display) on the left,
    // the shutter in the middle, the inventory on the right.
    hud->screenshotButton =
        SceneButton(panel, "ScreenshotButton", "", {0.5f, 0}, {0, 120}, {120, 120});
    hud->inventoryButton =
        SceneButton(panel, "InventoryButton", "", {0.5f, 0}, {190, 132}, {80, 80});
    // Labels of the round buttons give way to their glyphs.
    for (ui::Button* b : {hud->screenshotButton.get(), hud->inventoryButton.get()})
        if (GameObject* t = b->gameObject()->Find("Text")) engine::Destroy(t);

    GameObject::Create("ARScreenshotController")->AddComponent<AR::ARScreenshotController>();
}

}  // namespace Vyr::Scenes
