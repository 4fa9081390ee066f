/*
 * Posts a position and speed to the server and stores the verdict in the validator. Validate
 * checks the numbers, finds the client, waits for the answer and writes IsValid and Reason only
 * when that answer parses as a JSON object. IsPositionValid is a separate local range check that
 * the request does not use.
 */
#include "game/core/geo_validator.h"

#include <cmath>
#include <memory>

#include "engine/runtime/log.h"
#include "game/core/http_client.h"
#include "game/core/json_utils.h"
#include "game/core/json_writer.h"
#include "game/core/request_answer.h"

namespace Vyr::Core {

engine::Ref<GeoValidator> GeoValidator::Instance;

namespace {

// Free, with the validator held weakly: the routine runs on whichever component started it and
// may outlive the validator.
engine::Routine Validate(engine::Ref<GeoValidator> self, double lat, double lng, float speed) {
    // JSON has no form for NaN or infinity, so such numbers must stop here, before the body is
    // written.
    if (!std::isfinite(lat) || !std::isfinite(lng) || !std::isfinite(speed)) {
        engine::Log::Error("[GeoValidator] Failed: position or speed is not a finite number");
        co_return;
    }
    engine::Ref<HttpClient> client = HttpClient::Instance;
    if (!client) {
        engine::Log::Error("[GeoValidator] Failed: no HttpClient in the scene");
        co_return;
    }
    std::string body = JsonWriter()
                           .BeginObject()
                           .Field("lat", lat)
                           .Field("lng", lng)
                           .Field("speed", speed)
                           .EndObject()
                           .Take();
    auto answer = RequestAnswer::Make();
    engine::Routine post =
        client->Post("/geo/validate", std::move(body), answer->Success(), answer->Error());
    RequestAnswer::Wait wait = answer->Await(std::move(post), self.get());
    if (!co_await wait) co_return;
    if (!answer->ok) {
        engine::Log::Error("[GeoValidator] Failed: " + answer->text);
        co_return;
    }
    // Looked up again because the validator may have been destroyed during the wait. Nothing
    // suspends after this point, so the plain pointer holds to the end.
    GeoValidator* validator = self.get();
    if (!validator) co_return;
    if (auto dict = JsonUtils::ParseObject(answer->text)) {
        validator->IsValid = JsonUtils::GetBool(dict, "valid");
        validator->Reason = JsonUtils::GetString(dict, "reason");
    }
    engine::Log::Info(std::string("[GeoValidator] Valid: ") +
                      (validator->IsValid ? "True" : "False") +
                      ", Reason: " + validator->Reason.value_or(std::string()));
}

}  // namespace

engine::Routine GeoValidator::ValidatePosition(double lat, double lng, float speed) {
    // Only the weak reference goes into the routine, which never touches `this`.
    return Validate(engine::Ref<GeoValidator>(this), lat, lng, speed);
}

bool GeoValidator::IsPositionValid(double lat, double lng) {
    // NaN fails every comparison and so gives false. Latitude 90 passes, 90.5 does not.
    return lat >= -90 && lat <= 90 && lng >= -180 && lng <= 180;
}

}  // namespace Vyr::Core
