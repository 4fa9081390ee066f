
/*
 * Lists treasures around a point and lets a player claim one for items and coins. Nearby stores
 * the signed-in player's coordinates in a Whereabouts object, and Claim falls back on them when
 * the request body has no position of its own. Both handlers share that one object, which lives in
 * memory, so after a restart such claims fail until the player lists treasures again. Nearby is
 * done with the Whereabouts mutex before it takes the Db lock, while Claim takes the mutex inside
 * the Db lock; nesting them the other way round could deadlock.
 */
#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "server/core/limits.h"
#include "server/geo/geo.h"
#include "server/items/inventory.h"
#include "server/spirits/spirits.h"

namespace devserver::spirits {
namespace {

using nlohmann::json;

constexpr double kDefaultRadius = 1000;
constexpr double kMaxRadius = 50000;

// A claim is taken from where the player stands: within kClaimReach metres of the treasure, by
// the position in the claim or, since the client sends none, the one it last asked for nearby
// treasures at. That one is trusted for kPositionFresh seconds, widened by a brisk walk.
constexpr double kClaimReach = 50;
constexpr double kWalkingSpeed = 6;  // metres a second
constexpr double kPositionFresh = 120;

// The last position each player asked for treasures at.
class Whereabouts {
public:
    // The clock must count in seconds, because ages are compared with kPositionFresh and
    // multiplied by a speed in metres a second.
    explicit Whereabouts(std::function<double()> clock) : clock_(std::move(clock)) {}

    void Report(int64_t player, double lat, double lng) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Clearing drops everybody's position at once, so a claim without coordinates is refused
        // until that player asks for nearby treasures again.
        if (last_.size() > 100000) last_.clear();  // a memory bound, not a policy
        last_[player] = {lat, lng, clock_()};
    }

    // How far the player may now be from the treasure's point and still claim it; negative when
    // no fresh position is known.
    double Distance(int64_t player, double lat, double lng, double& allowed) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = last_.find(player);
        if (it == last_.end()) return -1;
        // The clamp keeps the age at zero if the clock steps back; a negative age would shrink the
        // allowed distance below kClaimReach.
        const double age = std::max(0.0, clock_() - it->second.at);
        if (age > kPositionFresh) return -1;
        // A position 30 seconds old allows 50 + 6 * 30 = 230 metres, and one at the 120 second
        // limit allows 770. On the -1 returns above, allowed is left untouched.
        allowed = kClaimReach + kWalkingSpeed * age;
        return geo::HaversineMeters(it->second.lat, it->second.lng, lat, lng);
    }

private:
    struct Fix {
        double lat, lng, at;
    };
    std::function<double()> clock_;
    std::mutex mutex_;
    std::unordered_map<int64_t, Fix> last_;
};

// Splits on commas and drops empty pieces, so "a,,b," gives "a" and "b" and an empty list gives
// nothing. Spaces are kept as part of a code.
std::vector<std::string> SplitCodes(const std::string& list) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) out.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

void Nearby(Call& call, Whereabouts& whereabouts) {
    auto lat = call.QueryDouble("lat");
    if (!lat) return;
    auto lng = call.QueryDouble("lng");
    if (!lng) return;
    auto radius = call.QueryDoubleOr("radius", kDefaultRadius);
    if (!radius) return;
    auto playerId = call.QueryInt64Or("playerId", 0);
    if (!playerId) return;
    if (!IsCaller(call, *playerId)) return;
    if (!geo::IsValidCoordinate(*lat, *lng)) return call.Error(400, "Некорректные координаты");
    if (*radius <= 0 || *radius > kMaxRadius) return call.Error(400, "Некорректный радиус");
    // Recorded after all the checks, so a rejected request does not replace the last good
    // position, and under the signed-in id rather than the one in the query.
    whereabouts.Report(call.UserId(), *lat, *lng);

    auto lock = call.db.Lock();
    // The expiry test compares text, which follows time order as long as expires_at is stored in
    // this same UTC format. Claimed treasures stay in the list until they expire, marked CLAIMED.
    auto st = call.db.Prepare(
        "SELECT id, type, latitude, longitude, claimed_by IS NOT NULL, reward_text, expires_at "
        "FROM treasures WHERE expires_at > strftime('%Y-%m-%dT%H:%M:%SZ', 'now') ORDER BY id");
    json out = json::array();
    while (st.Step()) {
        // Distance is tested here and not in the query, so the cost grows with the number of
        // unexpired treasures, not with the radius.
        if (geo::HaversineMeters(*lat, *lng, st.Real(2), st.Real(3)) > *radius) continue;
        out.push_back(json{{"id", st.Int(0)},
                           {"type", st.Text(1)},
                           {"latitude", st.Real(2)},
                           {"longitude", st.Real(3)},
                           {"state", st.Int(4) != 0 ? "CLAIMED" : "ACTIVE"},
                           {"reward", st.Text(5)},
                           {"expiresAt", st.Text(6)}});
    }
    call.Json(200, out);
}

