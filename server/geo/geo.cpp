/*
 * Judges whether a reported position is plausible and offers that check as a POST route for users.
 * The handler reads the numbers, and the verdict comes from range, speed and distance tests made
 * in a fixed order, the first failure giving the reason.
 */
#include "server/geo/geo.h"

#include <cmath>
#include <numbers>

#include "server/core/module.h"
#include "server/core/world.h"

namespace devserver::geo {

using nlohmann::json;

namespace {

constexpr double kMaxDistanceFromCity = 100000;  // metres
constexpr double kMaxSpeed = 70;                 // metres per second, a fast car or train

double Radians(double deg) {
    return deg * std::numbers::pi / 180.0;
}

void Validate(Call& call) {
    auto body = call.Body();
    if (!body) return;
    auto lat = call.RequireDouble(*body, "lat");
    if (!lat) return;
    auto lng = call.RequireDouble(*body, "lng");
    if (!lng) return;
    auto speed = call.OptionalDouble(*body, "speed", 0);
    if (!speed) return;
    Verdict v = ValidatePosition(*lat, *lng, *speed);
    // An implausible position is still a successful request: it gets status 200 with valid set to
    // false.
    call.Json(200, json{{"valid", v.valid}, {"reason", v.reason}});
}

}  // namespace

double HaversineMeters(double lat1, double lng1, double lat2, double lng2) {
    const double dLat = Radians(lat2 - lat1);
    const double dLng = Radians(lng2 - lng1);
    const double a =
        std::sin(dLat / 2) * std::sin(dLat / 2) +
        std::cos(Radians(lat1)) * std::cos(Radians(lat2)) * std::sin(dLng / 2) * std::sin(dLng / 2);
    // Rounding can push a slightly above 1 for nearly opposite points, where asin would give NaN.
    // At a = 1 the result is half the circumference, about 20015 km.
    return 12742000.0 * std::asin(std::sqrt(std::min(1.0, a)));
}

bool IsValidCoordinate(double lat, double lng) {
    return std::isfinite(lat) && std::isfinite(lng) && lat >= -90 && lat <= 90 && lng >= -180 &&
           lng <= 180;
}

Verdict ValidatePosition(double lat, double lng, double speed) {
    // Must come first: NaN compares false with everything, so it would slip through the distance
    // test below.
    if (!IsValidCoordinate(lat, lng)) return {false, "Координаты вне допустимого диапазона"};
    if (lat == 0 && lng == 0) return {false, "Нет координат"};
    if (!std::isfinite(speed) || speed < 0) return {false, "Некорректная скорость"};
    // The limit itself passes: 70 is accepted, 70.1 is refused.
    if (speed > kMaxSpeed) return {false, "Слишком высокая скорость"};
    if (HaversineMeters(lat, lng, kCityLat, kCityLng) > kMaxDistanceFromCity) {
        return {false, "Слишком далеко от города"};
    }
    return {true, "OK"};
}

// These bodies are empty because this family has no tables or seed data, yet the module macro
// declares them.
void CreateSchema(Db&) {}
void Seed(Db&, const SeedContext&) {}

void RegisterRoutes(Api& api) {
    api.Post("/geo/validate", Validate, Access::User);
}

}  // namespace devserver::geo
