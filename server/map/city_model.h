#pragma once

#include <string>
#include <vector>

namespace devserver::citymap {

// A point in Web-Mercator world units: x from 0 (180° W) to 1 (180° E), y from 0 (north edge)
// to 1 (south edge). One tile at zoom z spans 2^-z of each.
struct WorldPoint {
    double x = 0, y = 0;
};

struct WorldBox {
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    void Add(WorldPoint p);
    bool Intersects(const WorldBox& o) const {
        return minX <= o.maxX && o.minX <= maxX && minY <= o.maxY && o.minY <= maxY;
    }
};

enum class AreaKind {
    Residential,
    Industrial,
    Railway,
    Forest,
    Grove,
    Park,
    Square,
    Ruins,
    Water,
    Island,
    Building,
    Landmark
};
enum class LineKind { River, Primary, Secondary, Minor, Footway, Rail };

struct Area {
    AreaKind kind;
    std::vector<WorldPoint> ring;
    WorldBox box;
};

struct Line {
    LineKind kind;
    std::vector<WorldPoint> points;
    bool bridge = false;
    double widthMetres = 0;  // the river's width; roads take theirs from the zoom
    std::string name;        // empty: not labelled
    WorldBox box;
};

enum class LabelStyle { Street, Square, Green, Water, Place };

// A label placed for one zoom, in global pixels of that zoom (the tile at column x starts at
// 256·x), so that every tile it touches draws it at the same place.
struct PlacedLabel {
    std::string text;
    LabelStyle style;
    double cx = 0, cy = 0;  // centre of the text box
    double angle = 0;       // radians, clockwise on screen; within (-π/2, π/2]
    double minX = 0, minY = 0, maxX = 0, maxY = 0;  // the rotated box, halo included
};

// The procedural city of Зимогорск around the default city centre. Built once; read-only and
// safe to share between threads afterwards.
class CityModel {
public:
    static constexpr int kMinLabelZoom = 16;
    static constexpr int kMaxZoom = 19;

    CityModel();

    const std::vector<Area>& areas() const { return areas_; }
    const std::vector<Line>& lines() const { return lines_; }
    // Labels of zoom z, empty below kMinLabelZoom.
    const std::vector<PlacedLabel>& Labels(int z) const;

    // World position of a point given in metres north and east of the default city centre, the
    // way the seeded world places its zones, items and structures.
    static WorldPoint FromMetres(double north, double east);
    // Metres per world unit along x at the city's latitude (for widths given in metres).
    static double MetresPerWorldUnit();

private:
    struct AreaLabel {
        std::string text;
        LabelStyle style;
        WorldPoint at;
        int minZoom;
    };
    void Build();
    void PlaceLabels();

    std::vector<Area> areas_;
    std::vector<Line> lines_;
    std::vector<AreaLabel> areaLabels_;
    std::vector<std::vector<PlacedLabel>> labels_;  // by zoom
};

// Width and height in pixels of a label's text as the renderer lays it out.
void MeasureLabel(const std::string& text, LabelStyle style, int zoom, double& width,
                  double& height);

}  // namespace devserver::citymap
