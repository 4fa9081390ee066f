#pragma once

namespace devserver {

// Default city centre; the client falls back to the same point without a location fix.
constexpr double kCityLat = 56.0100, kCityLng = 92.8700;

}  // namespace devserver
