/*
 * Converts between latitude/longitude in degrees and metres, in two ways. Distances and radius
 * checks follow the great circle, while offsets and moves scale degree differences linearly. The
 * linear conversions share one latitude scale and one longitude scale, the latter shrinking with
 * the cosine of latitude. All functions are stateless.
 */
#include "engine/runtime/geo_utils.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

double GeoUtils::ToRadians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

double GeoUtils::HaversineMeters(double lat1, double lng1, double lat2, double lng2) {
    double phi1 = ToRadians(lat1), phi2 = ToRadians(lat2);
    double dPhi = ToRadians(lat2 - lat1), dLambda = ToRadians(lng2 - lng1);
    // Squared sines make wrapping unnecessary: longitudes 179 and -179 differ by 358 degrees, yet
    // give the same h as a difference of 2.
    double s1 = std::sin(dPhi / 2), s2 = std::sin(dLambda / 2);
    double h = s1 * s1 + std::cos(phi1) * std::cos(phi2) * s2 * s2;
    // Rounding can push h just past 1 for antipodal points, where asin(sqrt(h)) would be NaN.
    h = std::clamp(h, 0.0, 1.0);
    return kEarthDiameterMeters * std::asin(std::sqrt(h));
}

bool GeoUtils::IsInsideRadius(double lat, double lng, double centerLat, double centerLng,
                              double radiusMeters) {
    return HaversineMeters(lat, lng, centerLat, centerLng) <= radiusMeters;
}

double GeoUtils::MetersPerDegreeLng(double lat) {
    double m = kMetersPerDegreeLat * std::cos(ToRadians(lat));
    // At 60 degrees m is about 55660; near a pole it approaches zero, and callers divide by it.
    if (std::fabs(m) < kMinMetersPerDegreeLng) return kMinMetersPerDegreeLng;
    return m;
}

void GeoUtils::OffsetMeters(double lat, double lng, double originLat, double originLng, double& x,
                            double& z) {
    x = (lng - originLng) * MetersPerDegreeLng(originLat);
    z = (lat - originLat) * kMetersPerDegreeLat;
}

void GeoUtils::FromOffsetMeters(double x, double z, double originLat, double originLng, double& lat,
                                double& lng) {
    lat = originLat + z / kMetersPerDegreeLat;
    // Uses the origin's latitude, not the new lat, to match OffsetMeters.
    lng = originLng + x / MetersPerDegreeLng(originLat);
}

double GeoUtils::MoveLng(double lng, double lat, double deltaMeters) {
    return lng + deltaMeters / MetersPerDegreeLng(lat);
}

double GeoUtils::MoveLat(double lat, double deltaMeters) {
    return lat + deltaMeters / kMetersPerDegreeLat;
}

}  // namespace engine
