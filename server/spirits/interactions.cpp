/*
 * Records what players do with spirits, pays out experience and reputation for it, and lists a
 * player's past interactions. A new interaction passes the body checks, then the rate limit, then
 * the database lock, and its writes share one transaction. The gains come from a fixed table, so
 * the client names only the type. One limiter serves all calls to the recording route.
 */
#include <cmath>
#include <memory>

#include "server/account/account.h"
#include "server/core/limits.h"
#include "server/core/log.h"
#include "server/spirits/spirits.h"

namespace devserver::spirits {
namespace {

using nlohmann::json;

// type is matched against the request and stored with the interaction; standing is the state
// written for the player and the spirit.
struct Gain {
    const char* type;
    int experience;
    double reputation;
    const char* standing;  // what the interaction makes of the spirit for this player, or null
};

constexpr Gain kGains[] = {
    {"LISTEN", 10, 0.5, nullptr},
    {"CATCH", 25, 1.0, "CAUGHT"},
    {"FRIEND", 20, 2.0, "FRIEND"},
};

// A walking player meets a spirit, listens, maybe catches or befriends it, and walks on: a few
// interactions a minute. Beyond this the gains would be scripted, not played.
constexpr int kInteractionsPerMinute = 12;

// Matching is exact, so "catch" finds nothing. The pointer leads into the constant table and stays
// valid.
const Gain* FindGain(const std::string& type) {
    for (const Gain& g : kGains) {
        if (type == g.type) return &g;
    }
    return nullptr;
}

void Record(Call& call, RateLimit& limit) {
    auto body = call.Body();
    if (!body) return;
    auto playerId = call.OptionalInt64(*body, "playerId", 0);
    if (!playerId) return;
    auto spiritId = call.RequireInt64(*body, "spiritId");
    if (!spiritId) return;
    auto type = call.RequireString(*body, "type");
    if (!type) return;
    // The body's playerId is used for this check alone; everything below is written for the
    // authenticated user.
    if (!IsCaller(call, *playerId)) return;
    const Gain* gain = FindGain(*type);
    if (!gain) return call.Error(400, "Тип взаимодействия: LISTEN, CATCH или FRIEND");

    const int64_t player = call.UserId();
    // Counted per player, and only once the body has passed its checks, so a malformed request
    // uses up no allowance. A request for an unknown spirit does, because the spirit is looked up
    // later.
    if (const double wait = limit.Take(Num(static_cast<long long>(player))); wait > 0) {
        call.Error(429, "Слишком много взаимодействий. Подождите немного");
        // Rounded up to whole seconds: a wait of 3.4 is sent as 4, so a client that obeys it does
        // not return too early.
        call.res.set_header("Retry-After",
                            Num(std::max(1LL, static_cast<long long>(std::ceil(wait)))));
        return;
    }
    auto lock = call.db.Lock();
    if (!FindSpirit(call.db, *spiritId)) return call.Error(404, "Дух не найден");
    // The standing, the interaction and the player's progress are committed together, so a gain is
    // not paid without its record.
    Transaction tx(call.db);
    int experience = gain->experience;
    double reputation = gain->reputation;
    if (gain->standing) {
        // Catching or befriending a spirit counts once.
        if (SpiritState(call.db, player, *spiritId) != "FREE") {
            experience = 0;
            reputation = 0;
        } else {
            call.db
                .Prepare(
                    "INSERT INTO spirit_standing(player_id, spirit_id, state) VALUES(?1, ?2, ?3)")
                .Bind(1, player)
                .Bind(2, *spiritId)
                .Bind(3, gain->standing)
                .Run();
        }
    }
    call.db
        .Prepare(
            "INSERT INTO interactions(player_id, spirit_id, type, experience_gain, "
            "reputation_gain) "
            "VALUES(?1, ?2, ?3, ?4, ?5)")
        .Bind(1, player)
        .Bind(2, *spiritId)
        .Bind(3, gain->type)
        .Bind(4, experience)
        .Bind(5, reputation)
        .Run();
    // Read directly after the insert, because AddProgress writes too and could change which row
    // was last.
    const int64_t id = call.db.LastInsertId();
    account::AddProgress(call.db, player, experience, reputation);
    // The insert leaves created_at to the database, so the value is read back for the answer.
    auto st = call.db.Prepare("SELECT created_at FROM interactions WHERE id = ?1");
    st.Bind(1, id);
    st.Step();
    const std::string createdAt = st.Text(0);
    tx.Commit();
    call.Json(200, json{{"id", id},
                        {"playerId", player},
                        {"spiritId", *spiritId},
                        {"type", gain->type},
                        {"experienceGain", experience},
                        {"reputationGain", reputation},
                        {"spiritState", SpiritState(call.db, player, *spiritId)},
                        {"createdAt", createdAt}});
}

// A player's history is theirs (and an administrator's) to read.
void History(Call& call) {
    auto id = call.PathId(1);
    if (!id) return;
    // Compared before any query, so a refused caller learns nothing about whether that player
    // exists.
    if (*id != call.UserId() && !call.IsAdmin()) {
        return call.Error(403, "Можно смотреть только свою историю");
    }
    auto lock = call.db.Lock();
    // Newest first and at most 200 rows. The inner join drops interactions whose spirit no longer
    // has a row, and a player without interactions gets an empty array.
    auto st = call.db.Prepare(
        "SELECT i.id, i.spirit_id, s.name, i.type, i.experience_gain, i.reputation_gain, "
        "i.created_at FROM interactions i JOIN spirits s ON s.id = i.spirit_id WHERE i.player_id "
        "= ?1 ORDER BY i.id DESC LIMIT 200");
    st.Bind(1, *id);
    json out = json::array();
    while (st.Step()) {
        out.push_back(json{{"id", st.Int(0)},
                           {"spiritId", st.Int(1)},
                           {"spiritName", st.Text(2)},
                           {"type", st.Text(3)},
                           {"experienceGain", st.Int(4)},
                           {"reputationGain", st.Real(5)},
                           {"createdAt", st.Text(6)}});
    }
    call.Json(200, out);
}

}  // namespace

void RegisterInteractionRoutes(Api& api) {
    // The handler outlives this function, so it shares ownership of the limiter: 12 interactions
    // in 60 seconds, measured by the clock the options select.
    auto limit = std::make_shared<RateLimit>(kInteractionsPerMinute, 60, ClockOf(api.opts()));
    api.Post(
        "/interactions", [limit](Call& call) { Record(call, *limit); }, Access::User);
    api.Get(R"(/interactions/player/(\d+))", History, Access::User);
}

}  // namespace devserver::spirits
