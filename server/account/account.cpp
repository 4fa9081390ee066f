/*
 * Creates the account tables, fills in the administrator and the achievement list, and holds the
 * player lookups and text helpers that the route files share. The tables must exist before
 * EnsureAdmin or Seed runs, since both write into them. Route handlers normalise input with Trim
 * and LowerAscii, check it with IsValidEmail or Utf16Length, and answer with PlayerRecord, which
 * reads the row afresh so a response shows what was just stored. The helpers that take a Db do no
 * locking of their own; the handlers take the lock before they call them.
 */
#include "server/account/account.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "server/core/auth.h"
#include "server/core/log.h"
#include "server/core/module.h"
#include "server/core/text.h"

namespace devserver::account {

using nlohmann::json;

// IF NOT EXISTS makes this harmless on a database that already has the tables, but it also means
// an edited column here does not reach an existing table. email may be NULL and SQLite lets a
// UNIQUE column hold many NULLs, which is how guests coexist. Inserts that leave out balance start
// the player at 1000. chat_messages copies the author's name, so a message keeps it after its
// player_id is set to NULL.
void CreateSchema(Db& db) {
    db.Exec(R"sql(
CREATE TABLE IF NOT EXISTS players(
    id INTEGER PRIMARY KEY,
    email TEXT UNIQUE,
    password_hash TEXT,
    nickname TEXT NOT NULL,
    role TEXT NOT NULL DEFAULT 'PLAYER',
    experience INTEGER NOT NULL DEFAULT 0,
    reputation REAL NOT NULL DEFAULT 0,
    bio TEXT NOT NULL DEFAULT '',
    avatar_path TEXT,
    is_guest INTEGER NOT NULL DEFAULT 0,
    balance INTEGER NOT NULL DEFAULT 1000,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE TABLE IF NOT EXISTS tokens(
    hash BLOB PRIMARY KEY,
    player_id INTEGER NOT NULL REFERENCES players(id) ON DELETE CASCADE,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE TABLE IF NOT EXISTS chat_messages(
    id INTEGER PRIMARY KEY,
    player_id INTEGER REFERENCES players(id) ON DELETE SET NULL,
    author_name TEXT NOT NULL,
    is_spirit INTEGER NOT NULL DEFAULT 0,
    text TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE TABLE IF NOT EXISTS achievements(
    id INTEGER PRIMARY KEY,
    code TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL,
    description TEXT NOT NULL,
    icon TEXT NOT NULL DEFAULT '',
    type TEXT NOT NULL,
    target INTEGER NOT NULL,
    reward_vyriks INTEGER NOT NULL DEFAULT 0,
    sort_order INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS player_achievements(
    player_id INTEGER NOT NULL REFERENCES players(id) ON DELETE CASCADE,
    achievement_id INTEGER NOT NULL REFERENCES achievements(id) ON DELETE CASCADE,
    unlocked_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
    PRIMARY KEY(player_id, achievement_id)
);
)sql");
}

// Settles on one of three outcomes: an existing administrator whose password still matches is left
// alone, another account with this e-mail is promoted or given the configured password, and an
// unknown e-mail gets a new row. Repeating the call with the same options therefore changes
// nothing after the first time.
int64_t EnsureAdmin(Db& db, const Options& opts) {
    if (opts.adminEmail.empty() || opts.adminPassword.empty()) return 0;
    // Normalised the same way as in registration and login, because the SQL comparison is exact
    // and a differently cased address would miss the row.
    const std::string email = LowerAscii(Trim(opts.adminEmail));
    auto find = db.Prepare(
        "SELECT id, role, COALESCE(password_hash, ''), is_guest FROM players WHERE email = ?1");
    find.Bind(1, email);
    if (find.Step()) {
        const int64_t id = find.Int(0);
        const bool admin = find.Text(1) == "ADMIN";
        const std::string oldHash = find.Text(2);
        const bool guest = find.Int(3) != 0;
        const bool samePassword = auth::VerifyPassword(oldHash, opts.adminPassword);
        // The early return keeps the administrator's sessions alive across restarts; going on
        // would revoke them each time.
        if (admin && samePassword && !guest) return id;
        if (!admin) {
            // Someone may have taken the address before it was configured: whatever sessions
            // that account had must not carry over into the administrator's rights.
            LogWarning("the administrator e-mail belonged to player " +
                       Num(static_cast<long long>(id)) +
                       ", who is now the administrator; the password was reset and every "
                       "session of the account ended");
        }
        // A matching password keeps its old hash, which spares a costly hashing when just the role
        // or the guest flag has to change.
        const std::string hash =
            samePassword ? oldHash : auth::HashPassword(opts.adminPassword, opts.fastHash);
        db.Prepare(
              "UPDATE players SET password_hash = ?2, role = 'ADMIN', is_guest = 0 WHERE id = ?1")
            .Bind(1, id)
            .Bind(2, hash)
            .Run();
        // Tokens are issued for a role, so those from before the change are dropped along with any
        // obtained under the old password.
        auth::RevokeAllTokens(db, id);
        return id;
    }
    const std::string hash = auth::HashPassword(opts.adminPassword, opts.fastHash);
    db.Prepare(
          "INSERT INTO players(email, password_hash, nickname, role) VALUES(?1, ?2, ?3, 'ADMIN')")
        .Bind(1, email)
        .Bind(2, hash)
        .Bind(3, "Администратор")
        .Run();
    return db.LastInsertId();
}

// Runs safely on a filled table: code is UNIQUE, so INSERT OR IGNORE skips an achievement that is
// already there. An existing row thus keeps its old title, target and reward even if the list
// below is edited.
void Seed(Db& db, const SeedContext&) {
    struct Achievement {
        const char* code;
        const char* title;
        const char* description;
        const char* icon;
        const char* type;
        int target;
        int reward;
    };
    // Progress types are counted from the player's own records (see achievements.cpp).
    static const Achievement kAchievements[] = {
        {"first_words", "Первые слова", "Поговорите с любым духом.", "ach_talk", "INTERACTIONS", 1,
         50},
        {"good_listener", "Внимательный слушатель", "Выслушайте духов 10 раз.", "ach_listen",
         "INTERACTIONS", 10, 200},
        {"acquaintances", "Знакомства", "Встретьте трёх разных духов.", "ach_spirits",
         "SPIRITS_MET", 3, 150},
        {"voice_of_city", "Голос города", "Напишите в общий чат.", "ach_chat", "CHAT_MESSAGES", 1,
         30},
        {"treasure_hunter", "Кладоискатель", "Найдите клад.", "ach_treasure", "TREASURES", 1, 100},
        {"experienced", "Бывалый", "Наберите 100 опыта.", "ach_exp", "EXPERIENCE", 100, 250},
    };
    // Advances for ignored rows too, so a new entry gets its position in the list: the third one
    // is stored with 3 whether or not the first two were inserted.
    int order = 1;
    for (const auto& a : kAchievements) {
        db.Prepare(
              "INSERT OR IGNORE INTO achievements(code, title, description, icon, type, target, "
              "reward_vyriks, sort_order) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
            .Bind(1, a.code)
            .Bind(2, a.title)
            .Bind(3, a.description)
            .Bind(4, a.icon)
            .Bind(5, a.type)
            .Bind(6, a.target)
            .Bind(7, a.reward)
            .Bind(8, order++)
            .Run();
    }
}

void RegisterRoutes(Api& api) {
    RegisterAuthRoutes(api);
    RegisterPlayerRoutes(api);
    RegisterAvatarRoutes(api);
    RegisterChatRoutes(api);
    RegisterAchievementRoutes(api);
}

// Yields nullopt for an unknown id, which callers turn into a 404. The table holds a bare file
// name; the "/avatars/" prefix is added here, and a player without a picture gets an empty
// avatarUrl instead of null.
std::optional<json> PlayerRecord(Db& db, int64_t playerId) {
    auto st = db.Prepare(
        "SELECT id, nickname, experience, reputation, COALESCE(avatar_path, ''), bio FROM players "
        "WHERE id = ?1");
    st.Bind(1, playerId);
    if (!st.Step()) return std::nullopt;
    const std::string avatar = st.Text(4);
    return json{{"id", st.Int(0)},
                {"nickname", st.Text(1)},
                {"experience", st.Int(2)},
                {"reputation", st.Real(3)},
                {"avatarUrl", avatar.empty() ? std::string() : "/avatars/" + avatar},
                {"bio", st.Text(5)}};
}

std::string Nickname(Db& db, int64_t playerId) {
    auto st = db.Prepare("SELECT nickname FROM players WHERE id = ?1");
    st.Bind(1, playerId);
    return st.Step() ? st.Text(0) : std::string();
}

// A deliberately loose check: one '@' with something on both sides, at most 255 bytes and no
// blanks. "a@b" passes, while "@b", "a@" and "a@b@c" do not. Callers trim first, since a
// surrounding space would be refused.
bool IsValidEmail(std::string_view email) {
    if (email.empty() || email.size() > 255) return false;
    size_t at = email.find('@');
    if (at == std::string_view::npos || email.find('@', at + 1) != std::string_view::npos) {
        return false;
    }
    if (at == 0 || at + 1 == email.size()) return false;
    // Read as unsigned char so that bytes of non-ASCII letters compare as 0x80 and above and pass;
    // as signed values they would be negative and fall below 0x21.
    for (unsigned char c : email) {
        if (c < 0x21 || c == 0x7F) return false;  // no blanks or control characters
    }
    return true;
}

// Counts a four-byte UTF-8 sequence as two units, since UTF-16 stores it as a surrogate pair, and
// a shorter one as one. "aя😀" takes 1 + 2 + 4 bytes and gives 1 + 1 + 2 = 4. Callers must allow
// for -1: a test against a maximum alone would let malformed text through.
long Utf16Length(std::string_view text) {
    long units = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t len = Utf8SequenceLength(text, i);
        if (len == 0) return -1;
        units += len == 4 ? 2 : 1;
        i += len;
    }
    return units;
}

std::string Trim(std::string_view text) {
    const char* ws = " \t\r\n\v\f";
    size_t b = text.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    // Cannot be npos, because the search above already found a character that is not blank.
    size_t e = text.find_last_not_of(ws);
    return std::string(text.substr(b, e - b + 1));
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// An unknown player is silently ignored, so callers that need a 404 check first. Experience stops
// at the bounds instead of wrapping: 50 with -80 added is stored as 0.
void AddProgress(Db& db, int64_t playerId, int64_t experience, double reputation) {
    auto st = db.Prepare("SELECT experience, reputation FROM players WHERE id = ?1");
    st.Bind(1, playerId);
    if (!st.Step()) return;
    // The client keeps experience as a 32-bit integer.
    int64_t exp =
        std::clamp<int64_t>(st.Int(0) + experience, 0, std::numeric_limits<int32_t>::max());
    double rep = st.Real(1) + reputation;
    // An infinite or NaN sum keeps the old reputation. This has to come before the clamp, which
    // would turn infinity into the limit and let NaN through.
    if (!std::isfinite(rep)) rep = st.Real(1);
    rep = std::clamp(rep, -1e9, 1e9);
    db.Prepare("UPDATE players SET experience = ?2, reputation = ?3 WHERE id = ?1")
        .Bind(1, playerId)
        .Bind(2, exp)
        .Bind(3, rep)
        .Run();
}

}  // namespace devserver::account
