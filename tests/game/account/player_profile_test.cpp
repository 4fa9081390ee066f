/*
 * Drives PlayerManager's profile, email, avatar and registration calls against a fake transport
 * and checks both what is sent and what is kept from the answer. Each test starts from the state
 * the fixture's sign-in leaves: player 5 with the values of kRecord. A test sets a rule for a
 * method and address, runs the call to its end with Run, then reads the manager's values, the
 * recorded requests or the log. The answers differ in how they treat missing, null and empty
 * fields, and the tests pin those differences down.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/runtime/format.h"
#include "engine/runtime/log.h"
#include "tests/game/account/account_fixture.h"

namespace Vyr::Core::testing {
namespace {

// A signed-in player 5 whose sign-in profile load has settled.
class PlayerProfileTest : public AccountTest {
protected:
    // The rules have to be in place before the login runs, since the sign-in starts a profile load
    // of its own. The two steps let that load finish; clearing rules and requests afterwards
    // leaves each test with its own traffic alone.
    PlayerProfileTest() {
        pm = StartPlayer();
        net.On("POST", Url("/auth/login"),
               FakeTransport::Reply(200, AuthAnswer("tok", 5, "anna", "USER")));
        net.On("GET", Url("/players/5"), FakeTransport::Reply(200, kRecord));
        Run(pm->LoginAuth("anna@x.ru", "password1"));
        h.Step(2);
        net.ClearRules();
        net.ClearRequests();
    }

    // The starting values that later tests expect to survive a failed or unreadable answer, such
    // as experience 40 and the nickname "Анна".
    static constexpr const char* kRecord =
        R"({"id":5,"nickname":"Анна","experience":40,"reputation":2.5,"avatarUrl":"/a.png",)"
        R"("bio":"о себе"})";
    PlayerManager* pm = nullptr;
};

TEST_F(PlayerProfileTest, PlayerRecordReplacesEveryValueMissingKeysIncluded) {
    struct Case {
        const char* body;
        std::int64_t id;
        std::optional<std::string> nickname, avatar, bio;
        std::int32_t experience;
    };
    // A missing key resets its value: the second record has no id, experience or pictures, so they
    // become 0, 0 and none. In the third, an empty avatar address or bio also counts as none.
    const Case cases[] = {
        {R"({"id":5,"nickname":"N","experience":3,"avatarUrl":"/b.png","bio":"x"})", 5, "N",
         "/b.png", "x", 3},
        {R"({"nickname":"N"})", 0, "N", std::nullopt, std::nullopt, 0},
        {R"({"id":5,"avatarUrl":"","bio":""})", 5, std::nullopt, std::nullopt, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        net.On("GET", Url("/players/5"), FakeTransport::Reply(200, c.body));
        // The id is passed in, so the request still goes to player 5 after the second record has
        // set the held id to 0.
        ASSERT_TRUE(Run(pm->GetPlayerProfile(5)));
        EXPECT_EQ(PlayerManager::PlayerId(), c.id) << c.body;
        EXPECT_EQ(pm->Nickname(), c.nickname) << c.body;
        EXPECT_EQ(pm->AvatarUrl(), c.avatar) << c.body;
        EXPECT_EQ(pm->Bio(), c.bio) << c.body;
        EXPECT_EQ(pm->Experience(), c.experience) << c.body;
        EXPECT_TRUE(h.log().Contains(std::string("[PlayerManager] Parsed: ") + c.body));
    }
}

TEST_F(PlayerProfileTest, UnreadableRecordChangesNothingButStillSucceeds) {
    // A text or a fraction where a whole number belongs, a number where a text belongs, an array,
    // and an empty body. The HTTP status is still 200, so no error is reported, and the values
    // from kRecord stay.
    for (const char* body : {R"({"id":5,"experience":"many"})", R"({"id":5,"experience":1.5})",
                             R"({"id":5,"nickname":7})", "[]", ""}) {
        net.On("PATCH", Url("/players/5"), FakeTransport::Reply(200, body));
        ASSERT_TRUE(Run(pm->UpdateProfile("Анна", "о себе")));
        EXPECT_FALSE(pm->LastProfileError()) << body;
        EXPECT_EQ(pm->Experience(), 40) << body;
        EXPECT_EQ(pm->Nickname(), "Анна") << body;
    }
}

TEST_F(PlayerProfileTest, RefreshEmailTakesPresentValuesAndKeepsTheNickname) {
    net.On("GET", Url("/users/me"),
           FakeTransport::Reply(200, R"({"email":null,"avatarUrl":"/c.png","bio":"",)"
                                     R"("nickname":""})"));
    ASSERT_TRUE(Run(pm->RefreshEmail()));
    EXPECT_FALSE(pm->Email());  // null keeps the held (none)
    EXPECT_EQ(pm->AvatarUrl(), "/c.png");
    EXPECT_EQ(pm->Bio(), "");  // an empty bio here is a text, unlike in a player record
    // The empty nickname in the answer is ignored, although the empty bio beside it was applied.
    EXPECT_EQ(pm->Nickname(), "Анна");

    // First an address is held, then a null arrives: the null must not wipe it.
    net.On("GET", Url("/users/me"), FakeTransport::Reply(200, R"({"email":"a@b.c"})"));
    Run(pm->RefreshEmail());
    net.On("GET", Url("/users/me"), FakeTransport::Reply(200, R"({"email":null})"));
    Run(pm->RefreshEmail());
    EXPECT_EQ(pm->Email(), "a@b.c");

    // A failed refresh leaves the address as it was and is reported as a warning in the log.
    net.On("GET", Url("/users/me"), FakeTransport::Reply(503));
    Run(pm->RefreshEmail());
    EXPECT_EQ(pm->Email(), "a@b.c");
    EXPECT_TRUE(h.log().Contains(engine::LogLevel::Warning,
                                 "[PlayerManager] RefreshEmail failed: HTTP/1.1 503"));
}

TEST_F(PlayerProfileTest, UpdateEmailAppliesObjectAnswersOnly) {
    struct Case {
        engine::net::Response answer;
        std::optional<std::string> email, error;
    };
    // The cases share one manager and build on each other: the second and third expect the address
    // that the first one set, and the last clears it. Changing their order changes what they
    // prove.
    const Case cases[] = {
        {FakeTransport::Reply(200, R"({"email":"new@x.ru"})"), "new@x.ru", std::nullopt},
        {FakeTransport::Reply(200, "ok"), "new@x.ru", std::nullopt},  // not an object: kept
        {FakeTransport::Reply(409), "new@x.ru", "HTTP/1.1 409 Conflict"},
        {FakeTransport::Reply(200, "{}"), std::nullopt, std::nullopt},  // no key: none
    };
    for (const auto& c : cases) {
        net.On("PUT", Url("/users/me/email"), c.answer);
        ASSERT_TRUE(Run(pm->UpdateEmail("new@x.ru")));
        EXPECT_EQ(pm->Email(), c.email) << c.answer.body;
        EXPECT_EQ(pm->LastEmailError(), c.error) << c.answer.body;
    }
    EXPECT_EQ(BodyOf("PUT", "/users/me/email"), R"({"email":"new@x.ru"})");
}

TEST_F(PlayerProfileTest, UpdateProfileSendsTheGivenKeysEscaped) {
    net.On("PATCH", Url("/players/5"), FakeTransport::Reply(200, kRecord));
    // A field not given is left out, so the backend keeps its value.
    Run(pm->UpdateProfile("Ан\"на", std::nullopt));
    EXPECT_EQ(BodyOf("PATCH", "/players/5"), R"({"nickname":"Ан\"на"})");
    Run(pm->UpdateProfile("Анна", "строка\nвторая\t\x02"));
    EXPECT_EQ(BodyOf("PATCH", "/players/5"),
              R"({"nickname":"Анна","bio":"строка\nвторая\t\u0002"})");

    net.On("PATCH", Url("/players/5"), FakeTransport::Reply(400, R"({"error":"short"})"));
    Run(pm->UpdateProfile("ab", ""));
    // The error is the status line, not the "short" from the answer's body, and the refused
    // nickname is not taken over.
    EXPECT_EQ(pm->LastProfileError(), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(pm->Nickname(), "Анна");
    EXPECT_TRUE(h.log().Contains(engine::LogLevel::Warning,
                                 "[PlayerManager] UpdateProfile failed: HTTP/1.1 400 Bad Request"));
}

TEST_F(PlayerProfileTest, AvatarUploadAndRemovalReportThroughTheCallback) {
    // Empty until the callback runs, so a callback that was never called differs from one that
    // reported false.
    std::optional<bool> done;
    auto record = [&](bool ok) { done = ok; };
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2};

    net.On("POST", Url("/players/5/avatar"),
           FakeTransport::Reply(200, R"({"avatarUrl":"/n.png"})"));
    ASSERT_TRUE(Run(pm->UploadAvatar(png, "me.png", record)));
    EXPECT_EQ(done, true);
    EXPECT_EQ(pm->AvatarUrl(), "/n.png");
    const auto* sent = net.FindRequest("POST", Url("/players/5/avatar"));
    ASSERT_TRUE(sent && sent->multipart);
    ASSERT_EQ(sent->multipart->parts.size(), 1u);
    EXPECT_EQ(sent->multipart->parts[0].name, "file");
    EXPECT_EQ(sent->multipart->parts[0].fileName, "me.png");
    EXPECT_EQ(sent->multipart->parts[0].contentType, "image/png");
    EXPECT_EQ(sent->multipart->parts[0].bytes, std::string(png.begin(), png.end()));

    // A success whose answer names no picture keeps the held address.
    net.On("POST", Url("/players/5/avatar"), FakeTransport::Reply(200, "done"));
    Run(pm->UploadAvatar(png, "me.png", record));
    EXPECT_EQ(done, true);
    EXPECT_EQ(pm->AvatarUrl(), "/n.png");

    // A failed removal reports false and keeps the address; the 204 further down is what clears
    // it.
    net.On("DELETE", Url("/players/5/avatar"), FakeTransport::Reply(500));
    Run(pm->RemoveAvatar(record));
    EXPECT_EQ(done, false);
    EXPECT_EQ(pm->AvatarUrl(), "/n.png");
    EXPECT_TRUE(
        h.log().Contains(engine::LogLevel::Warning, "[PlayerManager] RemoveAvatar failed: "));

    net.On("DELETE", Url("/players/5/avatar"), FakeTransport::Reply(204));
    Run(pm->RemoveAvatar(record));
    EXPECT_EQ(done, true);
    EXPECT_FALSE(pm->AvatarUrl());

    // An empty picture is refused before sending, and the caller still hears the end.
    done.reset();
    net.ClearRequests();
    // The routine still runs to its end and reports false, so a caller waiting on the callback is
    // not left hanging.
    ASSERT_TRUE(Run(pm->UploadAvatar({}, "me.png", record)));
    EXPECT_EQ(done, false);
    EXPECT_TRUE(net.Requests().empty());
}

TEST_F(PlayerProfileTest, PathsNameTheCurrentPlayerEvenWhenThereIsNone) {
    pm->Logout();
    // Drops whatever the logout itself sent. With nobody signed in the id is 0, and the calls
    // still go out, to /players/0.
    net.ClearRequests();
    Run(pm->UpdateProfile("abc", "d"));
    Run(pm->RemoveAvatar());
    EXPECT_NE(net.FindRequest("PATCH", Url("/players/0")), nullptr);
    EXPECT_NE(net.FindRequest("DELETE", Url("/players/0/avatar")), nullptr);
}

TEST_F(PlayerProfileTest, ProgressQueryIsInvariantUnderAnyCulture) {
    const engine::Culture& previous = engine::Culture::Current();
    engine::Culture::SetCurrent(engine::Culture::RuRU());
    // A prefix rule answers both calls, whose addresses differ in the query.
    net.OnPrefix("PUT", Url("/players/5?"), FakeTransport::Reply(200, kRecord));
    // These numeric arguments choose the overload that sends PUT with a query, unlike the PATCH of
    // the text fields. Under the Russian culture 1.5 would print as "1,5", which the query must
    // not contain.
    Run(pm->UpdateProfile(12, 1.5));
    Run(pm->UpdateProfile(-3, 1e21));
    // Put back before the checks, so the Russian culture does not stay set for later tests.
    engine::Culture::SetCurrent(previous);
    EXPECT_NE(net.FindRequest("PUT", Url("/players/5?experience=12&reputation=1.5")), nullptr);
    EXPECT_NE(net.FindRequest("PUT", Url("/players/5?experience=-3&reputation=1E+21")), nullptr);
    EXPECT_EQ(BodyOf("PUT", "/players/5?experience=12&reputation=1.5"), "{}");
}

TEST_F(PlayerProfileTest, RegisterPlayerAppliesTheRecordAndLogs) {
    net.On("POST", Url("/players"), FakeTransport::Reply(200, R"({"id":5,"nickname":"Nova"})"));
    Run(pm->RegisterPlayer("Nova"));
    EXPECT_EQ(BodyOf("POST", "/players"), R"({"nickname":"Nova"})");
    EXPECT_TRUE(h.log().Contains("[PlayerManager] Registered: Nova (ID: 5)"));

    net.On("POST", Url("/players"), FakeTransport::ConnectionFailure("refused"));
    // A missing name is sent as an empty text, whereas UpdateProfile leaves a missing field out.
    Run(pm->RegisterPlayer(std::nullopt));
    EXPECT_EQ(BodyOf("POST", "/players"), R"({"nickname":""})");
    EXPECT_TRUE(
        h.log().Contains(engine::LogLevel::Error, "[PlayerManager] Registration failed: refused"));
}

}  // namespace
}  // namespace Vyr::Core::testing
