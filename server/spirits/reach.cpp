/*
 * Keeps the greetings with which a spirit starts a conversation itself, one row of reach_outs
 * each. PrepareReachOut inserts a PENDING row, Pending shows the player the newest one, and Close
 * moves it to RESPONDED or DISMISSED. The state column of that table is what links these steps.
 * The two handlers take the database lock themselves, while PrepareReachOut takes none.
 */
#include "server/account/account.h"
#include "server/spirits/reply_writer.h"
#include "server/spirits/spirits.h"

namespace devserver::spirits {
namespace {

using nlohmann::json;

// A spirit reaches out at most this often to the same player.
constexpr const char* kQuietPeriod = "-12 hours";

void Pending(Call& call) {
    auto lock = call.db.Lock();
    auto st = call.db.Prepare(
        "SELECT r.spirit_id, s.name, s.type, r.greeting FROM reach_outs r JOIN spirits s ON s.id = "
        "r.spirit_id WHERE r.player_id = ?1 AND r.state = 'PENDING' ORDER BY r.id DESC LIMIT 1");
    st.Bind(1, call.UserId());
    // Having nothing to show is a normal answer, 200 with spiritId 0, not an error.
    if (!st.Step()) return call.Json(200, json{{"spiritId", 0}});
    const int64_t spiritId = st.Int(0);
    json record = SpiritJson(call.db, call.opts, spiritId);
    call.Json(200, json{{"spiritId", spiritId},
                        {"spiritName", st.Text(1)},
                        {"spiritType", st.Text(2)},
                        {"photoUrl", record.is_object() ? record["photoUrl"] : json("")},
                        {"greeting", st.Text(3)}});
}

// Respond and dismiss close the player's pending reach-out of that spirit; the client may post
// respond after every later message too, which then changes nothing.
void Close(Call& call, const char* state) {
    auto id = call.PathId(1);
    if (!id) return;
    auto body = call.Body();
    if (!body) return;
    auto lock = call.db.Lock();
    if (!FindSpirit(call.db, *id)) return call.Error(404, "Дух не найден");
    call.db
        .Prepare(
            "UPDATE reach_outs SET state = ?3 WHERE player_id = ?1 AND spirit_id = ?2 AND state = "
            "'PENDING'")
        .Bind(1, call.UserId())
        .Bind(2, *id)
        .Bind(3, state)
        .Run();
    // Changes() refers to the latest statement, so read it before any other write and under this
    // same lock. A repeated post updates no row and gets state NONE, still with 200.
    const bool changed = call.db.Changes() > 0;
    call.Json(200, json{{"ok", true}, {"spiritId", *id}, {"state", changed ? state : "NONE"}});
}

}  // namespace

void PrepareReachOut(Db& db, int64_t playerId) {
    // A pending row blocks a new one whatever its age; a closed one counts from its creation, not
    // its closing. Created at 08:00 and dismissed at 19:00, it allows the next from 20:00.
    // Comparing times as text works because created_at is written in this same fixed-width format.
    auto recent = db.Prepare(
        "SELECT 1 FROM reach_outs WHERE player_id = ?1 AND (state = 'PENDING' OR created_at > "
        "strftime('%Y-%m-%dT%H:%M:%SZ', 'now', ?2)) LIMIT 1");
    recent.Bind(1, playerId).Bind(2, kQuietPeriod);
    if (recent.Step()) return;

    // A returning player hears from the spirit they last spoke with, a new one from the guide.
    int64_t spiritId = 0;
    bool returning = false;
    auto last = db.Prepare(
        "SELECT spirit_id FROM interactions WHERE player_id = ?1 ORDER BY id DESC LIMIT 1");
    last.Bind(1, playerId);
    if (last.Step()) {
        spiritId = last.Int(0);
        returning = true;
    } else {
        // With no spirit flagged as guide, the order falls back to the lowest id.
        auto guide = db.Prepare("SELECT id FROM spirits ORDER BY is_guide DESC, id LIMIT 1");
        if (guide.Step()) spiritId = guide.Int(0);
    }
    if (spiritId == 0) return;
    auto spirit = FindSpirit(db, spiritId);
    if (!spirit) return;
    // The quest fields stay empty because the reach lines use only {n} and {p}.
    ReplyContext ctx;
    ctx.spiritId = spirit->id;
    ctx.name = spirit->name;
    ctx.type = spirit->type;
    ctx.description = spirit->description;
    ctx.location = spirit->location;
    ctx.story = spirit->story;
    ctx.playerName = account::Nickname(db, playerId);
    // State and created_at come from the column defaults, PENDING and the current time.
    db.Prepare("INSERT INTO reach_outs(player_id, spirit_id, greeting) VALUES(?1, ?2, ?3)")
        .Bind(1, playerId)
        .Bind(2, spiritId)
        .Bind(3, WriteReachGreeting(ctx, returning))
        .Run();
}

void RegisterReachRoutes(Api& api) {
    api.Get("/spirits/reach/pending", Pending, Access::User);
    api.Post(R"(/spirits/(\d+)/reach/respond)", [](Call& call) { Close(call, "RESPONDED"); },
             Access::User);
    api.Post(R"(/spirits/(\d+)/reach/dismiss)", [](Call& call) { Close(call, "DISMISSED"); },
             Access::User);
}

}  // namespace devserver::spirits
