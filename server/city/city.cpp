/*
 * Serves map structures and guided walks from the database and keeps each player's progress along
 * a walk. Seed fills the two catalogue tables from constant lists laid out in metres around a city
 * centre, and the query functions turn rows into JSON. StartRoute has to create a player's
 * progress row before ReachLocation can advance it. The handlers read and check the request first,
 * then hold the database lock while the query runs and the reply is built; refusals thrown below
 * them are turned into error replies by the Api wrapper.
 */
#include "server/city/city.h"

#include <cmath>
#include <vector>

#include "server/core/api.h"
#include "server/core/module.h"
#include "server/core/world.h"
#include "server/items/clock.h"
#include "server/items/self_check.h"

namespace devserver::city {

using nlohmann::json;

// Running this again is harmless, but IF NOT EXISTS also means that an edited column list does not
// change a table that already exists. In route_progress, reached is a count of points rather than
// an index, and completed_at stays NULL until the route is finished.
void CreateSchema(Db& db) {
    db.Exec(R"sql(
CREATE TABLE IF NOT EXISTS structures (
    id INTEGER PRIMARY KEY,
    type TEXT NOT NULL,
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    latitude REAL NOT NULL,
    longitude REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS tourist_routes (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    duration_minutes INTEGER NOT NULL DEFAULT 0,
    language TEXT NOT NULL,
    locations TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS route_progress (
    player_id INTEGER NOT NULL REFERENCES players(id) ON DELETE CASCADE,
    route_id INTEGER NOT NULL REFERENCES tourist_routes(id) ON DELETE CASCADE,
    reached INTEGER NOT NULL DEFAULT 0,
    started_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    completed_at INTEGER,
    PRIMARY KEY (player_id, route_id)
);
)sql");
}

namespace {

// Length of one degree of latitude; 520 m north becomes 520 / 111320, about 0.00467 degrees.
constexpr double kMetresPerDegree = 111320.0;

double Lat(double north) {
    return kCityLat + north / kMetresPerDegree;
}
// Degrees of longitude get shorter away from the equator, so the offset is divided by the cosine
// of the latitude. At 60 degrees the cosine is 0.5 and 100 m east takes twice the degrees it would
// at the equator. The city's own latitude is used for every point, which suits offsets of a few
// kilometres.
double Lng(double east) {
    return kCityLng + east / (kMetresPerDegree * std::cos(kCityLat * 3.14159265358979 / 180.0));
}

// Positions are metre offsets from kCityLat and kCityLng; negative values lie south or west.
struct SeedStructure {
    const char* type;
    const char* name;
    const char* description;
    double north, east;
};

const SeedStructure kStructures[] = {
    {"LANDMARK", "Часовня", "Старая часовня на холме.", 520, -240},
    {"EXCHANGE", "Биржа", "Здесь игроки торгуют находками.", 60, 140},
};

struct SeedPoint {
    const char* name;
    double north, east;
    int64_t spiritId;
};

struct SeedRoute {
    const char* name;
    const char* description;
    int minutes;
    const char* language;
    std::vector<SeedPoint> points;
};

// Points here repeat offsets from kStructures (the chapel at 520, -240 and the exchange at 60,
// 140), so moving one means editing both lists. Translations are separate routes with their own
// ids, so progress on one does not carry over to the other.
const SeedRoute kRoutes[] = {
    {"Старый город",
     "Прогулка по набережной и площадям центра.",
     45,
     "ru",
     {{"Набережная", -150, -300, 1},
      {"Площадь Мира", 200, 0, 2},
      {"Часовня", 520, -240, 3},
      {"Биржа", 60, 140, 0}}},
    {"Тропа духов",
     "",
     30,
     "ru",
     {{"Сквер", -400, 250, 9}, {"Мост", -600, 600, 10}, {"Остров", -900, 750, 11}}},
    // A short walk from the centre, for a first try (and the journeys): 40 m to the north.
    {"Первые шаги",
     "От площади до фонтана в сквере.",
     10,
     "ru",
     {{"Площадь Основателей", 0, 0, 0}, {"Фонтан в сквере", 40, 0, 0}}},
    {"Old Town",
     "A walk along the embankment and the central squares.",
     45,
     "en",
     {{"Embankment", -150, -300, 1}, {"Peace Square", 200, 0, 2}, {"Chapel", 520, -240, 3}}},
};

// A route's points travel as the text of a JSON array, which the client parses itself.
std::string LocationsText(const std::vector<SeedPoint>& points) {
    // Starting from an explicit array makes a route without points serialise as [] instead of
    // null.
    json arr = json::array();
    for (const SeedPoint& p : points) {
        arr.push_back({{"lat", Lat(p.north)},
                       {"lng", Lng(p.east)},
                       {"name", p.name},
                       {"spirit_id", p.spiritId}});
    }
    return arr.dump();
}

// Also serves as the existence check for StartRoute and ReachLocation, since an unknown route
// throws 404 here.
int PointCount(Db& db, int64_t routeId) {
    Stmt s = db.Prepare("SELECT locations FROM tourist_routes WHERE id = ?1");
    s.Bind(1, routeId);
    if (!s.Step()) throw ApiError(404, "Маршрут не найден");
    // With exceptions switched off, malformed text yields a discarded value, which is not an array
    // and so counts as 0 points.
    const json points = json::parse(s.Text(0), nullptr, false);
    return points.is_array() ? static_cast<int>(points.size()) : 0;
}

// Without a progress row the result has neither "reached" nor "completed". Both callers have just
// written the row, so their replies contain them.
json ProgressJson(Db& db, int64_t playerId, int64_t routeId, int total) {
    Stmt s = db.Prepare(
        "SELECT reached, completed_at FROM route_progress WHERE player_id = ?1 AND route_id = ?2");
    s.Bind(1, playerId).Bind(2, routeId);
    json out{{"routeId", routeId}, {"playerId", playerId}, {"total", total}};
    if (s.Step()) {
        out["reached"] = s.Int(0);
        out["completed"] = !s.IsNull(1);
    }
    return out;
}

}  // namespace

// One row in either table is enough to skip all seeding. Entries added to the lists later
// therefore do not reach a database that already holds data.
void Seed(Db& db, const SeedContext&) {
    bool seeded = false;
    {
        // The inner block ends this statement's life before the inserts begin.
        Stmt any = db.Prepare(
            "SELECT (SELECT COUNT(*) FROM structures) + "
            "(SELECT COUNT(*) FROM tourist_routes)");
        seeded = any.Step() && any.Int(0) > 0;
    }
    if (seeded) return;
    for (const SeedStructure& st : kStructures) {
        Stmt s = db.Prepare(
            "INSERT INTO structures(type, name, description, latitude, longitude) "
            "VALUES(?1, ?2, ?3, ?4, ?5)");
        s.Bind(1, st.type).Bind(2, st.name).Bind(3, st.description).Bind(4, Lat(st.north));
        s.Bind(5, Lng(st.east));
        s.Run();
    }
    for (const SeedRoute& r : kRoutes) {
        Stmt s = db.Prepare(
            "INSERT INTO tourist_routes(name, description, duration_minutes, language, locations) "
            "VALUES(?1, ?2, ?3, ?4, ?5)");
        s.Bind(1, r.name).Bind(2, r.description).Bind(3, r.minutes).Bind(4, r.language);
        s.Bind(5, LocationsText(r.points));
        s.Run();
    }
}

json Structures(Db& db) {
    Stmt s = db.Prepare(
        "SELECT id, type, name, description, latitude, longitude FROM structures ORDER BY id");
    json out = json::array();
    while (s.Step()) {
        out.push_back({{"id", s.Int(0)},
                       {"type", s.Text(1)},
                       {"name", s.Text(2)},
                       {"description", s.Text(3)},
                       {"latitude", s.Real(4)},
                       {"longitude", s.Real(5)}});
    }
    return out;
}

json TouristRoutes(Db& db, const std::optional<std::string>& language) {
    Stmt s = db.Prepare(
        "SELECT id, name, description, duration_minutes, language, locations FROM tourist_routes "
        "WHERE ?1 IS NULL OR language = ?1 ORDER BY id");
    // An empty language is treated like a missing one. Binding NULL makes the first half of the
    // WHERE clause true for each row; otherwise the language must equal the stored text.
    if (language && !language->empty()) {
        s.Bind(1, *language);
    } else {
        s.Bind(1, nullptr);
    }
    json out = json::array();
    while (s.Step()) {
        out.push_back({{"id", s.Int(0)},
                       {"name", s.Text(1)},
                       {"description", s.Text(2)},
                       {"durationMinutes", s.Int(3)},
                       {"language", s.Text(4)},
                       {"locations", s.Text(5)}});
    }
    return out;
}

// The points are counted before the transaction opens, so an unknown route is refused without
// writing. Restarting resets the existing row, and a previous completion is lost with it.
json StartRoute(Db& db, int64_t playerId, int64_t routeId, int64_t now) {
    const int total = PointCount(db, routeId);
    Transaction tx(db);
    // Starting again begins from the first point, as the device does.
    Stmt s = db.Prepare(
        "INSERT INTO route_progress(player_id, route_id, reached, started_at, updated_at, "
        "completed_at) VALUES(?1, ?2, 0, ?3, ?3, CASE WHEN ?4 = 0 THEN ?3 END) "
        "ON CONFLICT(player_id, route_id) DO UPDATE SET reached = 0, started_at = ?3, "
        "updated_at = ?3, completed_at = CASE WHEN ?4 = 0 THEN ?3 END");
    // A route with 0 points is completed at once, as no point could ever be reported for it. For
    // other totals the CASE has no ELSE and gives NULL, which clears an old completion time.
    s.Bind(1, playerId).Bind(2, routeId).Bind(3, now).Bind(4, total);
    s.Run();
    json out = ProgressJson(db, playerId, routeId, total);
    tx.Commit();
    out["status"] = "STARTED";
    return out;
}

// The index is stored as a count, index + 1. With 4 points and reached at 1, index 2 gives MAX(1,
// 3) = 3; index 3 then gives 4 and sets completed_at. A late report of index 0 keeps both values
// and only moves updated_at.
json ReachLocation(Db& db, int64_t playerId, int64_t routeId, int locationIndex, int64_t now) {
    const int total = PointCount(db, routeId);
    if (locationIndex < 0 || locationIndex >= total) {
        throw ApiError(400, "Нет такой точки маршрута");
    }
    Transaction tx(db);
    // Reports may be lost on the way, so a later point also counts the ones before it.
    Stmt s = db.Prepare(
        "UPDATE route_progress SET reached = MAX(reached, ?3), updated_at = ?4, "
        "completed_at = CASE WHEN MAX(reached, ?3) >= ?5 THEN COALESCE(completed_at, ?4) END "
        "WHERE player_id = ?1 AND route_id = ?2");
    // Expressions in an UPDATE see the row as it was before, so the CASE has to repeat MAX instead
    // of reading the new reached. COALESCE keeps the first completion time.
    s.Bind(1, playerId).Bind(2, routeId).Bind(3, locationIndex + 1).Bind(4, now).Bind(5, total);
    s.Run();
    // No changed row means StartRoute was not called for this player and route; the throw leaves
    // before Commit.
    if (db.Changes() != 1) throw ApiError(409, "Маршрут не начат");
    json out = ProgressJson(db, playerId, routeId, total);
    tx.Commit();
    out["locationIndex"] = locationIndex;
    return out;
}

void RegisterRoutes(Api& api) {
    api.Get(
        "/structures",
        [](Call& call) {
            auto lock = call.db.Lock();
            call.Json(200, Structures(call.db));
        },
        Access::Public);

    api.Get(
        "/tourist/routes",
        [](Call& call) {
            const std::optional<std::string> language = call.QueryString("language");
            auto lock = call.db.Lock();
            call.Json(200, TouristRoutes(call.db, language));
        },
        Access::User);

    api.Post(
        "/tourist/routes/(\\d+)/start",
        [](Call& call) {
            const std::optional<int64_t> id = call.PathId(1);
            // PathId has already answered 404 at this point, so returning is enough.
            if (!id) return;
            const std::optional<json> body = call.Body();
            if (!body || !items::CheckSelf(call, *body)) return;
            auto lock = call.db.Lock();
            // The player comes from the token through UserId, not from the body.
            call.Json(200, StartRoute(call.db, call.UserId(), *id, items::NowSeconds()));
        },
        Access::User);

    api.Post(
        "/tourist/routes/(\\d+)/location",
        [](Call& call) {
            const std::optional<int64_t> id = call.PathId(1);
            if (!id) return;
            const std::optional<json> body = call.Body();
            if (!body || !items::CheckSelf(call, *body)) return;
            const std::optional<int> index = call.RequireInt(*body, "locationIndex");
            if (!index) return;
            // The lock is taken only after the body has been parsed and checked, so bad input
            // never waits for the database here.
            auto lock = call.db.Lock();
            call.Json(200, ReachLocation(call.db, call.UserId(), *id, *index, items::NowSeconds()));
        },
        Access::User);
}

}  // namespace devserver::city
