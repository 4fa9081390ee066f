/*
 * Tests the limits around signing in: new accounts per address, waits after failed logins,
 * password length and the number of hashes running at once. Time-dependent tests read a clock that
 * moves only through Advance, so waits of an hour take no real time. Counters in auth show whether
 * a request cost a password hash. The administrator tests change the configured credentials
 * between restarts over one database file, and the last test checks the text length function
 * directly.
 */
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/account/account.h"
#include "server/core/auth.h"
#include "server/core/log.h"
#include "tests/server/raw_http.h"
#include "tests/server/server_fixture.h"

namespace devserver {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Sign-in limits on a clock the test moves.
class SignInLimitTest : public testing::ServerTest {
protected:
    // Small limits let each test reach them in a few requests. The tests below rely on these
    // numbers, so changing one means changing their loops and expected waits as well.
    Options MakeOptions() override {
        Options o = ServerTest::MakeOptions();
        o.guestsPerHour = 3;
        o.registrationsPerHour = 3;
        o.loginFailuresPerAccount = 3;
        o.loginFailuresPerAddress = 10;
        o.clock = [this] { return now.load(); };
        return o;
    }

    // The load and the store are two separate steps, which is enough because only the test's own
    // thread moves the clock.
    void Advance(double seconds) { now = now.load() + seconds; }

    struct Answer {
        int status = 0;
        std::string retryAfter, body;
    };
    // Uses a raw connection so that the client address can be chosen and the Retry-After header
    // read. The path carries the /api prefix here, which the fixture's Post does not need.
    Answer LoginFrom(const char* address, const std::string& email, const std::string& password) {
        testing::RawConnection c(port, address);
        c.Send(testing::RawRequest("POST", "/api/auth/login", "",
                                   json{{"email", email}, {"password", password}}.dump()));
        const testing::RawAnswer a = c.Read();
        return {a.status, a.Header("retry-after"), a.body};
    }
    // Hides the fixture's Login, which returns a token; tests of this class get the status, the
    // wait and the body instead.
    Answer Login(const std::string& email, const std::string& password) {
        return LoginFrom("127.0.0.1", email, password);
    }
    // A new account of the kind asked for: a guest, or a registration under a fresh e-mail.
    Answer NewAccountFrom(const char* address, bool registered) {
        testing::RawConnection c(port, address);
        // The counter grows with each call, so no registration is refused as a duplicate when a
        // limit is being tested.
        const std::string email = "new" + std::to_string(++accounts) + "@vyr.test";
        c.Send(registered
                   ? testing::RawRequest("POST", "/api/auth/register", "",
                                         json{{"email", email}, {"password", "password-1"}}.dump())
                   : testing::RawRequest("POST", "/api/auth/guest", "", "{}"));
        const testing::RawAnswer a = c.Read();
        return {a.status, a.Header("retry-after"), a.body};
    }

    int accounts = 0;
    // Atomic because the server reads the clock on its own threads while the test moves it.
    std::atomic<double> now{1000};
};

// Each new account starts with currency, so neither kind can be minted without limit.
TEST_F(SignInLimitTest, NewAccountsPerAddressAreLimitedPerHour) {
    struct Kind {
        bool registered;
        const char* refusal;
    } kinds[] = {{false, "гостевых"}, {true, "регистраций"}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.registered ? "registered" : "guest");
        RestartServer();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(NewAccountFrom("127.0.0.1", k.registered).status, 200) << i;
        }
        // Half of the hour has passed since the three accounts were made, so the refusal must name
        // the other half: 3600 - 1800 = 1800 seconds.
        Advance(1800);
        const Answer refused = NewAccountFrom("127.0.0.1", k.registered);
        EXPECT_EQ(refused.status, 429);
        EXPECT_EQ(refused.retryAfter, "1800");
        EXPECT_NE(refused.body.find(k.refusal), std::string::npos) << refused.body;
        // Another address has its own allowance; the first one's comes back an hour on.
        EXPECT_EQ(NewAccountFrom("127.0.0.2", k.registered).status, 200);
        Advance(1800);
        EXPECT_EQ(NewAccountFrom("127.0.0.1", k.registered).status, 200);
    }
}

TEST_F(SignInLimitTest, FailedLoginsMakeTheAccountWaitLongerEachTime) {
    Register("anna@vyr.test", "right-password");
    Register("boris@vyr.test", "right-password");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Login("anna@vyr.test", "wrong").status, 401) << i;
    // The fourth failure is the first beyond the free ones: one second.
    EXPECT_EQ(Login("anna@vyr.test", "wrong").status, 401);
    // Taken before the held attempt. An unchanged count shows that the refusal comes ahead of the
    // password check, so even the right password gets 429.
    const long hashes = auth::HashesRun();
    Answer held = Login("anna@vyr.test", "right-password");
    EXPECT_EQ(held.status, 429);
    EXPECT_EQ(held.retryAfter, "1");
    EXPECT_EQ(auth::HashesRun(), hashes) << "a throttled guess must cost no hashing";
    // Another account from the same address is not held.
    EXPECT_EQ(Login("boris@vyr.test", "right-password").status, 200);

    // Outlasts the one-second wait. The next failure is the fifth, and it sets a wait of two
    // seconds, which the later step of 2.5 outlasts in turn.
    Advance(1.5);
    EXPECT_EQ(Login("anna@vyr.test", "wrong").status, 401);
    held = Login("anna@vyr.test", "right-password");
    EXPECT_EQ(held.status, 429);
    EXPECT_EQ(held.retryAfter, "2");  // doubled
    Advance(2.5);
    EXPECT_EQ(Login("anna@vyr.test", "right-password").status, 200);
    // A success starts the account's count again.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Login("anna@vyr.test", "wrong").status, 401) << i;
    EXPECT_EQ(Login("anna@vyr.test", "right-password").status, 200);
}

