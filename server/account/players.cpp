/*
 * Reads and changes player profiles. Each handler checks its input completely before it takes the
 * Db lock, so a bad field is refused without a partial change, and then answers with the stored
 * record. Helpers such as CheckedNickname and MayEdit send the error themselves, and an empty or
 * false result means the handler should just return. Editing a profile is open to its owner and to
 * administrators, while changing progress is for administrators alone.
 */
#include <cmath>

#include "server/account/account.h"

namespace devserver::account {
namespace {

using nlohmann::json;

// All three are in UTF-16 units, not bytes: "Аня" takes 6 bytes but counts as 3 and is just long
// enough.
constexpr long kMinNickname = 3, kMaxNickname = 50, kMaxBio = 500;

// Only the player or an administrator may change a player record.
bool MayEdit(Call& call, int64_t playerId) {
    if (call.UserId() == playerId || call.IsAdmin()) return true;
    call.Error(403, "Можно менять только свой профиль");
    return false;
}

std::optional<std::string> CheckedNickname(Call& call, const std::string& raw) {
    std::string nick = Trim(raw);
    long n = Utf16Length(nick);
    // Malformed UTF-8 arrives as -1 and is refused by this branch too. Trimming comes first, so
    // blanks cannot pad a short name.
    if (n < kMinNickname) {
        call.Error(400, "Ник-нэйм должен быть от 3 символов");
        return std::nullopt;
    }
    if (n > kMaxNickname) {
        call.Error(400, "Ник-нэйм не длиннее 50 символов");
        return std::nullopt;
    }
    return nick;
}

void GetPlayer(Call& call) {
    auto id = call.PathId(1);
    if (!id) return;
    auto lock = call.db.Lock();
    auto record = PlayerRecord(call.db, *id);
    if (!record) return call.Error(404, "Игрок не найден");
    call.Json(200, *record);
}

// A partial update: a field that is absent or null is left as it is, and a request with neither
// field just returns the current record.
void PatchPlayer(Call& call) {
    auto id = call.PathId(1);
    if (!id) return;
    if (!MayEdit(call, *id)) return;
    auto body = call.Body();
    if (!body) return;
    auto nickname = call.OptionalString(*body, "nickname");
    if (!nickname) return;
    auto bio = call.OptionalString(*body, "bio");
    if (!bio) return;

    std::optional<std::string> nick;
    // The body is asked again because *nickname alone does not settle whether the field was sent.
    // Here an empty nickname is an error, while an empty bio below is valid and clears the text.
    if (body->contains("nickname") && !(*body)["nickname"].is_null()) {
        nick = CheckedNickname(call, *nickname);
        if (!nick) return;
    }
    std::optional<std::string> about;
    if (body->contains("bio") && !(*body)["bio"].is_null()) {
        about = Trim(*bio);
        long n = Utf16Length(*about);
        if (n < 0 || n > kMaxBio) return call.Error(400, "«О себе» не длиннее 500 символов");
    }

    auto lock = call.db.Lock();
    if (!PlayerRecord(call.db, *id)) return call.Error(404, "Игрок не найден");
    if (nick) {
        call.db.Prepare("UPDATE players SET nickname = ?2 WHERE id = ?1")
            .Bind(1, *id)
            .Bind(2, *nick)
            .Run();
    }
    if (about) {
        call.db.Prepare("UPDATE players SET bio = ?2 WHERE id = ?1")
            .Bind(1, *id)
            .Bind(2, *about)
            .Run();
    }
    call.Json(200, *PlayerRecord(call.db, *id));
}

// Names the signed-in player's profile; the account itself comes from the sign-in.
void CreatePlayer(Call& call) {
    auto body = call.Body();
    if (!body) return;
    auto nickname = call.RequireString(*body, "nickname");
    if (!nickname) return;
    auto nick = CheckedNickname(call, *nickname);
    if (!nick) return;
    auto lock = call.db.Lock();
    // For a player that does not exist this changes no row, and the lookup that follows produces
    // the 404.
    call.db.Prepare("UPDATE players SET nickname = ?2 WHERE id = ?1")
        .Bind(1, call.UserId())
        .Bind(2, *nick)
        .Run();
    auto record = PlayerRecord(call.db, call.UserId());
    if (!record) return call.Error(404, "Игрок не найден");
    call.Json(200, *record);
}

// Adds experience and reputation: an administrator's tool, since a player could otherwise grant
// themselves any progress.
void AdjustProgress(Call& call) {
    auto id = call.PathId(1);
    if (!id) return;
    // A parameter left out counts as 0 and so leaves its value unchanged. Both are amounts to add,
    // so repeating the request adds them again.
    auto exp = call.QueryInt64Or("experience", 0);
    if (!exp) return;
    auto rep = call.QueryDoubleOr("reputation", 0);
    if (!rep) return;
    // Keeps the addition in AddProgress far from 64-bit overflow, since the stored experience is
    // itself held to 32 bits there. The result is clamped later, so a large negative value merely
    // brings it to 0.
    if (*exp < INT32_MIN || *exp > INT32_MAX) return call.Error(400, "experience out of range");
    auto lock = call.db.Lock();
    if (!PlayerRecord(call.db, *id)) return call.Error(404, "Игрок не найден");
    AddProgress(call.db, *id, *exp, *rep);
    call.Json(200, *PlayerRecord(call.db, *id));
}

}  // namespace

void RegisterPlayerRoutes(Api& api) {
    api.Get(R"(/players/(\d+))", GetPlayer, Access::User);
    api.Patch(R"(/players/(\d+))", PatchPlayer, Access::User);
    // Shares its path with the two routes above, so the method decides the rights: PUT adjusts
    // progress and needs an administrator, PATCH relies on MayEdit.
    api.Put(R"(/players/(\d+))", AdjustProgress, Access::Admin);
    api.Post("/players", CreatePlayer, Access::User);
}

}  // namespace devserver::account
