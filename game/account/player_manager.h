#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "game/core/registered_component.h"

namespace Vyr::Core {

// The player's sign-in session and profile values for the whole game. It is the only writer of
// HttpClient::AuthToken and keeps the token and player id through SaveManager.
//
// The component lives on the persistent object that carries SceneManager (see
// AddPlayerManager), so the profile load that a sign-in starts survives the scene switch that
// follows, and every later scene reads the same instance.
//
// Callers start a step routine and wait for it; by then its answer has been applied. Every
// routine takes the session generation when it starts and drops an answer that arrives after a
// Logout or a newer sign-in (or restore), so a late answer can never sign the player back in.
class PlayerManager : public Core::RegisteredComponent<PlayerManager> {
public:
    static engine::Ref<PlayerManager> Instance;

    // Id of the signed-in player; 0 means nobody.
    static std::int64_t PlayerId() { return playerId_; }
    // The backend named the player's role "ADMIN" (letter case ignored).
    static bool IsAdmin() { return isAdmin_; }

    const std::optional<std::string>& Nickname() const { return nickname_; }
    std::int32_t Experience() const { return experience_; }
    double Reputation() const { return reputation_; }
    // A session is held: the main menu shows the menu instead of the sign-in card.
    bool IsLoggedIn() const { return isLoggedIn_; }
    // The last reset request was accepted by the backend.
    bool ForgotRequested() const { return forgotRequested_; }
    const std::optional<std::string>& LastAuthError() const { return lastAuthError_; }
    // Why the last role request (RefreshRole) failed; none after one that answered.
    const std::optional<std::string>& LastRoleError() const { return lastRoleError_; }
    const std::optional<std::string>& LastForgotError() const { return lastForgotError_; }
    const std::optional<std::string>& Email() const { return email_; }
    const std::optional<std::string>& AvatarUrl() const { return avatarUrl_; }
    const std::optional<std::string>& Bio() const { return bio_; }
    // The backend's profile (nickname, bio, e-mail) has been read in this session: until then
    // Bio() and Email() are unknown, not empty.
    bool ProfileRead() const { return profileRead_; }
    const std::optional<std::string>& LastEmailError() const { return lastEmailError_; }
    const std::optional<std::string>& LastProfileError() const { return lastProfileError_; }

    // The answer of the three sign-in requests.
    struct AuthResponseData {
        std::optional<std::string> token;
        std::int64_t userId = 0;
        std::int64_t playerId = 0;
        std::optional<std::string> username;
        std::optional<std::string> role;

        // None when the text is not an object of this shape (a value of the wrong type).
        static std::optional<AuthResponseData> FromJson(std::string_view json);
    };

    // The backend's player record.
    struct PlayerResponseData {
        std::int64_t id = 0;
        std::optional<std::string> nickname;
        std::int32_t experience = 0;
        double reputation = 0;
        std::optional<std::string> avatarUrl;
        std::optional<std::string> bio;

        static std::optional<PlayerResponseData> FromJson(std::string_view json);
    };

    // Shown where no request could be sent at all.
    static constexpr std::string_view kNoConnection = "Нет соединения с сервером";
    // Shown on the sign-in card after the backend refused the held session.
    static constexpr std::string_view kSessionExpired = "Сессия истекла. Войдите снова.";
    // The error text of a transport answer with the status 401.
    static bool IsUnauthorized(std::string_view error);
    // Why the last session ended without a Logout by the player (none after a sign-in), and how
    // many times that has happened in this run: screens compare the count to react once.
    const std::optional<std::string>& SessionEndReason() const { return sessionEndReason_; }
    static std::uint64_t SessionEndCount() { return sessionEndCount_; }

    // Shown where an answer arrived but could not be read.
    static constexpr std::string_view kUnreadableAnswer = "Некорректный ответ сервера";

