#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/routine.h"
#include "game/spirits/spirit_records.h"

namespace Vyr::AR {

using Core::ZoneInfo;

// Turns the device position into a filtered "stable" position and raises zone entries and
// exits for the spirit zones that GET /map lists around it.
//
// Entries and exits are also raised on `Core::EventManager` when one exists. No component of
// the game creates an EventManager today, so those raises wait for the screen that listens to
// them; the handlers added here are what the camera scene uses.
class ZoneDetector : public engine::Component {
public:
    using ZoneEnteredHandler = std::function<void(const ZoneInfo&)>;
    using ZoneExitedHandler = std::function<void(std::int64_t)>;

    int AddZoneEntered(ZoneEnteredHandler h);
    int AddZoneExited(ZoneExitedHandler h);
    void RemoveHandler(int id);

    float checkInterval = 1;
    float focusQueryRadius = 500;
    float zoneRefreshInterval = 30;
    float maxGpsAccuracy = 100;
    float gpsGraceSeconds = 15;
    float maxGpsJumpMeters = 150;
    float jumpConfirmRadius = 30;
    std::int32_t jumpConfirmCount = 2;

    std::set<std::int64_t> activeSpiritIds;
    std::set<std::int64_t> caughtSpiritIds;
    double stableLat = 0, stableLng = 0;
    bool gpsStarted = false;
    float gpsGraceRemaining = 0;
    double suspectLat = 0, suspectLng = 0;
    std::int32_t suspectCount = 0;
    // Replaced whole by each finished fetch, never changed in place.
    std::shared_ptr<const std::vector<ZoneInfo>> zones = std::make_shared<std::vector<ZoneInfo>>();

    engine::Routine RefreshZones();
    bool TryGetStablePosition(double& lat, double& lng) const;
    void MarkCaught(std::int64_t spiritId) { caughtSpiritIds.insert(spiritId); }
    const std::vector<ZoneInfo>& GetZones() const { return *zones; }
    void SetZones(std::vector<ZoneInfo> list) {
        zones = std::make_shared<std::vector<ZoneInfo>>(std::move(list));
    }
    static double Haversine(double lat1, double lng1, double lat2, double lng2);

    // The zone records of a GET /map answer: objects in order, "CAUGHT" and "FRIEND" left out;
    // an element that is no object is skipped with a warning; nullopt for an answer that is
    // not an array.
    static std::optional<std::vector<ZoneInfo>> ReadZones(std::string_view body);

protected:
    void Update() override;

private:
    void FilterPosition();
    void CheckZones();
    void TellFetchFailed(const std::string& error);

    std::vector<std::pair<int, ZoneEnteredHandler>> entered_;
    std::vector<std::pair<int, ZoneExitedHandler>> exited_;
    int nextHandler_ = 1;
    float timer_ = 0;
    float refreshTimer_ = 0;
    bool zonesSkippedLogged_ = false;
    bool fetchFailureTold_ = false;  // the player was told of a failed fetch since the last success
};

}  // namespace Vyr::AR
