#pragma once

#include <string>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "game/core/registered_component.h"

namespace engine {
class Camera;
}

namespace Vyr::AR {
class ZoneDetector;
}

namespace Vyr::UI {

// The compass strip at the top of the camera view: a ribbon of ticks and letters that turns with
// the view, a marker on the nearest spirit zone or item lying nearby (whichever is nearer), the
// edge arrows when it lies out of the ribbon's view, and its distance, name and signal below.
class SpiritRadar : public Core::RegisteredComponent<SpiritRadar> {
public:
    static constexpr float PxPerDeg = 7;
    static constexpr float VisibleHalfDeg = 54;
    static constexpr float HeadingSmoothSpeed = 9;
    static constexpr double SignalRangeMeters = 300;
    static constexpr float RibbonWidth = 780;
    static constexpr float StripWidth = 7560;

    static engine::Ref<SpiritRadar> Instance;
    static constexpr const char* kObjectName = "SpiritRadar";

    engine::Ref<AR::ZoneDetector> zoneDetector;
    engine::Ref<engine::Camera> arCamera;
    engine::Ref<engine::ui::RectTransform> ribbonRoot;
    engine::Ref<engine::ui::RectTransform> ribbonContent;
    engine::Ref<engine::ui::RectTransform> spiritMarker;
    engine::Ref<engine::ui::Text> edgeLeftText, edgeRightText;
    engine::Ref<engine::ui::Text> distanceText;
    engine::Ref<engine::ui::Text> signalText;
    engine::Ref<engine::ui::Text> nameLabel;
    bool created = false;
    float headingSmooth = -1;

    // "N", "NE", ... for multiples of 45 (any turn), else empty.
    static std::string CompassLabel(int angle);
    // Initial great-circle bearing in degrees, 0..360.
    static double BearingTo(double lat1, double lng1, double lat2, double lng2);
    // target - current reduced into (-180, 180].
    static float SignedDelta(float current, float target);
    // The signal's strength for a distance: 1 at 0 m, 0 from 300 m.
    static float Signal(double distanceMeters);
    static engine::Color SignalColor(float signal);

    void UpdateRadarUI(bool show, double distM, const std::string& label, float bearingDeg);
    float SmoothHeading();
    float GetCamHeading(engine::Camera* camera) const;

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    void CreateUI();
    void BuildTicks();
    void RefreshData();
    bool compassOn_ = false;
};

}  // namespace Vyr::UI
