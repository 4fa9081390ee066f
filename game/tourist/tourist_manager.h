#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "game/core/registered_component.h"

namespace Vyr::Core {

// The tourist endpoints as a service, with the last fetched route list. The route list and the
// tracker send the same requests; they share the paths, bodies and the route reader here.
class TouristManager : public RegisteredComponent<TouristManager> {
public:
    // One route of GET /tourist/routes.
    struct RouteInfo {
        std::int64_t Id = 0;
        std::optional<std::string> Name;
        std::optional<std::string> Description;
        std::int32_t DurationMinutes = 0;
        std::optional<std::string> Language;
        // The route's points as JSON text, read by RouteManager::ParseLocations.
        std::optional<std::string> Locations;
    };

    static engine::Ref<TouristManager> Instance;
    static constexpr std::string_view kObjectName = "TouristManager";

    std::vector<RouteInfo> routes;

    // Never set by any operation.
    const RouteInfo& CurrentRoute() const { return currentRoute_; }
    // The index of the last location report the backend accepted.
    std::int32_t CurrentLocationIndex() const { return currentLocationIndex_; }

    engine::Routine FetchRoutes(std::string language);
    engine::Routine StartRoute(std::int64_t routeId);
    engine::Routine UpdateLocation(std::int64_t routeId, std::int32_t locationIndex);

    // "/tourist/routes?language=" with the language percent-encoded.
    static std::string RoutesPath(std::string_view language);
    static std::string StartPath(std::int64_t routeId);
    static std::string LocationPath(std::int64_t routeId);
    // {"playerId":n} and {"playerId":n,"locationIndex":i}.
    static std::string StartBody(std::int64_t playerId);
    static std::string LocationBody(std::int64_t playerId, std::int32_t locationIndex);
    // The routes of an answer, in order; an answer that is not an array gives none. A value that
    // cannot be read (a text where a number belongs) makes the whole answer unreadable: null.
    static std::optional<std::vector<RouteInfo>> ParseRoutes(std::string_view body);

    static constexpr std::string_view kNoClientError = "No HTTP client";

private:
    RouteInfo currentRoute_;
    std::int32_t currentLocationIndex_ = 0;
};

}  // namespace Vyr::Core
