/*
 * Answers a player's message to a spirit. The request is checked in full first; then, under the
 * database lock, the spirit, the player's nickname and an active quest are gathered into a context
 * for the reply writer. The exchange is not stored here, so earlier turns count only if the client
 * sends them along.
 */
#include "server/account/account.h"
#include "server/spirits/reply_writer.h"
#include "server/spirits/spirits.h"

namespace devserver::spirits {
namespace {

using nlohmann::json;

constexpr long kMaxMessage = 2000;
constexpr size_t kMaxHistory = 100;
// The client sends its last 8 turns; only those are read.
constexpr size_t kTurnsRead = 8;

// Runs under the caller's database lock. Of several active quests the one with the lowest id is
// used; with none, the quest fields keep their defaults.
ReplyContext ContextFor(Db& db, const SpiritProfile& s, int64_t playerId) {
    ReplyContext ctx;
    ctx.spiritId = s.id;
    ctx.name = s.name;
    ctx.type = s.type;
    ctx.description = s.description;
    ctx.location = s.location;
    ctx.story = s.story;
    ctx.playerName = account::Nickname(db, playerId);
    auto q = db.Prepare(
        "SELECT title, description FROM quests WHERE owner_spirit_id = ?1 AND status = 'ACTIVE' "
        "ORDER BY id LIMIT 1");
    q.Bind(1, s.id);
    if (q.Step()) {
        ctx.questTitle = q.Text(0);
        ctx.questDescription = q.Text(1);
    }
    return ctx;
}

void Chat(Call& call) {
    auto id = call.PathId(1);
    if (!id) return;
    auto body = call.Body();
    if (!body) return;
    auto message = call.RequireString(*body, "message");
    if (!message) return;
    const std::string text = account::Trim(*message);
    const long n = account::Utf16Length(text);
    // Catches a message that trims to nothing, and also a negative count from Utf16Length.
    if (n <= 0) return call.Error(400, "Пустое сообщение");
    if (n > kMaxMessage) return call.Error(400, "Сообщение слишком длинное");

    std::vector<Turn> history;
    if (body->contains("history") && !(*body)["history"].is_null()) {
        const json& h = (*body)["history"];
        if (!h.is_array()) return call.Error(400, "history must be an array");
        if (h.size() > kMaxHistory) return call.Error(400, "history too long");
        // With 20 turns, from is 12 and turns 12 to 19 are read; with 3 turns it is 0. The
        // comparison comes first because the unsigned subtraction would wrap for short histories.
        const size_t from = h.size() > kTurnsRead ? h.size() - kTurnsRead : 0;
        for (size_t i = from; i < h.size(); ++i) {
            const json& t = h[i];
            // A malformed turn is skipped and does not fail the request, while a history of the
            // wrong type or length does.
            if (!t.is_object() || !t.contains("content") || !t["content"].is_string()) continue;
            std::string role =
                t.contains("role") && t["role"].is_string() ? t["role"].get<std::string>() : "user";
            std::string content = t["content"].get<std::string>();
            // The size is counted in bytes, up to 4 * 2000 = 8000. Longer turns are dropped whole,
            // not cut.
            if (account::Utf16Length(content) < 0 || content.size() > 4 * kMaxMessage) continue;
            // A missing role was read as "user" above; any other role than "user" counts as the
            // assistant.
            history.push_back(Turn{role == "user" ? "user" : "assistant", std::move(content)});
        }
    }

    // Taken only now, so a request with a bad body never waits for the database. It stays held
    // while the reply is written.
    auto lock = call.db.Lock();
    auto spirit = FindSpirit(call.db, *id);
    if (!spirit) return call.Error(404, "Дух не найден");
    const ReplyContext ctx = ContextFor(call.db, *spirit, call.UserId());
    call.Json(200, json{{"spiritId", *id},
                        {"reply", WriteReply(ctx, text, history)},
                        {"provider", "vyr-local"}});
}

}  // namespace

void RegisterChatRoutes(Api& api) {
    api.Post(R"(/spirits/(\d+)/chat)", Chat, Access::User);
}

}  // namespace devserver::spirits
