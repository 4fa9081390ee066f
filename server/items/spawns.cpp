/*
 * Manages items lying at map positions: finding them near a player, picking them up one piece at a
 * time, and placing, listing and removing them for admins. The queries that build spawn records
 * share one column list, which SpawnJson turns into JSON; picking and removing then read their own
 * inputs from that JSON, so its field names matter inside this code as well. Running effects may
 * widen the search and pick radii. A spawn starts ACTIVE and becomes PICKED when its last piece
 * goes, and each change runs inside a transaction.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "server/core/api.h"
#include "server/items/catalogue.h"
#include "server/items/effects.h"
#include "server/items/inventory.h"
#include "server/items/items.h"

namespace devserver::items {

using nlohmann::json;

// Great-circle distance by the haversine formula, taking degrees and returning metres. One degree
// of latitude gives 6371000 * pi / 180, about 111195 m.
double HaversineMeters(double lat1, double lng1, double lat2, double lng2) {
    constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
    const double dLat = (lat2 - lat1) * kDegToRad;
    const double dLng = (lng2 - lng1) * kDegToRad;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1 * kDegToRad) * std::cos(lat2 * kDegToRad) * std::sin(dLng / 2) *
                         std::sin(dLng / 2);
    // Twice the earth's radius, as the client measures.
    return 12742000.0 * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

namespace {

constexpr int kMaxSpawnQuantity = 10000;
constexpr int kMaxSpawnRadius = 50000;
// Limits the radius asked for, before any multiplier; 50000 with a factor of 2 searches 100000 m.
constexpr double kMaxNearbyRadius = 50000;
// Counts bytes, not letters: Cyrillic letters take two each in UTF-8, so about 500 of them fit.
constexpr size_t kMaxDescriptionBytes = 1000;

// SpawnJson reads these by position, so a new column belongs at the end, and each query using the
// list has to alias spawns as s and items as i.
#define DEVSERVER_SPAWN_COLUMNS                                                           \
    "s.id, s.latitude, s.longitude, s.radius, s.state, s.quantity, s.description, i.id, " \
    "i.code, i.name, i.icon, i.description, i.effect_type, i.effect_value, "              \
    "i.effect_duration_sec"

json SpawnJson(const Stmt& s) {
    json j;
    j["id"] = s.Int(0);
    j["itemId"] = s.Int(7);
    j["itemCode"] = s.Text(8);
    j["itemName"] = s.Text(9);
    j["icon"] = s.Text(10);
    // The placement's own words when it has some, else the item's.
    const std::string own = s.Text(6);
    j["description"] = own.empty() ? s.Text(11) : own;
    j["latitude"] = s.Real(1);
    j["longitude"] = s.Real(2);
    j["radius"] = s.Int(3);
    j["state"] = s.Text(4);
    j["quantity"] = s.Int(5);
    const std::string effect = s.Text(12);
    // Sent as JSON null rather than as an empty string when the item has no effect type.
    j["effectType"] = effect.empty() ? json() : json(effect);
    j["effectValue"] = s.Real(13);
    j["effectDurationSec"] = s.Int(14);
    return j;
}

void CheckPosition(double lat, double lng) {
    // NaN fails every range comparison, so those tests alone would let it through; isfinite
    // catches it.
    if (!std::isfinite(lat) || !std::isfinite(lng) || lat < -90 || lat > 90 || lng < -180 ||
        lng > 180) {
        throw ApiError(400, "Некорректные координаты");
    }
}

// Inside a transaction this also sees that transaction's own uncommitted changes, which lets
// PickSpawn and PlaceSpawn answer with the row as just written.
json SpawnById(Db& db, int64_t spawnId) {
    Stmt s = db.Prepare("SELECT " DEVSERVER_SPAWN_COLUMNS
                        " FROM spawns s JOIN items i ON i.id = s.item_id WHERE s.id = ?1");
    s.Bind(1, spawnId);
    if (!s.Step()) throw ApiError(404, "Точка не найдена");
    return SpawnJson(s);
}

}  // namespace

json NearbySpawns(Db& db, int64_t playerId, double lat, double lng, double radius, int64_t now) {
    CheckPosition(lat, lng);
    if (!std::isfinite(radius) || radius <= 0 || radius > kMaxNearbyRadius) {
        throw ApiError(400, "Некорректный радиус");
    }
    radius *= ActiveMultiplier(db, playerId, "NEARBY_RADIUS_MULTIPLIER", now);
    std::vector<std::pair<double, json>> found;
    {
        Stmt s = db.Prepare("SELECT " DEVSERVER_SPAWN_COLUMNS
                            " FROM spawns s JOIN items i ON i.id = s.item_id "
                            "WHERE s.state = 'ACTIVE' AND s.quantity > 0 ORDER BY s.id");
        while (s.Step()) {
            // The distance is worked out here for every active spawn, so the cost grows with their
            // number rather than with the radius.
            const double d = HaversineMeters(lat, lng, s.Real(1), s.Real(2));
            if (d <= radius) found.emplace_back(d, SpawnJson(s));
        }
    }
    // Rows arrive by id, and a stable sort keeps that order among equal distances.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    json out = json::array();
    for (auto& [d, j] : found) out.push_back(std::move(j));
    return out;
}

json PickSpawn(Db& db, int64_t playerId, int64_t spawnId, double lat, double lng, int64_t now) {
    CheckPosition(lat, lng);
    Transaction tx(db);
    json spawn = SpawnById(db, spawnId);
    if (spawn["state"] != "ACTIVE" || spawn["quantity"].get<int64_t>() <= 0) {
        throw ApiError(409, "Предмет уже забрали");
    }
    // A spawn radius of 60 with a running factor of 2 can be picked from up to 120 m, that
    // distance included.
    const double reach = spawn["radius"].get<double>() *
                         ActiveMultiplier(db, playerId, "PICK_RADIUS_MULTIPLIER", now);
    const double distance = HaversineMeters(lat, lng, spawn["latitude"].get<double>(),
                                            spawn["longitude"].get<double>());
    if (distance > reach) throw ApiError(409, "Слишком далеко от предмета");

    const int64_t itemId = spawn["itemId"].get<int64_t>();
    // Throws 409 when the inventory count is full, before the spawn loses a piece.
    GrantItem(db, playerId, itemId, 1);
    // SQL evaluates the CASE against the old quantity, hence the repeated quantity - 1: from 1 it
    // gives 0 and PICKED, from 5 it gives 4 and stays ACTIVE.
    Stmt take = db.Prepare(
        "UPDATE spawns SET quantity = quantity - 1, "
        "state = CASE WHEN quantity - 1 <= 0 THEN 'PICKED' ELSE state END, "
        "picked_by = ?2, picked_at = ?3 WHERE id = ?1");
    take.Bind(1, spawnId).Bind(2, playerId).Bind(3, now);
    take.Run();
    const json after = SpawnById(db, spawnId);
    tx.Commit();

    json out;
    out["spawnId"] = spawnId;
    out["itemId"] = itemId;
    out["itemCode"] = spawn["itemCode"];
    out["itemName"] = spawn["itemName"];
    out["icon"] = spawn["icon"];
    // The number picked, which is fixed at one; what is left on the spot goes into remaining.
    out["quantity"] = 1;
    out["stash"] = false;
    out["remaining"] = after["quantity"];
    out["state"] = after["state"];
    return out;
}

json AdminSpawns(Db& db) {
    Stmt s = db.Prepare("SELECT " DEVSERVER_SPAWN_COLUMNS
                        " FROM spawns s JOIN items i ON i.id = s.item_id ORDER BY s.id");
    json out = json::array();
    while (s.Step()) out.push_back(SpawnJson(s));
    return out;
}

json PlaceSpawn(Db& db, int64_t adminId, int64_t itemId, double lat, double lng, int qty,
                int radius, std::string_view description, int64_t now) {
    CheckPosition(lat, lng);
    if (qty < 1 || qty > kMaxSpawnQuantity) throw ApiError(400, "Некорректное количество");
    if (radius < 1 || radius > kMaxSpawnRadius) throw ApiError(400, "Некорректный радиус");
    if (description.size() > kMaxDescriptionBytes) throw ApiError(400, "Слишком длинное описание");
    if (!FindItem(db, itemId)) throw ApiError(404, "Предмет не найден");
    Transaction tx(db);
    Stmt s = db.Prepare(
        "INSERT INTO spawns(item_id, latitude, longitude, radius, quantity, description, "
        "placed_by, created_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    s.Bind(1, itemId).Bind(2, lat).Bind(3, lng).Bind(4, radius).Bind(5, qty).Bind(6, description);
    // placed_by references players(id), so a non-positive id is stored as NULL.
    if (adminId > 0) {
        s.Bind(7, adminId);
    } else {
        s.Bind(7, nullptr);
    }
    s.Bind(8, now);
    s.Run();
    json spawn = SpawnById(db, db.LastInsertId());
    tx.Commit();
    return spawn;
}

json RemoveSpawn(Db& db, int64_t spawnId, int64_t removerId) {
    Transaction tx(db);
    // Read before the delete, as the state, item and quantity are needed afterwards.
    const json spawn = SpawnById(db, spawnId);
    Stmt s = db.Prepare("DELETE FROM spawns WHERE id = ?1");
    s.Bind(1, spawnId);
    s.Run();
    // "Предмет возвращён в чулан": the pieces still lying there go back to the remover's stash.
    int64_t returned = 0;
    // Pieces go back only from an ACTIVE spawn and to a positive id; otherwise the row is just
    // deleted and 0 is reported.
    if (spawn["state"] == "ACTIVE" && removerId > 0) returned = spawn["quantity"].get<int64_t>();
    if (returned > 0) {
        Stmt held = db.Prepare("SELECT quantity FROM stash WHERE player_id = ?1 AND item_id = ?2");
        held.Bind(1, removerId).Bind(2, spawn["itemId"].get<int64_t>());
        const int64_t before = held.Step() ? held.Int(0) : 0;
        // The same limit as in PutToStash. Refusing here leaves the delete above uncommitted, so
        // the spawn stays where it was.
        if (before + returned > std::numeric_limits<int32_t>::max()) {
            throw ApiError(409, "Слишком много предметов");
        }
        Stmt put = db.Prepare(
            "INSERT INTO stash(player_id, item_id, quantity) VALUES(?1, ?2, ?3) "
            "ON CONFLICT(player_id, item_id) DO UPDATE SET quantity = quantity + "
            "excluded.quantity");
        put.Bind(1, removerId).Bind(2, spawn["itemId"].get<int64_t>()).Bind(3, returned);
        put.Run();
    }
    tx.Commit();
    return {{"id", spawnId}, {"deleted", true}, {"returnedQuantity", returned}};
}

}  // namespace devserver::items
