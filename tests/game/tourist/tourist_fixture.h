#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"
#include "engine/ui/text.h"
#include "game/account/player_manager.h"
#include "game/core/geo_utils.h"
#include "game/core/http_client.h"
#include "game/core/location_manager.h"

namespace Vyr::Tourist::testing {

inline constexpr std::string_view kList = "TouristCanvas/RouteListPanel";
inline constexpr std::string_view kContent =
    "TouristCanvas/RouteListPanel/RouteScroll/Viewport/Content";
inline constexpr std::string_view kProgress = "TouristCanvas/RouteProgressPanel";

inline std::string Path(std::string_view base, std::string_view rest) {
    return std::string(base) + "/" + std::string(rest);
}

// The text at `path`, or a marker naming the path when there is none.
inline std::string TextAt(const engine::testing::Harness& h, const std::string& path) {
    auto* t = h.Find<engine::ui::Text>(path);
    return t ? t->text() : "<missing " + path + ">";
}

// Puts the simulated device `north` metres north of the city centre.
inline void StandNorthOfCentre(double north) {
    double lat = 0, lng = 0;
    Core::GeoUtils::FromOffsetMeters(0, north, 56.0100, 92.8700, lat, lng);
    Core::LocationManager* loc = Core::LocationManager::Instance.get();
    ASSERT_NE(loc, nullptr);
    loc->deviceSimLat = lat;
    loc->deviceSimLng = lng;
    loc->Latitude = lat;
    loc->Longitude = lng;
}

// The process-wide session and location values as a fresh process has them.
struct FreshProcess {
    FreshProcess() { Reset(); }
    ~FreshProcess() { Reset(); }
    static void Reset() {
        Core::HttpClient::AuthToken.clear();
        Core::PlayerManager::ResetStaticsForTesting();
        Core::LocationManager::ForceSimulate = false;
    }
};

}  // namespace Vyr::Tourist::testing
