/*
 * Builds an invented city in memory and works out where its map labels go. Build lays everything
 * out in metres around the city centre, converts it to world coordinates through FromMetres and
 * appends it to the lists of areas and lines. The roads and reserved rings gathered on the way
 * decide where houses may stand, so they have to be complete before the blocks are filled.
 * PlaceLabels then reads the finished lines and area labels and fills one list of labels per zoom
 * level, in pixels, where no two boxes overlap. Random choices come from fixed seeds, so the
 * layout repeats.
 */
#include "server/map/city_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>

#include "server/core/world.h"
#include "server/map/label_text.h"

namespace devserver::citymap {

// Can only widen the box, so the box has to start out inverted for the first point to set all four
// sides.
void WorldBox::Add(WorldPoint p) {
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
}

namespace {

// The seeded world's conversion from metres to degrees.
constexpr double kMetresPerDegree = 111320.0;

// A degree of longitude is shorter than a degree of latitude by this factor, so distances to the
// east are divided by it when they become degrees.
double CosCityLat() {
    return std::cos(kCityLat * std::numbers::pi / 180.0);
}

// Points while the city is laid out: metres east (x) and north (y) of the city centre.
struct M {
    double x = 0, y = 0;
};
M operator+(M a, M b) {
    return {a.x + b.x, a.y + b.y};
}
M operator-(M a, M b) {
    return {a.x - b.x, a.y - b.y};
}
M operator*(M a, double k) {
    return {a.x * k, a.y * k};
}
double Dot(M a, M b) {
    return a.x * b.x + a.y * b.y;
}
// Positive when b points to the left of a, with x east and y north, and zero when the two are
// parallel.
double Cross(M a, M b) {
    return a.x * b.y - a.y * b.x;
}
double Length(M a) {
    return std::hypot(a.x, a.y);
}
M Unit(M a) {
    const double l = Length(a);
    // A zero vector stays zero instead of being divided by its length, so repeated points in a
    // path give no NaN.
    return l > 0 ? a * (1.0 / l) : M{};
}
using Path = std::vector<M>;

// A deterministic generator: the same city on every machine and every start.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    double Next() {  // [0, 1)
        // This is SplitMix64: the state moves on by a fixed odd step, wrapping at 64 bits, and the
        // lines below mix a copy of it. Each call uses up one step, so an added or removed draw
        // changes every later number from the same generator.
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53. The
        // largest result is (2^53 - 1) / 2^53, so 1 is never returned.
        return static_cast<double>(z >> 11) * (1.0 / 9007199254740992.0);
    }
    double Range(double lo, double hi) { return lo + (hi - lo) * Next(); }

private:
    uint64_t state_;
};

// Where the segment a-b first crosses the path, as a fraction of a-b.
std::optional<double> FirstCrossing(M a, M b, const Path& path) {
    std::optional<double> best;
    const M r = b - a;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        const M q = path[i];
        const M s = path[i + 1] - q;
        const double den = Cross(r, s);
        // Parallel segments are skipped, even when they lie on top of each other, because the
        // division below has no answer for them.
        if (std::abs(den) < 1e-12) continue;
        // Solves a + r*t = q + s*u. For a = (0, 0), b = (10, 0) and a path segment from (4, -1) to
        // (4, 1), den is 20, t is 8 / 20 = 0.4 and u is 10 / 20 = 0.5, so they cross at (4, 0).
        // Touching an end point counts as a crossing.
        const double t = Cross(q - a, s) / den;
        const double u = Cross(q - a, r) / den;
        if (t >= 0 && t <= 1 && u >= 0 && u <= 1 && (!best || t < *best)) best = t;
    }
    return best;
}

// The path shifted sideways by d metres (to the right of its direction for d > 0).
Path Offset(const Path& p, double d) {
    Path out;
    for (size_t i = 0; i < p.size(); ++i) {
        // An end point has one neighbour and uses that edge for both directions, so the path needs
        // at least two points.
        const M in = i > 0 ? Unit(p[i] - p[i - 1]) : Unit(p[i + 1] - p[i]);
        const M on = i + 1 < p.size() ? Unit(p[i + 1] - p[i]) : in;
        const M n1{in.y, -in.x}, n2{on.y, -on.x};
        M n = Unit(n1 + n2);
        // Dividing by the cosine of half the turn keeps both shifted edges d metres from the old
        // ones: at a right angle c is 0.707 and the corner moves 1.41 * d. The floor of 0.5 stops
        // a sharp corner from moving more than 2 * d.
        const double c = std::max(0.5, Dot(n, n1));
        out.push_back(p[i] + n * (d / c));
    }
    return out;
}

double DistanceToPath(M p, const Path& path) {
    double best = 1e18;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        const M a = path[i], ab = path[i + 1] - a;
        const double len2 = Dot(ab, ab);
        // Clamping keeps the nearest point on the segment itself rather than on its endless line;
        // a segment of zero length is measured from its start.
        const double t = len2 > 0 ? std::clamp(Dot(p - a, ab) / len2, 0.0, 1.0) : 0.0;
        best = std::min(best, Length(p - (a + ab * t)));
    }
    return best;
}

