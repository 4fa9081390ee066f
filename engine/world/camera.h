#pragma once

#include <memory>
#include <optional>

#include "engine/runtime/component.h"
#include "engine/runtime/math.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"

namespace engine {

enum class CameraClearFlags { Skybox, SolidColor, Depth, Nothing };

// A perspective camera looking along its transform's forward (+z), y up. Screen points are
// pixels with the origin at the bottom-left; viewport points run 0..1 the same way; the z of
// both is the distance in metres in front of the camera.
class Camera : public Component {
public:
    float fieldOfView = 60;  // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000;
    CameraClearFlags clearFlags = CameraClearFlags::Skybox;
    Color backgroundColor{0.19f, 0.30f, 0.47f, 0};
    // Cameras draw in ascending depth.
    float depth = 0;
    // Camera::main() is the first live camera with this set.
    bool isMainCamera = false;
    // Drawn over the whole view before anything else when set (the camera image of an AR
    // session): screen uv goes through "_DisplayTransform" into image uv, and image uv through
    // "_CameraImageTransform" into "_MainTex" (x wraps around).
    std::shared_ptr<Material> backgroundMaterial;

    static Camera* main();

    // The screen size (Screen::width/height) unless set.
    int pixelWidth() const;
    int pixelHeight() const;
    void SetPixelSize(int width, int height);
    void ResetPixelSize();
    // Width over height of the pixel size unless set.
    float aspect() const;
    void SetAspect(float a) { aspect_ = a; }
    void ResetAspect() { aspect_.reset(); }

    // From the field of view, aspect and clip planes, unless set; set values stay until
    // ResetProjectionMatrix.
    Matrix4x4 projectionMatrix() const;
    void SetProjectionMatrix(const Matrix4x4& m) { projection_ = m; }
    void ResetProjectionMatrix() { projection_.reset(); }
    // World to the camera's view space (right-handed, looking down -z), scale ignored.
    Matrix4x4 worldToCameraMatrix() const;

    Vector3 WorldToViewportPoint(Vector3 world) const;
    Vector3 WorldToScreenPoint(Vector3 world) const;
    Vector3 ViewportToWorldPoint(Vector3 viewport) const;
    Vector3 ScreenToWorldPoint(Vector3 screen) const;
    Vector3 ScreenToViewportPoint(Vector3 screen) const;
    Vector3 ViewportToScreenPoint(Vector3 viewport) const;
    // From the near plane through the point.
    Ray ViewportPointToRay(Vector3 viewport) const;
    Ray ScreenPointToRay(Vector3 screen) const;

private:
    std::optional<Matrix4x4> projection_;
    std::optional<float> aspect_;
    int pixelW_ = 0;
    int pixelH_ = 0;
};

}  // namespace engine
