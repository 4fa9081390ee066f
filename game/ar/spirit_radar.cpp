/*
 * Shows a compass ribbon at the top of the screen that points to the nearest zone or item. Start
 * finds the camera and zone detector, turns the compass on and builds the widgets. Then Update
 * calls RefreshData, which picks the target and its distance and bearing, and hands them to
 * UpdateRadarUI. Angles are degrees clockwise from north, and a negative heading means none is
 * known. The smoothed heading is the state carried from frame to frame.
 */
#include "game/ar/spirit_radar.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/ar/ar_session.h"
#include "engine/input/input.h"
#include "engine/runtime/format.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/factory.h"
#include "engine/ui/scroll_rect.h"
#include "engine/world/camera.h"
#include "game/ar/ar_scene_controller.h"
#include "game/ar/hud.h"
#include "game/ar/zone_detector.h"
#include "game/core/geo_utils.h"
#include "game/core/location_manager.h"
#include "game/core/single_instance.h"
#include "game/core/ui_builders.h"
#include "game/core/ui_theme.h"
#include "game/items/item_manager.h"

namespace Vyr::UI {

using engine::Color;
using engine::GameObject;
using engine::Vector2;
using engine::Vector3;
namespace ui = engine::ui;

engine::Ref<SpiritRadar> SpiritRadar::Instance;

namespace {

constexpr Color kEdgeColor{0.35f, 0.95f, 1, 1};
constexpr Color kMarkerColor{0.35f, 0.9f, 1, 1};

// The anchor serves as both minimum and maximum, so the image has a fixed size and does not
// stretch with its parent.
ui::Image* PlainImage(GameObject* parent, std::string name, Vector2 anchor, Vector2 pivot,
                      Vector2 pos, Vector2 size, const Color& color,
                      std::shared_ptr<engine::render::Sprite> sprite) {
    ui::RectTransform* rt = CreateAnchoredRect(parent, std::move(name), anchor, anchor, pivot);
    rt->SetAnchoredPosition(pos);
    rt->SetSizeDelta(size);
    auto* img = rt->gameObject()->AddComponent<ui::Image>();
    if (sprite) img->SetSprite(std::move(sprite));
    img->SetType(ui::ImageType::Simple);
    img->SetColor(color);
    // The radar is for display, so its images must not catch taps meant for what lies below.
    img->SetRaycastTarget(false);
    return img;
}

ui::Text* EdgeText(GameObject* parent, std::string name, std::string arrow, Vector2 anchor,
                   Vector2 pos, ui::TextAnchor align) {
    ui::Text* t = CreateShadowedText(parent, std::move(name), std::move(arrow), 24, kEdgeColor);
    t->SetAlignment(align);
    ui::RectTransform* rt = ui::RectOf(t->gameObject());
    rt->SetAnchors(anchor, anchor);
    // Using the anchor as pivot too makes the text grow inwards from the edge it is tied to.
    rt->SetPivot(anchor);
    rt->SetAnchoredPosition(pos);
    rt->SetSizeDelta({220, 34});
    return t;
}

// Accepts null, and leaves an object that is already in the wanted state alone, so it can be
// called in every frame.
void SetShown(engine::Component* c, bool shown) {
    if (c && c->gameObject()->activeSelf() != shown) c->gameObject()->SetActive(shown);
}

void SetText(ui::Text* t, const std::string& text) {
    if (t && t->text() != text) t->SetText(text);
}

// Angle of a direction on the ground, from 0 to 360: +z is 0 and +x is 90. The height part of the
// direction is ignored.
double Yaw(const Vector3& f) {
    double h = std::atan2(double(f.x), double(f.z)) * 57.29578;
    return h < 0 ? h + 360 : h;
}

}  // namespace

void SpiritRadar::Awake() {
    Core::RegisteredComponent<SpiritRadar>::Awake();
}

void SpiritRadar::OnDestroy() {
    // Switches off what Start switched on; a radar destroyed before its Start leaves the compass
    // as it was.
    if (compassOn_) engine::Input::compass().enabled = false;
}

void SpiritRadar::Start() {
    zoneDetector = engine::FindFirstObjectByType<AR::ZoneDetector>();
    arCamera = engine::Camera::main();
    engine::Input::compass().enabled = true;
    compassOn_ = true;
    CreateUI();
}

void SpiritRadar::Update() {
    if (created) RefreshData();
}

std::string SpiritRadar::CompassLabel(int angle) {
    int a = angle % 360;
    // The remainder keeps the sign of the angle, so -45 becomes 315, which is index 7, NW. Angles
    // off the 45 degree grid give an empty label.
    if (a < 0) a += 360;
    static const char* const names[] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
    return a % 45 == 0 ? names[a / 45] : "";
}

// Initial great-circle bearing from the first point to the second, from 0 to 360. On the equator,
// a target one degree to the east has x = 0 and a positive y, which gives 90.
double SpiritRadar::BearingTo(double lat1, double lng1, double lat2, double lng2) {
    const double toRad = 0.017453292, toDeg = 57.29578;
    const double p1 = lat1 * toRad, p2 = lat2 * toRad, dl = (lng2 - lng1) * toRad;
    const double y = std::sin(dl) * std::cos(p2);
    const double x = std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl);
    double b = std::atan2(y, x) * toDeg;
    return b < 0 ? b + 360 : b;
}

