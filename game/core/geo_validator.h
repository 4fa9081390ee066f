#pragma once

#include <optional>
#include <string>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "game/core/registered_component.h"

namespace Vyr::Core {

// Asks the backend whether a reported position and speed are plausible, and keeps the verdict.
// Nothing in the game starts it; the verdict is informational.
class GeoValidator : public RegisteredComponent<GeoValidator> {
public:
    static engine::Ref<GeoValidator> Instance;

    bool IsValid = false;
    std::optional<std::string> Reason;

    // POST /geo/validate with {"lat":..,"lng":..,"speed":..}. A number that is not finite, or no
    // registered client, sends nothing and logs the failure.
    engine::Routine ValidatePosition(double lat, double lng, float speed);
    // Latitude in -90..90 and longitude in -180..180, bounds included; no network.
    static bool IsPositionValid(double lat, double lng);
};

}  // namespace Vyr::Core