// Corners run from (x0, y0) round to (x0, y1) and the first is not repeated. Build relies on
// corners 0 and 2 being opposite when it works out a house's centre and size.
Path Rect(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// The ring is left open: the point at the full turn is not added again.
Path Ellipse(M c, double rx, double ry, int steps = 40) {
    Path out;
    for (int i = 0; i < steps; ++i) {
        const double a = 2 * std::numbers::pi * i / steps;
        out.push_back({c.x + rx * std::cos(a), c.y + ry * std::sin(a)});
    }
    return out;
}

// A ring whose edges wander a little, so that woods and fields do not look drawn by a ruler.
Path Ragged(const Path& ring, double step, double amplitude, uint64_t seed) {
    Random rnd(seed);
    Path out;
    for (size_t i = 0; i < ring.size(); ++i) {
        const M a = ring[i], b = ring[(i + 1) % ring.size()];
        const M ab = b - a;
        // Truncation makes the pieces of a long edge at least step metres long, and an edge
        // shorter than step stays whole. An edge of 1740 m with a step of 60 gives 29 pieces.
        const int n = std::max(1, static_cast<int>(Length(ab) / step));
        const M normal = Unit(M{ab.y, -ab.x});
        for (int k = 0; k < n; ++k) {
            // The first point of an edge is the ring's own corner. It stays where it is and draws
            // no random number.
            const double off = k == 0 ? 0 : rnd.Range(-amplitude, amplitude);
            out.push_back(a + ab * (static_cast<double>(k) / n) + normal * off);
        }
    }
    return out;
}

// Compares bounding boxes, not outlines, so a ragged or round ring also blocks the corners of its
// box. Boxes that merely touch do not overlap.
bool RectsOverlap(const Path& a, const Path& b) {
    auto box = [](const Path& p, double& x0, double& y0, double& x1, double& y1) {
        x0 = y0 = 1e18;
        x1 = y1 = -1e18;
        for (M q : p) {
            x0 = std::min(x0, q.x);
            y0 = std::min(y0, q.y);
            x1 = std::max(x1, q.x);
            y1 = std::max(y1, q.y);
        }
    };
    double ax0, ay0, ax1, ay1, bx0, by0, bx1, by1;
    box(a, ax0, ay0, ax1, ay1);
    box(b, bx0, by0, bx1, by1);
    return ax0 < bx1 && bx0 < ax1 && ay0 < by1 && by0 < ay1;
}

// The river Вырь from upstream (north) to downstream (west); the old town lies on its right
// bank, inside the bend.
const Path kRiver = {{700, 4000},   {690, 2500},   {660, 1500},   {640, 1000},
                     {615, 600},    {610, 250},    {605, -100},   {560, -250},
                     {310, -420},   {110, -560},   {-150, -600},  {-600, -590},
                     {-1200, -560}, {-2000, -620}, {-3500, -700}, {-6000, -650}};
constexpr double kRiverWidth = 90;
// Half the river is 45 m, so the road's centre line runs 12 m beyond the water's edge.
constexpr double kEmbankmentOffset = 57;  // from the river's centre line to the road's

// The old town's grid: streets running north-south at these eastings and east-west at these
// northings, 130 m apart.
struct GridStreet {
    const char* name;
    double at;        // easting (north-south streets) or northing (east-west streets)
    double from, to;  // the other coordinate; the far end is cut at the embankment
    LineKind kind;
};

// A street interrupted by a park, grove or square takes two rows with the same name. The second
// coordinate is the end that gets cut, so the first has to be the one on the town's side; a value
// such as -900 lies across the river and the cut sets the real end.
const GridStreet kNorthSouth[] = {
    {"Полевая улица", -1030, 1040, -900, LineKind::Minor},
    {"Лесная улица", -900, 1040, -900, LineKind::Minor},
    {"Берёзовая улица", -770, 1040, -900, LineKind::Minor},
    {"Садовая улица", -640, 1040, 390, LineKind::Minor},
    {"Садовая улица", -640, 130, -900, LineKind::Minor},
    {"Кузнечная улица", -510, 1040, -900, LineKind::Minor},
    {"Соборная улица", -250, 1040, 650, LineKind::Minor},
    {"Соборная улица", -250, 390, -900, LineKind::Minor},
    {"улица Основателей", -120, 1040, -130, LineKind::Minor},
    {"проспект Мира", 0, 1040, 130, LineKind::Primary},
    {"проспект Мира", 0, 0, -130, LineKind::Primary},
    {"Купеческая улица", 130, 1040, -130, LineKind::Secondary},
    {"Почтовая улица", 260, 1040, -340, LineKind::Minor},
    {"Береговая улица", 390, 650, -900, LineKind::Minor},
};

const GridStreet kEastWest[] = {
    {"Северная улица", 1040, -1030, 900, LineKind::Minor},
    {"Кедровая улица", 910, -1030, 260, LineKind::Minor},
    {"Сибирская улица", 780, -1030, 260, LineKind::Minor},
    {"Парковая улица", 650, -1030, 900, LineKind::Minor},
    {"Школьная улица", 520, -1030, -380, LineKind::Minor},
    {"Школьная улица", 520, -120, 900, LineKind::Minor},
    {"Церковная улица", 390, -1030, 900, LineKind::Minor},
    {"Ямская улица", 260, -1030, -770, LineKind::Minor},
    {"Ямская улица", 260, -510, 900, LineKind::Minor},
    {"Острожная улица", 0, -1030, 900, LineKind::Minor},
    {"Вокзальная улица", -130, -1030, 900, LineKind::Secondary},
    {"Заводская улица", -340, -1030, 260, LineKind::Minor},
    {"Речная улица", -460, -1030, 900, LineKind::Minor},
};

// Заречье, on the left bank: streets run from the south up to the bank road.
const GridStreet kZarechyeNorthSouth[] = {
    {"Рябиновая улица", -770, -1100, 0, LineKind::Minor},
    {"Клубная улица", -510, -1100, 0, LineKind::Minor},
    {"Песчаная улица", -250, -1100, 0, LineKind::Minor},
    {"Мельничная улица", 0, -1100, 0, LineKind::Minor},
    {"Гончарная улица", 260, -1100, 0, LineKind::Minor},
    {"Луговой проезд", 520, -1100, 0, LineKind::Minor},
    {"Острожный переулок", 780, -1100, -400, LineKind::Minor},
};
// These northings lie south of the whole bank road, so the cut leaves the streets at full length.
const GridStreet kZarechyeEastWest[] = {
    {"Луговая улица", -760, -1010, 900, LineKind::Minor},
    {"Озёрная улица", -900, -1010, 900, LineKind::Minor},
    {"Полярная улица", -1040, -1010, 900, LineKind::Minor},
};

// Places where no building stands (greens, squares, the station's tracks, the works).
struct Reserved {
    Path ring;
};

}  // namespace

