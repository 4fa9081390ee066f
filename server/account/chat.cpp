#include "server/account/account.h"

namespace devserver::account {
namespace {

using nlohmann::json;

constexpr long kMaxMessage = 1000;
constexpr int kHistory = 50;

// "playerId" is the sender's player (null for a spirit's message or a removed player), so a
// client tells its own messages apart from those of another player with the same nickname.
json MessageJson(const Stmt& st) {
    return json{
        {"id", st.Int(0)},         {"authorName", st.Text(1)},
        {"text", st.Text(2)},      {"isSpirit", st.Int(3) != 0},
        {"createdAt", st.Text(4)}, {"playerId", st.IsNull(5) ? json(nullptr) : json(st.Int(5))}};
}

// The latest messages, oldest first, so the newest ends the list as the client scrolls to it.
void List(Call& call) {
    auto lock = call.db.Lock();
    auto st = call.db.Prepare(
        "SELECT id, author_name, text, is_spirit, created_at, player_id FROM (SELECT * FROM "
        "chat_messages "
        "ORDER BY id DESC LIMIT ?1) ORDER BY id ASC");
    st.Bind(1, kHistory);
    json out = json::array();
    while (st.Step()) out.push_back(MessageJson(st));
    call.Json(200, out);
}

void Send(Call& call) {
    auto body = call.Body();
    if (!body) return;
    auto text = call.RequireString(*body, "text");
    if (!text) return;
    const std::string message = Trim(*text);
    const long n = Utf16Length(message);
    if (n < 0) return call.Error(400, "Некорректный текст");
    if (n == 0) return call.Error(400, "Пустое сообщение");
    if (n > kMaxMessage) return call.Error(400, "Сообщение не длиннее 1000 символов");
    auto lock = call.db.Lock();
    call.db.Prepare("INSERT INTO chat_messages(player_id, author_name, text) VALUES(?1, ?2, ?3)")
        .Bind(1, call.UserId())
        .Bind(2, Nickname(call.db, call.UserId()))
        .Bind(3, message)
        .Run();
    auto st = call.db.Prepare(
        "SELECT id, author_name, text, is_spirit, created_at, player_id FROM chat_messages WHERE "
        "id = ?1");
    st.Bind(1, call.db.LastInsertId());
    st.Step();
    call.Json(201, MessageJson(st));
}

}  // namespace

void RegisterChatRoutes(Api& api) {
    api.Get("/chat", List, Access::User);
    api.Post("/chat", Send, Access::User);
}

}  // namespace devserver::account
