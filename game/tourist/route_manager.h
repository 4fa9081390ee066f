#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "engine/ui/event.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"

namespace Vyr::UI {

// The tourist scene's progress panel: the route's name, a bar and the point now sought. Its back
// button (and the Back key) returns to the main menu.
class RouteProgressUI : public engine::Component {
public:
    engine::Ref<engine::ui::Text> routeNameText;
    engine::Ref<engine::ui::Slider> progressSlider;
    engine::Ref<engine::ui::Text> locationText;
    engine::Ref<engine::ui::Button> backButton;

    static constexpr std::string_view kRouteDone = "Маршрут пройден";
    static constexpr int kBackLayerOrder = 10;

    void UpdateProgress(const std::string& routeName, int current, int total);
    // "Локация {n}/{total}" for the point now sought, else the route is done.
    static std::string LocationLine(int current, int total);

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;
};

}  // namespace Vyr::UI

namespace Vyr::Tourist {

// One point of a route.
struct TouristLocation {
    double Lat = 0;
    double Lng = 0;
    std::optional<std::string> Name;
    std::int64_t SpiritId = 0;
};

// Follows the started route: every checkInterval seconds it tests whether the device stands
// within locationProximity of the next point, counts it, updates the progress panel and reports
// the point to the backend. Arrival is decided on the device; the backend keeps the highest
// reported point, so a report that failed is sent again (for the highest point reached) at the
// next check, and a lost report of the last point cannot leave the route unfinished there.
class RouteManager : public engine::Component {
public:
    // (points reached, number of points, route name)
    engine::ui::Event<int, int, std::string> OnLocationReached;

    float checkInterval = 5;
    float locationProximity = 30;

    std::int64_t CurrentRouteId() const { return currentRouteId_; }
    const std::string& RouteName() const { return routeName_; }
    int CurrentLocationIndex() const { return currentLocationIndex_; }
    const std::vector<TouristLocation>& locations() const { return locations_; }
    bool IsActive() const { return currentRouteId_ != 0 || !locations_.empty(); }
    // Points the backend has confirmed (the highest reported index + 1).
    int ConfirmedCount() const { return confirmed_; }

    void StartRoute(std::int64_t routeId, std::vector<TouristLocation> routeLocations,
                    std::string routeName);
    static std::vector<TouristLocation> ParseLocations(const std::optional<std::string>& json);

    engine::Ref<UI::RouteProgressUI> progressUI;

protected:
    void Awake() override;
    void Update() override;

private:
    void CheckLocation();
    void NotifyProgress();
    void SendLocationUpdate(int locationIndex);
    engine::Routine Report(std::int64_t routeId, int locationIndex);

    std::int64_t currentRouteId_ = 0;
    std::string routeName_;
    int currentLocationIndex_ = 0;
    std::vector<TouristLocation> locations_;
    float timer_ = 0;

    int confirmed_ = 0;
    bool reportInFlight_ = false;
    bool reportFailed_ = false;
    // A new start makes the answers of the previous route's reports stale.
    std::uint64_t generation_ = 0;
};

}  // namespace Vyr::Tourist