// Takes north before east, while the layout's points hold east in x and north in y, so callers
// pass y first.
WorldPoint CityModel::FromMetres(double north, double east) {
    const double lat = kCityLat + north / kMetresPerDegree;
    const double lng = kCityLng + east / (kMetresPerDegree * CosCityLat());
    const double phi = lat * std::numbers::pi / 180.0;
    // Web Mercator scaled so that the whole world spans 0 to 1 on both axes. The second coordinate
    // grows southwards: a place further north gets a smaller y.
    return {(lng + 180.0) / 360.0, (1.0 - std::asinh(std::tan(phi)) / std::numbers::pi) / 2.0};
}

double CityModel::MetresPerWorldUnit() {
    // One world unit is 360 degrees of longitude, measured along the city's parallel. Mercator
    // stretches both axes alike at a given latitude, so the figure serves for distances in any
    // direction near the city.
    return kMetresPerDegree * 360.0 * CosCityLat();
}

CityModel::CityModel() {
    // Has to come first, since PlaceLabels reads the lines and area labels that Build stores.
    Build();
    PlaceLabels();
}

const std::vector<PlacedLabel>& CityModel::Labels(int z) const {
    // Static, so the reference returned for a zoom level outside the range stays valid after the
    // call.
    static const std::vector<PlacedLabel> none;
    if (z < kMinLabelZoom || z > kMaxZoom) return none;
    return labels_[static_cast<size_t>(z - kMinLabelZoom)];
}

