#include "engine/runtime/game_object.h"
#include "engine/world/camera.h"
#include "engine/world/light.h"
#include "game/ar/ar_scene_controller.h"
#include "game/ar/calibration_ui.h"
#include "game/ar/hud.h"
#include "game/ar/treasure_placeholder.h"
#include "game/ar/zone_detector.h"
#include "game/items/camera_scene_link.h"
#include "game/map/map_scene_content.h"
#include "game/spirits/spirit_interaction_ui.h"
#include "scenes/scenes.h"

namespace Vyr::Scenes {

void BuildARScene() {
    CreateGameServices();
    CreateHttpClient();
    CreateLocationManager();

    // The phone's camera: the session moves it and puts the camera image behind it.
    engine::GameObject* cameraObject = engine::GameObject::Create("Main Camera");
    auto* camera = cameraObject->AddComponent<engine::Camera>();
    camera->isMainCamera = true;
    camera->nearClipPlane = 0.1f;
    camera->farClipPlane = 100;
    cameraObject->transform()->SetLocalPosition({0, 1.45f, 0});

    // Low winter sun from the south-west.
    engine::GameObject* sun = engine::GameObject::Create("Directional Light");
    auto* light = sun->AddComponent<engine::Light>();
    light->color = {1.0f, 0.93f, 0.86f, 1};
    light->intensity = 0.8f;
    sun->transform()->SetRotation(engine::Quaternion::Euler(35, 40, 0));

    engine::GameObject::Create("ARRenderPipelineSettings")
        ->AddComponent<AR::ARRenderPipelineSettings>();
    engine::GameObject::Create("ZoneDetector")->AddComponent<AR::ZoneDetector>();
    // The display and the shutter; the controller shows the display and adds the radar.
    AddCameraSceneOverlay();
    auto* controller =
        engine::GameObject::Create("ARSceneController")->AddComponent<AR::ARSceneController>();
    controller->treasurePrefab = AR::Placeholders::TreasurePlaceholder::ChestTemplate();
    // The spirit card and the chat (with its voice) that taps, the chat button and reach-outs
    // open.
    UI::AddSpiritScreens();
    // The administrator's calibration tool, made on its first opening. While it is open the
    // display is hidden; it comes back in the layout it had.
    Core::CameraSceneLink::openCalibrationTool = [] { UI::CalibrationUI::OpenFromScene(); };
    Core::CameraSceneLink::hudHide = [] {
        if (UI::HUD* hud = UI::HUD::Instance.get()) hud->Hide();
    };
    Core::CameraSceneLink::hudShow = [] {
        if (UI::HUD* hud = UI::HUD::Instance.get()) hud->Show();
    };
    // The city map, hidden over the camera view until the heads-up display opens it.
    Map::AddMapScreen(false);
}

}  // namespace Vyr::Scenes
