/*
 * Holds the sign-in session: it restores one at start, opens one through the auth endpoints,
 * confirms it against the backend and ends it. Sign-ins go through EnsureToken, which applies the
 * answer, stores token and id, and starts the profile load. Restored sessions take effect at once
 * from stored values and are then checked by ConfirmRestoredSession. Two static counters guard
 * late answers: BeginSession raises the session generation, and Logout also raises the logout
 * count. Requests pass one of them to the wait and return without applying anything when the wait
 * reports false.
 */
#include "game/account/player_manager.h"

#include <charconv>

#include "engine/runtime/format.h"
#include "engine/runtime/log.h"
#include "engine/runtime/text.h"
#include "engine/storage/preferences.h"
#include "game/account/player_requests.h"
#include "game/core/http_client.h"
#include "game/core/json_utils.h"
#include "game/core/json_writer.h"
#include "game/core/request_answer.h"
#include "game/core/save_manager.h"
#include "game/core/scene_manager.h"
#include "game/core/single_instance.h"

namespace Vyr::Core {

using namespace player_requests;

engine::Ref<PlayerManager> PlayerManager::Instance;

void PlayerManager::Start() {
    // A component that was not registered as the instance must not restore anything, since the
    // token, player id and counters are shared statics.
    if (!registered_) return;
    BeginSession();
    // The admin path goes first and reports false without having changed anything, so RestoreAuth
    // can then start from the same stored token.
    if (!TryRestoreAdminSession()) RestoreAuth();
}

PlayerManager* AddPlayerManager(engine::GameObject* host) {
    // An existing instance wins even when the caller passes another host.
    if (PlayerManager* existing = PlayerManager::Instance.get()) return existing;
    if (!host && SceneManager::Instance) host = SceneManager::Instance->gameObject();
    if (!host) host = engine::GameObject::Create("PlayerManager");
    return host->AddComponent<PlayerManager>();
}

bool PlayerManager::TryRestoreAdminSession() {
    SaveManager* save = SaveManager::Instance.get();
    if (!save) return false;
    std::optional<std::string> token = save->LoadAuthToken();
    if (!token || token->empty()) return false;
    // The role is read from the token itself, without a request. It only selects this path:
    // isAdmin_ is not set here and waits for the role that RefreshRole gets from the backend.
    if (!IsAdminRole(ExtractRoleFromToken(*token))) return false;

    HttpClient::AuthToken = *token;
    // The stored id stays the player's until the role refresh confirms or replaces it, so a
    // failed refresh does not leave an administrator with player 0.
    if (std::int64_t stored = save->LoadPlayerId(); stored != 0) {
        playerId_ = stored;
        isLoggedIn_ = true;
    }
    // A token that names a user is enough to show the menu even with no stored player id. With
    // stored id 0 and uid 7, the session counts as logged in while playerId_ is left as it was
    // until the refresh brings one.
    if (ExtractUidFromToken(*token) != 0) isLoggedIn_ = true;
    engine::Log::Info("[PlayerManager] Restored admin session");
    StartRoutine(ConfirmRestoredSession());
    return true;
}

void PlayerManager::RestoreAuth() {
    SaveManager* save = SaveManager::Instance.get();
    if (!save) {
        engine::Log::Error("[PlayerManager] RestoreAuth: SaveManager.Instance is NULL");
        return;
    }
    std::optional<std::string> token = save->LoadAuthToken();
    // Assigned even when nothing is stored, so the shared token becomes empty instead of keeping
    // an earlier value.
    HttpClient::AuthToken = token.value_or(std::string());
    const bool hasToken = !HttpClient::AuthToken.empty();
    // Only the token's length goes to the log, never its text.
    engine::Log::Info("[PlayerManager] RestoreAuth: token=" +
                      (hasToken ? "len" + Decimal(static_cast<std::int64_t>(
                                              engine::text::Utf16Length(HttpClient::AuthToken)))
                                : std::string("NULL")));

    const std::int64_t saved = save->LoadPlayerId();
    engine::Log::Info("[PlayerManager] RestoreAuth: savedPlayerId=" + Decimal(saved));
    // An id alone is no session: without a token every request would fail, so the sign-in card
    // must show.
    if (saved != 0 && hasToken) {
        playerId_ = saved;
        isLoggedIn_ = true;
        // The stored token is confirmed in the background: one the backend no longer accepts
        // ends the session (see EndRejectedSession) instead of leaving a menu whose every
        // request fails. The answer also brings the nickname and the role.
        StartRoutine(ConfirmRestoredSession());
    } else if (saved == 0 && hasToken) {
        // A token without an id still opens the menu; RefreshRole then supplies and stores the
        // player id.
        isLoggedIn_ = true;
        StartRoutine(ConfirmRestoredSession());
    }
    engine::Log::Info(engine::Format(engine::Culture::Invariant(),
                                     "[PlayerManager] RestoreAuth result: IsLoggedIn={0} "
                                     "PlayerId={1}",
                                     isLoggedIn_, playerId_));
}

engine::Routine PlayerManager::ConfirmRestoredSession() {
    // Taken before the first wait. If the backend rejects the token, RefreshRole ends the session
    // through Logout, which raises the generation, and the check below then stops the profile
    // request.
    const std::uint64_t generation = sessionGeneration_;
    engine::Routine confirm = RefreshRole();
    // RefreshRole has to finish first because it may replace playerId_, and the profile must be
    // asked for with the confirmed id.
    co_await confirm;
    // The menu shows the level and reputation the server holds, not a fresh account's.
    if (!IsCurrent(generation) || !isLoggedIn_ || playerId_ == 0) co_return;
    engine::Routine profile = GetPlayerProfile(playerId_);
    co_await profile;
}

engine::Routine PlayerManager::RegisterAuth(std::string email, std::string password,
                                            std::string nickname) {
    // Full escaping keeps quotes and backslashes in a password or nickname from breaking the JSON
    // body.
    std::string body = JsonWriter(JsonEscape::Full)
                           .BeginObject()
                           .Field("email", email)
                           .Field("password", password)
                           .Field("nickname", nickname)
                           .EndObject()
                           .Take();
    engine::Routine signIn = EnsureToken(std::move(body), "/auth/register");
    co_await signIn;
}

engine::Routine PlayerManager::LoginAuth(std::string email, std::string password) {
    std::string body = JsonWriter(JsonEscape::Full)
                           .BeginObject()
                           .Field("email", email)
                           .Field("password", password)
                           .EndObject()
                           .Take();
    engine::Routine signIn = EnsureToken(std::move(body), "/auth/login");
    co_await signIn;
}

engine::Routine PlayerManager::GuestAuth() {
    // Not a coroutine itself: it hands EnsureToken's routine straight to the caller, with an empty
    // object because a guest has nothing to send.
    return EnsureToken("{}", "/auth/guest");
}

engine::Routine PlayerManager::EnsureToken(std::string json, std::string endpoint) {
    HttpClient* client = HttpClient::Instance.get();
    if (!client) {
        lastAuthError_ = std::string(kNoClientError);
        engine::Log::Error("[PlayerManager] Auth failed: " + std::string(kNoClientError));
        co_return;
    }
    auto answer = RequestAnswer::Make();
    engine::Routine request =
        client->Post(std::move(endpoint), std::move(json), answer->Success(), answer->Error());
    // The player logged out while this sign-in was on its way: it must not sign them back in.
    RequestAnswer::Wait wait = answer->Await(std::move(request), this, logoutCount_);
    if (!co_await wait) co_return;

    if (!answer->ok) {
        lastAuthError_ = answer->text;
        engine::Log::Error("[PlayerManager] Auth failed: " + answer->text);
        co_return;
    }
    lastAuthError_.reset();
    std::optional<AuthResponseData> data = AuthResponseData::FromJson(answer->text);
    // An answer without a token changes neither the held session nor the stored values.
    if (!data || !data->token || data->token->empty()) co_return;

    // The generation rises before the new values are written and before the profile load starts.
    // Answers still on their way for the previous session become stale, while the load below
    // belongs to the new one.
    BeginSession();
    sessionEndReason_.reset();
    HttpClient::AuthToken = *data->token;
    playerId_ = data->playerId;
    nickname_ = data->username;
    isLoggedIn_ = true;
    isAdmin_ = IsAdminRole(data->role);
    // Storing is optional: without a SaveManager the session works for this run but cannot be
    // restored by the next.
    if (SaveManager* save = SaveManager::Instance.get()) {
        save->SaveAuthToken(*data->token);
        save->SavePlayerId(playerId_);
    }
    engine::Log::Info(engine::Format(
        engine::Culture::Invariant(), "[PlayerManager] Auth OK: {0} player={1} role={2}",
        data->username.value_or(""), playerId_, data->role.value_or("")));
    // Started without waiting, so the caller of the sign-in continues as soon as the session is
    // set; experience, reputation and the other profile values may arrive later.
    StartRoutine(GetPlayerProfile(playerId_));
}

engine::Routine PlayerManager::ForgotPassword(std::string identifier) {
    // Both outcomes are cleared before the request, so a caller that waits does not read the
    // result of an earlier attempt.
    lastForgotError_.reset();
    forgotRequested_ = false;
    HttpClient* client = HttpClient::Instance.get();
    if (!client) {
        lastForgotError_ = std::string(kNoClientError);
        co_return;
    }
    auto answer = RequestAnswer::Make();
    engine::Routine request = client->Post("/auth/forgot", OneField("identifier", identifier),
                                           answer->Success(), answer->Error());
    // No session counter is passed: a password reset is asked for without being signed in and does
    // not depend on a session.
    RequestAnswer::Wait wait = answer->Await(std::move(request), this);
    if (!co_await wait) co_return;
    if (answer->ok)
        forgotRequested_ = true;
    else
        lastForgotError_ = answer->text;
}

engine::Routine PlayerManager::RefreshRole() {
    HttpClient* client = HttpClient::Instance.get();
    // Without a client or token there is nothing to ask, and the previous role, id and error stay
    // as they are.
    if (!client || HttpClient::AuthToken.empty()) co_return;
    auto answer = RequestAnswer::Make();
    engine::Routine request = client->Get("/users/me", answer->Success(), answer->Error());
    RequestAnswer::Wait wait = answer->Await(std::move(request), this, sessionGeneration_);
    if (!co_await wait) co_return;

    // The answer is gathered in locals and applied only after the parsing, so a half-read answer
    // never reaches the members.
    std::optional<std::string> username, role, email;
    std::int64_t playerId = 0;
    lastRoleError_.reset();
    if (answer->ok) {
        try {
            if (auto obj = JsonUtils::ParseObject(answer->text)) {
                username = JsonUtils::GetString(*obj, "username");
                role = JsonUtils::GetString(*obj, "role");
                email = JsonUtils::GetString(*obj, "email");
                playerId = JsonUtils::GetLong(*obj, "playerId");
            }
        } catch (const JsonConversionError&) {
            // Values read before the exception are dropped too. If username and role were read and
            // playerId then fails to convert, none of the three is applied.
            username.reset();
            role.reset();
            email.reset();
            playerId = 0;
            lastRoleError_ = std::string(kUnreadableAnswer);
            engine::Log::Warning("[PlayerManager] /users/me failed: " +
                                 std::string(kUnreadableAnswer));
        }
    } else {
        engine::Log::Warning("[PlayerManager] /users/me failed: " + answer->text);
        lastRoleError_ = answer->text;
        if (IsUnauthorizedText(answer->text)) {
            EndRejectedSession();
            // Logout has just cleared the state; going on would run the assignments below on an
            // ended session.
            co_return;
        }
    }

    // A role in the answer proves that the token is accepted. This also logs in a restored admin
    // session that had neither a stored id nor a uid.
    if (role) isLoggedIn_ = true;
    // Recomputed on every path that gets here. After a failed request other than a 401, `role` is
    // none and the flag is derived from that, while nickname, id and e-mail keep their earlier
    // values.
    isAdmin_ = IsAdminRole(role);
    if (username && !username->empty()) nickname_ = username;
    // Zero means the answer carried no id, so it must not overwrite the one in memory or in
    // storage.
    if (playerId != 0) {
        playerId_ = playerId;
        StorePlayerId(playerId);
    }
    if (email) email_ = email;
    engine::Log::Info(engine::Format(engine::Culture::Invariant(),
                                     "[PlayerManager] Refreshed role: {0} admin={1}",
                                     role.value_or(""), isAdmin_));
}

void PlayerManager::StorePlayerId(std::int64_t id) {
    if (SaveManager* save = SaveManager::Instance.get()) save->SavePlayerId(id);
}

void PlayerManager::Logout() {
    // Must come before the token is cleared: the notice needs the old token for its request, and
    // the check skips it when no token is held.
    if (!HttpClient::AuthToken.empty()) StartRoutine(NotifyServerLogout(HttpClient::AuthToken));

    // Both counters rise before the fields are cleared. The logout count stops a sign-in still
    // under way, and the generation stops role answers of the old session from refilling the
    // values.
    ++logoutCount_;
    BeginSession();
    HttpClient::AuthToken.clear();
    isLoggedIn_ = false;
    isAdmin_ = false;
    playerId_ = 0;
    nickname_.reset();
    experience_ = 0;
    reputation_ = 0;
    lastAuthError_.reset();
    lastForgotError_.reset();
    email_.reset();
    avatarUrl_.reset();
    bio_.reset();
    // With this false, the missing bio and e-mail read as unknown, not as empty values that the
    // player chose.
    profileRead_ = false;
    lastEmailError_.reset();
    lastProfileError_.reset();

    if (SaveManager::Instance) {
        // The keys are deleted, not overwritten with empty values, and saved right away, so a
        // restart finds no session to restore.
        engine::storage::Preferences::DeleteKey(SaveManager::kAuthTokenKey);
        engine::storage::Preferences::DeleteKey(SaveManager::kPlayerIdKey);
        // The lossless copy of the id goes too, or a restart would find it.
        engine::storage::Preferences::DeleteKey(SaveManager::kPlayerId64Key);
        engine::storage::Preferences::Save();
    }
    engine::Log::Info("[PlayerManager] Logged out");
}

bool PlayerManager::IsUnauthorized(std::string_view error) {
    return IsUnauthorizedText(error);
}

void PlayerManager::EndRejectedSession() {
    engine::Log::Warning("[PlayerManager] Session rejected by the server; signing out");
    // The token is dead: no logout notice, which would only be refused as well.
    HttpClient::AuthToken.clear();
    Logout();
    // Kept for the sign-in card until the next successful sign-in resets it in EnsureToken. The
    // count stays raised, so a screen that remembers the last number it saw can tell a new
    // rejection from one already handled.
    sessionEndReason_ = std::string(kSessionExpired);
    ++sessionEndCount_;
}

engine::Routine PlayerManager::NotifyServerLogout(std::string token) {
    // The request is built (with its bearer header) before Logout clears the token.
    HttpClient::AuthToken = token;
    HttpClient* client = HttpClient::Instance.get();
    if (!client) co_return;
    auto answer = RequestAnswer::Make();
    engine::Routine request =
        client->Post("/auth/logout", "{}", answer->Success(), answer->Error());
    // Waits without an owner or counter, because Logout raises both counters right after starting
    // this routine and that must not cut the notice short.
    RequestAnswer::Wait wait = answer->Await(std::move(request));
    co_await wait;
    // A sign-in completed in between keeps its own token.
    if (HttpClient::AuthToken == token) HttpClient::AuthToken.clear();
    // A failure is only logged: the local session has already ended and does not depend on the
    // backend's reply.
    if (!answer->ok) engine::Log::Warning("[PlayerManager] Logout notify failed: " + answer->text);
}

}  // namespace Vyr::Core