void CityModel::Build() {
    auto toWorld = [](const Path& p) {
        std::vector<WorldPoint> out;
        out.reserve(p.size());
        for (M q : p) out.push_back(FromMetres(q.y, q.x));
        return out;
    };
    auto addArea = [&](AreaKind kind, const Path& ring) {
        Area a{kind, toWorld(ring), {}};
        for (WorldPoint p : a.ring) a.box.Add(p);
        areas_.push_back(std::move(a));
    };
    std::vector<Path> roads;  // everything a building keeps clear of, with its half-width
    std::vector<double> roadClearance;
    auto addLine = [&](LineKind kind, const Path& pts, const std::string& name, bool bridge,
                       double width = 0) {
        Line l{kind, toWorld(pts), bridge, width, name, {}};
        for (WorldPoint p : l.points) l.box.Add(p);
        lines_.push_back(std::move(l));
        // Rails count as roads here, so houses keep clear of them as well. The two vectors grow
        // together, and roadClearance[r] belongs to roads[r].
        if (kind != LineKind::River && kind != LineKind::Footway) {
            roads.push_back(pts);
            roadClearance.push_back(kind == LineKind::Primary ? 15 : 12);
        }
    };

    // Points 2 to 13 of the river, from 1500 m north of the centre to 2000 m west of it, so that
    // the bank roads do not follow the river out into the country.
    const Path riverCity(kRiver.begin() + 2, kRiver.begin() + 14);
    // The river is listed downstream, so a positive shift lands on the right bank, the old town's
    // side, and the negative one below on the left bank.
    const Path embankment = Offset(riverCity, kEmbankmentOffset);
    const Path leftBank = Offset(riverCity, -kEmbankmentOffset - 3);

    // Land use first: it lies under everything else.
    addArea(AreaKind::Residential, Ragged(Rect(-1090, -600, 650, 1100), 60, 6, 1));
    // Every ragged outline has a seed of its own, so reshaping one leaves the others as they are.
    addArea(AreaKind::Residential, Ragged(Rect(-1060, -1100, 940, -520), 60, 6, 2));
    addArea(AreaKind::Forest, Ragged({{720, -450},
                                      {1200, -520},
                                      {2600, -700},
                                      {7000, -900},
                                      {7000, 7000},
                                      {760, 7000},
                                      {745, 2500},
                                      {735, 1200},
                                      {715, 300},
                                      {700, -150}},
                                     70, 18, 3));
    addArea(AreaKind::Forest, Ragged({{-7000, -1300},
                                      {-1100, -1180},
                                      {950, -1200},
                                      {2600, -1350},
                                      {7000, -1500},
                                      {7000, -7000},
                                      {-7000, -7000}},
                                     80, 22, 4));
    addArea(AreaKind::Forest,
            Ragged({{-4200, 400}, {-1500, 350}, {-1350, 1600}, {-1800, 3600}, {-4200, 3400}}, 70,
                   20, 5));
    addArea(
        AreaKind::Forest,
        Ragged({{-1200, 1400}, {300, 1300}, {580, 1500}, {560, 3800}, {-900, 3700}}, 70, 20, 6));
    addArea(AreaKind::Industrial, Ragged(Rect(-820, -860, -260, -660), 40, 4, 7));
    addArea(AreaKind::Railway, Rect(-1100, -240, 125, -192));
    addArea(AreaKind::Railway, Rect(-6000, -228, -1100, -202));

    std::vector<Reserved> reserved;
    // Draws the area and also keeps houses off it; addArea alone does not reserve anything. Calls
    // have to come before the blocks are filled.
    auto green = [&](AreaKind kind, const Path& ring) {
        addArea(kind, ring);
        reserved.push_back({ring});
    };
    green(AreaKind::Park, Rect(-380, 390, -120, 650));  // Центральный парк
    green(AreaKind::Grove, Ragged(Rect(262, 652, 542, 1038), 30, 5, 8));  // Кедровая роща
    green(AreaKind::Grove, Ragged(Rect(-768, 132, -512, 388), 30, 5, 9));  // Берёзовая роща
    green(AreaKind::Square, Rect(-120, 0, 130, 130));  // Площадь Основателей
    green(AreaKind::Square, Rect(0, -130, 130, 0));    // Привокзальная
    green(AreaKind::Park, Rect(22, -108, 108, -22));   // Сквер у вокзала
    green(AreaKind::Square, Rect(-55, 150, 55, 240));  // Площадь Мира
    green(AreaKind::Ruins, Ragged(Ellipse({785, -300}, 95, 80, 14), 25, 6, 10));
    // The station's tracks and the works were drawn above through addArea, so their rings are
    // reserved separately. The track strip further west needs no entry, as the blocks start at
    // easting -1030.
    reserved.push_back({Rect(-1100, -240, 125, -192)});
    reserved.push_back({Rect(-820, -860, -260, -660)});

    // The river and a widening with an island downstream of the town.
    addLine(LineKind::River, kRiver, "Вырь", false, kRiverWidth);
    addArea(AreaKind::Water, Ellipse({-1480, -590}, 240, 95));
    addArea(AreaKind::Water, Ellipse({0, 40}, 9, 9, 24));  // the fountain on the square
    addArea(AreaKind::Island, Ragged(Ellipse({-1480, -592}, 160, 38, 24), 20, 4, 13));

    // Park and grove paths.
    addLine(LineKind::Footway, {{-380, 390}, {-286, 484}}, "", false);
    addLine(LineKind::Footway, {{-214, 556}, {-120, 650}}, "", false);
    addLine(LineKind::Footway, {{-380, 650}, {-286, 556}}, "", false);
    addLine(LineKind::Footway, {{-214, 484}, {-120, 390}}, "", false);
    {
        Path ring = Ellipse({-250, 520}, 50, 50, 32);
        // Ellipse does not repeat its first point, and a line needs it to close the circle.
        ring.push_back(ring.front());
        addLine(LineKind::Footway, ring, "", false);
    }
    addLine(LineKind::Footway, {{-250, 390}, {-250, 470}}, "", false);
    addLine(LineKind::Footway, {{262, 700}, {330, 760}, {380, 850}, {470, 930}, {542, 990}}, "",
            false);
    addLine(LineKind::Footway, {{262, 960}, {330, 900}, {380, 850}, {430, 760}, {542, 700}}, "",
            false);
    addLine(LineKind::Footway, {{-768, 170}, {-700, 240}, {-620, 280}, {-512, 350}}, "", false);
    addLine(LineKind::Footway, {{-640, 132}, {-620, 280}, {-600, 388}}, "", false);
    addLine(LineKind::Footway, {{0, -130}, {130, 0}}, "", false);
    addLine(LineKind::Footway, {{0, 0}, {130, -130}}, "", false);
    addLine(LineKind::Footway, {{690, -340}, {785, -335}, {880, -345}}, "", false);

    // The railway comes in from the west and ends at the station.
    addLine(LineKind::Rail, {{-6000, -215}, {120, -215}}, "", false);
    addLine(LineKind::Rail, {{-1100, -230}, {-900, -230}, {-700, -222}, {110, -225}}, "", false);

    // Streets of the grid, cut at the embankment.
    auto gridStreet = [&](const GridStreet& g, bool northSouth, const Path& barrier) {
        M a = northSouth ? M{g.at, g.from} : M{g.from, g.at};
        M b = northSouth ? M{g.at, g.to} : M{g.to, g.at};
        // The street runs from a and stops at the first crossing; without one it keeps its full
        // length. Острожная улица runs east along northing 0 from -1030 towards 900 and meets the
        // embankment near easting 549, at t of about 0.82.
        if (auto t = FirstCrossing(a, b, barrier)) b = a + (b - a) * *t;
        addLine(g.kind, {a, b}, g.name, false);
    };
    for (const GridStreet& g : kNorthSouth) gridStreet(g, true, embankment);
    for (const GridStreet& g : kEastWest) gridStreet(g, false, embankment);
    // The left bank's streets are cut at their own bank road, not at the embankment across the
    // river.
    for (const GridStreet& g : kZarechyeNorthSouth) gridStreet(g, true, leftBank);
    for (const GridStreet& g : kZarechyeEastWest) gridStreet(g, false, leftBank);

    // The embankment, the bank road opposite, the roads out of town and the two bridges.
    addLine(LineKind::Secondary, embankment, "Набережная Выри", false);
    addLine(LineKind::Minor, leftBank, "Заречная улица", false);
    addLine(LineKind::Primary, {{0, 1040}, {0, 1800}, {-60, 2600}, {-40, 5000}}, "проспект Мира",
            false);
    addLine(LineKind::Primary, {{-6000, 160}, {-3000, 140}, {-1600, 130}, {560, 130}},
            "Центральная улица", false);
    // The bridge is a line of its own because the bridge flag covers a whole line, and it shares
    // its end points with the street on either side so that the pieces join. Its middle is (310,
    // -420), a vertex of kRiver, and its length is about 140 m, or 70 m to each side of the
    // river's centre line.
    const M oldBridgeA{273, -360.5}, oldBridgeB{347, -479.5};
    addLine(LineKind::Primary, {{130, -130}, oldBridgeA}, "Мостовая улица", false);
    addLine(LineKind::Primary, {oldBridgeA, oldBridgeB}, "Старый мост", true);
    addLine(LineKind::Primary, {oldBridgeB, {700, -1050}, {1400, -1900}, {3000, -3600}},
            "Мостовая улица", false);
    // At easting -380 the river's centre line lies near northing -595, so these ends put the
    // bridge's middle, -594, over the water.
    const double newBridgeNorth = -520, newBridgeSouth = -668;
    addLine(LineKind::Secondary, {{-380, 1200}, {-380, newBridgeNorth}}, "Торговая улица", false);
    addLine(LineKind::Secondary, {{-380, newBridgeNorth}, {-380, newBridgeSouth}}, "Новый мост",
            true);
    addLine(LineKind::Secondary, {{-380, newBridgeSouth}, {-380, -1400}, {-420, -3000}},
            "Торговая улица", false);

    // Landmarks.
    addArea(AreaKind::Landmark, Rect(15, -185, 115, -150));   // the station
    addArea(AreaKind::Landmark, Rect(-247, 510, -233, 530));  // the chapel
    areaLabels_ = {
        {"Площадь Основателей", LabelStyle::Square, {}, 16},
        {"Центральный парк", LabelStyle::Green, {}, 16},
        {"Кедровая роща", LabelStyle::Green, {}, 16},
        {"Берёзовая роща", LabelStyle::Green, {}, 16},
        {"Сквер у вокзала", LabelStyle::Green, {}, 17},
        {"Развалины острога", LabelStyle::Place, {}, 16},
        {"Кирпичный завод", LabelStyle::Place, {}, 16},
        {"Вокзал", LabelStyle::Place, {}, 17},
        {"Площадь Мира", LabelStyle::Square, {}, 17},
        {"Часовня", LabelStyle::Place, {}, 18},
    };
    // Paired with areaLabels_ by position: the two lists must keep the same order and length. Each
    // point is metres east, then metres north.
    const M labelAt[] = {{5, 88},     {-250, 610},  {400, 850}, {-640, 300}, {65, -45},
                         {785, -300}, {-540, -760}, {65, -167}, {0, 195},    {-240, 545}};
    for (size_t i = 0; i < areaLabels_.size(); ++i) {
        areaLabels_[i].at = FromMetres(labelAt[i].y, labelAt[i].x);
    }

    // The works: a few long sheds.
    const Path works[] = {Rect(-780, -740, -620, -690), Rect(-600, -760, -470, -700),
                          Rect(-760, -830, -560, -780), Rect(-440, -820, -300, -730),
                          Rect(-540, -840, -470, -790)};
    // Added directly, without the test that houses go through: the sheds stand inside the reserved
    // ring of the works and would be rejected by it.
    for (const Path& w : works) addArea(AreaKind::Building, w);

    // Houses along the edges of every block, kept clear of streets, greens and the river.
    auto blocks = [&](const std::vector<double>& xs, const std::vector<double>& ys, uint64_t seed) {
        // One generator serves all blocks of a call, so a change in how many numbers one block
        // draws alters the blocks after it. Rejecting a house does not, because the test comes
        // after the drawing.
        Random rnd(seed);
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            for (size_t j = 0; j + 1 < ys.size(); ++j) {
                // Leaves 11 m on each side for the street, so a block between streets 130 m apart
                // is 108 m wide.
                const double x0 = xs[i] + 11, x1 = xs[i + 1] - 11;
                const double y0 = ys[j] + 11, y1 = ys[j + 1] - 11;
                if (x1 - x0 < 30 || y1 - y0 < 30) continue;
                const double depth = rnd.Range(11, 16);
                std::vector<Path> houses;
                auto row = [&](double from, double to, auto make) {
                    double pos = from;
                    // Stops once 8 m or less remain, so no sliver of a house is built at the end.
                    // The length is cut to what is left, and the row never runs past its end.
                    while (pos < to - 8) {
                        const double len = std::min(rnd.Range(16, 46), to - pos);
                        if (len >= 8) houses.push_back(make(pos, pos + len));
                        // About a third of the houses are followed by a gap of 3 to 9 m; the
                        // others touch the next one.
                        pos += len + (rnd.Next() < 0.35 ? rnd.Range(3, 9) : 0);
                    }
                };
                // The old centre is built up along its streets; further out stand rows of
                // long blocks of flats or wooden houses in their yards.
                const double fromCentre =
                    std::max(std::abs((x0 + x1) / 2), std::abs((y0 + y1) / 2 + 100));
                // One draw decides between the styles. Beyond 620 m, about 35% of blocks get
                // slabs, 35% wooden houses and 30% street fronts; between 520 and 620 m, 35% get
                // slabs and the rest street fronts. The block between eastings -900 and -770 and
                // northings 780 and 910 has its middle at (-835, 845), so its distance is max(835,
                // 945) = 945.
                const double pick = rnd.Next();
                if (fromCentre > 520 && pick < 0.35) {
                    const int slabs = y1 - y0 > 90 ? 3 : 2;
                    const double slabDepth = 12;
                    // Spreads the slabs so that the last ends at y1: a block 108 m deep gets
                    // three, (108 - 12) / 2 = 48 m apart.
                    const double spacing = (y1 - y0 - slabDepth) / (slabs - 1);
                    for (int k = 0; k < slabs; ++k) {
                        const double sy = y0 + spacing * k;
                        const double inset = rnd.Range(4, 14);
                        const double from = x0 + inset, to = x1 - inset;
                        const int pieces = static_cast<int>((to - from) / 80) + 1;
                        // Every piece includes a gap of 10 m after it, and the added 10 makes up
                        // for the gap that the last one does not need. A run of 90 m gives 2
                        // pieces of 50 m: two buildings of 40 m with 10 m between them, the second
                        // ending exactly at the far end.
                        const double piece = (to - from + 10) / pieces;
                        for (int p = 0; p < pieces; ++p) {
                            houses.push_back(Rect(from + piece * p, sy, from + piece * (p + 1) - 10,
                                                  sy + slabDepth));
                        }
                    }
                } else if (fromCentre > 620 && pick < 0.7) {
                    // Steps of at least 20 m and houses at most 12 m wide leave 8 m or more
                    // between neighbours, and the loop's test keeps the widest house inside the
                    // block.
                    for (double hx = x0 + 2; hx + 12 <= x1; hx += rnd.Range(20, 26)) {
                        for (double hy : {y0 + 2.0, y1 - 13.0}) {
                            const double wx = rnd.Range(8, 12), wy = rnd.Range(8, 11);
                            houses.push_back(Rect(hx, hy, hx + wx, hy + wy));
                        }
                    }
                } else {
                    row(x0, x1, [&](double a, double b) { return Rect(a, y1 - depth, b, y1); });
                    row(x0, x1, [&](double a, double b) { return Rect(a, y0, b, y0 + depth); });
                    // The two side rows start 3 m past the depth of the rows above and below, so
                    // that houses do not overlap at the corners.
                    row(y0 + depth + 3, y1 - depth - 3,
                        [&](double a, double b) { return Rect(x0, a, x0 + depth, b); });
                    row(y0 + depth + 3, y1 - depth - 3,
                        [&](double a, double b) { return Rect(x1 - depth, a, x1, b); });
                    // A yard house needs room inside the ring. The random number is drawn only for
                    // blocks that are big enough, since && stops at the first false test.
                    if (x1 - x0 > 80 && y1 - y0 > 80 && rnd.Next() < 0.4) {
                        const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
                        houses.push_back(Rect(cx - 14, cy - 9, cx + 14, cy + 9));
                    }
                }
                for (const Path& h : houses) {
                    const M c{(h[0].x + h[2].x) / 2, (h[0].y + h[2].y) / 2};
                    // The house's centre has to be more than 45 + 70 = 115 m from the river's
                    // centre line, which leaves the embankment free as well.
                    bool clear = DistanceToPath(c, kRiver) > kRiverWidth / 2 + 70;
                    for (size_t r = 0; clear && r < roads.size(); ++r) {
                        // Long houses have to stand further back: one 40 m long beside a minor
                        // street needs its centre 12 + 20 * 0.3 = 18 m from the street's line.
                        const double half = std::max(h[2].x - h[0].x, h[2].y - h[0].y) / 2;
                        if (DistanceToPath(c, roads[r]) < roadClearance[r] + half * 0.3) {
                            // Grid streets run along the block edges; only the diagonal and
                            // curved roads can cut through a block.
                            const bool straightGrid =
                                roads[r].size() == 2 &&
                                (roads[r][0].x == roads[r][1].x || roads[r][0].y == roads[r][1].y);
                            // The exact comparison is reliable because cutting a grid street
                            // scales a difference of zero and leaves the shared coordinate
                            // unchanged.
                            if (!straightGrid) clear = false;
                        }
                    }
                    for (const Reserved& res : reserved) {
                        if (clear && RectsOverlap(h, res.ring)) clear = false;
                    }
                    if (clear) addArea(AreaKind::Building, h);
                }
            }
        }
    };
    // The numbers are the eastings and northings of the streets, with -215 for the railway and 560
    // near the embankment. Moving a street means changing them too, as houses are not tested
    // against straight grid streets and rely on the block's margin.
    blocks({-1030, -900, -770, -640, -510, -380, -250, -120, 0, 130, 260, 390, 560},
           {-460, -340, -215, -130, 0, 130, 260, 390, 520, 650, 780, 910, 1040}, 11);
    blocks({-1010, -770, -510, -380, -250, 0, 260, 520, 780, 900}, {-1040, -900, -760, -600}, 12);
}

