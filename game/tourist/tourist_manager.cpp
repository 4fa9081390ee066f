/*
 * Sends the tourist requests to the backend and keeps what two of them leave behind: the route
 * list and the last accepted location index. The static path, body and reader functions need no
 * instance, so a screen can send the same requests by itself. Each routine follows one sequence:
 * make the answer, pass it to Ask, leave if the wait yields false, then check ok before touching
 * any state. A failed request is only logged, so the earlier list or index stays.
 */
#include "game/tourist/tourist_manager.h"

#include "engine/net/url.h"
#include "engine/runtime/format.h"
#include "engine/runtime/log.h"
#include "game/account/player_manager.h"
#include "game/core/http_client.h"
#include "game/core/json_utils.h"
#include "game/core/json_writer.h"
#include "game/core/request_answer.h"

namespace Vyr::Core {

engine::Ref<TouristManager> TouristManager::Instance;

namespace {

// The result becomes part of a URL path, so it is formatted with the invariant culture and does
// not vary with the device's locale.
std::string Decimal(std::int64_t v) {
    return engine::Format(engine::Culture::Invariant(), "{0}", v);
}

}  // namespace

std::string TouristManager::RoutesPath(std::string_view language) {
    // Encoding keeps characters such as & or a space inside the language value from altering the
    // query; "ru" passes through unchanged.
    return "/tourist/routes?language=" + engine::net::PercentEncode(language);
}

std::string TouristManager::StartPath(std::int64_t routeId) {
    return "/tourist/routes/" + Decimal(routeId) + "/start";
}

std::string TouristManager::LocationPath(std::int64_t routeId) {
    return "/tourist/routes/" + Decimal(routeId) + "/location";
}

std::string TouristManager::StartBody(std::int64_t playerId) {
    return JsonWriter().BeginObject().Key("playerId").Int(playerId).EndObject().Take();
}

std::string TouristManager::LocationBody(std::int64_t playerId, std::int32_t locationIndex) {
    return JsonWriter()
        .BeginObject()
        .Key("playerId")
        .Int(playerId)
        .Key("locationIndex")
        .Int(locationIndex)
        .EndObject()
        .Take();
}

std::optional<std::vector<TouristManager::RouteInfo>> TouristManager::ParseRoutes(
    std::string_view body) {
    std::vector<RouteInfo> out;
    auto list = JsonUtils::ParseObjectArray(body);
    if (!list) return out;
    // One bad value discards the routes read before it too: if the third of five has text in
    // durationMinutes, the two already in out are dropped and the caller gets nullopt.
    try {
        for (const JsonObject& obj : *list) {
            RouteInfo r;
            r.Id = JsonUtils::GetLong(obj, "id");
            r.Name = JsonUtils::GetString(obj, "name");
            r.Description = JsonUtils::GetString(obj, "description");
            r.DurationMinutes = JsonUtils::GetInt(obj, "durationMinutes");
            r.Language = JsonUtils::GetString(obj, "language");
            // The points travel as the text of an array; any other value is a route without
            // points.
            if (const JsonValue* v = JsonUtils::Get(obj, "locations"); v && v->isString())
                r.Locations = JsonUtils::GetString(obj, "locations");
            out.push_back(std::move(r));
        }
    } catch (const JsonConversionError&) {
        return std::nullopt;
    }
    return out;
}

engine::Routine TouristManager::FetchRoutes(std::string language) {
    auto answer = RequestAnswer::Make();
    RequestAnswer::Wait wait =
        Ask(answer, AskRequest::Get(RoutesPath(language)).RefusedAs(kNoClientError), this);
    if (!co_await wait) co_return;
    std::optional<std::vector<RouteInfo>> parsed;
    // parsed stays empty after a failed request, so the test below covers both a failed request
    // and an unreadable body.
    if (answer->ok) parsed = ParseRoutes(answer->text);
    if (!answer->ok || !parsed) {
        // When the request succeeded but the reading failed, answer->text is the body rather than
        // an error, so a fixed message is logged in its place.
        engine::Log::Error("[TouristManager] Failed: " +
                           (answer->ok ? std::string("Некорректный ответ сервера") : answer->text));
        co_return;
    }
    // Replaced only after the whole answer was read. An answer without routes does clear the
    // former list.
    routes = std::move(*parsed);
    engine::Log::Info(engine::Format(engine::Culture::Invariant(),
                                     "[TouristManager] Fetched {0} routes", routes.size()));
}

engine::Routine TouristManager::StartRoute(std::int64_t routeId) {
    auto answer = RequestAnswer::Make();
    RequestAnswer::Wait wait =
        Ask(answer,
            AskRequest::Post(StartPath(routeId), StartBody(PlayerManager::PlayerId()))
                .RefusedAs(kNoClientError),
            this);
    if (!co_await wait) co_return;
    if (!answer->ok) {
        engine::Log::Error("[TouristManager] Failed: " + answer->text);
        co_return;
    }
    engine::Log::Info("[TouristManager] Started route: " + Decimal(routeId));
}

engine::Routine TouristManager::UpdateLocation(std::int64_t routeId, std::int32_t locationIndex) {
    auto answer = RequestAnswer::Make();
    RequestAnswer::Wait wait =
        Ask(answer,
            AskRequest::Post(LocationPath(routeId),
                             LocationBody(PlayerManager::PlayerId(), locationIndex))
                .RefusedAs(kNoClientError),
            this);
    if (!co_await wait) co_return;
    if (!answer->ok) {
        engine::Log::Error("[TouristManager] Failed: " + answer->text);
        co_return;
    }
    // Stored only after the backend's ok: if the report for 2 succeeds and the one for 3 fails,
    // the index stays 2. Overlapping reports are stored in the order their routines resume.
    currentLocationIndex_ = locationIndex;
    engine::Log::Info("[TouristManager] Updated location: " + Decimal(locationIndex));
}

}  // namespace Vyr::Core
