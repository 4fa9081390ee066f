/*
 * Follows a route by the device's position and shows how far it has come. StartRoute resets the
 * state, then Update runs CheckLocation at intervals; an arrival raises the index, notifies the
 * panel and listeners, and starts a Report. The display does not wait for the backend, so
 * currentLocationIndex_ may run ahead of confirmed_ until a report succeeds. The generation number
 * ties each answer to the route start that asked for it.
 */
#include "game/tourist/route_manager.h"

#include <algorithm>

#include "engine/runtime/format.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/runtime/time.h"
#include "game/account/player_manager.h"
#include "game/core/escape_layers.h"
#include "game/core/geo_utils.h"
#include "game/core/http_client.h"
#include "game/core/json_utils.h"
#include "game/core/location_manager.h"
#include "game/core/request_answer.h"
#include "game/core/scene_manager.h"
#include "game/tourist/tourist_manager.h"

namespace Vyr::UI {

namespace {
void GoToMainMenu() {
    if (Core::SceneManager* scenes = Core::SceneManager::Instance.get()) scenes->GoToMainMenu();
}
}  // namespace

// current counts the points reached, so adding 1 names the one being sought: 0 of 3 gives "Локация
// 1/3", and 3 of 3 gives the done text. A route without points also reads as done.
std::string RouteProgressUI::LocationLine(int current, int total) {
    if (total <= 0 || current >= total) return std::string(kRouteDone);
    return engine::Format(engine::Culture::Invariant(), "Локация {0}/{1}", current + 1, total);
}

void RouteProgressUI::UpdateProgress(const std::string& routeName, int current, int total) {
    if (routeNameText) routeNameText->SetText(routeName);
    if (progressSlider) {
        // The zero test avoids dividing by zero, and the clamp keeps the bar within its range; 1
        // of 4 gives 0.25.
        float v = total == 0 ? 0.0f
                             : std::clamp(static_cast<float>(current) / static_cast<float>(total),
                                          0.0f, 1.0f);
        // Set without notifying, so listeners of the slider do not take this for the user's input.
        progressSlider->SetValueWithoutNotify(v);
    }
    if (locationText) locationText->SetText(LocationLine(current, total));
}

void RouteProgressUI::Awake() {
    // The scene's base layer: the Back key leaves the scene as the back button does.
    EscapeLayers::Register(this, kBackLayerOrder,
                           [this] { return gameObject()->activeInHierarchy(); });
}

void RouteProgressUI::Start() {
    if (backButton) backButton->onClick.AddListener(GoToMainMenu);
}

void RouteProgressUI::Update() {
    if (EscapeLayers::Take(this)) GoToMainMenu();
}

void RouteProgressUI::OnDestroy() {
    // The registered condition captures a bare this, so it must be removed before the component is
    // gone.
    EscapeLayers::Unregister(this);
}

}  // namespace Vyr::UI