// The first player to claim a treasure takes its reward: the listed items and coins.
void Claim(Call& call, Whereabouts& whereabouts) {
    auto id = call.PathId(1);
    if (!id) return;
    auto body = call.Body();
    if (!body) return;
    auto playerId = call.OptionalInt64(*body, "playerId", 0);
    if (!playerId) return;
    if (!IsCaller(call, *playerId)) return;
    const int64_t player = call.UserId();
    // One coordinate is enough to count as placed, and then both are required. Half a position is
    // thus not silently replaced by the remembered one.
    const bool placed = body->contains("latitude") || body->contains("longitude");
    std::optional<double> lat, lng;
    if (placed) {
        lat = call.RequireDouble(*body, "latitude");
        if (!lat) return;
        lng = call.RequireDouble(*body, "longitude");
        if (!lng) return;
        if (!geo::IsValidCoordinate(*lat, *lng)) return call.Error(400, "Некорректные координаты");
    }

    // The lock is held from reading claimed_by to writing it, so two simultaneous claims cannot
    // both find the treasure free. The error returns below all come before the first write.
    auto lock = call.db.Lock();
    Transaction tx(call.db);
    auto st = call.db.Prepare(
        "SELECT claimed_by IS NOT NULL, expires_at <= strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), "
        "reward_items, reward_coins, latitude, longitude FROM treasures WHERE id = ?1");
    st.Bind(1, *id);
    if (!st.Step()) return call.Error(404, "Клад не найден");
    // Tested before expiry, so a treasure that was claimed and has since expired answers 409, not
    // 410.
    if (st.Int(0) != 0) return call.Error(409, "Клад уже найден");
    if (st.Int(1) != 0) return call.Error(410, "Клад исчез");
    const std::vector<std::string> codes = SplitCodes(st.Text(2));
    const int64_t coins = st.Int(3);
    // Stays at kClaimReach when the body gives a position; Distance widens it for a remembered
    // one.
    double allowed = kClaimReach;
    const double distance = placed ? geo::HaversineMeters(*lat, *lng, st.Real(4), st.Real(5))
                                   : whereabouts.Distance(player, st.Real(4), st.Real(5), allowed);
    // A computed distance is not negative, so this catches the -1 from Distance: no remembered
    // position, or one that is too old.
    if (distance < 0) return call.Error(403, "Неизвестно, где вы: клад берут на месте");
    if (distance > allowed) return call.Error(403, "Клад слишком далеко");

    json items = json::array();
    for (const std::string& code : codes) {
        auto item = call.db.Prepare("SELECT id FROM items WHERE code = ?1");
        item.Bind(1, code);
        if (!item.Step()) continue;  // an item that left the catalogue is no longer given
        // One piece is granted per listed code, so a code listed twice gives two. The reply names
        // what was really granted, not the raw list.
        items::GrantItem(call.db, player, item.Int(0), 1);
        items.push_back(code);
    }
    if (coins > 0) {
        call.db.Prepare("UPDATE players SET balance = balance + ?2 WHERE id = ?1")
            .Bind(1, player)
            .Bind(2, coins)
            .Run();
    }
    call.db
        .Prepare(
            "UPDATE treasures SET claimed_by = ?2, claimed_at = strftime('%Y-%m-%dT%H:%M:%SZ', "
            "'now') WHERE id = ?1")
        .Bind(1, *id)
        .Bind(2, player)
        .Run();
    // The reward and the claimed mark are committed together, and the reply is sent after that, so
    // success is not reported for a claim that failed to commit.
    tx.Commit();
    call.Json(200, json{{"treasureId", *id},
                        {"state", "CLAIMED"},
                        {"reward", json{{"items", items}, {"coins", coins}}}});
}

}  // namespace

void RegisterTreasureRoutes(Api& api) {
    // Both lambdas hold the same shared pointer, which keeps the object alive as long as the
    // routes and lets a claim see what the nearby request reported.
    auto whereabouts = std::make_shared<Whereabouts>(ClockOf(api.opts()));
    api.Get(
        "/treasures/nearby", [whereabouts](Call& call) { Nearby(call, *whereabouts); },
        Access::User);
    api.Post(R"(/treasures/(\d+)/claim)", [whereabouts](Call& call) { Claim(call, *whereabouts); },
             Access::User);
}

}  // namespace devserver::spirits
