/*
 * Runs the AR camera's per-frame work and makes the street picture that stands in for a camera
 * image. DeliverFrame checks the session, settles which way the camera faces, updates the
 * projection and background material, then calls the subscribers. The picture is a 360-degree
 * panorama computed by casting one ray per pixel into a simple street, with lamps and a banner
 * painted over it. It is generated once and shared; after that, turning the camera only changes
 * the matrix that selects a window of it. Generate and CameraImageTransform must therefore agree
 * on how angles map to texture coordinates.
 */
#include "engine/ar/ar_camera.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine/ar/ar_session.h"
#include "engine/render/painter.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/world/camera.h"

namespace engine {

const char* ToString(CameraFacingDirection f) {
    switch (f) {
        case CameraFacingDirection::None:
            return "None";
        case CameraFacingDirection::World:
            return "World";
        case CameraFacingDirection::User:
            return "User";
    }
    return "None";
}

// Returns the id stored with the handler, which RemoveFrameReceived needs to drop it. Ids count
// upwards and are not reused after a removal; removing an unknown id does nothing.
int ARCameraManager::AddFrameReceived(std::function<void(const ARCameraFrameEventArgs&)> handler) {
    handlers_.emplace_back(nextId_, std::move(handler));
    return nextId_++;
}

void ARCameraManager::RemoveFrameReceived(int id) {
    std::erase_if(handlers_, [id](auto& p) { return p.first == id; });
}

// Does nothing unless this component is active, an enabled session with a subsystem exists, and
// the session is initializing or tracking. A skipped call leaves the frame count and the material
// as they were.
void ARCameraManager::DeliverFrame(double now) {
    if (!isActiveAndEnabled()) return;
    ARSession* session = FindFirstObjectByType<ARSession>();
    if (!session || !session->enabled() || !session->subsystem()) return;
    const ARSessionState state = ARSession::state();
    if (state != ARSessionState::SessionInitializing && state != ARSessionState::SessionTracking)
        return;
    XRSessionSubsystem* sub = session->subsystem();
    // Any request other than User, None included, asks for the world camera with position and
    // plane tracking; the user camera is asked for with rotation only.
    sub->SetRequestedFeatures(requested_ == CameraFacingDirection::User
                                  ? Feature::UserFacingCamera | Feature::RotationOnly
                                  : Feature::WorldFacingCamera | Feature::PositionAndRotation |
                                        Feature::PlaneTracking);
    const Feature caps = sub->currentConfiguration().descriptor.capabilities;
    // The direction comes from the configuration's capabilities, which may differ from the
    // request. User is tested first, and the request is used when neither camera flag is present.
    current_ = Any(caps & Feature::UserFacingCamera)    ? CameraFacingDirection::User
               : Any(caps & Feature::WorldFacingCamera) ? CameraFacingDirection::World
                                                        : requested_;

    ARCameraFrameEventArgs args;
    args.timestamp = now;
    // Without a Camera the handlers still run, with the projection matrix left at its default.
    if (Camera* cam = GetComponent<Camera>()) {
        args.projectionMatrix = Matrix4x4::Perspective(fieldOfView, cam->aspect(),
                                                       cam->nearClipPlane, cam->farClipPlane);
        cam->SetProjectionMatrix(args.projectionMatrix);
        if (auto* bg = GetComponent<ARCameraBackground>(); bg && bg->isActiveAndEnabled()) {
            auto mat = bg->material();
            mat->SetTexture("_MainTex", StreetPanorama::Texture());
            mat->SetMatrix("_DisplayTransform", args.displayMatrix);
        }
    }
    // Must follow the update of current_, which decides whether the image is mirrored.
    AlignImage();
    ++frames_;
    // Iterates over a copy, so a handler may add or remove subscriptions while it runs. Such
    // changes take effect from the next frame: a handler removed here by an earlier one is still
    // called once more.
    auto handlers = handlers_;
    for (auto& [id, h] : handlers) {
        try {
            h(args);
        } catch (const std::exception& e) {
            Log::Error(std::string("[ARCamera] frame handler failed: ") + e.what());
        }
    }
}

void ARCameraManager::AlignImage() {
    Camera* cam = GetComponent<Camera>();
    auto* bg = GetComponent<ARCameraBackground>();
    if (!cam || !bg || !bg->material()) return;
    Vector3 f = cam->transform()->forward();
    // Yaw is 0 along +z and 90 along +x. Pitch is negative when looking up: f.y = 0.5 gives -30.
    // The clamp keeps a rounding error just beyond 1 from turning asin into NaN.
    float yaw = std::atan2(f.x, f.z) * kRad2Deg;
    float pitch = -std::asin(std::clamp(f.y, -1.0f, 1.0f)) * kRad2Deg;
    bg->material()->SetMatrix(
        "_CameraImageTransform",
        StreetPanorama::CameraImageTransform(yaw, pitch, fieldOfView, cam->aspect(),
                                             current_ == CameraFacingDirection::User));
}

void ARCameraBackground::Awake() {
    material_ =
        std::make_shared<Material>(Shader::Find(Shader::kCameraBackground), "ARCameraBackground");
    // The street image takes seconds to make on a slow machine: make it while the scene is built,
    // not inside a frame whose requests have just connected, or the server closes those
    // connections as idle before their requests are sent.
    material_->SetTexture("_MainTex", StreetPanorama::Texture());
}

void ARCameraBackground::OnEnable() {
    if (auto* cam = GetComponent<Camera>()) cam->backgroundMaterial = material_;
}

void ARCameraBackground::OnDisable() {
    // Clears the background only if it is still this component's material, so one set by someone
    // else in the meantime survives.
    if (auto* cam = GetComponent<Camera>(); cam && cam->backgroundMaterial == material_)
        cam->backgroundMaterial = nullptr;
}

// Maps screen coordinates 0..1 to a window of the panorama: a and b are its width and height as
// fractions of the texture, c and d its starting corner. With fov 60, aspect 0.5 and yaw 0, hfov
// is about 32.2, a about 0.089 and c about 0.455. Mirroring turns the view round by 180 degrees
// and makes a negative, so u runs from about 1.045 down to 0.955; u can leave 0..1 wherever the
// view crosses the seam.
Matrix4x4 StreetPanorama::CameraImageTransform(float yaw, float pitch, float fov, float aspect,
                                               bool mirrored) {
    const float hfov = 2 * std::atan(std::tan(fov * kDeg2Rad / 2) * aspect) * kRad2Deg;
    float a = hfov / 360, c;
    if (mirrored) {
        a = -a;
        yaw += 180;
    }
    c = 0.5f + yaw / 360 - a * 0.5f;
    const float b = fov / kVerticalDegrees;
    const float d = 0.5f - pitch / kVerticalDegrees - b * 0.5f;
    return Matrix4x4::Translate({c, d, 0}) * Matrix4x4::Scale({a, b, 1});
}

namespace {

// An FNV-style mix of three integers. Being a pure function, it gives every pixel of one window or
// block the same random choice, and every run the same street.
uint32_t Hash(int a, int b, int c) {
    uint32_t h = 2166136261u;
    for (int v : {a, b, c}) {
        h ^= static_cast<uint32_t>(v);
        h *= 16777619u;
        h ^= h >> 13;
    }
    return h;
}
float Unit(uint32_t h) {
    // Uses the low 24 bits, which a float holds exactly, so the result stays below 1.
    return (h & 0xFFFFFF) / float(0x1000000);
}

struct Rgb {
    float r, g, b;
};
Rgb Mix(Rgb a, Rgb b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

constexpr float kEye = 1.45f;
constexpr float kFacadeX = 11;
constexpr float kRoadX = 5.5f;
constexpr float kEndZ = 240;
const Rgb kHorizon{0.80f, 0.74f, 0.76f};
const Rgb kZenith{0.16f, 0.22f, 0.40f};
const Rgb kFacades[] = {{0.78f, 0.62f, 0.42f}, {0.86f, 0.80f, 0.58f}, {0.80f, 0.58f, 0.58f},
                        {0.58f, 0.70f, 0.62f}, {0.60f, 0.66f, 0.76f}, {0.74f, 0.74f, 0.72f}};

// Blocks along z on one side: [start, end) and height; gaps are side streets.
struct Block {
    float z0, z1, height;
    // Index into kFacades; the modulo 6 in Blocks must match that table's size.
    int colour;
};
// Fills one side from -kEndZ until kEndZ is reached; the last block may run past it. Blocks are 14
// to 28 long with 3 to 7 floors, so 9.8 to 21.8 high. About one gap in five is a 9-wide side
// street, the others 0.6.
std::vector<Block> Blocks(int side) {
    std::vector<Block> out;
    float z = -kEndZ;
    int i = 0;
    while (z < kEndZ) {
        uint32_t h = Hash(side, i++, 7);
        float len = 14 + Unit(h) * 14;
        int floors = 3 + static_cast<int>(Unit(h >> 3) * 5);
        out.push_back({z, z + len, floors * 3.0f + 0.8f, static_cast<int>(h % 6)});
        z += len + ((h >> 9) % 5 == 0 ? 9.0f : 0.6f);
    }
    return out;
}

// Colour of one facade point; the first matching feature wins, so the order of the tests matters.
// The wall repeats in cells 3.2 wide and 3 high: 8.0 along and 4.5 up is column 2, floor 1, at
// (1.6, 1.5) inside the cell, which is a window.
Rgb Facade(const Block& b, int side, float z, float y) {
    Rgb wall = kFacades[b.colour];
    if (y > b.height - 0.45f) return {0.93f, 0.95f, 0.99f};  // snow on the cornice
    if (y < 0.5f) return {0.90f, 0.92f, 0.97f};              // snow drift at the foot
    const float along = z - b.z0;
    const int col = static_cast<int>(along / 3.2f);
    const int floor = static_cast<int>(y / 3.0f);
    const float fx = std::fmod(along, 3.2f), fy = std::fmod(y, 3.0f);
    const bool window =
        fx > 0.9f && fx < 2.3f && fy > 0.9f && fy < 2.5f && along < (b.z1 - b.z0) - 1;
    if (floor == 0 && fy > 2.55f && fy < 2.95f) {
        // A shop sign band along the ground floor.
        const Rgb signs[] = {{0.65f, 0.12f, 0.12f}, {0.12f, 0.30f, 0.55f}, {0.15f, 0.42f, 0.25f}};
        return signs[Hash(side, static_cast<int>(b.z0), 3) % 3];
    }
    if (window) {
        // Seeded by window rather than by pixel, so a whole window is lit or dark. The factor 1000
        // keeps the columns of the two sides apart.
        uint32_t h = Hash(side * 1000 + col, floor, static_cast<int>(b.z0));
        if (Unit(h) < 0.48f) return Mix({1.0f, 0.82f, 0.48f}, {1.0f, 0.93f, 0.72f}, Unit(h >> 5));
        return {0.20f, 0.24f, 0.33f};
    }
    // Dusk light: walls darker towards the ground, snow ledges under the windows.
    if (fx > 0.8f && fx < 2.4f && fy > 0.75f && fy < 0.9f) return {0.92f, 0.94f, 0.98f};
    float shade = 0.55f + 0.25f * std::min(y / b.height, 1.0f);
    return {wall.r * shade, wall.g * shade, wall.b * shade};
}

std::shared_ptr<render::Texture2D> Generate() {
    const int W = StreetPanorama::kWidth, H = StreetPanorama::kHeight;
    auto tex = std::make_shared<render::Texture2D>(W, H);
    tex->name = "ZimogorskStreet";
    auto& px = tex->mutablePixels();
    const std::vector<Block> sides[2] = {Blocks(0), Blocks(1)};
    auto blockAt = [&](int side, float z) -> const Block* {
        for (const Block& b : sides[side])
            if (z >= b.z0 && z < b.z1) return &b;
        return nullptr;
    };
    for (int row = 0; row < H; ++row) {
        // Row 0 is the top, where v is near 1 and the elevation is highest. Column centres run
        // from -180 to 180 degrees, with +z in the middle.
        const float v = 1 - (row + 0.5f) / H;
        const float e = (v - 0.5f) * StreetPanorama::kVerticalDegrees * kDeg2Rad;
        const float dy = std::sin(e), ce = std::cos(e);
        for (int col = 0; col < W; ++col) {
            const float u = (col + 0.5f) / W;
            const float phi = (u - 0.5f) * 2 * kPi;
            const float dx = std::sin(phi) * ce, dz = std::cos(phi) * ce;
            Rgb c;
            float dist = 1e9f;
            bool hit = false;
            // The facade on the side the ray goes to, or the far end of the street.
            if (std::fabs(dx) > 1e-5f) {
                const int side = dx > 0 ? 1 : 0;
                // The ray direction has unit length, so t is also the distance: dx = 0.5 meets the
                // facade plane at 22. A ray through a gap or above a roof finds no hit here and
                // goes on to the tests below.
                const float t = kFacadeX / std::fabs(dx);
                const float y = kEye + t * dy, z = t * dz;
                if (std::fabs(z) < kEndZ && y >= 0) {
                    if (const Block* b = blockAt(side, z); b && y < b->height) {
                        c = Facade(*b, side, z, y);
                        dist = t;
                        hit = true;
                    }
                }
            }
            if (!hit && std::fabs(dz) > 1e-5f) {
                const float t = kEndZ / std::fabs(dz);
                const float y = kEye + t * dy, x = t * dx;
                if (y >= 0 && y < 26 && std::fabs(x) < 60) {
                    c = Mix({0.45f, 0.47f, 0.55f}, kHorizon, 0.55f);
                    dist = t;
                    hit = true;
                }
            }
            if (!hit && dy < 0) {
                const float t = kEye / -dy;
                const float x = t * dx;
                if (t < dist) {
                    const float ax = std::fabs(x);
                    if (ax < kRoadX) {
                        c = {0.70f, 0.72f, 0.78f};
                        float track = std::fabs(ax - 1.6f);
                        if (track < 0.35f) c = Mix({0.52f, 0.54f, 0.60f}, c, track / 0.35f);
                    } else {
                        c = {0.90f, 0.92f, 0.97f};
                        if (ax < kRoadX + 0.25f) c = {0.80f, 0.82f, 0.88f};  // kerb
                    }
                    dist = t;
                    hit = true;
                }
            }
            if (!hit) {
                // The sky reaches its zenith colour at 45 degrees of elevation and keeps it above
                // that.
                c = Mix(kHorizon, kZenith, std::pow(std::clamp(e / (kPi / 4), 0.0f, 1.0f), 0.6f));
            } else {
                // Winter haze towards the horizon.
                c = Mix(c, kHorizon, 1 - std::exp(-dist / 140));
            }
            // Falling snow.
            uint32_t h = Hash(col, row, 11);
            // About 3 pixels in 1024 become flakes, mixed in after the haze so that distance does
            // not dim them.
            if ((h & 1023) < 3) c = Mix(c, {1, 1, 1}, 0.85f);
            uint8_t* p = &px[(static_cast<size_t>(row) * W + col) * 4];
            p[0] = static_cast<uint8_t>(std::clamp(c.r, 0.0f, 1.0f) * 255 + 0.5f);
            p[1] = static_cast<uint8_t>(std::clamp(c.g, 0.0f, 1.0f) * 255 + 0.5f);
            p[2] = static_cast<uint8_t>(std::clamp(c.b, 0.0f, 1.0f) * 255 + 0.5f);
            p[3] = 255;
        }
    }

    // Lamp posts and the town's banner, drawn flat over the panorama with Cairo.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cairo_t* cr = cairo_create(s);
    {
        // The inner block ends the painter's life before its Cairo context is destroyed.
        render::Painter p(cr, W, H);
        p.Clear(Color::clear());
        // The inverse of the ray setup above: angle 0 lands at W / 2, elevation 0 at H / 2, and a
        // higher elevation gives a smaller y.
        auto toPx = [&](float phi, float elev) {
            return Vector2{(phi / (2 * kPi) + 0.5f) * W,
                           (0.5f - elev / (StreetPanorama::kVerticalDegrees * kDeg2Rad)) * H};
        };
        for (int side : {-1, 1})
            for (float z = -187; z <= 199; z += 22) {
                const float x = side * (kRoadX + 0.6f);
                const float d = std::sqrt(x * x + z * z);
                if (d < 2) continue;
                const float phi = std::atan2(x, z);
                Vector2 top = toPx(phi, std::atan((5.0f - kEye) / d));
                Vector2 bottom = toPx(phi, std::atan(-kEye / d));
                // Width over distance is an angle, and W / (2 * pi) is pixels per radian. The
                // minimum keeps far posts from thinning out to nothing.
                const float w = std::max(1.5f, 0.14f / d * W / (2 * kPi));
                p.FillRect({top.x - w / 2, top.y, w, bottom.y - top.y}, {0.16f, 0.17f, 0.2f, 1});
                const float glow = std::max(3.0f, 0.5f / d * W / (2 * kPi));
                p.FillCircle(top, glow * 2.2f, {1.0f, 0.85f, 0.55f, 0.25f});
                p.FillCircle(top, glow, {1.0f, 0.93f, 0.75f, 1});
            }
        // "ЗИМОГОРСК" on a banner across the street, 35 m to the north.
        Vector2 a = toPx(std::atan2(-kRoadX, 35.0f), std::atan((6.3f - kEye) / 35));
        Vector2 b = toPx(std::atan2(kRoadX, 35.0f), std::atan((5.0f - kEye) / 35));
        Rect banner = Rect::MinMax(a.x, a.y, b.x, b.y);
        p.FillRect(banner, {0.55f, 0.10f, 0.12f, 1});
        render::TextStyle style;
        style.fontSize = banner.height * 0.62f;
        style.bold = true;
        style.alignment = render::TextAnchor::MiddleCenter;
        style.horizontalOverflow = render::HorizontalWrapMode::Overflow;
        style.verticalOverflow = render::VerticalWrapMode::Overflow;
        p.DrawText(render::TextLayout("ЗИМОГОРСК", style), banner, {1, 0.95f, 0.85f, 1});
    }
    cairo_destroy(cr);
    // Cairo must finish pending drawing before the pixels are read directly. Rows are then stepped
    // by the surface's stride, which may exceed W * 4 bytes.
    cairo_surface_flush(s);
    const uint8_t* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < H; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < W; ++x) {
            const uint32_t q = row[x];
            const unsigned al = q >> 24;
            if (!al) continue;
            uint8_t* d = &px[(static_cast<size_t>(y) * W + x) * 4];
            // Premultiplied source over the opaque panorama.
            const unsigned sr = (q >> 16) & 0xFF, sg = (q >> 8) & 0xFF, sb = q & 0xFF;
            // Source channels are already multiplied by alpha, so only the panorama is scaled:
            // alpha 128, source 100 over 200 gives 100 + 99 = 199. A source channel never exceeds
            // its alpha, so the sum fits a byte.
            d[0] = static_cast<uint8_t>(sr + d[0] * (255 - al) / 255);
            d[1] = static_cast<uint8_t>(sg + d[1] * (255 - al) / 255);
            d[2] = static_cast<uint8_t>(sb + d[2] * (255 - al) / 255);
        }
    }
    cairo_surface_destroy(s);
    tex->MarkChanged();
    return tex;
}

}  // namespace

// The first call generates the image under the lock and concurrent callers wait for it. Everyone
// gets the same texture, so a change made through one pointer shows everywhere.
std::shared_ptr<render::Texture2D> StreetPanorama::Texture() {
    static std::mutex lock;
    static std::shared_ptr<render::Texture2D> made;
    std::lock_guard<std::mutex> g(lock);
    if (!made) made = Generate();
    return made;
}

}  // namespace engine