    // Sign-in and session (step routines unless said otherwise).
    engine::Routine RegisterAuth(std::string email, std::string password, std::string nickname);
    engine::Routine LoginAuth(std::string email, std::string password);
    engine::Routine GuestAuth();
    engine::Routine ForgotPassword(std::string identifier);
    engine::Routine RefreshRole();
    // Ends the session at once; the backend is told in the background with the old token.
    void Logout();
    // Sets both values in one call: callers pass the current value plus the reported gain.
    void UpdateProfileValues(std::int32_t exp, double rep);

    // Profile requests.
    engine::Routine GetPlayerProfile(std::int64_t playerId);
    engine::Routine RefreshEmail();
    engine::Routine UpdateEmail(std::optional<std::string> email);
    // Sends only the fields given: a field left out keeps its value on the backend.
    engine::Routine UpdateProfile(std::optional<std::string> nickname,
                                  std::optional<std::string> bio);
    // The picture's bytes as a PNG file part named fileName.
    engine::Routine UploadAvatar(std::vector<std::uint8_t> imageBytes, std::string fileName,
                                 std::function<void(bool)> onDone = {});
    engine::Routine RemoveAvatar(std::function<void(bool)> onDone = {});
    engine::Routine RegisterPlayer(std::optional<std::string> nickname);
    engine::Routine UpdateProfile(std::int32_t experienceDelta, double reputationDelta);

    // The escaping of every free text that the account requests put into a JSON body.
    static std::string EscapeJson(const std::optional<std::string>& value);
    static std::optional<std::string> ExtractRoleFromToken(std::string_view token);
    static std::int64_t ExtractUidFromToken(std::string_view token);

    // PlayerId and IsAdmin as a fresh process has them, for tests that emulate a restart within
    // one process.
    static void ResetStaticsForTesting() {
        playerId_ = 0;
        isAdmin_ = false;
    }

protected:
    void Start() override;

private:
    engine::Routine EnsureToken(std::string json, std::string endpoint);
    engine::Routine NotifyServerLogout(std::string token);
    bool TryRestoreAdminSession();
    void RestoreAuth();
    // A restored token is confirmed, then the player's progress and profile are loaded.
    engine::Routine ConfirmRestoredSession();
    // Applies a player record; false (and nothing changed) when it cannot be read.
    bool ParsePlayerResponse(const std::string& json);
    // Starts a new session generation: answers of requests started before are dropped.
    static std::uint64_t BeginSession() { return ++sessionGeneration_; }
    static bool IsCurrent(std::uint64_t generation) { return generation == sessionGeneration_; }
    void StorePlayerId(std::int64_t id);
    // A 401 to the session's own requests: the held token is dead. Ends the session as Logout
    // does and records the reason for the sign-in card.
    void EndRejectedSession();

    static inline std::int64_t playerId_ = 0;
    static inline bool isAdmin_ = false;
    static inline std::uint64_t sessionGeneration_ = 0;
    static inline std::uint64_t logoutCount_ = 0;
    static inline std::uint64_t sessionEndCount_ = 0;
    std::optional<std::string> sessionEndReason_;

    std::optional<std::string> nickname_;
    std::int32_t experience_ = 0;
    double reputation_ = 0;
    bool isLoggedIn_ = false;
    bool forgotRequested_ = false;
    std::optional<std::string> lastAuthError_;
    std::optional<std::string> lastRoleError_;
    std::optional<std::string> lastForgotError_;
    std::optional<std::string> email_;
    std::optional<std::string> avatarUrl_;
    std::optional<std::string> bio_;
    bool profileRead_ = false;
    std::optional<std::string> lastEmailError_;
    std::optional<std::string> lastProfileError_;
};

// Scene content: puts the PlayerManager on `host`, by default the persistent object that carries
// SceneManager (else a new scene object "PlayerManager"). A scene that is visited again finds
// the registered instance and adds nothing, so the session is restored once per run.
PlayerManager* AddPlayerManager(engine::GameObject* host = nullptr);

}  // namespace Vyr::Core
