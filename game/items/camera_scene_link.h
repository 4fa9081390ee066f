#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Vyr::Core {

// What the item pickup popup and the item return screen use of the camera scene. The camera
// scene's code fills these in (once, e.g. where it registers its scene); each one looks the
// service up when called, so outside the camera scene it finds none. A hook left empty counts as
// an absent service, so the screens take their paths for a scene without it.
struct CameraSceneLink {
    struct StablePosition {
        // TryGetStablePosition's answer: the first fix is taken and its grace period over.
        bool ready = false;
        // What the detector wrote: its current stable position (0, 0 before the first fix).
        double latitude = 0;
        double longitude = 0;
    };

    // The scene's zone detector, found by a search of the scene by type, asked for its stable
    // position; none when the scene has no detector.
    static inline std::function<std::optional<StablePosition>()> zoneDetectorStablePosition;
    // ARSceneController.Instance's originLat and originLng; none without the controller.
    static inline std::function<std::optional<std::pair<double, double>>()> sceneOrigin;
    // HUD.Instance exists.
    static inline std::function<bool()> hudPresent;
    // HUD.Instance->UpdatePlayerInfo(experience, reputation, location).
    static inline std::function<void(std::int32_t, double, const std::string&)> hudUpdatePlayerInfo;
    // HUD.Instance->RefreshWalletBalance().
    static inline std::function<void()> hudRefreshWalletBalance;
    // Hides the heads-up display's layer while a full-screen tool covers the scene, and shows it
    // again in the layout it had.
    static inline std::function<void()> hudHide;
    static inline std::function<void()> hudShow;
    // Opens the administrator calibration tool over the camera view; the tool fills it in.
    static inline std::function<void()> openCalibrationTool;
    // Shows the city map screen over the camera view; false when there is none. The map
    // screen fills it in.
    static inline std::function<bool()> openMap;

    static std::optional<StablePosition> ZoneDetectorStablePosition() {
        return zoneDetectorStablePosition ? zoneDetectorStablePosition() : std::nullopt;
    }
    static std::optional<std::pair<double, double>> SceneOrigin() {
        return sceneOrigin ? sceneOrigin() : std::nullopt;
    }
    static bool HudPresent() { return hudPresent && hudPresent(); }
    static void HudHide() {
        if (hudHide) hudHide();
    }
    static void HudShow() {
        if (hudShow) hudShow();
    }
    // False when no tool is linked.
    static bool OpenCalibrationTool() {
        if (!openCalibrationTool) return false;
        openCalibrationTool();
        return true;
    }
    // False when no map screen is linked or it could not open.
    static bool OpenMap() { return openMap && openMap(); }

    static void Reset() {
        zoneDetectorStablePosition = {};
        sceneOrigin = {};
        hudPresent = {};
        hudUpdatePlayerInfo = {};
        hudRefreshWalletBalance = {};
        hudHide = {};
        hudShow = {};
        openCalibrationTool = {};
        openMap = {};
    }
};

}  // namespace Vyr::Core
