/*
 * Checks the distance and offset arithmetic of GeoUtils against values worked out by hand.
 * Distances follow a sphere, while offsets use a flat grid of 111320 m per degree of latitude, so
 * the two differ slightly over the same stretch.
 */
#include "game/core/geo_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "game/core/default_city.h"

namespace Vyr::Geo {
namespace {

constexpr double kLat = Core::DefaultCity::Latitude;
constexpr double kLng = Core::DefaultCity::Longitude;

TEST(GeoUtilsTest, Distances) {
    EXPECT_EQ(GeoUtils::HaversineMeters(kLat, kLng, kLat, kLng), 0.0);
    // One degree along a meridian of a sphere 12742000 m across is about 111195 m.
    EXPECT_NEAR(GeoUtils::HaversineMeters(10, 20, 11, 20), 12742000 * std::numbers::pi / 360, 1e-6);
    // Antipodes: the term is clamped, so rounding never yields NaN.
    for (double lat : {0.0, 1e-9, 33.3, 89.999999}) {
        double d = GeoUtils::HaversineMeters(lat, 0, -lat, 180);
        EXPECT_FALSE(std::isnan(d)) << lat;
        EXPECT_NEAR(d, 12742000 * std::numbers::pi / 2, 1.0) << lat;
    }

    // The boundary counts as inside.
    double r = GeoUtils::HaversineMeters(kLat, kLng, kLat + 0.001, kLng);
    EXPECT_TRUE(GeoUtils::IsInsideRadius(kLat + 0.001, kLng, kLat, kLng, r));
    // The radius here is the next smaller double, so the boundary test is exact and has no
    // tolerance.
    EXPECT_FALSE(GeoUtils::IsInsideRadius(kLat + 0.001, kLng, kLat, kLng, std::nextafter(r, 0.0)));
}

TEST(GeoUtilsTest, OffsetsAndMoves) {
    double x = -1, z = -1;
    GeoUtils::OffsetMeters(kLat, kLng, kLat, kLng, x, z);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(z, 0.0);
    GeoUtils::OffsetMeters(kLat + 0.001, kLng, kLat, kLng, x, z);
    EXPECT_EQ(x, 0.0);
    // z points north: 0.001 degrees times 111320 is 111.32 m. On the next line, the cosine of 60
    // degrees halves the length of a degree of longitude to 55660 m.
    EXPECT_NEAR(z, 111.32, 1e-6);
    EXPECT_NEAR(GeoUtils::MetersPerDegreeLng(60), 55660, 1e-6);

    const double points[][2] = {{56.0123, 92.8765}, {55.99, 92.80}, {-33.9, 18.4}};
    for (const auto& p : points) {
        double lat = 0, lng = 0;
        // There and back must return the starting point, which holds only if both directions use
        // the same scale.
        GeoUtils::OffsetMeters(p[0], p[1], kLat, kLng, x, z);
        GeoUtils::FromOffsetMeters(x, z, kLat, kLng, lat, lng);
        EXPECT_NEAR(lat, p[0], 1e-9);
        EXPECT_NEAR(lng, p[1], 1e-9);
    }
    EXPECT_NEAR(GeoUtils::MoveLat(kLat, 111.32), kLat + 0.001, 1e-12);
    EXPECT_NEAR(GeoUtils::MoveLng(kLng, 60, 55.66), kLng + 0.001, 1e-12);
}

TEST(GeoUtilsTest, PolesNeverDivideByZero) {
    // The cosine is zero at each of these angles, including 270, which is no real latitude. The
    // absolute value is taken because the sign of the scale does not matter, just that it is not
    // zero.
    for (double lat : {90.0, -90.0, 270.0}) {
        EXPECT_GT(std::fabs(GeoUtils::MetersPerDegreeLng(lat)), 0.0) << lat;
        double outLat = 0, outLng = 0;
        GeoUtils::FromOffsetMeters(10, 10, lat, 0, outLat, outLng);
        EXPECT_TRUE(std::isfinite(outLng)) << lat;
        EXPECT_TRUE(std::isfinite(GeoUtils::MoveLng(0, lat, 5))) << lat;
    }
}

}  // namespace
}  // namespace Vyr::Geo