// Shortest turn from current to target, positive to the right, above -180 and up to 180. From 350
// to 10 the raw difference is -340, which wraps to 20; from 10 to 350 it is 340, which becomes
// -20.
float SpiritRadar::SignedDelta(float current, float target) {
    float x = target - current;
    x = x - 360 * std::floor(x / 360);
    // Keeps float rounding in the wrap from leaving the range.
    x = std::clamp(x, 0.0f, 360.0f);
    return x > 180 ? x - 360 : x;
}

// Falls in a straight line from 1 at the target to 0 at SignalRangeMeters and beyond; half the
// range gives 0.5.
float SpiritRadar::Signal(double distanceMeters) {
    return float(std::clamp(1 - distanceMeters / SignalRangeMeters, 0.0, 1.0));
}

Color SpiritRadar::SignalColor(float s) {
    if (s > 0.6f) return {0.35f, 0.95f, 0.5f, 0.95f};
    if (s > 0.3f) return {0.95f, 0.85f, 0.3f, 0.95f};
    return {1, 0.5f, 0.4f, 0.95f};
}

// --- Widgets ---

void SpiritRadar::CreateUI() {
    // The display's layer when the scene has one, else the first layer the scene holds.
    ui::Canvas* layer = nullptr;
    if (HUD* hud = HUD::Instance.get(); hud && hud->hudPanel)
        if (auto* c = hud->hudPanel->GetComponentInParent<ui::Canvas>(true))
            layer = c->rootCanvas();
    if (!layer) layer = engine::FindFirstObjectByType<ui::Canvas>();
    // Without a canvas created is not set, and Update then skips RefreshData and its widgets.
    if (!layer) return;
    GameObject* canvas = layer->gameObject();

    ui::RectTransform* root =
        CreateAnchoredRect(canvas, "SpiritCompassRoot", {0.5f, 1}, {0.5f, 1}, {0.5f, 1});
    root->SetAnchoredPosition({0, -14});
    root->SetSizeDelta({RibbonWidth, 250});
    ribbonRoot = root;

    ui::RectTransform* ribbon =
        CreateAnchoredRect(root->gameObject(), "Ribbon", {0.5f, 1}, {0.5f, 1}, {0.5f, 0.5f});
    // Its top edge 8 below the root's: centred on the root's top edge, half the ribbon (and the
    // compass letters) would stand above the screen.
    ribbon->SetAnchoredPosition({0, -8 - 102 / 2.0f});
    ribbon->SetSizeDelta({RibbonWidth, 102});
    auto* ribbonImage = ribbon->gameObject()->AddComponent<ui::Image>();
    ribbonImage->SetSprite(FindUiSprite("rounded_button"));
    ribbonImage->SetType(ui::ImageType::Sliced);
    ribbonImage->SetColor(UiTheme::ChipColor);
    ribbonImage->SetRaycastTarget(false);
    AddOutline(ribbonImage, Color{0.35f, 0.55f, 0.95f, 0.4f}, Vector2{1.5f, -1.5f});
    // Clips the tick strip and the marker to the ribbon; the edge texts hang on the root instead,
    // out of reach of this mask.
    ribbon->gameObject()->AddComponent<ui::RectMask2D>();

    ui::RectTransform* content = CreateAnchoredRect(ribbon->gameObject(), "RibbonContent",
                                                    {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f});
    content->SetSizeDelta({StripWidth, 96});
    ribbonContent = content;
    BuildTicks();

    ui::RectTransform* marker = CreateAnchoredRect(ribbon->gameObject(), "SpiritMarker",
                                                   {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f});
    marker->SetSizeDelta({40, 34});
    spiritMarker = marker;
    // The smaller fill, centred on this disc, leaves a white rim 5 wide.
    PlainImage(marker->gameObject(), "MarkerRing", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {30, 30},
               {1, 1, 1, 0.95f}, FindUiSprite("circle"));
    PlainImage(marker->gameObject(), "MarkerFill", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {20, 20},
               kMarkerColor, FindUiSprite("circle"));
    ui::Image* tip = PlainImage(marker->gameObject(), "MarkerTip", {0.5f, 1}, {0.5f, 1}, {0, 2},
                                {10, 10}, kMarkerColor, nullptr);
    // Turns the small square into a diamond whose corner points up.
    ui::RectOf(tip->gameObject())->SetLocalEulerAngles({0, 0, 45});

    PlainImage(ribbon->gameObject(), "CenterTick", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {4, 64},
               {1, 0.85f, 0.3f, 1}, nullptr);

    edgeLeftText = EdgeText(root->gameObject(), "EdgeLeft", "◄", {0, 0.5f}, {14, -59},
                            ui::TextAnchor::MiddleLeft);
    edgeRightText = EdgeText(root->gameObject(), "EdgeRight", "►", {1, 0.5f}, {-14, -59},
                             ui::TextAnchor::MiddleRight);

    GameObject* r = root->gameObject();
    distanceText = CreateShadowedText(r, "Distance", "~— м", 28, {0.95f, 0.97f, 1, 1});
    CreateChipBehind(r, "DistanceChip", distanceText.get(), 160, 40, -146);
    nameLabel = CreateShadowedText(r, "Name", "", 22, {0.9f, 0.95f, 1, 0.85f});
    CreateChipBehind(r, "NameChip", nameLabel.get(), 420, 34, -184);
    signalText = CreateShadowedText(r, "Signal", "", 20, {0.8f, 0.85f, 0.9f, 0.9f});
    CreateChipBehind(r, "SignalChip", signalText.get(), 200, 32, -214);
    // Set last, so RefreshData does not run before the widgets exist.
    created = true;
}

