#pragma once

namespace engine {

// The geodesy of the engine and the game: great-circle distances on a sphere of radius 6371 km, and
// local metre offsets (x east, z north) on an equirectangular plane around an origin. Every
// consumer (the simulated location, the simulated walk, the game) uses these and no other formulas,
// so that distances and placements agree.
class GeoUtils {
public:
    static constexpr double kEarthDiameterMeters = 12742000.0;
    static constexpr double kMetersPerDegreeLat = 111320.0;
    // The smallest magnitude MetersPerDegreeLng gives, so that nothing divides by zero at a pole.
    static constexpr double kMinMetersPerDegreeLng = 1e-6;

    static double HaversineMeters(double lat1, double lng1, double lat2, double lng2);
    static double ToRadians(double degrees);
    // The boundary counts as inside.
    static bool IsInsideRadius(double lat, double lng, double centerLat, double centerLng,
                               double radiusMeters);
    static double MetersPerDegreeLng(double lat);
    // The cosine is taken at the origin, so FromOffsetMeters is the exact inverse.
    static void OffsetMeters(double lat, double lng, double originLat, double originLng, double& x,
                             double& z);
    static void FromOffsetMeters(double x, double z, double originLat, double originLng,
                                 double& lat, double& lng);
    // Longitude first, then the latitude at which the metres are measured.
    static double MoveLng(double lng, double lat, double deltaMeters);
    static double MoveLat(double lat, double deltaMeters);
};

}  // namespace engine