namespace {

// Strict comparisons let two labels touch edge to edge.
bool Fits(const std::vector<PlacedLabel>& placed, const PlacedLabel& l) {
    for (const PlacedLabel& o : placed) {
        if (l.minX < o.maxX && o.minX < l.maxX && l.minY < o.maxY && o.minY < l.maxY) {
            return false;
        }
    }
    return true;
}

PlacedLabel MakeLabel(const std::string& text, LabelStyle style, double w, double h, double cx,
                      double cy, double angle) {
    const double halo = HaloWidth(style) + 1;
    const double c = std::abs(std::cos(angle)), s = std::abs(std::sin(angle));
    // Half the size of the upright box around the turned text, plus the halo and one pixel. Text
    // of 100 by 20 turned by 90 degrees needs a box 20 wide and 100 high before the halo is added.
    const double hw = (w * c + h * s) / 2 + halo, hh = (w * s + h * c) / 2 + halo;
    return PlacedLabel{text, style, cx, cy, angle, cx - hw, cy - hh, cx + hw, cy + hh};
}

// Labels one line at zoom z, its labels at least `repeat` pixels apart, those nearest the city
// centre first. Strict placement keeps a label between two crossings with other roads, so that it
// covers no junction; otherwise it only has to lie on one straight piece of the line. `taken`
// holds the centres of the line's labels so far.
struct Candidate {
    double cx, cy, angle, fromCentre;
};
void PlaceAlong(const std::vector<Line>& lines, const Line& line, int z, double repeat, bool strict,
                std::vector<Candidate>& taken, std::vector<PlacedLabel>& placed) {
    // The width of the whole world in pixels, with tiles of 256 pixels that double in number along
    // each axis per zoom level: at zoom 16 it is 256 * 65536 = 16777216.
    const double scale = 256.0 * std::ldexp(1.0, z);
    const LabelStyle style = line.kind == LineKind::River ? LabelStyle::Water : LabelStyle::Street;
    double w = 0, h = 0;
    MeasureLabel(line.name, style, z, w, h);
    const double pad = line.kind == LineKind::River ? 24 : 6;
    std::vector<Candidate> candidates;
    const WorldPoint centre = CityModel::FromMetres(0, 0);
    for (size_t i = 0; i + 1 < line.points.size(); ++i) {
        const double ax = line.points[i].x * scale, ay = line.points[i].y * scale;
        const double bx = line.points[i + 1].x * scale, by = line.points[i + 1].y * scale;
        const double len = std::hypot(bx - ax, by - ay);
        // Drops pieces too short for the text and its padding. This also keeps the lower bound of
        // the clamp below from exceeding the upper one, which std::clamp does not allow.
        if (len < w + 2 * pad) continue;
        // Starting with both ends means that a piece without crossings forms a single gap and gets
        // its label in the middle.
        std::vector<double> cuts = {0, len};
        for (const Line& other : lines) {
            // Footpaths do not count as junctions, and a street ignores the river, so a bridge's
            // name may stand over the water. The river does count the roads that cross it.
            if (&other == &line || other.kind == LineKind::Footway ||
                (line.kind != LineKind::River && other.kind == LineKind::River)) {
                continue;
            }
            for (size_t k = 0; k + 1 < other.points.size(); ++k) {
                const double px = other.points[k].x * scale, py = other.points[k].y * scale;
                const double qx = other.points[k + 1].x * scale - px,
                             qy = other.points[k + 1].y * scale - py;
                const double rx = bx - ax, ry = by - ay;
                const double den = rx * qy - ry * qx;
                if (std::abs(den) < 1e-9) continue;
                // The same equations as in FirstCrossing, here in pixels; t * len is the distance
                // of the crossing from the start of the piece.
                const double t = ((px - ax) * qy - (py - ay) * qx) / den;
                const double u = ((px - ax) * ry - (py - ay) * rx) / den;
                if (t >= 0 && t <= 1 && u >= 0 && u <= 1) cuts.push_back(t * len);
            }
        }
        std::sort(cuts.begin(), cuts.end());
        double angle = std::atan2(by - ay, bx - ax);
        // Folds the direction into the range from -90 up to but not including 90 degrees, so that
        // the text is never upside down: a street drawn at 135 degrees is labelled at -45.
        if (angle >= std::numbers::pi / 2) angle -= std::numbers::pi;
        if (angle < -std::numbers::pi / 2) angle += std::numbers::pi;
        for (size_t c = 0; c + 1 < cuts.size(); ++c) {
            const double gapFrom = cuts[c], gapTo = cuts[c + 1];
            // Keeps the text within the piece when a gap is short and near an end. With w = 60,
            // pad = 6 and a gap from 0 to 40, the middle at 20 moves to 36. In strict mode the
            // gaps that pass the next test are wide enough for the clamp to change nothing.
            const double mid = std::clamp((gapFrom + gapTo) / 2, w / 2 + pad, len - w / 2 - pad);
            if (strict && gapTo - gapFrom < w + 2 * pad) continue;
            const double cx = ax + (bx - ax) * mid / len, cy = ay + (by - ay) * mid / len;
            candidates.push_back(
                {cx, cy, angle, std::hypot(cx - centre.x * scale, cy - centre.y * scale)});
        }
    }
    // A stable sort keeps candidates at equal distance in the order of the line, so the result
    // does not vary between runs.
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const Candidate& a, const Candidate& b) { return a.fromCentre < b.fromCentre; });
    for (const Candidate& c : candidates) {
        bool far = true;
        for (const Candidate& t : taken) {
            // Distances are measured between centres and only against labels of this line, so two
            // streets that share a name are spaced independently.
            if (std::hypot(c.cx - t.cx, c.cy - t.cy) < repeat) far = false;
        }
        if (!far) continue;
        PlacedLabel l = MakeLabel(line.name, style, w, h, c.cx, c.cy, c.angle);
        // A label that does not fit is left out of taken, so a candidate close to it still gets
        // its chance.
        if (!Fits(placed, l)) continue;
        placed.push_back(std::move(l));
        taken.push_back(c);
    }
}

}  // namespace

