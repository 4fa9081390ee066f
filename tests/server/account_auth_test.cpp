/*
 * Drives the account endpoints over HTTP against a running server: sign-up, login, guest entry,
 * logout, recovery and e-mail changes. Most tests obtain a token through Register, Login or Guest
 * and then ask /users/me whether it is accepted and whom it names. The second fixture puts the
 * database in a file, so that its test can read the tables directly and restart the server over
 * the same data.
 */
#include <sodium.h>

#include <unistd.h>

#include <filesystem>

#include "server/core/db.h"
#include "tests/server/server_fixture.h"

namespace devserver {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class AuthTest : public testing::ServerTest {};

// Returns the decoded middle part of a token made of three parts joined by dots, without checking
// the signature. A missing dot or bad base64 gives an empty string, on which json::parse in the
// caller throws and fails the test. With no dot at all, first + 1 wraps round to 0 and the second
// search finds nothing either, so testing both positions after the searches is enough.
std::string DecodeClaims(const std::string& token) {
    auto first = token.find('.');
    auto second = token.find('.', first + 1);
    if (first == std::string::npos || second == std::string::npos) return {};
    std::string part = token.substr(first + 1, second - first - 1);
    // Base64 turns four characters into three bytes, so a buffer as long as the encoded text is
    // large enough: 40 characters need 30 bytes. The resize below cuts it to the decoded length.
    std::string out(part.size(), '\0');
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), part.c_str(),
                          part.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0) {
        return {};
    }
    out.resize(len);
    return out;
}

// Follows one account through three views, the registration answer, /users/me and the token's
// claims, which must agree on id and role.
TEST_F(AuthTest, RegisterLoginAndMeAgree) {
    auto reg =
        Post("/auth/register", "",
             {{"email", "  Anna@Example.org "}, {"password", "пароль-123"}, {"nickname", "Анна"}});
    // Stops here on a refusal, because the lines below read fields that only a successful answer
    // carries.
    ASSERT_EQ(reg.status, 200) << reg.body;
    const int64_t id = reg.json["playerId"];
    EXPECT_GT(id, 0);
    EXPECT_EQ(reg.json["userId"], id);
    EXPECT_EQ(reg.json["username"], "Анна");
    EXPECT_EQ(reg.json["role"], "PLAYER");

    // E-mail addresses are matched without regard to case or surrounding blanks.
    const std::string token = Login("anna@example.org", "пароль-123");
    auto me = Get("/users/me", token);
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.json["playerId"], id);
    EXPECT_EQ(me.json["username"], "Анна");
    EXPECT_EQ(me.json["email"], "anna@example.org");
    EXPECT_EQ(me.json["role"], "PLAYER");

    // The claims the client reads to choose its restore path.
    EXPECT_EQ(json::parse(DecodeClaims(token)), json({{"uid", id}, {"role", "PLAYER"}}));
    EXPECT_EQ(json::parse(DecodeClaims(Admin()))["role"], "ADMIN");
}

TEST_F(AuthTest, RegistrationAndLoginRefusals) {
    // This account must exist before the table runs: the duplicate row collides with it in another
    // letter case, and the wrong-password row needs a real account to fail against.
    Register("taken@example.org", "password1");
    struct Case {
        const char* what;
        const char* path;
        json body;
        int status;
    } cases[] = {
        {"no at sign", "/auth/register", {{"email", "nobody"}, {"password", "password1"}}, 400},
        {"two at signs", "/auth/register", {{"email", "a@b@c"}, {"password", "password1"}}, 400},
        {"at sign last", "/auth/register", {{"email", "a@"}, {"password", "password1"}}, 400},
        {"short password", "/auth/register", {{"email", "x@y.z"}, {"password", "1234567"}}, 400},
        {"password not text", "/auth/register", {{"email", "x@y.z"}, {"password", 12345678}}, 400},
        {"duplicate",
         "/auth/register",
         {{"email", "TAKEN@example.org"}, {"password", "password2"}},
         409},
        {"wrong password",
         "/auth/login",
         {{"email", "taken@example.org"}, {"password", "nope"}},
         401},
        {"unknown e-mail",
         "/auth/login",
         {{"email", "who@example.org"}, {"password", "password1"}},
         401},
        {"guest has no password", "/auth/login", {{"email", ""}, {"password", ""}}, 401},
        {"missing password", "/auth/login", {{"email", "taken@example.org"}}, 400},
    };
    // Malformed input gives 400, a taken address 409 and credentials that match nothing 401. The
    // seven-character password is one short of the minimum.
    for (const auto& c : cases) {
        auto r = Post(c.path, "", c.body);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        EXPECT_FALSE(r.json.contains("token")) << c.what;
    }
    // Eight characters are enough, counted as the client counts them (not in bytes).
    EXPECT_EQ(Post("/auth/register", "", {{"email", "ok@y.z"}, {"password", "пароль12"}}).status,
              200);
}

