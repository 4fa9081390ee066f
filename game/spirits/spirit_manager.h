#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "game/core/registered_component.h"
#include "game/spirits/spirit_records.h"

namespace Vyr::Core {

// The spirit catalogue of the scene that holds it. The camera scene creates it when its scene
// has none and starts the load; the heads-up display's chat button and the map's card start the
// load themselves when the list lacks the spirit they look for.
class SpiritManager : public Core::RegisteredComponent<SpiritManager> {
public:
    static constexpr const char* kObjectName = "SpiritManager";
    static engine::Ref<SpiritManager> Instance;

    // The backend's list in its order; empty until the first successful load.
    std::vector<SpiritInfo> allSpirits;
    // Filled only by CheckNearbyZones.
    std::vector<ZoneInfo> nearbyZones;

    // Waits for a bearer token (0.25 s steps, at most 15 s), then GET /spirits. A successful
    // answer replaces the list (an answer that is not an array leaves it empty); a failure is
    // logged and keeps it. Start it on a component of your own; it ends with that component.
    engine::Routine FetchAllSpirits();
    // The last load's failure (the transport's text), empty after a success: a scene that
    // needs the list asks again while it is set.
    std::string loadError;
    // GET /zones/nearby at once; replaces nearbyZones on success.
    engine::Routine CheckNearbyZones(double lat, double lng, double radius);

    // The first record with this id (Id 0 when none).
    SpiritInfo FindById(std::int64_t id) const;
    // The first record with this name (Id 0 when none).
    SpiritInfo FindByName(std::string_view name) const;

    static constexpr double kTokenWaitStep = 0.25;
    static constexpr double kTokenWaitLimit = 15.0;

protected:
private:
};

}  // namespace Vyr::Core
