/*
 * Checks how the wallet manager fetches a balance, what it reports through the completion
 * callback, and what balance and error text remain afterwards. Scripted answers from a fake
 * transport cover malformed replies, refusals and missing preconditions; a dev server then
 * confirms the normal path and a rejected token. The cases build on state left in the one manager,
 * so the order of the fetches within a test matters.
 */
#include "game/trading/wallet_manager.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/game/trading/trading_fixture.h"

namespace Vyr::Core::testing {
namespace {

using engine::net::FakeTransport;

class WalletFakeTest : public FakeTradingTest {
protected:
    // Base classes are constructed before this initializer runs, so the engine and the REST client
    // are already there.
    WalletManager* wallet = WalletManager::EnsureInstance();

    // Runs one fetch; what its completion reported.
    std::optional<bool> Fetch() {
        // Stays empty if the callback is not called, so a comparison with false also fails when
        // nothing was reported.
        std::optional<bool> reported;
        EXPECT_TRUE(Run(wallet->FetchBalance([&](bool ok) { reported = ok; })));
        return reported;
    }
};

TEST_F(WalletFakeTest, OneInstancePerSceneNamedAfterTheClass) {
    EXPECT_EQ(WalletManager::Instance.get(), wallet);
    EXPECT_EQ(WalletManager::EnsureInstance(), wallet);
    EXPECT_NE(h.Find("WalletManager"), nullptr);
    // A second component removes itself and leaves the first registered.
    auto* extra = engine::GameObject::Create("Other")->AddComponent<WalletManager>();
    h.Step();
    EXPECT_EQ(WalletManager::Instance.get(), wallet);
    // After the step the second component may be gone, so its address is compared and not
    // dereferenced.
    EXPECT_NE(extra, wallet);
    EXPECT_EQ(wallet->Balance(), 0);
}

TEST_F(WalletFakeTest, WithoutTokenOrClientNothingIsSent) {
    HttpClient::AuthToken.clear();
    EXPECT_EQ(Fetch(), false);
    EXPECT_EQ(wallet->LastError(), "Нет авторизации");

    // With a token back in place, the missing client is the one reason left for the next refusal.
    HttpClient::AuthToken = "t";
    engine::Destroy(client->gameObject());
    // The step lets the destruction take effect before the next fetch looks for a client.
    h.Step();
    EXPECT_EQ(Fetch(), false);
    EXPECT_EQ(wallet->LastError(), "Нет авторизации");
    EXPECT_TRUE(net.Requests().empty());
}

TEST_F(WalletFakeTest, AnswersAndTheBalanceTheyLeave) {
    struct Case {
        const char* what;
        engine::net::Response answer;
        bool ok;
        std::int64_t balance;
        // Empty means that the wording is not checked; whether there is an error at all follows
        // from ok.
        std::optional<std::string> error;
    };
    // The order carries the test: the first answer sets 1500, the four failures after it must
    // leave that value alone, and the last one replaces it with 0.
    const Case cases[] = {
        {"a balance", FakeTransport::Reply(200, R"({"playerId":7,"balance":1500})"), true, 1500,
         std::nullopt},
        {"an array keeps it", FakeTransport::Reply(200, "[]"), false, 1500,
         "Некорректный ответ сервера"},
        {"an empty body keeps it", FakeTransport::Reply(200, ""), false, 1500,
         "Некорректный ответ сервера"},
        {"a balance that is no number", FakeTransport::Reply(200, R"({"balance":"much"})"), false,
         1500, "Некорректный ответ сервера"},
        {"a refusal keeps it", FakeTransport::Reply(500, "boom"), false, 1500, std::nullopt},
        {"no key is 0", FakeTransport::Reply(200, "{}"), true, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the rule of an earlier case could still answer the request.
        net.ClearRules();
        net.On("GET", Url("/wallet"), c.answer);
        EXPECT_EQ(Fetch(), c.ok);
        EXPECT_EQ(wallet->Balance(), c.balance);
        EXPECT_EQ(wallet->LastError().has_value(), !c.ok);
        if (c.error) {
            EXPECT_EQ(wallet->LastError(), c.error);
        }
    }
    EXPECT_TRUE(h.log().Contains("[WalletManager] Balance: 1500"));
    EXPECT_TRUE(h.log().Contains("[WalletManager] Balance fetch failed: "));
}

TEST_F(WalletFakeTest, SetBalanceTouchesNothingElse) {
    net.On("GET", Url("/wallet"), FakeTransport::Reply(200, "[]"));
    // Run for the error it leaves behind, which must outlive SetBalance.
    Fetch();
    wallet->SetBalance(-42);
    EXPECT_EQ(wallet->Balance(), -42);
    EXPECT_EQ(wallet->LastError(), "Некорректный ответ сервера");
}

class WalletServerTest : public ServerTradingTest {};

TEST_F(WalletServerTest, ANewPlayersBalanceFromTheServer) {
    auto* wallet = WalletManager::EnsureInstance();
    std::optional<bool> reported;
    // The fixture's constructor cleared the token, so this first fetch has no player to ask for.
    ASSERT_TRUE(Run(wallet->FetchBalance([&](bool ok) { reported = ok; })));
    EXPECT_EQ(reported, false);
    EXPECT_EQ(wallet->LastError(), "Нет авторизации");

    const Player p = NewGuest();
    Use(p);
    // The expected result flips from false to true and back to false over the three fetches, so a
    // value left from the previous one cannot pass for a new report.
    ASSERT_TRUE(Run(wallet->FetchBalance([&](bool ok) { reported = ok; })));
    EXPECT_EQ(reported, true);
    EXPECT_FALSE(wallet->LastError().has_value());
    EXPECT_EQ(wallet->Balance(), ServerBalance(p));
    EXPECT_EQ(wallet->Balance(), 1000);

    // A token the server does not know: refused, the balance stays.
    HttpClient::AuthToken = "not-a-token";
    ASSERT_TRUE(Run(wallet->FetchBalance([&](bool ok) { reported = ok; })));
    EXPECT_EQ(reported, false);
    EXPECT_TRUE(wallet->LastError().has_value());
    EXPECT_EQ(wallet->Balance(), 1000);
}

}  // namespace
}  // namespace Vyr::Core::testing