void CityModel::PlaceLabels() {
    // One list for each zoom level, both limits included; Labels uses the same index, z -
    // kMinLabelZoom.
    labels_.assign(kMaxZoom - kMinLabelZoom + 1, {});
    for (int z = kMinLabelZoom; z <= kMaxZoom; ++z) {
        std::vector<PlacedLabel>& placed = labels_[static_cast<size_t>(z - kMinLabelZoom)];
        const double scale = 256.0 * std::ldexp(1.0, z);
        // Area labels go in before any line's name and so win the space, and among themselves the
        // earlier entry wins.
        for (const AreaLabel& a : areaLabels_) {
            if (z < a.minZoom) continue;
            double w = 0, h = 0;
            MeasureLabel(a.text, a.style, z, w, h);
            PlacedLabel l = MakeLabel(a.text, a.style, w, h, a.at.x * scale, a.at.y * scale, 0);
            if (Fits(placed, l)) placed.push_back(std::move(l));
        }
        // The river first, then the streets by rank.
        const LineKind order[] = {LineKind::River, LineKind::Primary, LineKind::Secondary,
                                  LineKind::Minor};
        const double repeat = z >= 18 ? 520 : z == 17 ? 640 : 700;
        for (LineKind kind : order) {
            for (const Line& line : lines_) {
                // Unnamed lines such as rails and footpaths get no label.
                if (line.kind != kind || line.name.empty()) continue;
                // Between junctions where the blocks are long enough, then across them.
                std::vector<Candidate> taken;
                // The strict pass gets the first pick. The second shares its list of centres, so
                // it adds labels across junctions only where they are at least repeat pixels from
                // those already placed.
                PlaceAlong(lines_, line, z, repeat, true, taken, placed);
                PlaceAlong(lines_, line, z, repeat, false, taken, placed);
            }
        }
    }
}

}  // namespace devserver::citymap
