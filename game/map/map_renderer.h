#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/runtime/component.h"
#include "engine/runtime/math.h"
#include "engine/runtime/ref.h"
#include "game/core/default_city.h"
#include "game/core/registered_component.h"

namespace Vyr::Map {

// One free spirit on the map, from an element of the zone list.
struct SpiritMarkerData {
    std::int64_t Id = 0;
    std::optional<std::string> Name;
    std::optional<std::string> Type;
    double Latitude = 0;
    double Longitude = 0;
};

// The slippy-map tile numbers of Web-Mercator tiles.
struct TileMath {
    // The latitude range the projection covers.
    static constexpr double MaxLatitude = 85.0511;
    static constexpr double DegToRad = 0.0174532924;
    // Unfloored tile coordinates; a value that is not finite reads as the nearest edge (0).
    static double TileXf(double lng, int zoom);
    static double TileYf(double lat, int zoom);
    static int TileX(double lng, int zoom);
    static int TileY(double lat, int zoom);
    static int WrapX(int x, int n);
    // Within the projection's latitudes; the middle of the map for a value that is not finite.
    static double ClampLatitude(double lat);
    // Into -180 .. 180 (180 becomes -180).
    static double NormalizeLongitude(double lng);
};

// The map's view state: its centre, zoom and scale, and the conversion of a position into canvas
// units around the centre (x east, y north).
class MapRenderer : public Core::RegisteredComponent<MapRenderer> {
public:
    static engine::Ref<MapRenderer> Instance;
    static constexpr int MinZoom = 14;
    static constexpr int MaxZoom = 18;

    double CenterLat() const { return centerLat; }
    double CenterLng() const { return centerLng; }
    // Kept within the projection's latitudes with the longitude normalised; a position that is
    // not finite changes nothing.
    void SetMapCenter(double lat, double lng);
    void SetZoom(int zoom);
    float MetersPerPixel() const;
    engine::Vector2 GetWorldPixel(double lat, double lng) const;
    engine::Vector2 GetMarkerCanvasPosition(double lat, double lng) const;
    // Moves the centre against a grid offset given in tiles (fractions allowed): east for a
    // negative x, north for a negative y.
    void PanCenterByTiles(engine::Vector2 tilesDelta, float tilePixels);

    int Zoom = 16;

protected:
    void Awake() override;

private:
    double centerLat = Core::DefaultCity::Latitude;
    double centerLng = Core::DefaultCity::Longitude;
};

}  // namespace Vyr::Map