namespace Vyr::Tourist {

using Core::JsonObject;
using Core::JsonUtils;

namespace {
std::string Invariant(std::string_view format, auto... args) {
    return engine::Format(engine::Culture::Invariant(), format, args...);
}
}  // namespace

void RouteManager::Awake() {
    // The panel may be absent from the scene; NotifyProgress tests for that, and tracking works
    // without it.
    progressUI = engine::FindFirstObjectByType<UI::RouteProgressUI>();
}

void RouteManager::StartRoute(std::int64_t routeId, std::vector<TouristLocation> routeLocations,
                              std::string routeName) {
    routeName_ = std::move(routeName);
    currentRouteId_ = routeId;
    locations_ = std::move(routeLocations);
    currentLocationIndex_ = 0;
    confirmed_ = 0;
    reportFailed_ = false;
    // An answer still on its way belongs to the old generation and will not clear this flag, so it
    // is cleared here; left set, it would block resending for the new route.
    reportInFlight_ = false;
    ++generation_;
    engine::Log::Info(Invariant("[RouteManager] Started route {0} '{1}', locations={2}", routeId,
                                routeName_, locations_.size()));
    // Comes last so that the panel and listeners see the new name and a count of 0. The timer is
    // not reset, so the first check may come sooner than a full interval.
    NotifyProgress();
}

// Absent, empty or unparsable JSON gives an empty list.
std::vector<TouristLocation> RouteManager::ParseLocations(const std::optional<std::string>& json) {
    std::vector<TouristLocation> out;
    if (!json || json->empty()) return out;
    auto list = JsonUtils::ParseObjectArray(*json);
    if (!list) return out;
    for (const JsonObject& obj : *list) {
        TouristLocation p;
        // A value of the wrong type reads as missing: the point keeps its place in the list, so
        // its index still matches the backend's.
        try {
            p.Lat = JsonUtils::GetDouble(obj, "lat");
        } catch (const Core::JsonConversionError&) {
        }
        try {
            p.Lng = JsonUtils::GetDouble(obj, "lng");
        } catch (const Core::JsonConversionError&) {
        }
        try {
            p.Name = JsonUtils::GetString(obj, "name");
        } catch (const Core::JsonConversionError&) {
        }
        try {
            p.SpiritId = JsonUtils::GetLong(obj, "spirit_id");
        } catch (const Core::JsonConversionError&) {
        }
        // The warning does not drop the point. It is added next, so out.size() is the index it
        // will have.
        if (!JsonUtils::Get(obj, "lat") || !JsonUtils::Get(obj, "lng")) {
            engine::Log::Warning(Invariant("[RouteManager] Location {0} '{1}' has no coordinates",
                                           out.size(), p.Name.value_or("")));
        }
        out.push_back(std::move(p));
    }
    return out;
}

void RouteManager::Update() {
    timer_ += static_cast<float>(engine::Time::deltaTime());
    if (timer_ >= checkInterval) {
        // Resetting to 0 drops the overshoot, so a 12-second frame with an interval of 5 causes
        // one check, not two.
        timer_ = 0;
        CheckLocation();
    }
}

void RouteManager::CheckLocation() {
    // A route with id 0 but with points is still followed; SendLocationUpdate just does not report
    // it.
    if (currentRouteId_ == 0 && locations_.empty()) return;
    // A report the backend did not take goes again, for the highest point reached (the backend
    // counts the points before it as reached too).
    if (reportFailed_ && !reportInFlight_ && confirmed_ < currentLocationIndex_)
        SendLocationUpdate(currentLocationIndex_ - 1);
    // The resend has to come before this return. With 3 of 3 points reached and 2 confirmed, no
    // point is left to seek, yet index 2 must still be sent.
    if (locations_.empty() || currentLocationIndex_ >= static_cast<int>(locations_.size())) return;
    Core::LocationManager* loc = Core::LocationManager::Instance.get();
    if (!loc) {
        engine::Log::Info("[RouteManager] LocationManager not available");
        return;
    }
    // A position of exactly 0, 0 is treated as no fix yet, so it is never measured against a
    // point.
    if (loc->Latitude == 0 && loc->Longitude == 0) {
        engine::Log::Info("[RouteManager] No GPS fix yet");
        return;
    }
    const TouristLocation& target = locations_[static_cast<std::size_t>(currentLocationIndex_)];
    const double d =
        Core::GeoUtils::HaversineMeters(loc->Latitude, loc->Longitude, target.Lat, target.Lng);
    const std::string name = target.Name.value_or("");
    engine::Log::Info(Invariant("[RouteManager] Check location {0} '{1}' dist={2:F0}m",
                                currentLocationIndex_, name, d));
    // The limit is inclusive: with 30, a distance of 30.0 counts and 30.1 does not. One check
    // counts at most one point, so two close together need two checks.
    if (d <= locationProximity) {
        engine::Log::Info(
            Invariant("[RouteManager] Reached location {0}: {1}", currentLocationIndex_, name));
        // Raised before notifying because listeners get the number of points reached, while the
        // report needs the point's own index: going from 2 to 3 shows 3 and reports 2.
        ++currentLocationIndex_;
        NotifyProgress();
        SendLocationUpdate(currentLocationIndex_ - 1);
    }
}

// StartRoute calls this too, so a listener of OnLocationReached must not take each call for an
// arrival; the first one carries 0.
void RouteManager::NotifyProgress() {
    const int total = static_cast<int>(locations_.size());
    if (progressUI) progressUI->UpdateProgress(routeName_, currentLocationIndex_, total);
    if (OnLocationReached.listenerCount() > 0)
        OnLocationReached.Invoke(currentLocationIndex_, total, routeName_);
}

void RouteManager::SendLocationUpdate(int locationIndex) {
    if (currentRouteId_ == 0) return;
    // Both flags are set before the routine starts, so an answer that came at once would not be
    // overwritten.
    reportInFlight_ = true;
    reportFailed_ = false;
    StartRoutine(Report(currentRouteId_, locationIndex));
}

engine::Routine RouteManager::Report(std::int64_t routeId, int locationIndex) {
    auto answer = Core::RequestAnswer::Make();
    Core::RequestAnswer::Wait wait = Core::Ask(
        answer,
        Core::AskRequest::Post(
            Core::TouristManager::LocationPath(routeId),
            Core::TouristManager::LocationBody(Core::PlayerManager::PlayerId(), locationIndex))
            .RefusedAs(Core::TouristManager::kNoClientError),
        this, generation_);
    // A stale answer leaves here, before it can touch the flags or count of the route now running.
    if (!co_await wait) co_return;
    reportInFlight_ = false;
    if (answer->ok) {
        // The maximum keeps the count from falling when answers arrive out of order: after index 4
        // gives 5, a late answer for index 2 leaves it at 5.
        confirmed_ = std::max(confirmed_, locationIndex + 1);
        engine::Log::Info(
            Invariant("[RouteManager] Location {0} saved for route {1}", locationIndex, routeId));
    } else {
        // Only marks the failure. The next CheckLocation resends, unless confirmed_ has caught up
        // with the current index by then.
        reportFailed_ = true;
        engine::Log::Error("[RouteManager] Location update failed: " + answer->text);
    }
}

}  // namespace Vyr::Tourist