void SpiritRadar::BuildTicks() {
    GameObject* strip = ribbonContent->gameObject();
    // Three copies of the circle side by side, so the ribbon has ticks on both sides when the
    // heading is near 0 or 360. At heading 350 the ticks past north come from the copy with c = 1,
    // where a = 0 stands at 360.
    for (int c = -1; c <= 1; ++c) {
        for (int a = -180; a <= 180; a += 15) {
            const float x = float(a + 360 * c) * PxPerDeg;
            const bool major = a % 45 == 0;
            PlainImage(strip, "Tick" + std::to_string(c) + "_" + std::to_string(a), {0.5f, 0.5f},
                       {0.5f, 0.5f}, {x, -8}, major ? Vector2{4, 46} : Vector2{2, 24},
                       major ? Color{1, 1, 1, 0.85f} : Color{1, 1, 1, 0.45f}, nullptr);
            if (!major) continue;
            const std::string label = CompassLabel(a);
            ui::Text* t = CreateShadowedText(
                strip, "Label" + std::to_string(c) + "_" + std::to_string(a), label, 21,
                label == "N" ? Color{1, 0.6f, 0.55f, 1} : Color{0.95f, 0.97f, 1, 0.9f});
            ui::RectOf(t->gameObject())->SetAnchoredPosition({x, 28});
        }
    }
}

// --- Heading ---