TEST_F(SignInLimitTest, FailedLoginsFromOneAddressAcrossAccountsAreThrottled) {
    Register("kept@vyr.test", "right-password");
    // Ten failures per address are free, and the eleventh is still answered with 401 but starts
    // the wait. Each guess names a different e-mail, so the limit of three per account plays no
    // part.
    for (int i = 0; i < 11; ++i) {
        // Unknown addresses count like known ones.
        EXPECT_EQ(Login("guess" + std::to_string(i) + "@vyr.test", "password1").status, 401) << i;
    }
    EXPECT_EQ(Login("kept@vyr.test", "right-password").status, 429);
    // The wait belongs to the address and not to the account, so the same credentials work from
    // elsewhere.
    EXPECT_EQ(LoginFrom("127.0.0.2", "kept@vyr.test", "right-password").status, 200);
    Advance(1.5);
    EXPECT_EQ(Login("kept@vyr.test", "right-password").status, 200);
}

// Counts hashes instead of measuring time. A login that skipped the hash for an unknown e-mail
// would answer sooner and so reveal which addresses have accounts.
TEST_F(SignInLimitTest, AnUnknownEmailCostsOnePasswordVerificationLikeAKnownOne) {
    Register("known@vyr.test", "right-password");
    struct Case {
        const char* what;
        const char* email;
    } cases[] = {{"known account, wrong password", "known@vyr.test"},
                 {"unknown e-mail", "nobody@vyr.test"},
                 {"no e-mail (as a guest has)", ""}};
    // One failure for each e-mail, three in all, stays within the free failures per account and
    // per address, so no row meets 429.
    for (const Case& c : cases) {
        const long before = auth::HashesRun();
        EXPECT_EQ(Login(c.email, "wrong-password").status, 401) << c.what;
        EXPECT_EQ(auth::HashesRun(), before + 1) << c.what;
    }
}

// Tries both sides of the upper bound, 1024 bytes accepted and 1025 refused, and a password one
// short of the lower bound, which must get the other message.
TEST_F(SignInLimitTest, ATooLongPasswordHasItsOwnMessage) {
    struct Case {
        size_t bytes;
        int status;
        const char* message;
    } cases[] = {{1025, 400, "Пароль слишком длинный"},
                 {7, 400, "Пароль должен быть не менее 8 символов"},
                 {1024, 200, nullptr}};
    // Gives each row its own e-mail. Three rows also fit the three registrations allowed per hour;
    // a further row could be refused for that reason instead.
    int n = 0;
    for (const Case& c : cases) {
        auto r = Post("/auth/register", "",
                      {{"email", "long" + std::to_string(n++) + "@vyr.test"},
                       {"password", std::string(c.bytes, 'p')}});
        EXPECT_EQ(r.status, c.status) << c.bytes;
        if (c.message) {
            EXPECT_EQ(r.json["message"], c.message) << c.bytes;
        }
    }
}

// Real password hashing (64 MiB each): only a few may run at once, and other requests go on.
class PasswordHashLoadTest : public testing::ServerTest {
protected:
    // Turns the fast test hashing off, so hashes last long enough to overlap. The two workers set
    // here are the upper bound the test checks.
    Options MakeOptions() override {
        Options o = ServerTest::MakeOptions();
        o.fastHash = false;
        o.adminEmail.clear();
        o.adminPassword.clear();
        o.passwordWorkers = 2;
        return o;
    }
};

TEST_F(PasswordHashLoadTest, AtMostTheConfiguredHashesRunAtOnce) {
    // The peak is kept for the whole process, so hashes run by earlier tests would otherwise count
    // here.
    auth::ResetPeakHashes();
    constexpr int kSignUps = 6;
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kSignUps; ++i) {
        // The index is captured by value because the loop goes on changing it. The other captures
        // are references, valid because the threads are joined before the test returns.
        threads.emplace_back([&, i] {
            httplib::Client c("127.0.0.1", port);
            // Sign-ups wait for one another: six with two workers take about three rounds of
            // hashing, so the last ones need a generous timeout.
            c.set_read_timeout(60);
            const json body = {{"email", "load" + std::to_string(i) + "@vyr.test"},
                               {"password", "password-" + std::to_string(i)}};
            auto r = c.Post("/api/auth/register", body.dump(), "application/json");
            if (r && r->status == 200) ++ok;
        });
    }
    // Ordinary requests are answered meanwhile.
    EXPECT_EQ(Get("/spirits").status, 200);
    // The checks before this point are EXPECT and not ASSERT: returning early would destroy
    // threads not yet joined, which ends the whole process.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(ok.load(), kSignUps);
    EXPECT_GE(auth::PeakHashes(), 1);
    EXPECT_LE(auth::PeakHashes(), 2);
}

