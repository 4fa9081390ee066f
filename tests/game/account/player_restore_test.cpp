/*
 * Checks how a stored session comes back when PlayerManager starts, and how role and uid are read
 * from a token. A test first fills the save with Store, then calls StartPlayer, which restores
 * from the save at once, and finally steps the harness so that the backend's answer can confirm,
 * change or end the session. Held answers let a test look at the state between those two moments.
 * The token and the player id live in static members, so loops over several cases reset them
 * between rounds.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/runtime/log.h"
#include "tests/game/account/account_fixture.h"

namespace Vyr::Core::testing {
namespace {

class PlayerRestoreTest : public AccountTest {
protected:
    // A missing token or an id of 0 writes nothing, which is how the tests make an incomplete
    // save. It has to run before StartPlayer, as the restore reads the save there.
    void Store(std::optional<std::string> token, std::int64_t playerId) {
        if (token) save->SaveAuthToken(*token);
        if (playerId != 0) save->SavePlayerId(playerId);
    }
    std::string UserToken() { return TokenWithPayload(R"({"uid":7,"role":"USER"})"); }
    std::string AdminToken() { return TokenWithPayload(R"({"uid":7,"role":"ADMIN"})"); }
};

// Signed in at once; the token is confirmed in the background (GET /users/me), then the
// player's progress is loaded, so the menu shows what the server holds.
TEST_F(PlayerRestoreTest, StoredIdAndTokenRestoreAtOnceAndConfirmTheToken) {
    const std::string token = UserToken();
    Store(token, 7);
    net.On("GET", Url("/users/me"),
           FakeTransport::Reply(200, R"({"username":"anna","role":"USER","playerId":7})"));
    net.On("GET", Url("/players/7"),
           FakeTransport::Reply(200,
                                R"({"id":7,"nickname":"anna","experience":20,"reputation":1.0})"));
    auto* pm = StartPlayer();
    EXPECT_TRUE(pm->IsLoggedIn());
    EXPECT_EQ(PlayerManager::PlayerId(), 7);
    EXPECT_EQ(HttpClient::AuthToken, token);
    EXPECT_FALSE(PlayerManager::IsAdmin());
    // Progress is not in the save: it stays 0 until the answer for /players/7 arrives during the
    // steps below.
    EXPECT_EQ(pm->Experience(), 0);
    h.Step(4);
    // Exactly two requests, in this order: the token is confirmed first and the progress is loaded
    // after it.
    ASSERT_EQ(net.Requests().size(), 2u);
    EXPECT_EQ(net.Requests()[0].request.url, Url("/users/me"));
    EXPECT_EQ(AuthHeaderOf("GET", "/users/me"), "Bearer " + token);
    EXPECT_EQ(net.Requests()[1].request.url, Url("/players/7"));
    EXPECT_TRUE(pm->IsLoggedIn());
    EXPECT_EQ(pm->Nickname(), "anna");
    EXPECT_EQ(pm->Experience(), 20);
    EXPECT_DOUBLE_EQ(pm->Reputation(), 1.0);
    EXPECT_TRUE(
        h.log().Contains("[PlayerManager] RestoreAuth: token=len" + std::to_string(token.size())));
    // The log gives the token's length, never the token itself.
    EXPECT_FALSE(h.log().Contains(token));
    EXPECT_TRUE(h.log().Contains("[PlayerManager] RestoreAuth: savedPlayerId=7"));
    EXPECT_TRUE(h.log().Contains("[PlayerManager] RestoreAuth result: IsLoggedIn=True PlayerId=7"));
}

// A token the backend no longer accepts ends the session as a logout does, without a logout
// notice (it would be refused too), and leaves the reason for the sign-in card. A backend that
// cannot be reached keeps the session: the player may be offline.
TEST_F(PlayerRestoreTest, RefusedTokenEndsTheSessionUnreachableBackendKeepsIt) {
    struct Case {
        const char* what;
        engine::net::Response answer;
        bool signedIn;
    };
    const Case cases[] = {
        {"401", FakeTransport::Reply(401, R"({"error":"Нужна авторизация"})"), false},
        {"no connection", FakeTransport::ConnectionFailure(), true},
        {"500", FakeTransport::Reply(500), true},
    };
    for (const Case& c : cases) {
        // The previous round's token and player id are static and would outlive its manager, so
        // they are cleared before the save is filled again.
        HttpClient::AuthToken.clear();
        PlayerManager::ResetStaticsForTesting();
        Store(UserToken(), 7);
        net.ClearRequests();
        net.On("GET", Url("/users/me"), c.answer);
        // Read after the reset and compared as a difference, so the check counts the ends of this
        // round alone.
        const auto endsBefore = PlayerManager::SessionEndCount();
        auto* pm = StartPlayer();
        EXPECT_TRUE(pm->IsLoggedIn()) << c.what;
        h.Step(3);
        EXPECT_EQ(pm->IsLoggedIn(), c.signedIn) << c.what;
        int posts = 0;
        // The comparison adds 1 for a POST and 0 for anything else.
        for (const auto& r : net.Requests()) posts += r.request.method == "POST";
        EXPECT_EQ(posts, 0) << c.what;  // no logout notice
        EXPECT_EQ(PlayerManager::SessionEndCount() - endsBefore, c.signedIn ? 0u : 1u) << c.what;
        if (!c.signedIn) {
            EXPECT_EQ(pm->SessionEndReason(), "Сессия истекла. Войдите снова.");
            // The refusal clears both the values in memory and the ones in the save; a token left
            // in the save would be restored at the next start.
            EXPECT_TRUE(HttpClient::AuthToken.empty());
            EXPECT_EQ(PlayerManager::PlayerId(), 0);
            EXPECT_FALSE(save->LoadAuthToken().has_value());
            EXPECT_EQ(save->LoadPlayerId(), 0);
        }
        // The old manager goes before the next round starts its own.
        engine::Destroy(pm->gameObject());
        h.Step();
    }
}

TEST_F(PlayerRestoreTest, IdAbove32BitsSurvivesExactly) {
    const std::int64_t id = 9007199254740993;  // 2^53 + 1: no double holds it
    Store(UserToken(), id);
    // No step follows, so the id checked here comes from the save and not from an answer.
    StartPlayer();
    EXPECT_EQ(PlayerManager::PlayerId(), id);
}

TEST_F(PlayerRestoreTest, StoredIdWithoutTokenIsNoSession) {
    Store(std::nullopt, 7);
    auto* pm = StartPlayer();
    EXPECT_FALSE(pm->IsLoggedIn());
    EXPECT_EQ(PlayerManager::PlayerId(), 0);
    EXPECT_TRUE(h.log().Contains("[PlayerManager] RestoreAuth: token=NULL"));
    h.Step(3);
    // With no token there is nothing to confirm, so even after three steps no request has been
    // made.
    EXPECT_TRUE(net.Requests().empty());
}

TEST_F(PlayerRestoreTest, TokenWithoutIdSignsInAtOnceAndRefreshesTheRole) {
    const std::string token = UserToken();
    Store(token, 0);
    // Holding the answer keeps the manager in its first state: signed in by the token, with id 0
    // and no administrator rights.
    net.Hold();
    net.On("GET", Url("/users/me"),
           FakeTransport::Reply(200, R"({"role":"ADMIN","playerId":12,"username":"anna"})"));
    auto* pm = StartPlayer();
    EXPECT_TRUE(pm->IsLoggedIn());
    EXPECT_EQ(PlayerManager::PlayerId(), 0);
    EXPECT_FALSE(PlayerManager::IsAdmin());
    net.ReleaseAll();
    ASSERT_TRUE(h.StepUntil([] { return PlayerManager::PlayerId() == 12; }, 10));
    // The token says USER and the answer says ADMIN: the answer decides. The id it names is also
    // written to the save, so the next start has one.
    EXPECT_TRUE(PlayerManager::IsAdmin());
    EXPECT_EQ(save->LoadPlayerId(), 12);
    EXPECT_EQ(pm->Nickname(), "anna");
    EXPECT_EQ(AuthHeaderOf("GET", "/users/me"), "Bearer " + token);
}

TEST_F(PlayerRestoreTest, AdministratorTokenWaitsForTheBackendToNameTheRole) {
    struct Case {
        const char* what;
        engine::net::Response answer;
        bool admin;
        std::int64_t playerId;
    };
    const Case cases[] = {
        {"confirmed", FakeTransport::Reply(200, R"({"role":"ADMIN","playerId":7})"), true, 7},
        {"demoted", FakeTransport::Reply(200, R"({"role":"USER","playerId":7})"), false, 7},
        // The stored id stays rather than 0.
        {"failed", FakeTransport::ConnectionFailure(), false, 7},
    };
    // The token claims ADMIN in every round, yet IsAdmin stays false while the answer is held.
    // Afterwards it is true just where the backend said ADMIN; a failed connection leaves the
    // player signed in without the rights.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Store(AdminToken(), 7);
        net.ClearRules();
        net.On("GET", Url("/users/me"), c.answer);
        net.Hold();
        auto* pm = StartPlayer();
        EXPECT_TRUE(pm->IsLoggedIn());
        EXPECT_FALSE(PlayerManager::IsAdmin());
        EXPECT_TRUE(h.log().Contains("[PlayerManager] Restored admin session"));
        net.ReleaseAll();
        h.Step(3);
        EXPECT_EQ(PlayerManager::IsAdmin(), c.admin);
        EXPECT_EQ(PlayerManager::PlayerId(), c.playerId);
        EXPECT_TRUE(pm->IsLoggedIn());
        // Ends the hold, so this round's setting does not carry over while the manager is
        // destroyed and the static values are cleared.
        net.Hold(false);
        engine::Destroy(pm->gameObject());
        h.Step();
        PlayerManager::ResetStaticsForTesting();
        HttpClient::AuthToken.clear();
    }
}

TEST_F(PlayerRestoreTest, WithoutStorageNothingIsRestored) {
    // The step after the destroy comes before StartPlayer, so the manager finds no save when it
    // starts and logs an error instead of restoring.
    engine::Destroy(save);
    h.Step();
    auto* pm = StartPlayer();
    EXPECT_FALSE(pm->IsLoggedIn());
    EXPECT_TRUE(h.log().Contains(engine::LogLevel::Error,
                                 "[PlayerManager] RestoreAuth: SaveManager.Instance is NULL"));
}

TEST(TokenClaims, ReadsRoleAndUidOnlyFromWellFormedPayloads) {
    struct Case {
        const char* what;
        std::string token;
        std::optional<std::string> role;
        std::int64_t uid;
    };
    auto tok = [](std::string_view payload) { return TokenWithPayload(payload); };
    // Where nothing usable is found the role is empty and the uid 0, and 0 also stands for a
    // negative or too large uid. An unusable member is skipped and the search goes on: role ""
    // gives way to "B", uid "x" to 3. A payload of 5 characters is refused, because base64 never
    // leaves a remainder of 1 when divided by 4.
    const Case cases[] = {
        {"base64url, unpadded", tok(R"({"uid":42,"role":"ADMIN"})"), "ADMIN", 42},
        // "eyJ1aWQiOjF9" is {"uid":1}: a length that needs no padding.
        {"no padding needed", "h.eyJ1aWQiOjF9.s", std::nullopt, 1},
        {"standard alphabet", "h.eyJyb2xlIjoiPj4+IiwidWlkIjoxfQ==.s", ">>>", 1},
        {"padding already there", "h.eyJ1aWQiOjE2fQ==.s", std::nullopt, 16},
        {"quoted uid", tok(R"({"uid":"123","role":"user"})"), "user", 123},
        {"spaces around the colon", tok("{\"uid\" :\t 5 , \"role\" : \"x y\"}"), "x y", 5},
        {"url-safe alphabet", tok(R"({"role":"a>?b","uid":1})"), "a>?b", 1},
        {"first usable member wins", tok(R"({"role":"","role":"B","uid":"x","uid":3})"), "B", 3},
        {"uid at the int64 limit", tok(R"({"uid":9223372036854775807})"), std::nullopt,
         9223372036854775807},
        {"uid out of range", tok(R"({"uid":9223372036854775808})"), std::nullopt, 0},
        {"negative uid", tok(R"({"uid":-5})"), std::nullopt, 0},
        {"role not a text", tok(R"({"role":1})"), std::nullopt, 0},
        {"one part only", "eyJ1aWQiOjF9", std::nullopt, 0},
        {"empty", "", std::nullopt, 0},
        {"bad base64", "h.ey$1aWQiOjF9.s", std::nullopt, 0},
        {"length 1 mod 4", "h.eyJ1a.s", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlayerManager::ExtractRoleFromToken(c.token), c.role) << c.what;
        EXPECT_EQ(PlayerManager::ExtractUidFromToken(c.token), c.uid) << c.what;
    }
}

}  // namespace
}  // namespace Vyr::Core::testing