float SpiritRadar::GetCamHeading(engine::Camera* camera) const {
    // Looking almost straight up or down leaves hardly any ground direction, and its angle would
    // jump about. The limit is on the squared length, so it means 0.01.
    auto flat = [](const Vector3& f) { return f.x * f.x + f.z * f.z > 0.0001f; };
    // While tracking works, the camera's own yaw comes first, with world +z counted as north. The
    // device compass is next, then the camera's yaw without tracking, and -1 if none of them can
    // answer.
    if (camera && engine::ARSession::state() == engine::ARSessionState::SessionTracking) {
        const Vector3 f = camera->transform()->forward();
        if (flat(f)) return float(Yaw(f));
    }
    const engine::Compass& compass = engine::Input::compass();
    if (compass.enabled && compass.trueHeading >= 0) return compass.trueHeading;
    if (camera) {
        const Vector3 f = camera->transform()->forward();
        if (flat(f)) return float(Yaw(f));
    }
    return -1;
}

float SpiritRadar::SmoothHeading() {
    const float raw = GetCamHeading(arCamera.get());
    // Without a reading the last heading stays, or 0 before the first one.
    if (raw < 0) return headingSmooth >= 0 ? headingSmooth : 0;
    // The first reading is taken at once, so the ribbon does not sweep in from north.
    if (headingSmooth < 0) {
        headingSmooth = raw;
        return headingSmooth;
    }
    const float d = SignedDelta(headingSmooth, raw);
    // Capped at 1 so that a long frame lands on the reading instead of swinging past it. From 350
    // to 10 with k = 0.25 the heading becomes 355, going through north and not the long way round.
    const float k = std::min(float(engine::Time::deltaTime()) * HeadingSmoothSpeed, 1.0f);
    float h = headingSmooth + d * k;
    h = h - 360 * std::floor(h / 360);
    headingSmooth = h;
    return headingSmooth;
}

// --- Every frame ---

void SpiritRadar::RefreshData() {
    // Looks again for a detector or camera that is not there yet or has been destroyed; until both
    // exist the widgets keep their last state.
    if (!zoneDetector) zoneDetector = engine::FindFirstObjectByType<AR::ZoneDetector>();
    if (!zoneDetector) return;
    if (!arCamera) arCamera = engine::Camera::main();
    if (!arCamera) return;
    auto* loc = Core::LocationManager::Instance.get();
    // Coordinates within one degree of zero count as no position fix, and the target widgets are
    // hidden.
    if (!loc || std::abs(loc->Latitude) < 1 || std::abs(loc->Longitude) < 1) {
        UpdateRadarUI(false, 0, "", 0);
        return;
    }
    const double lat = loc->Latitude, lng = loc->Longitude;
    const double mPerLng = Core::GeoUtils::MetersPerDegreeLng(lat);
    // Squared metres on a flat approximation around the player, enough for comparing and free of a
    // square root per candidate. A target 0.001 degrees to the north is 111.32 m away, so about
    // 12392.
    auto squared = [&](double tLat, double tLng) {
        const double n = (tLat - lat) * 111320, e = (tLng - lng) * mPerLng;
        return n * n + e * e;
    };
    const Core::ZoneInfo* zone = nullptr;
    double zoneD2 = std::numeric_limits<double>::max();
    for (const Core::ZoneInfo& z : zoneDetector->GetZones()) {
        const double d2 = squared(z.Latitude, z.Longitude);
        // The first zone is taken whatever its distance; after that a strictly smaller one is
        // needed, so of two equal zones the earlier stays.
        if (!zone || d2 < zoneD2) {
            zone = &z;
            zoneD2 = d2;
        }
    }
    const Core::ItemManager::SpawnInfo* item = nullptr;
    double itemD2 = std::numeric_limits<double>::max();
    if (auto* items = Core::ItemManager::Instance.get()) {
        for (const Core::ItemManager::SpawnInfo& s : items->NearbySpawns) {
            const double d2 = squared(s.Latitude, s.Longitude);
            if (!item || d2 < itemD2) {
                item = &s;
                itemD2 = d2;
            }
        }
    }
    if (!zone && !item) {
        UpdateRadarUI(false, 0, "", 0);
        return;
    }
    // At equal distance the zone wins over the item.
    const bool isItem = item && (!zone || itemD2 < zoneD2);
    std::string label;
    double dist = 0, bearing = 0;
    if (isItem) {
        // A missing name and an empty one both fall back to the generic word, so the optional is
        // read only when it holds text.
        label = item->ItemName.value_or("").empty() ? "Предмет" : *item->ItemName;
        dist = std::sqrt(itemD2);
        bearing = BearingTo(lat, lng, item->Latitude, item->Longitude);
    } else {
        label = zone->SpiritName.empty() ? "Дух" : zone->SpiritName;
        dist = std::sqrt(zoneD2);
        bearing = BearingTo(lat, lng, zone->Latitude, zone->Longitude);
        // A spirit placed in front of the player stands where her model is: the model of this
        // zone's own spirit, never another spirit's.
        auto* controller = AR::ARSceneController::Instance.get();
        // Replaces the distance and bearing from the coordinates with those from the camera to the
        // model, on the ground plane. Without a live instance the values from the coordinates
        // stay.
        if (controller && AR::ARSceneController::IsPlayerPlacementMode(*zone)) {
            auto it = controller->spiritInstances.find(zone->SpiritId);
            if (it != controller->spiritInstances.end() && it->second) {
                const Vector3 p = it->second->transform()->position();
                const Vector3 c = arCamera->transform()->position();
                const double dx = p.x - c.x, dz = p.z - c.z;
                dist = std::sqrt(dx * dx + dz * dz);
                // Same convention as Yaw, so the bearing can be compared with a heading taken from
                // the camera.
                bearing = std::atan2(dx, dz) * 57.29578;
                if (bearing < 0) bearing += 360;
            }
        }
    }
    UpdateRadarUI(true, dist, label, float(bearing));
}

