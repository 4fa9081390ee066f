/*
 * Filters raw device positions into a stable one, compares it with the zone list and calls
 * handlers when a spirit's zone is entered or left. Once per checkInterval, Update counts down the
 * grace period, filters the newest reading, checks the zones and, at a slower pace, starts a
 * fetch. FilterPosition is what moves the stable position, and both CheckZones and RefreshZones
 * hold back until it exists and its grace has run out. The fetch runs as a routine across frames
 * and swaps in a new list when it finishes, while activeSpiritIds carries the inside state from
 * one check to the next.
 */
#include "game/ar/zone_detector.h"

#include "engine/runtime/format.h"
#include "engine/runtime/log.h"
#include "engine/runtime/time.h"
#include "game/account/error_text.h"
#include "game/account/event_manager.h"
#include "game/core/geo_utils.h"
#include "game/core/http_client.h"
#include "game/core/json_utils.h"
#include "game/core/location_manager.h"
#include "game/core/notification_manager.h"
#include "game/core/request_answer.h"

namespace Vyr::AR {

using Core::LocationManager;

namespace {
// Log lines and request paths are machine text: invariant numbers.
template <class... A>
std::string Format(std::string_view format, const A&... args) {
    return engine::Format(engine::Culture::Invariant(), format, args...);
}
}  // namespace

int ZoneDetector::AddZoneEntered(ZoneEnteredHandler h) {
    // Both lists draw ids from one counter, so an id is unique across them and RemoveHandler can
    // search both without knowing the handler's kind.
    entered_.emplace_back(nextHandler_, std::move(h));
    return nextHandler_++;
}
int ZoneDetector::AddZoneExited(ZoneExitedHandler h) {
    exited_.emplace_back(nextHandler_, std::move(h));
    return nextHandler_++;
}
void ZoneDetector::RemoveHandler(int id) {
    std::erase_if(entered_, [id](auto& p) { return p.first == id; });
    std::erase_if(exited_, [id](auto& p) { return p.first == id; });
}

double ZoneDetector::Haversine(double lat1, double lng1, double lat2, double lng2) {
    return Core::GeoUtils::HaversineMeters(lat1, lng1, lat2, lng2);
}

bool ZoneDetector::TryGetStablePosition(double& lat, double& lng) const {
    // The outputs are written even when the result is false, and hold the initial 0,0 before the
    // first fix, so callers must test the result.
    lat = stableLat;
    lng = stableLng;
    return gpsStarted && gpsGraceRemaining <= 0;
}

void ZoneDetector::Update() {
    timer_ += static_cast<float>(engine::Time::deltaTime());
    if (timer_ < checkInterval) return;
    timer_ = 0;
    // Counting down before FilterPosition gives a first fix its whole grace. With 15 s and a 1 s
    // interval, the fifteenth check after the fix brings it to 0 and already tests the zones.
    if (gpsStarted && gpsGraceRemaining > 0) gpsGraceRemaining -= checkInterval;
    if (!zonesSkippedLogged_) {
        zonesSkippedLogged_ = true;
        engine::Log::Info(Format(
            "[ZoneDetector] maxGpsAccuracy={0:F0}m grace={1:F0}s jump={2:F0}m zones={3}",
            maxGpsAccuracy, gpsGraceSeconds, maxGpsJumpMeters, static_cast<int>(zones->size())));
    }
    FilterPosition();
    CheckZones();
    refreshTimer_ += checkInterval;
    if (zoneRefreshInterval <= refreshTimer_) {
        refreshTimer_ = 0;
        StartRoutine(RefreshZones());
    }
}

void ZoneDetector::FilterPosition() {
    LocationManager* loc = LocationManager::Instance.get();
    // A reading of exactly 0,0 is taken as no position yet; otherwise it would become the first
    // stable point.
    if (!loc || (loc->Latitude == 0 && loc->Longitude == 0)) return;
    const double lat = loc->Latitude, lng = loc->Longitude;
    if (!gpsStarted) {
        gpsStarted = true;
        gpsGraceRemaining = gpsGraceSeconds;
        stableLat = lat;
        stableLng = lng;
        suspectCount = 0;
        engine::Log::Info(
            Format("[ZoneDetector] First GPS fix {0:F6},{1:F6} (±{2:F0}m) — grace {3:F0}s", lat,
                   lng, loc->Accuracy, gpsGraceSeconds));
        return;
    }
    // A larger value means a less precise reading. The first fix is taken above without this test,
    // and a reading dropped here leaves a pending jump and its count untouched.
    if (loc->Accuracy > maxGpsAccuracy) return;
    const double d = Haversine(stableLat, stableLng, lat, lng);
    if (d <= maxGpsJumpMeters) {
        stableLat = lat;
        stableLng = lng;
        suspectCount = 0;
        return;
    }
    // A far reading is held as a suspect first. With the defaults, a reading 400 m away sets the
    // count to 1 and the stable position stays; a second one within 30 m of that suspect makes it
    // 2 and the position moves. A reading back within 150 m of the stable point clears the suspect
    // instead.
    if (suspectCount == 0) {
        suspectLat = lat;
        suspectLng = lng;
        suspectCount = 1;
        engine::Log::Info(
            Format("[ZoneDetector] GPS jump {0:F0}m > {1:F0}m — awaiting confirmation (1/{2})", d,
                   maxGpsJumpMeters, jumpConfirmCount));
        return;
    }
    // Far readings must agree with each other, not just lie far from the stable point. One that
    // strays from the suspect becomes the new suspect and restarts the count, so scattered
    // readings don't add up to a confirmed jump.
    if (Haversine(suspectLat, suspectLng, lat, lng) > jumpConfirmRadius) {
        suspectLat = lat;
        suspectLng = lng;
        suspectCount = 1;
        return;
    }
    ++suspectCount;
    if (suspectCount < jumpConfirmCount) {
        engine::Log::Info(Format("[ZoneDetector] GPS jump awaiting confirmation ({0}/{1})",
                                 suspectCount, jumpConfirmCount));
        return;
    }
    stableLat = lat;
    stableLng = lng;
    suspectCount = 0;
    engine::Log::Info(
        Format("[ZoneDetector] GPS jump confirmed — stable position moved to {0:F6},{1:F6}",
               stableLat, stableLng));
}

void ZoneDetector::CheckZones() {
    if (!LocationManager::Instance || zones->empty()) return;
    if (!gpsStarted || gpsGraceRemaining > 0) {
        if (gpsGraceRemaining > 0 && !activeSpiritIds.empty())
            engine::Log::Info(
                Format("[ZoneDetector] GPS grace {0:F0}s — zone checks paused (active={1})",
                       gpsGraceRemaining, static_cast<int>(activeSpiritIds.size())));
        return;
    }
    auto list = zones;  // a consistent list for the whole check
    // Collected by spirit, not by zone: if a spirit has several zones in the list, being within
    // one of them is enough.
    std::set<std::int64_t> inside;
    for (const ZoneInfo& z : *list) {
        if (caughtSpiritIds.count(z.SpiritId)) continue;
        if (Haversine(stableLat, stableLng, z.Latitude, z.Longitude) <= z.Radius)
            inside.insert(z.SpiritId);
    }
    for (const ZoneInfo& z : *list) {
        // The caught set is tested again because an entry handler called earlier in this loop may
        // have marked a spirit as caught.
        if (!inside.count(z.SpiritId) || caughtSpiritIds.count(z.SpiritId) ||
            activeSpiritIds.count(z.SpiritId))
            continue;
        // Marked before the handlers run, so they already see the spirit as active, and a second
        // zone of the same spirit raises no second entry.
        activeSpiritIds.insert(z.SpiritId);
        // The loop runs over a copy, so a handler can add or remove handlers without invalidating
        // the iteration.
        auto handlers = entered_;
        for (auto& [id, h] : handlers) h(z);
        if (Core::EventManager::Instance) Core::EventManager::Instance->RaiseZoneEntered();
        engine::Log::Info(Format("[ZoneDetector] Entered zone for spirit: {0}", z.SpiritId));
    }
    // Exits are gathered first because erasing from activeSpiritIds while looping over it would
    // invalidate the iterator. A spirit caught while active is absent from inside, so it leaves
    // through here as well.
    std::vector<std::int64_t> exits;
    for (std::int64_t id : activeSpiritIds)
        if (!inside.count(id)) exits.push_back(id);
    for (std::int64_t id : exits) {
        activeSpiritIds.erase(id);
        auto handlers = exited_;
        for (auto& [hid, h] : handlers) h(id);
        if (Core::EventManager::Instance) Core::EventManager::Instance->RaiseZoneExited();
        engine::Log::Info(Format("[ZoneDetector] Exited zone for spirit: {0}", id));
    }
}

std::optional<std::vector<ZoneInfo>> ZoneDetector::ReadZones(std::string_view body) {
    const Core::JsonValue top = Core::JsonUtils::ParseValue(body);
    const Core::JsonArray* array = top.arrayValue();
    if (!array) return std::nullopt;
    std::vector<ZoneInfo> out;
    int index = 0;
    for (const Core::JsonValue& e : *array) {
        if (!e.isObject()) {
            engine::Log::Warning(
                Format("[ZoneDetector] Map zone {0} is not a record, skipped", index));
        } else {
            ZoneInfo z = ZoneInfo::FromJson(*e.objectValue());
            if (z.SpiritState != "CAUGHT" && z.SpiritState != "FRIEND") out.push_back(std::move(z));
        }
        // Skipped elements count too, so the warning names the element's position in the answer,
        // starting at 0.
        ++index;
    }
    return out;
}

engine::Routine ZoneDetector::RefreshZones() {
    if (!LocationManager::Instance) co_return;
    double waited = 0;
    // Polls for up to 30 s, longer than the default grace of 15 s. Without a settled position by
    // then, the routine ends and the current list stays.
    while ((!gpsStarted || gpsGraceRemaining > 0) && waited < 30) {
        co_await engine::Seconds{0.5};
        waited += 0.5;
    }
    if (!gpsStarted || gpsGraceRemaining > 0) co_return;
    // Copied before the waits below, so the request and the log line name the same point even if
    // the stable position moves meanwhile.
    const double lat = stableLat, lng = stableLng;
    double tokenWait = 0;
    // The wait for a token is bounded: after 15 s the request goes ahead even if the token is
    // still empty.
    while (Core::HttpClient::AuthToken.empty() && tokenWait < 15) {
        co_await engine::Seconds{0.25};
        tokenWait += 0.25;
    }
    if (!Core::HttpClient::Instance) co_return;
    // Coordinates and radius are machine text: invariant culture.
    const std::string path = Format("/map?lat={0:F6}&lng={1:F6}&radius={2}", lat, lng,
                                    static_cast<double>(focusQueryRadius));
    auto answer = Core::RequestAnswer::Make();
    Core::RequestAnswer::Wait wait = Core::Ask(answer, Core::AskRequest::Get(path), this);
    // Ending here leaves the old list in place, unlike a failed answer, which empties it.
    if (!co_await wait) co_return;
    // Every finished fetch replaces the list, a failed one with an empty list: zones are only
    // as good as the last answer. The player hears of a failure once until a fetch succeeds.
    std::vector<ZoneInfo> list;
    if (!answer->ok) {
        engine::Log::Error("[ZoneDetector] Map fetch failed: " + answer->text);
        TellFetchFailed(answer->text);
    } else if (auto read = ReadZones(answer->text)) {
        list = std::move(*read);
        engine::Log::Info(Format("[ZoneDetector] Fetched {0} map zones near {1:F6},{2:F6}",
                                 static_cast<int>(list.size()), lat, lng));
        fetchFailureTold_ = false;
    } else {
        engine::Log::Error("[ZoneDetector] Map fetch failed: Некорректный ответ сервера");
        TellFetchFailed("Некорректный ответ сервера");
    }
    zones = std::make_shared<std::vector<ZoneInfo>>(std::move(list));
}

void ZoneDetector::TellFetchFailed(const std::string& error) {
    if (fetchFailureTold_) return;
    fetchFailureTold_ = true;
    if (auto* n = UI::NotificationManager::EnsureInstance())
        n->ShowError("Не удалось загрузить зоны духов. " + Core::ErrorForPlayer(error));
}

}  // namespace Vyr::AR
