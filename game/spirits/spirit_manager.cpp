/*
 * Loads the spirit list and the zones near a point from the backend and keeps the latest of each
 * for other code to read. Both loads are routines that follow one path: send a GET, wait on a
 * shared answer object, leave the stored list alone on failure, and otherwise clear it and refill
 * it from the parsed array. Only the spirit list waits for a token and records its failure in
 * loadError. The two finders search whatever is loaded at that moment and never start a load.
 */
#include "game/spirits/spirit_manager.h"

#include <string>

#include "engine/runtime/log.h"
#include "game/core/http_client.h"
#include "game/core/json_utils.h"
#include "game/core/json_writer.h"
#include "game/core/request_answer.h"

namespace Vyr::Core {

engine::Ref<SpiritManager> SpiritManager::Instance;

// A linear search that returns a copy, so the result outlives a reload of the list. Test its Id
// against 0 before using it.
SpiritInfo SpiritManager::FindById(std::int64_t id) const {
    for (const SpiritInfo& s : allSpirits)
        if (s.Id == id) return s;
    return {};
}

// The comparison is exact, letter case included. Records without a name are skipped, so an empty
// argument matches only a name that is present but empty.
SpiritInfo SpiritManager::FindByName(std::string_view name) const {
    for (const SpiritInfo& s : allSpirits)
        if (s.Name && *s.Name == name) return s;
    return {};
}

engine::Routine SpiritManager::FetchAllSpirits() {
    // The component may be destroyed while the routine sleeps; this reference lets the check after
    // the wait notice it.
    engine::Ref<SpiritManager> self(this);
    double waited = 0;
    // At most 60 waits of 0.25 s. Running out of time does not end the routine: the request is
    // then sent with the token still empty.
    while (HttpClient::AuthToken.empty() && waited < kTokenWaitLimit) {
        co_await engine::Seconds{kTokenWaitStep};
        waited += kTokenWaitStep;
    }
    HttpClient* client = HttpClient::Instance.get();
    if (!client || !self) co_return;

    auto answer = RequestAnswer::Make();
    engine::Routine request = client->Get("/spirits", answer->Success(), answer->Error());
    RequestAnswer::Wait wait = answer->Await(std::move(request), this);
    if (!co_await wait) co_return;
    if (!answer->ok) {
        engine::Log::Error("[SpiritManager] Failed: " + answer->text);
        self->loadError = answer->text.empty() ? std::string("no answer") : answer->text;
        co_return;
    }

    // Reached only after a successful answer. The old list goes before parsing, so records never
    // pile up over repeated loads.
    self->loadError.clear();
    self->allSpirits.clear();
    if (auto list = JsonUtils::ParseObjectArray(answer->text)) {
        for (const JsonObject& obj : *list) self->allSpirits.push_back(SpiritInfo::FromJson(obj));
    }
    std::string line =
        "[SpiritManager] Fetched " + std::to_string(self->allSpirits.size()) + " spirits: ";
    for (std::size_t i = 0; i < self->allSpirits.size(); ++i) {
        const SpiritInfo& s = self->allSpirits[i];
        if (i > 0) line += ", ";
        line += std::to_string(s.Id) + ":" + s.Name.value_or("<null>");
    }
    engine::Log::Info(line);
}

// Unlike FetchAllSpirits it does not wait for a token and leaves loadError untouched: a failure
// shows only in the log, and nearbyZones keeps its earlier content.
engine::Routine SpiritManager::CheckNearbyZones(double lat, double lng, double radius) {
    engine::Ref<SpiritManager> self(this);
    HttpClient* client = HttpClient::Instance.get();
    // Numbers are written with a point whatever the device's language; a decimal comma would spoil
    // the query.
    if (!client) co_return;
    // Machine text: the invariant culture whatever the device's.
    const std::string path = "/zones/nearby?lat=" + ShortestNumberText(lat) +
                             "&lng=" + ShortestNumberText(lng) +
                             "&radius=" + ShortestNumberText(radius);
    auto answer = RequestAnswer::Make();
    engine::Routine request = client->Get(path, answer->Success(), answer->Error());
    RequestAnswer::Wait wait = answer->Await(std::move(request), this);
    if (!co_await wait) co_return;
    if (!answer->ok) {
        engine::Log::Error("[SpiritManager] Failed: " + answer->text);
        co_return;
    }
    self->nearbyZones.clear();
    if (auto list = JsonUtils::ParseObjectArray(answer->text)) {
        for (const JsonObject& obj : *list) {
            ZoneInfo z = ZoneInfo::FromJson(obj);
            // This list does not carry the player's standing or the spirit's name.
            z.SpiritName.clear();
            z.SpiritState.clear();
            self->nearbyZones.push_back(std::move(z));
        }
    }
    engine::Log::Info("[SpiritManager] Found " + std::to_string(self->nearbyZones.size()) +
                      " nearby zones");
}

}  // namespace Vyr::Core
