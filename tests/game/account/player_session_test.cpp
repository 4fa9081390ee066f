/*
 * Runs the player manager's account routines against scripted HTTP answers and compares what has
 * to agree afterwards: its getters, the static HttpClient::AuthToken and the stored token and id.
 * A test registers an answer with net.On, runs the routine to its end, then reads state, sent
 * requests and log. Registering the same method and address again replaces the answer for later
 * requests. The tests about late answers hold the transport, change the session, then release, so
 * that an old answer meets a newer state. Since the token and the id are static, they are checked
 * apart from the manager object.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/runtime/log.h"
#include "engine/storage/preferences.h"
#include "tests/game/account/account_fixture.h"

namespace Vyr::Core::testing {
namespace {

using engine::storage::Preferences;

// The result is the inside of a JSON string, without the surrounding quotes. No value and an empty
// value both give empty text. Quote, backslash and control characters below 0x20 are escaped,
// while 0x7f and multi-byte UTF-8 letters pass through unchanged.
TEST(PlayerManagerEscapeJson, EscapesEveryControlCharacter) {
    struct Case {
        std::optional<std::string> in;
        std::string out;
    };
    // The strings with \x01 and \0 are built with an explicit length. For "x\0y" this matters:
    // without the 3, the constructor would stop at the zero byte and the case would test only "x".
    const Case cases[] = {
        {std::nullopt, ""},
        {"", ""},
        {"Зимогорск anna@x", "Зимогорск anna@x"},
        {"a\"b", "a\\\"b"},
        {"a\\b", "a\\\\b"},
        {"\t\n\r", "\\t\\n\\r"},
        {std::string("\x01", 1), "\\u0001"},
        {"\x1f", "\\u001f"},
        {std::string("x\0y", 3), "x\\u0000y"},
        {"\x7f", "\x7f"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlayerManager::EscapeJson(c.in), c.out) << c.in.value_or("<none>");
}

// Adds a one-call sign-in to the account fixture, for tests whose subject begins after the session
// exists.
class PlayerSessionTest : public AccountTest {
protected:
    // Uses the live manager if there is one and starts one otherwise, so a second call signs in
    // over the held session instead of adding a duplicate. Run being true means only that the
    // routine ended: a login refused with 401 also gives true. Callers that need a held session
    // check IsLoggedIn or the token themselves.
    PlayerManager* SignIn(std::string_view token = "tok-1", std::int64_t id = 5,
                          std::string_view role = "USER") {
        auto* pm = PlayerManager::Instance ? PlayerManager::Instance.get() : StartPlayer();
        net.On("POST", Url("/auth/login"),
               FakeTransport::Reply(200, AuthAnswer(token, id, "anna", role)));
        EXPECT_TRUE(Run(pm->LoginAuth("anna@x.ru", "secret-123")));
        return pm;
    }
};

// What the player reads when no request can be sent at all is Russian, like every other text.
TEST_F(PlayerSessionTest, WithoutARestClientTheErrorsSayNoConnection) {
    auto* pm = StartPlayer();
    // The REST client is removed after the manager has started, and a step runs before the null
    // check. Each routine below must still end by itself and leave its error text, not wait for an
    // answer that cannot come.
    engine::Destroy(client->gameObject());
    h.Step();
    ASSERT_EQ(HttpClient::Instance.get(), nullptr);
    EXPECT_TRUE(Run(pm->LoginAuth("anna@x.ru", "secret-123")));
    EXPECT_EQ(pm->LastAuthError(), "Нет соединения с сервером");
    EXPECT_TRUE(Run(pm->ForgotPassword("anna")));
    EXPECT_EQ(pm->LastForgotError(), "Нет соединения с сервером");
    EXPECT_TRUE(Run(pm->UpdateProfile(std::string("Анна"), std::string())));
    EXPECT_EQ(pm->LastProfileError(), "Нет соединения с сервером");
}

TEST_F(PlayerSessionTest, SignInBodiesAreEscapedJsonInKeyOrder) {
    auto* pm = StartPlayer();
    const std::string password = std::string("p\"\\\t", 4) + '\x01';
    Run(pm->LoginAuth("a@b.c", password));
    // The third argument is the nickname, as the expected register body shows. No answers are
    // registered in this test, so the results of Run are not looked at: only the bodies count, and
    // comparing them as whole strings fixes the key order too.
    Run(pm->RegisterAuth("a@b.c", password, "a@b.c"));
    Run(pm->GuestAuth());
    Run(pm->ForgotPassword("anna"));
    EXPECT_EQ(BodyOf("POST", "/auth/login"), R"({"email":"a@b.c","password":"p\"\\\t\u0001"})");
    EXPECT_EQ(BodyOf("POST", "/auth/register"),
              R"({"email":"a@b.c","password":"p\"\\\t\u0001","nickname":"a@b.c"})");
    EXPECT_EQ(BodyOf("POST", "/auth/guest"), "{}");
    EXPECT_EQ(BodyOf("POST", "/auth/forgot"), R"({"identifier":"anna"})");
    EXPECT_FALSE(h.log().Contains("p\\\""));  // bodies never reach the log
}

TEST_F(PlayerSessionTest, AcceptedSignInHoldsStoresAndLoadsTheProfile) {
    // Registered before the sign-in, because the accepted sign-in starts the profile load itself
    // and would otherwise meet no answer.
    net.On("GET", Url("/players/5"),
           FakeTransport::Reply(200, R"({"id":5,"nickname":"Анна","experience":40,)"
                                     R"("reputation":2.5,"avatarUrl":"/a.png","bio":"hi"})"));
    auto* pm = SignIn("tok-1", 5, "USER");

    EXPECT_TRUE(pm->IsLoggedIn());
    EXPECT_EQ(HttpClient::AuthToken, "tok-1");
    EXPECT_EQ(PlayerManager::PlayerId(), 5);
    EXPECT_FALSE(PlayerManager::IsAdmin());
    EXPECT_FALSE(pm->LastAuthError());
    EXPECT_EQ(save->LoadAuthToken(), "tok-1");
    EXPECT_EQ(save->LoadPlayerId(), 5);
    EXPECT_TRUE(h.log().Contains("[PlayerManager] Auth OK: anna player=5 role=USER"));

    // The profile load runs on its own; the sign-in routine does not wait for it.
    ASSERT_TRUE(h.StepUntil([&] { return pm->Experience() == 40; }, 10));
    // The sign-in answer named the player "anna", so "Анна" shows that the profile answer replaced
    // it.
    EXPECT_EQ(pm->Nickname(), "Анна");
    EXPECT_DOUBLE_EQ(pm->Reputation(), 2.5);
    EXPECT_EQ(pm->AvatarUrl(), "/a.png");
    // The token has to be in place before the load starts, or this header would not carry it.
    EXPECT_EQ(AuthHeaderOf("GET", "/players/5"), "Bearer tok-1");
}

// The profile load that follows a sign-in confirms the token as the stored-token check does.
TEST_F(PlayerSessionTest, A401ToTheProfileLoadAfterASignInEndsTheSession) {
    // A 401 here ends the session, unlike a 401 to a new login attempt, which leaves the held one
    // alone (TransportErrorKeepsTheHeldSession).
    net.On("GET", Url("/players/5"), FakeTransport::Reply(401, R"({"error":"Нужна авторизация"})"));
    auto* pm = SignIn();
    ASSERT_TRUE(h.StepUntil([&] { return !pm->IsLoggedIn(); }, 60));
    EXPECT_TRUE(HttpClient::AuthToken.empty());
    EXPECT_EQ(pm->SessionEndReason(), std::string(PlayerManager::kSessionExpired));
}

// Case is ignored but spaces are not trimmed: " ADMIN" is no administrator. The refused roles come
// after the accepted ones, so an admin flag left over from the previous sign-in would fail the
// test.
TEST_F(PlayerSessionTest, RoleNamesAdministratorOnlyWhenItIsAdminInAnyCase) {
    const std::pair<const char*, bool> cases[] = {
        {"ADMIN", true}, {"admin", true}, {"Admin", true}, {" ADMIN", false}, {"USER", false}};
    for (auto [role, admin] : cases) {
        SignIn("t", 9, role);
        EXPECT_EQ(PlayerManager::IsAdmin(), admin) << role;
    }
}

// The answers are all 200, so none leaves a transport error; what they lack is a non-empty token
// together with a numeric playerId. A good token with the id as the string "5" is refused as a
// whole, and nothing from it is held or stored.
TEST_F(PlayerSessionTest, AnswerWithoutUsableTokenSignsNobodyIn) {
    auto* pm = StartPlayer();
    const char* answers[] = {R"({"token":"","playerId":5})", R"({"playerId":5})",
                             R"({"token":"t","playerId":"5"})", "[1]", "not json"};
    for (const char* body : answers) {
        net.On("POST", Url("/auth/login"), FakeTransport::Reply(200, body));
        ASSERT_TRUE(Run(pm->LoginAuth("a@b.c", "password1")));
        EXPECT_FALSE(pm->IsLoggedIn()) << body;
        EXPECT_FALSE(pm->LastAuthError()) << body;
        EXPECT_EQ(PlayerManager::PlayerId(), 0) << body;
        EXPECT_EQ(HttpClient::AuthToken, "") << body;
        EXPECT_FALSE(save->LoadAuthToken()) << body;
    }
}

// A failed attempt must not touch the token, the id or the logged-in state. The error is the HTTP
// status line, not the "bad" from the answer's body.
TEST_F(PlayerSessionTest, TransportErrorKeepsTheHeldSession) {
    auto* pm = SignIn("tok-1", 5);
    net.On("POST", Url("/auth/login"), FakeTransport::Reply(401, R"({"error":"bad"})"));
    ASSERT_TRUE(Run(pm->LoginAuth("a@b.c", "wrong-pass")));
    EXPECT_EQ(pm->LastAuthError(), "HTTP/1.1 401 Unauthorized");
    EXPECT_TRUE(h.log().Contains(engine::LogLevel::Error,
                                 "[PlayerManager] Auth failed: HTTP/1.1 401 Unauthorized"));
    EXPECT_TRUE(pm->IsLoggedIn());
    EXPECT_EQ(HttpClient::AuthToken, "tok-1");
    EXPECT_EQ(PlayerManager::PlayerId(), 5);
}

TEST_F(PlayerSessionTest, ForgotPasswordReportsTheLastRequestOnly) {
    auto* pm = StartPlayer();
    net.On("POST", Url("/auth/forgot"), FakeTransport::Reply(200, ""));
    Run(pm->ForgotPassword("anna"));
    EXPECT_TRUE(pm->ForgotRequested());
    EXPECT_FALSE(pm->LastForgotError());

    // The second request fails after one that succeeded. Both the flag and the error must describe
    // the second, so the earlier true may not survive.
    net.On("POST", Url("/auth/forgot"), FakeTransport::ConnectionFailure("Connection refused"));
    Run(pm->ForgotPassword("anna"));
    EXPECT_FALSE(pm->ForgotRequested());
    EXPECT_EQ(pm->LastForgotError(), "Connection refused");
}

TEST_F(PlayerSessionTest, LogoutNotifiesWithTheOldTokenAndClearsEverything) {
    auto* pm = SignIn("tok-1", 5);
    net.On("POST", Url("/auth/forgot"), FakeTransport::Reply(200, ""));
    // The forgot flag, the experience and the reputation are set to non-default values first, so
    // that the checks after the logout can tell cleared from never set.
    Run(pm->ForgotPassword("anna"));
    pm->UpdateProfileValues(10, 1.5);
    net.On("POST", Url("/auth/logout"), FakeTransport::Reply(200, "{}"));

    pm->Logout();

    // Looked up before any step, so the notice has gone out within Logout itself. It carries tok-1
    // although AuthToken is already empty on the next check: the header has to be made before the
    // token is cleared.
    EXPECT_EQ(AuthHeaderOf("POST", "/auth/logout"), "Bearer tok-1");
    EXPECT_EQ(BodyOf("POST", "/auth/logout"), "{}");
    EXPECT_EQ(HttpClient::AuthToken, "");
    EXPECT_FALSE(pm->IsLoggedIn());
    EXPECT_EQ(PlayerManager::PlayerId(), 0);
    EXPECT_FALSE(pm->Nickname());
    EXPECT_EQ(pm->Experience(), 0);
    EXPECT_EQ(pm->Reputation(), 0);
    // The forgot request is not part of the session, so a logout leaves it standing.
    EXPECT_TRUE(pm->ForgotRequested());
    for (auto key :
         {SaveManager::kAuthTokenKey, SaveManager::kPlayerIdKey, SaveManager::kPlayerId64Key})
        EXPECT_FALSE(Preferences::HasKey(key)) << key;
    EXPECT_TRUE(h.log().Contains("[PlayerManager] Logged out"));
    // The steps give the notice's answer time to arrive. Handling it must not put the old token
    // back.
    h.Step(3);
    EXPECT_EQ(HttpClient::AuthToken, "");
}

TEST_F(PlayerSessionTest, LogoutWithoutTokenSendsNoNotice) {
    auto* pm = StartPlayer();
    pm->Logout();
    EXPECT_EQ(net.FindRequest("POST", Url("/auth/logout")), nullptr);
    EXPECT_FALSE(pm->IsLoggedIn());
}

TEST_F(PlayerSessionTest, LateLogoutNoticeKeepsTheTokenOfANewerSignIn) {
    auto* pm = SignIn("tok-1", 5);
    // Hold catches the requests sent while it is on. Turning it off lets later ones through but
    // keeps those already caught until ReleaseAll, so the logout notice stays pending while the
    // second sign-in completes.
    net.Hold();
    net.On("POST", Url("/auth/logout"), FakeTransport::ConnectionFailure("timed out"));
    pm->Logout();
    net.Hold(false);
    SignIn("tok-2", 6);  // answered at once; the notice is still held
    net.ReleaseAll();
    h.Step(3);
    // The notice ends last, after tok-2 is held. Had its completion cleared or restored the token,
    // the newer session would be lost; only the warning may come of it.
    EXPECT_EQ(HttpClient::AuthToken, "tok-2");
    EXPECT_TRUE(h.log().Contains(engine::LogLevel::Warning,
                                 "[PlayerManager] Logout notify failed: timed out"));
}

// Answers of an ended session must not bring it back: each case starts a request, ends the
// session while the answer is held, then lets the answer arrive.
TEST_F(PlayerSessionTest, AnswersAfterTheSessionEndedAreDropped) {
    enum class End { Logout, NewSignIn };
    struct Case {
        const char* what;
        End end;
    };
    for (auto [what, end] : {Case{"logout", End::Logout}, Case{"sign-in", End::NewSignIn}}) {
        SCOPED_TRACE(what);
        // Without this, the second case's sign-in would find the first case's "late" profile rule,
        // and its requests would mix with the old ones.
        net.ClearRules();
        net.ClearRequests();
        auto* pm = SignIn("tok-1", 5);
        h.Step(2);  // the sign-in's own profile load (404 here) is over
        // These answers carry marks that no live session here has: id 77, the name "late",
        // experience 99 and the admin role. They are registered only after the sign-in's own load
        // is over, so a mark that shows up later came from a held answer.
        net.On("GET", Url("/users/me"),
               FakeTransport::Reply(200, R"({"role":"ADMIN","playerId":77,"username":"late"})"));
        net.On("GET", Url("/players/5"),
               FakeTransport::Reply(200, R"({"id":5,"nickname":"late","experience":99})"));
        net.Hold();
        runner->StartRoutine(pm->RefreshRole());
        runner->StartRoutine(pm->GetPlayerProfile(5));
        net.Hold(false);
        if (end == End::Logout) {
            pm->Logout();
        } else {
            net.On("POST", Url("/auth/login"),
                   FakeTransport::Reply(200, AuthAnswer("tok-2", 6, "bob", "USER")));
            // The new session's own profile load fails, so it cannot overwrite, and thereby hide,
            // values that a late answer had wrongly set.
            net.On("GET", Url("/players/6"), FakeTransport::Reply(500));
            Run(pm->LoginAuth("bob@x.ru", "password1"));
        }
        net.ReleaseAll();
        h.Step(3);
        EXPECT_FALSE(PlayerManager::IsAdmin());
        EXPECT_NE(pm->Nickname(), "late");
        EXPECT_NE(pm->Experience(), 99);
        EXPECT_EQ(PlayerManager::PlayerId(), end == End::Logout ? 0 : 6);
        EXPECT_EQ(pm->IsLoggedIn(), end == End::NewSignIn);
        EXPECT_NE(save->LoadPlayerId(), 77);
        // The manager is destroyed and a step run so that the next case's SignIn starts a new one
        // with nothing carried over.
        pm->Logout();
        Destroy(pm->gameObject());
        h.Step();
    }
}

// Nobody is signed in when Logout is called, yet it must still cancel the login under way. The
// routine has to end as well, not stay suspended.
TEST_F(PlayerSessionTest, SignInAnsweredAfterLogoutDoesNotSignIn) {
    auto* pm = StartPlayer();
    net.On("POST", Url("/auth/login"),
           FakeTransport::Reply(200, AuthAnswer("tok-1", 5, "anna", "USER")));
    net.Hold();
    auto handle = runner->StartRoutine(pm->LoginAuth("a@b.c", "password1"));
    pm->Logout();
    net.ReleaseAll();
    ASSERT_TRUE(h.StepUntil([&] { return !handle.IsRunning(); }, 10));
    EXPECT_FALSE(pm->IsLoggedIn());
    EXPECT_EQ(HttpClient::AuthToken, "");
    EXPECT_FALSE(save->LoadAuthToken());
}

TEST_F(PlayerSessionTest, UnconvertibleRoleAnswerEndsTheRefreshAsFailure) {
    auto* pm = SignIn("tok-1", 5, "ADMIN");
    ASSERT_TRUE(PlayerManager::IsAdmin());
    // The ids are text, a number beyond 64 bits and an object. One bad field voids the whole
    // answer: the role is not taken from it and the held id 5 stays. The first body removes the
    // admin right; the other two show that their "ADMIN" does not bring it back.
    for (const char* body :
         {R"({"role":"ADMIN","playerId":"abc"})", R"({"role":"ADMIN","playerId":1e300})",
          R"({"role":"ADMIN","playerId":{}})"}) {
        net.On("GET", Url("/users/me"), FakeTransport::Reply(200, body));
        ASSERT_TRUE(Run(pm->RefreshRole(), 10)) << body;
        EXPECT_FALSE(PlayerManager::IsAdmin()) << body;
        EXPECT_EQ(PlayerManager::PlayerId(), 5) << body;
    }
    EXPECT_TRUE(h.log().Contains(engine::LogLevel::Warning,
                                 "[PlayerManager] /users/me failed: Некорректный ответ сервера"));
}

TEST_F(PlayerSessionTest, RefreshRoleAppliesTheAnswer) {
    auto* pm = SignIn("tok-1", 5);
    net.On("GET", Url("/users/me"),
           FakeTransport::Reply(200, R"({"role":"admin","playerId":8,"username":"",)"
                                     R"("email":"a@b.c"})"));
    ASSERT_TRUE(Run(pm->RefreshRole()));
    EXPECT_TRUE(PlayerManager::IsAdmin());
    EXPECT_EQ(PlayerManager::PlayerId(), 8);
    EXPECT_EQ(save->LoadPlayerId(), 8);
    EXPECT_EQ(pm->Nickname(), "anna");  // an empty username keeps the held one
    EXPECT_EQ(pm->Email(), "a@b.c");
    EXPECT_TRUE(h.log().Contains("[PlayerManager] Refreshed role: admin admin=True"));

    // A failed refresh takes the admin right away but keeps the session and the id. The role is
    // then empty, hence the two spaces in the expected log line.
    net.On("GET", Url("/users/me"), FakeTransport::Reply(500));
    ASSERT_TRUE(Run(pm->RefreshRole()));
    EXPECT_FALSE(PlayerManager::IsAdmin());
    EXPECT_TRUE(pm->IsLoggedIn());
    EXPECT_EQ(PlayerManager::PlayerId(), 8);
    EXPECT_TRUE(h.log().Contains("[PlayerManager] Refreshed role:  admin=False"));
}

TEST_F(PlayerSessionTest, RefreshRoleWithoutTokenSendsNothing) {
    auto* pm = StartPlayer();
    ASSERT_TRUE(Run(pm->RefreshRole(), 1));
    EXPECT_TRUE(net.Requests().empty());
}

// Negative and very large values are neither clamped nor sent to the server.
TEST_F(PlayerSessionTest, UpdateProfileValuesSetsBothAsGiven) {
    auto* pm = StartPlayer();
    pm->UpdateProfileValues(-3, 1e9);
    EXPECT_EQ(pm->Experience(), -3);
    EXPECT_EQ(pm->Reputation(), 1e9);
    EXPECT_TRUE(net.Requests().empty());
}

TEST_F(PlayerSessionTest, DuplicateRemovesItselfAndRestoresNothing) {
    auto* first = StartPlayer();
    // Cleared after the first manager has started, so a RestoreAuth line found later could come
    // only from the duplicate.
    h.log().Clear();
    auto* dup = engine::GameObject::Create("Dup")->AddComponent<PlayerManager>();
    (void)dup;
    h.Step();
    EXPECT_EQ(PlayerManager::Instance.get(), first);
    EXPECT_FALSE(h.log().Contains("RestoreAuth"));
}

}  // namespace
}  // namespace Vyr::Core::testing