// The administrator named in the configuration over a database kept between starts.
class AdminPromotionTest : public testing::ServerTest {
protected:
    // Runs again for each start of the server, so a test changes adminEmail or adminPassword and
    // then calls RestartServer to apply them.
    Options MakeOptions() override {
        Options o = ServerTest::MakeOptions();
        o.dbPath = path.string();
        o.adminEmail = adminEmail;
        o.adminPassword = adminPassword;
        return o;
    }
    void SetUp() override {
        path = fs::temp_directory_path() / ("vyr-admin-" + std::to_string(::getpid()) + ".db");
        fs::remove(path);
        // Installed before the server starts, so that warnings logged during start-up are caught.
        // Lines may come from server threads, hence the lock, and each is copied into a string
        // because a view does not own its text.
        SetLogSink([this](LogLevel level, std::string_view line) {
            std::lock_guard<std::mutex> lock(mutex);
            if (level == LogLevel::Warning) warnings.emplace_back(line);
        });
        ServerTest::SetUp();
    }
    void TearDown() override {
        ServerTest::TearDown();
        // The sink refers to this fixture, so it is removed before the fixture is destroyed, but
        // only after the server has stopped logging.
        SetLogSink(nullptr);
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix);
    }
    size_t Warnings() {
        std::lock_guard<std::mutex> lock(mutex);
        return warnings.size();
    }

    fs::path path;
    std::string adminEmail, adminPassword;
    std::mutex mutex;
    std::vector<std::string> warnings;
};

TEST_F(AdminPromotionTest, TakingTheAddressEarlyGivesNoAdministratorSession) {
    // Before any administrator is configured, someone registers the address.
    const std::string early = Register("boss@vyr.test", "players-own-pass");
    EXPECT_EQ(Get("/users/me", early).json["role"], "PLAYER");

    adminEmail = "boss@vyr.test";
    adminPassword = "configured-pass";
    RestartServer();
    // Promotion ends the sessions opened with the player's own password. Otherwise whoever
    // registered the address first would now hold an administrator's token.
    EXPECT_EQ(Get("/users/me", early).status, 401);
    // An ASSERT, because the next line reads the first element.
    ASSERT_EQ(Warnings(), 1u);
    EXPECT_NE(warnings[0].find("administrator"), std::string::npos) << warnings[0];
    EXPECT_EQ(
        Post("/auth/login", "", {{"email", "boss@vyr.test"}, {"password", "players-own-pass"}})
            .status,
        401);
    const std::string admin = Login("boss@vyr.test", "configured-pass");
    EXPECT_EQ(Get("/users/me", admin).json["role"], "ADMIN");

    // Starting again with the same configuration changes nothing, so the session stays.
    RestartServer();
    EXPECT_EQ(Get("/users/me", admin).status, 200);
    EXPECT_EQ(Warnings(), 1u);

    // A new configured password is a password change: every session ends.
    adminPassword = "another-pass-1";
    RestartServer();
    EXPECT_EQ(Get("/users/me", admin).status, 401);
    EXPECT_FALSE(Login("boss@vyr.test", "another-pass-1").empty());
}

// Lengths are in UTF-16 units, and -1 means malformed UTF-8. "пароль" is 12 bytes but 6 units,
// while a four-byte character counts as two. The rows sit on both sides of the boundaries: ED 9F
// BF is accepted and ED A0 80, the start of the surrogates, is refused.
TEST(Utf16Length, CountsUnitsAndRefusesMalformedText) {
    struct Case {
        const char* what;
        std::string text;
        long units;
    } cases[] = {
        {"ascii", "password", 8},
        {"cyrillic", "пароль", 6},
        {"astral plane takes two units", "\xF0\x9F\x98\x80", 2},
        {"highest code point", "\xF4\x8F\xBF\xBF", 2},
        {"overlong NUL", "\xC0\x80", -1},
        {"overlong slash", "\xC1\xAF", -1},
        {"overlong three bytes", "\xE0\x80\xAF", -1},
        {"overlong four bytes", "\xF0\x80\x80\xAF", -1},
        {"surrogate", "\xED\xA0\x80", -1},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", -1},
        {"lead byte F5", "\xF5\x80\x80\x80", -1},
        {"lone continuation", "\x80", -1},
        {"cut short", "\xD0", -1},
        {"highest BMP before surrogates", "\xED\x9F\xBF", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(account::Utf16Length(c.text), c.units) << c.what;
}

}  // namespace
}  // namespace devserver
