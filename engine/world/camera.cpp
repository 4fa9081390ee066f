/*
 * Finds the main camera and converts points between world, viewport (0 to 1) and screen pixels.
 * The screen conversions scale by the pixel size and go through the viewport ones. The way back to
 * the world inverts projection times view, so that product must be invertible.
 */
#include "engine/world/camera.h"

#include <algorithm>
#include <cmath>

#include "engine/input/input.h"
#include "engine/runtime/game_object.h"

namespace engine {

Camera* Camera::main() {
    Camera* found = nullptr;
    detail::ForEachComponent(false, [&](Component* c) {
        auto* cam = dynamic_cast<Camera*>(c);
        if (cam && cam->isMainCamera && cam->enabled()) found = cam;
        // Returning false ends the walk, so the first match wins.
        return found == nullptr;
    });
    return found;
}

int Camera::pixelWidth() const {
    // Width and height fall back separately: a value of 0 or less means the screen's.
    return pixelW_ > 0 ? pixelW_ : Screen::width();
}
int Camera::pixelHeight() const {
    return pixelH_ > 0 ? pixelH_ : Screen::height();
}
void Camera::SetPixelSize(int width, int height) {
    pixelW_ = width;
    pixelH_ = height;
}
void Camera::ResetPixelSize() {
    pixelW_ = pixelH_ = 0;
}

float Camera::aspect() const {
    if (aspect_) return *aspect_;
    int h = pixelHeight();
    return h > 0 ? static_cast<float>(pixelWidth()) / h : 1.0f;
}

Matrix4x4 Camera::projectionMatrix() const {
    if (projection_) return *projection_;
    return Matrix4x4::Perspective(fieldOfView, aspect(), nearClipPlane, farClipPlane);
}

Matrix4x4 Camera::worldToCameraMatrix() const {
    Transform* t = transform();
    // The object's scale is left out, since it would distort view-space distances.
    Matrix4x4 camToWorld = Matrix4x4::TRS(t->position(), t->rotation(), Vector3::one());
    // The flip makes view space look along -z, which is why WorldToViewportPoint returns -view.z
    // as the distance ahead.
    return Matrix4x4::Scale({1, 1, -1}) * camToWorld.inverse();
}

Vector3 Camera::WorldToViewportPoint(Vector3 world) const {
    Vector3 view = worldToCameraMatrix().MultiplyPoint3x4(world);
    Vector4 clip = projectionMatrix() * Vector4{view.x, view.y, view.z, 1};
    float w = clip.w;
    // A point in the camera's plane can have w near 0; the tiny value avoids a division by zero.
    if (std::fabs(w) < 1e-12f) w = 1e-12f;
    return {clip.x / w * 0.5f + 0.5f, clip.y / w * 0.5f + 0.5f, -view.z};
}

Vector3 Camera::ViewportToScreenPoint(Vector3 v) const {
    return {v.x * pixelWidth(), v.y * pixelHeight(), v.z};
}

Vector3 Camera::ScreenToViewportPoint(Vector3 s) const {
    return {s.x / std::max(1, pixelWidth()), s.y / std::max(1, pixelHeight()), s.z};
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
    return ViewportToScreenPoint(WorldToViewportPoint(world));
}

Vector3 Camera::ViewportToWorldPoint(Vector3 v) const {
    // The point at distance v.z along the ray through the viewport point, measured along the
    // camera's forward axis.
    Ray r = ViewportPointToRay(v);
    Vector3 fwd = transform()->forward();
    float along = Vector3::Dot(r.direction, fwd);
    Vector3 camPos = transform()->position();
    // A ray that does not advance along the forward axis reaches no depth, so the camera position
    // is returned.
    if (along < 1e-6f) return camPos;
    float t = v.z / along;
    Vector3 fromCam = r.origin - camPos;
    // The ray starts on the near plane, so that depth is subtracted: for v.z = 10 and a near
    // distance of 0.3, only 9.7 remain.
    float originAlong = Vector3::Dot(fromCam, fwd);
    return r.origin + r.direction * (t - originAlong / along);
}

Vector3 Camera::ScreenToWorldPoint(Vector3 s) const {
    return ViewportToWorldPoint(ScreenToViewportPoint(s));
}

Ray Camera::ViewportPointToRay(Vector3 v) const {
    Matrix4x4 inv = (projectionMatrix() * worldToCameraMatrix()).inverse();
    float nx = v.x * 2 - 1, ny = v.y * 2 - 1;
    // z = -1 and z = 1 are the near and far planes in normalised device coordinates; v.z is not
    // used.
    Vector3 nearP = inv.MultiplyPoint({nx, ny, -1});
    Vector3 farP = inv.MultiplyPoint({nx, ny, 1});
    return Ray(nearP, farP - nearP);
}

Ray Camera::ScreenPointToRay(Vector3 s) const {
    return ViewportPointToRay(ScreenToViewportPoint(s));
}

}  // namespace engine