void SpiritRadar::UpdateRadarUI(bool show, double distM, const std::string& label,
                                float bearingDeg) {
    // Runs before the check of show, so the ribbon keeps turning without a target. A call advances
    // the smoothing by one frame's time, so a second one in the same frame would speed it up.
    const float h = SmoothHeading();
    // Moves the strip against the turn: at heading 90 it shifts left by 90 degrees' worth of
    // pixels, which brings E to the centre.
    if (auto* c = ribbonContent.get()) c->SetAnchoredPosition({-PxPerDeg * h, 0});
    if (!show) {
        SetShown(spiritMarker.get(), false);
        SetShown(edgeLeftText.get(), false);
        SetShown(edgeRightText.get(), false);
        SetShown(distanceText.get(), false);
        SetShown(signalText.get(), false);
        SetShown(nameLabel.get(), false);
        return;
    }
    const float d = SignedDelta(h, bearingDeg);
    const bool inView = std::abs(d) <= VisibleHalfDeg;
    if (auto* m = spiritMarker.get()) {
        SetShown(m, inView);
        // The marker sits on the ribbon, not on the moving strip, so its place is the angle
        // relative to the heading. A hidden marker keeps its old position.
        if (inView)
            m->SetAnchoredPosition({PxPerDeg * std::clamp(d, -VisibleHalfDeg, VisibleHalfDeg), 0});
    }
    // Rounded to the nearest metre, halves to the even one.
    const std::string distance = engine::Format("~{0} м", (long long)std::nearbyint(distM));
    // Outside the visible angle one side shows, the one with the shorter turn; a target exactly
    // behind has d = 180 and goes to the right.
    SetShown(edgeLeftText.get(), !inView && d < 0);
    SetShown(edgeRightText.get(), !inView && d > 0);
    if (!inView && d < 0) SetText(edgeLeftText.get(), "◄ " + distance);
    if (!inView && d > 0) SetText(edgeRightText.get(), distance + " ►");
    SetText(distanceText.get(), distance);
    SetShown(distanceText.get(), true);
    SetText(nameLabel.get(), label);
    SetShown(nameLabel.get(), true);
    const float s = Signal(distM);
    if (auto* t = signalText.get()) {
        SetText(t, engine::Format("Сигнал: {0:P0}", double(s)));
        // The colour is written when its step changes, not in every frame.
        if (!(t->color() == SignalColor(s))) t->SetColor(SignalColor(s));
        SetShown(t, true);
    }
}

}  // namespace Vyr::UI
