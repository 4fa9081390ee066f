/*
 * Serves spirit zones with the player's standing towards each spirit, and lets an admin edit a
 * zone. Around and All both load the full zone list through LoadZones and render it with ZoneJson;
 * Around also filters by distance. Edit overlays the body's fields on the stored row, validates
 * the combined result, writes it and answers with the row read back. The handlers hold the Db lock
 * while they use the database, since ZoneJson queries it again for each zone.
 */
#include <cmath>
#include <vector>

#include "server/geo/geo.h"
#include "server/spirits/spirits.h"

namespace devserver::spirits {
namespace {

using nlohmann::json;

constexpr double kDefaultRadius = 500;
constexpr double kMaxQueryRadius = 50000;
// Metres, both ends allowed. The error text in Edit repeats these numbers, so change them
// together.
constexpr int kMinZoneRadius = 1, kMaxZoneRadius = 5000;
constexpr double kMaxHeightOffset = 500;

// One zone row joined with its spirit. LoadZones fills it by position, so the field order here,
// the SELECT columns and the braces must stay in step.
struct Zone {
    int64_t id, spiritId;
    std::string spiritName, spiritType;
    double latitude, longitude;
    int64_t radius;
    std::string triggerObject, placementMode;
    double heightOffset;
};

// With onlyId 0 the "?1 = 0" test lets all rows through; another value keeps the zone with that
// id. The inner join leaves out a zone whose spirit row does not exist.
std::vector<Zone> LoadZones(Db& db, int64_t onlyId = 0) {
    auto st = db.Prepare(
        "SELECT z.id, z.spirit_id, s.name, s.type, z.latitude, z.longitude, z.radius, "
        "z.trigger_object, z.placement_mode, z.height_offset FROM zones z JOIN spirits s ON s.id "
        "= z.spirit_id WHERE ?1 = 0 OR z.id = ?1 ORDER BY z.id");
    st.Bind(1, onlyId);
    std::vector<Zone> out;
    while (st.Step()) {
        out.push_back(Zone{st.Int(0), st.Int(1), st.Text(2), st.Text(3), st.Real(4), st.Real(5),
                           st.Int(6), st.Text(7), st.Text(8), st.Real(9)});
    }
    return out;
}

// Calls SpiritState for each zone, so a list of 200 zones makes 200 such calls. The caller must
// hold the Db lock.
json ZoneJson(Db& db, const Zone& z, int64_t playerId) {
    return json{{"id", z.id},
                {"spiritId", z.spiritId},
                {"spiritName", z.spiritName},
                {"spiritType", z.spiritType},
                {"latitude", z.latitude},
                {"longitude", z.longitude},
                {"radius", z.radius},
                {"triggerObject", z.triggerObject},
                {"spiritState", SpiritState(db, playerId, z.spiritId)},
                {"placementMode", z.placementMode},
                {"heightOffset", z.heightOffset}};
}

// Zones whose centre lies within the query radius (metres) of the point.
void Around(Call& call) {
    auto lat = call.QueryDouble("lat");
    if (!lat) return;
    auto lng = call.QueryDouble("lng");
    if (!lng) return;
    auto radius = call.QueryDoubleOr("radius", kDefaultRadius);
    if (!radius) return;
    if (!geo::IsValidCoordinate(*lat, *lng)) return call.Error(400, "Некорректные координаты");
    if (*radius <= 0 || *radius > kMaxQueryRadius) return call.Error(400, "Некорректный радиус");
    auto lock = call.db.Lock();
    json out = json::array();
    for (const Zone& z : LoadZones(call.db)) {
        // The zone's own radius plays no part. With the default 500, a zone centred 600 metres
        // away is left out even if its radius of 300 reaches to within 300 metres of the point.
        if (geo::HaversineMeters(*lat, *lng, z.latitude, z.longitude) <= *radius) {
            out.push_back(ZoneJson(call.db, z, call.UserId()));
        }
    }
    call.Json(200, out);
}

void All(Call& call) {
    auto lock = call.db.Lock();
    json out = json::array();
    for (const Zone& z : LoadZones(call.db)) out.push_back(ZoneJson(call.db, z, call.UserId()));
    call.Json(200, out);
}

// Moves a zone, resizes it or changes its placement; every field is optional.
void Edit(Call& call) {
    auto id = call.PathId(1);
    if (!id) return;
    auto body = call.Body();
    if (!body) return;
    // Taken before the row is read and held to the end, because the stored values serve as
    // defaults and are written back. Without it, an edit made in between could be overwritten with
    // old values.
    auto lock = call.db.Lock();
    auto zones = LoadZones(call.db, *id);
    if (zones.empty()) return call.Error(404, "Зона не найдена");
    Zone z = zones.front();

    // Each missing field falls back to its stored value, which lets one fixed UPDATE serve every
    // combination of fields.
    auto lat = call.OptionalDouble(*body, "latitude", z.latitude);
    if (!lat) return;
    auto lng = call.OptionalDouble(*body, "longitude", z.longitude);
    if (!lng) return;
    auto radius = call.OptionalInt64(*body, "radius", z.radius);
    if (!radius) return;
    auto mode = call.OptionalString(*body, "placementMode", z.placementMode);
    if (!mode) return;
    auto height = call.OptionalDouble(*body, "heightOffset", z.heightOffset);
    if (!height) return;

    // The checks see the merged values, so a new latitude is validated together with the stored
    // longitude, and a stored value out of range blocks the edit until it is corrected too.
    if (!geo::IsValidCoordinate(*lat, *lng)) return call.Error(400, "Некорректные координаты");
    if (*radius < kMinZoneRadius || *radius > kMaxZoneRadius) {
        return call.Error(400, "Радиус от 1 до 5000 м");
    }
    // Kept as sent: the client reads the mode without regard to letter case.
    const std::string upper = [&] {
        std::string u = *mode;
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char can hold for non-ASCII bytes.
        for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return u;
    }();
    if (upper != "PLAYER" && upper != "WORLD") {
        return call.Error(400, "Режим размещения: PLAYER или WORLD");
    }
    // The offset may be negative: -500 to 500 passes, ends included.
    if (std::fabs(*height) > kMaxHeightOffset) return call.Error(400, "Некорректная высота");

    call.db
        .Prepare(
            "UPDATE zones SET latitude = ?2, longitude = ?3, radius = ?4, placement_mode = ?5, "
            "height_offset = ?6 WHERE id = ?1")
        .Bind(1, *id)
        .Bind(2, *lat)
        .Bind(3, *lng)
        .Bind(4, *radius)
        .Bind(5, *mode)
        .Bind(6, *height)
        .Run();
    // Read again so that the reply shows what the database now holds, including the spirit's name
    // and type from the join.
    call.Json(200, ZoneJson(call.db, LoadZones(call.db, *id).front(), call.UserId()));
}

}  // namespace

void RegisterZoneRoutes(Api& api) {
    // Zones are public content; with a token they carry the player's standing with each spirit.
    api.Get("/map", Around, Access::Public);
    // The same handler as the map route, so both take lat, lng and an optional radius.
    api.Get("/zones/nearby", Around, Access::Public);
    api.Get("/zones", All, Access::Public);
    api.Patch(R"(/zones/(\d+))", Edit, Access::Admin);
}

}  // namespace devserver::spirits
