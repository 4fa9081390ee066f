/*
 * Converts between geographic positions, Web Mercator tile numbers and canvas units around a
 * movable centre. TileMath holds the stateless projection, while MapRenderer keeps the centre and
 * zoom and derives scale and marker positions from them. Changes to the centre pass through
 * SetMapCenter, so it stays finite and within the projection. Marker positions are relative to the
 * centre and zoom, so callers must recompute them after either changes.
 */
#include "game/map/map_renderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "game/core/geo_utils.h"
#include "game/core/single_instance.h"

namespace Vyr::Map {

engine::Ref<MapRenderer> MapRenderer::Instance;

double TileMath::ClampLatitude(double lat) {
    if (!std::isfinite(lat)) return 0;
    return std::clamp(lat, -MaxLatitude, MaxLatitude);
}

double TileMath::NormalizeLongitude(double lng) {
    if (!std::isfinite(lng)) return 0;
    // Shifts to 0..360 and back. fmod keeps the sign of its argument, hence the correction: -190
    // gives -10, then 350, and ends as 170, while 190 ends as -170.
    double l = std::fmod(lng + 180.0, 360.0);
    if (l < 0) l += 360.0;
    return l - 180.0;
}

double TileMath::TileXf(double lng, int zoom) {
    return (NormalizeLongitude(lng) + 180.0) / 360.0 * std::ldexp(1.0, zoom);
}

// Row 0 is the northern edge and rows grow southwards. At the equator the logarithm is 0, so the
// result is half the rows: 32768 at zoom 16.
double TileMath::TileYf(double lat, int zoom) {
    const double phi = ClampLatitude(lat) * DegToRad;
    return (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / std::numbers::pi) / 2.0 *
           std::ldexp(1.0, zoom);
}

int TileMath::TileX(double lng, int zoom) {
    const int n = 1 << zoom;
    // The clamp holds the index within 0..n-1 whatever rounding does at the edge of the map.
    return std::clamp(static_cast<int>(std::floor(TileXf(lng, zoom))), 0, n - 1);
}

int TileMath::TileY(double lat, int zoom) {
    const int n = 1 << zoom;
    return std::clamp(static_cast<int>(std::floor(TileYf(lat, zoom))), 0, n - 1);
}

int TileMath::WrapX(int x, int n) {
    if (n <= 0) return 0;
    // The remainder of a negative x is negative, so n is added before the second remainder: with n
    // = 4, -1 becomes 3 and 5 becomes 1.
    return ((x % n) + n) % n;
}

void MapRenderer::Awake() {
    Core::RegisteredComponent<MapRenderer>::Awake();
}

void MapRenderer::SetMapCenter(double lat, double lng) {
    if (!std::isfinite(lat) || !std::isfinite(lng)) return;
    centerLat = TileMath::ClampLatitude(lat);
    centerLng = TileMath::NormalizeLongitude(lng);
}

void MapRenderer::SetZoom(int zoom) {
    Zoom = std::clamp(zoom, MinZoom, MaxZoom);
}

float MapRenderer::MetersPerPixel() const {
    // The scale shrinks with the cosine of the latitude and halves with each zoom level. At zoom
    // 16 it is about 2.39 m per unit on the equator and half that at 60 degrees.
    return static_cast<float>(std::cos(centerLat * TileMath::DegToRad) * 156543.03392 /
                              std::ldexp(1.0, Zoom));
}

// The result is in metres from the centre, not pixels; GetMarkerCanvasPosition applies the scale.
engine::Vector2 MapRenderer::GetWorldPixel(double lat, double lng) const {
    double x = 0, z = 0;
    Geo::GeoUtils::OffsetMeters(lat, lng, centerLat, centerLng, x, z);
    return {static_cast<float>(x), static_cast<float>(z)};
}

engine::Vector2 MapRenderer::GetMarkerCanvasPosition(double lat, double lng) const {
    const float mpp = MetersPerPixel();
    // Written as a negation so that a NaN scale is caught as well as zero.
    if (!(mpp > 0)) return {0, 0};
    return GetWorldPixel(lat, lng) * (1.0f / mpp);
}

void MapRenderer::PanCenterByTiles(engine::Vector2 tilesDelta, float tilePixels) {
    const double mpp = MetersPerPixel();
    const double mx = static_cast<double>(tilesDelta.x) * tilePixels * mpp;
    const double my = static_cast<double>(tilesDelta.y) * tilePixels * mpp;
    // Both moves start from the old centre, and the signs are negated because dragging the ground
    // east brings the view's centre west.
    const double lng = Geo::GeoUtils::MoveLng(centerLng, centerLat, -mx);
    const double lat = Geo::GeoUtils::MoveLat(centerLat, -my);
    SetMapCenter(lat, lng);
}

}  // namespace Vyr::Map
