/*
 * Handles registration, login, guest entry, logout and the signed-in user's own account data.
 * Register, Login and Guest pass through the shared SignInLimits before their costly or
 * currency-granting work, then end in SignedIn, which issues the token and builds the common
 * answer. Password hashing and checking happen outside the Db lock, because they are slow and
 * would hold up other requests. Handlers that write several rows do so in one transaction and
 * answer after the commit, so a client does not receive a token that was not stored.
 */
#include <cmath>
#include <memory>

#include "server/account/account.h"
#include "server/core/auth.h"
#include "server/core/limits.h"
#include "server/core/log.h"
#include "server/spirits/spirits.h"

namespace devserver::account {
namespace {

using nlohmann::json;

// The minimum is counted in UTF-16 units, as the user sees characters, while the maximum is in
// bytes because it bounds the input of the hashing.
constexpr long kMinPasswordLength = 8;
constexpr size_t kMaxPasswordBytes = 1024;
constexpr long kMaxNicknameLength = 255;

// What one server remembers about sign-ins per client address and per account.
struct SignInLimits {
    explicit SignInLimits(const Options& o)
        : guests(o.guestsPerHour, 3600, ClockOf(o)),
          registrations(o.registrationsPerHour, 3600, ClockOf(o)),
          accountFailures(o.loginFailuresPerAccount, ClockOf(o)),
          addressFailures(o.loginFailuresPerAddress, ClockOf(o)) {}
    // Keyed by client address, with a window of 3600 seconds.
    RateLimit guests, registrations;
    // The first is keyed by normalised e-mail and the second by client address, so guesses are
    // slowed both when many addresses try one account and when one address tries many accounts.
    FailureThrottle accountFailures, addressFailures;
};

// Rounds the wait up and keeps it at one second or more, so a client that obeys Retry-After does
// not come back too early: 0.2 becomes 1 and 12.3 becomes 13.
void TooMany(Call& call, double waitSeconds, const char* message) {
    const long long seconds = std::max(1LL, static_cast<long long>(std::ceil(waitSeconds)));
    call.Error(429, message);
    call.res.set_header("Retry-After", Num(seconds));
}

// The caller holds the Db lock and an open transaction, as the token is written here. A missing
// player throws instead of returning, which leaves the caller before its commit.
json SignedIn(Db& db, int64_t playerId) {
    auto st = db.Prepare("SELECT nickname, role FROM players WHERE id = ?1");
    st.Bind(1, playerId);
    if (!st.Step()) throw ApiError(500, "Игрок не найден");
    const std::string nickname = st.Text(0);
    const std::string role = st.Text(1);
    const std::string token = auth::IssueToken(db, playerId, role);
    spirits::PrepareReachOut(db, playerId);
    return json{{"token", token},
                {"userId", playerId},
                {"playerId", playerId},
                {"username", nickname},
                {"role", role}};
}

// Checks run from cheap to costly: the fields first, then the rate limit, then the hashing, and
// the database last. A request with a malformed field therefore does not use up one of the
// address's registrations, but one for an e-mail already in use does.
void Register(Call& call, SignInLimits& limits) {
    auto body = call.Body();
    if (!body) return;
    auto email = call.RequireString(*body, "email");
    if (!email) return;
    auto password = call.RequireString(*body, "password");
    if (!password) return;
    auto nickname = call.OptionalString(*body, "nickname");
    if (!nickname) return;

    const std::string mail = LowerAscii(Trim(*email));
    if (!IsValidEmail(mail)) return call.Error(400, "Введите корректный email");
    if (password->size() > kMaxPasswordBytes) {
        return call.Error(400, "Пароль слишком длинный");
    }
    // Malformed UTF-8 gives -1 and is refused here as well, being below the minimum.
    if (Utf16Length(*password) < kMinPasswordLength) {
        return call.Error(400, "Пароль должен быть не менее 8 символов");
    }
    std::string nick = Trim(*nickname);
    // Falls back to the part before the '@', so "ann@host" becomes "ann". IsValidEmail has already
    // made sure that this part exists.
    if (nick.empty()) nick = mail.substr(0, mail.find('@'));
    const long nickLength = Utf16Length(nick);
    if (nickLength < 1 || nickLength > kMaxNicknameLength) {
        return call.Error(400, "Некорректный ник-нэйм");
    }

    // Like guests, every account starts with currency; counted before any hashing.
    if (const double wait = limits.registrations.Take(call.req.remote_addr); wait > 0) {
        return TooMany(call, wait, "Слишком много регистраций с этого адреса. Попробуйте позже");
    }
    const std::string hash = auth::HashPassword(*password, call.opts.fastHash);
    auto lock = call.db.Lock();
    Transaction tx(call.db);
    // Looked up under the same lock as the insert, so two simultaneous registrations of one e-mail
    // cannot both find it free. The early return happens before anything is written.
    auto exists = call.db.Prepare("SELECT 1 FROM players WHERE email = ?1");
    exists.Bind(1, mail);
    if (exists.Step()) return call.Error(409, "Этот email уже зарегистрирован");
    call.db.Prepare("INSERT INTO players(email, password_hash, nickname) VALUES(?1, ?2, ?3)")
        .Bind(1, mail)
        .Bind(2, hash)
        .Bind(3, nick)
        .Run();
    json answer = SignedIn(call.db, call.db.LastInsertId());
    tx.Commit();
    call.Json(200, answer);
}

// Takes the lock twice, briefly: once to copy the hash out and once to issue the token, with the
// slow verification in between. An unknown e-mail, an account without a password and a wrong
// password all lead to the same 401 text.
void Login(Call& call, SignInLimits& limits) {
    auto body = call.Body();
    if (!body) return;
    auto email = call.RequireString(*body, "email");
    if (!email) return;
    auto password = call.RequireString(*body, "password");
    if (!password) return;

    const std::string mail = LowerAscii(Trim(*email));
    const std::string& address = call.req.remote_addr;
    // Checked before any hashing: a throttled guess costs nothing. Unknown addresses count like
    // known ones, so the throttle reveals no accounts either.
    const double wait =
        std::max(limits.accountFailures.Wait(mail), limits.addressFailures.Wait(address));
    if (wait > 0) {
        return TooMany(call, wait, "Слишком много неудачных попыток входа. Попробуйте позже");
    }
    // Stays 0 when no row matches, which is how the code below tells an unknown e-mail.
    int64_t id = 0;
    std::string hash;
    {
        auto lock = call.db.Lock();
        auto st =
            call.db.Prepare("SELECT id, COALESCE(password_hash, '') FROM players WHERE email = ?1");
        st.Bind(1, mail);
        if (st.Step()) {
            id = st.Int(0);
            hash = st.Text(1);
        }
    }
    // Verification is slow by design: done without holding the lock, and against a dummy hash
    // when there is no account, so that the time taken does not tell whether one exists.
    bool ok = false;
    // An oversized password is not hashed at all, yet it still counts as a failed attempt.
    if (password->size() <= kMaxPasswordBytes) {
        // An account with no stored password comes back as an empty hash and is treated like an
        // unknown one. The result of the dummy comparison is discarded through known, so even a
        // password matching the dummy hash does not sign in.
        const bool known = id != 0 && !hash.empty();
        const bool match =
            auth::VerifyPassword(known ? hash : auth::DummyHash(call.opts.fastHash), *password);
        ok = known && match;
    }
    if (!ok) {
        limits.accountFailures.Failed(mail);
        limits.addressFailures.Failed(address);
        return call.Error(401, "Неверный email или пароль");
    }
    // Reported for the account alone; the address throttle is not told, so signing in to one's own
    // account does not vouch for guesses made from the same address against others.
    limits.accountFailures.Succeeded(mail);
    auto lock = call.db.Lock();
    Transaction tx(call.db);
    // Reads the player again, because the lock was free during verification and the row may have
    // gone or changed its role since.
    json answer = SignedIn(call.db, id);
    tx.Commit();
    call.Json(200, answer);
}

void Guest(Call& call, SignInLimits& limits) {
    auto body = call.Body();
    if (!body) return;
    // Every guest starts with currency: unlimited guests would mint it.
    if (const double wait = limits.guests.Take(call.req.remote_addr); wait > 0) {
        return TooMany(call, wait,
                       "Слишком много гостевых входов с этого адреса. Попробуйте позже");
    }
    auto lock = call.db.Lock();
    Transaction tx(call.db);
    // Inserted with an empty nickname because the visible one contains the id, known only after
    // the insert: player 42 becomes "Гость 42". The transaction keeps the unnamed row from being
    // stored on its own. email stays NULL.
    call.db.Prepare("INSERT INTO players(nickname, is_guest) VALUES('', 1)").Run();
    const int64_t id = call.db.LastInsertId();
    call.db.Prepare("UPDATE players SET nickname = ?2 WHERE id = ?1")
        .Bind(1, id)
        .Bind(2, "Гость " + Num(static_cast<long long>(id)))
        .Run();
    json answer = SignedIn(call.db, id);
    tx.Commit();
    call.Json(200, answer);
}

void Forgot(Call& call) {
    auto body = call.Body();
    if (!body) return;
    auto identifier = call.RequireString(*body, "identifier");
    if (!identifier) return;
    const std::string id = Trim(*identifier);
    if (id.empty() || id.size() > 255) return call.Error(400, "Укажите логин или email");
    // The same answer whether or not the account exists, so the endpoint reveals no accounts.
    // The dev server has no mail transport: the request is only acknowledged.
    if (!call.opts.quiet) {
        LogInfo("password reset requested; no mail is sent by the development server");
    }
    call.Json(200,
              json{{"ok", true},
                   {"message", "Если такой аккаунт есть, мы отправим ссылку для сброса пароля"}});
}

// Succeeds without a token too, so a client can repeat it or call it after its session has ended.
void Logout(Call& call) {
    const std::string token = call.Token();
    if (!token.empty()) {
        auto lock = call.db.Lock();
        auth::RevokeToken(call.db, token);
    }
    call.Json(200, json{{"ok", true}});
}

// A user id whose row no longer exists gets 401, not 404, so the client treats it as a lost
// session. email is null for a guest, whereas a missing avatar is an empty string.
void Me(Call& call) {
    auto lock = call.db.Lock();
    auto st = call.db.Prepare(
        "SELECT id, nickname, role, email, COALESCE(avatar_path, ''), bio, experience, "
        "reputation, is_guest FROM players WHERE id = ?1");
    st.Bind(1, call.UserId());
    if (!st.Step()) return call.Error(401, "Unauthorized");
    const std::string avatar = st.Text(4);
    call.Json(200, json{{"userId", st.Int(0)},
                        {"playerId", st.Int(0)},
                        {"username", st.Text(1)},
                        {"nickname", st.Text(1)},
                        {"role", st.Text(2)},
                        {"email", st.IsNull(3) ? json(nullptr) : json(st.Text(3))},
                        {"avatarUrl", avatar.empty() ? std::string() : "/avatars/" + avatar},
                        {"bio", st.Text(5)},
                        {"experience", st.Int(6)},
                        {"reputation", st.Real(7)},
                        {"isGuest", st.Int(8) != 0}});
}

void MyEmail(Call& call) {
    auto lock = call.db.Lock();
    auto st = call.db.Prepare("SELECT email FROM players WHERE id = ?1");
    st.Bind(1, call.UserId());
    if (!st.Step()) return call.Error(401, "Unauthorized");
    call.Json(200, json{{"email", st.IsNull(0) ? json(nullptr) : json(st.Text(0))}});
}

void UpdateEmail(Call& call) {
    auto body = call.Body();
    if (!body) return;
    auto email = call.RequireString(*body, "email");
    if (!email) return;
    const std::string mail = LowerAscii(Trim(*email));
    if (!IsValidEmail(mail)) return call.Error(400, "Введите корректный email");
    auto lock = call.db.Lock();
    // The player's own row is left out, so saving an unchanged e-mail is not reported as a
    // conflict.
    auto taken = call.db.Prepare("SELECT 1 FROM players WHERE email = ?1 AND id <> ?2");
    taken.Bind(1, mail).Bind(2, call.UserId());
    if (taken.Step()) return call.Error(409, "Этот email уже занят");
    call.db.Prepare("UPDATE players SET email = ?2 WHERE id = ?1")
        .Bind(1, call.UserId())
        .Bind(2, mail)
        .Run();
    call.Json(200, json{{"email", mail}});
}

}  // namespace

void RegisterAuthRoutes(Api& api) {
    // One set of limits serves all three sign-in routes. Each handler holds a shared_ptr copy, so
    // the counters live as long as the routes and carry over from one request to the next.
    auto limits = std::make_shared<SignInLimits>(api.opts());
    // Made now, so that the first login of an unknown address takes no longer than the next.
    auth::DummyHash(api.opts().fastHash);
    api.Post(
        "/auth/register", [limits](Call& call) { Register(call, *limits); }, Access::Public,
        Work::NewAccount);
    api.Post(
        "/auth/login", [limits](Call& call) { Login(call, *limits); }, Access::Public,
        Work::PasswordHash);
    api.Post(
        "/auth/guest", [limits](Call& call) { Guest(call, *limits); }, Access::Public);
    api.Post("/auth/forgot", Forgot, Access::Public);
    api.Post("/auth/logout", Logout, Access::Public);
    api.Get("/users/me", Me, Access::User);
    api.Get("/users/me/email", MyEmail, Access::User);
    api.Put("/users/me/email", UpdateEmail, Access::User);
}

}  // namespace devserver::account