TEST_F(AuthTest, GuestsAreNewPlayersEachTime) {
    auto a = Post("/auth/guest", "", json::object());
    auto b = Post("/auth/guest", "", json::object());
    ASSERT_EQ(a.status, 200);
    ASSERT_EQ(b.status, 200);
    EXPECT_NE(a.json["playerId"], b.json["playerId"]);
    EXPECT_NE(a.json["token"], b.json["token"]);
    auto me = Get("/users/me", a.json["token"]);
    EXPECT_TRUE(me.json["email"].is_null());
    EXPECT_EQ(me.json["isGuest"], true);
    EXPECT_FALSE(me.json["username"].get<std::string>().empty());
}

// Two logins to one account give two separate sessions, so ending the first must leave the second
// working.
TEST_F(AuthTest, LogoutRevokesOnlyThatToken) {
    Register("two@example.org", "password1");
    const std::string first = Login("two@example.org", "password1");
    const std::string second = Login("two@example.org", "password1");
    EXPECT_EQ(Post("/auth/logout", first).status, 200);
    EXPECT_EQ(Get("/users/me", first).status, 401);
    EXPECT_EQ(Get("/users/me", second).status, 200);
    // A second notice, or one without a token, is harmless.
    EXPECT_EQ(Post("/auth/logout", first).status, 200);
    EXPECT_EQ(Post("/auth/logout", "").status, 200);
}

// Compares whole bodies as well as statuses, since any difference would tell the caller whether an
// account exists. Only a blank identifier is refused, and that depends on the input alone.
TEST_F(AuthTest, ForgotAnswersAlikeForKnownAndUnknownAccounts) {
    Register("known@example.org", "password1");
    auto known = Post("/auth/forgot", "", {{"identifier", "known@example.org"}});
    auto unknown = Post("/auth/forgot", "", {{"identifier", "anna"}});
    EXPECT_EQ(known.status, 200);
    EXPECT_EQ(unknown.status, 200);
    EXPECT_EQ(known.body, unknown.body);
    EXPECT_EQ(Post("/auth/forgot", "", {{"identifier", "   "}}).status, 400);
}

TEST_F(AuthTest, EmailCanBeReadAndChanged) {
    const std::string a = Register("first@example.org", "password1");
    // Holds the address that the change further down must collide with.
    Register("other@example.org", "password1");
    EXPECT_EQ(Get("/users/me/email", a).json["email"], "first@example.org");

    auto changed = Put("/users/me/email", a, {{"email", "New@Example.org"}});
    ASSERT_EQ(changed.status, 200);
    EXPECT_EQ(changed.json["email"], "new@example.org");
    // The password stays the same when the address changes, and the new address is the one to log
    // in with, in its lower-case form.
    EXPECT_EQ(Login("new@example.org", "password1").empty(), false);

    EXPECT_EQ(Put("/users/me/email", a, {{"email", "other@example.org"}}).status, 409);
    EXPECT_EQ(Put("/users/me/email", a, {{"email", "@example.org"}}).status, 400);
    // A guest may attach an address for recovery.
    EXPECT_EQ(Put("/users/me/email", Guest(), {{"email", "guest@example.org"}}).status, 200);
}

// With a database file: no password or token is ever stored in the clear, and the world
// survives a restart without being seeded twice.
class StoredAuthTest : public testing::ServerTest {
protected:
    Options MakeOptions() override {
        Options o = ServerTest::MakeOptions();
        o.dbPath = path.string();
        return o;
    }
    // The path is chosen before the base SetUp because MakeOptions reads it. The process id keeps
    // test processes running side by side apart, and the removal clears a file left under a reused
    // id.
    void SetUp() override {
        path = fs::temp_directory_path() / ("vyr-auth-" + std::to_string(::getpid()) + ".db");
        fs::remove(path);
        ServerTest::SetUp();
    }
    // The server goes down before its files are deleted. SQLite may leave -wal and -shm files
    // beside the database; fs::remove just returns false for one that is absent.
    void TearDown() override {
        ServerTest::TearDown();
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix);
    }
    fs::path path;
};

TEST_F(StoredAuthTest, StoresOnlyHashesAndKeepsDataAcrossRestart) {
    const std::string token = Register("kept@example.org", "secret-password");
    int64_t spirits = 0;
    {
        // A second connection to the file the server is using. The block closes it, with its
        // statements, before the restart.
        Db db(path.string());
        auto players =
            db.Prepare("SELECT password_hash FROM players WHERE email = 'kept@example.org'");
        ASSERT_TRUE(players.Step());
        EXPECT_EQ(players.Text(0).find("secret-password"), std::string::npos);
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(players.Text(0).rfind("$argon2", 0), 0u);
        auto tokens = db.Prepare("SELECT hash FROM tokens");
        while (tokens.Step()) EXPECT_NE(tokens.Text(0), token);
        auto count = db.Prepare("SELECT COUNT(*) FROM spirits");
        count.Step();
        spirits = count.Int(0);
    }
    RestartServer();
    EXPECT_EQ(Get("/users/me", token).status, 200);
    auto list = Get("/spirits");
    // Compared with the row count taken before the restart; a second seeding would make the list
    // longer.
    EXPECT_EQ(static_cast<int64_t>(list.json.size()), spirits);
}

}  // namespace
}  // namespace devserver
