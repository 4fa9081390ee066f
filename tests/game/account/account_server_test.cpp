// The account services against a real development backend through the real HTTP transport.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/net/curl_transport.h"
#include "engine/render/texture.h"
#include "game/account/achievement_manager.h"
#include "game/account/player_manager.h"
#include "game/core/http_client.h"
#include "tests/support/backend.h"

namespace Vyr::Core::testing {
namespace {

using vyr::testsupport::BackendHarness;
using vyr::testsupport::DevServer;

// A real backend and one engine at a time. The constructor body launches the engine once all
// members exist, so the server is already there for BaseUrl(). Members are destroyed in reverse
// order, so the engine in h goes before the server it talks to.
class AccountServerTest : public ::testing::Test {
protected:
    AccountServerTest() { Launch(); }
    ~AccountServerTest() override { ForgetProcess(); }

    // A fresh engine as at the application's start, with a PlayerManager that has restored.
    void Launch() {
        // The token and the PlayerManager statics belong to the process and outlive h. Clearing
        // them here means that a session seen after Launch can only have come from storage.
        ForgetProcess();
        h = std::make_unique<BackendHarness>(server.BaseUrl());
        // On the first launch kept is empty and the engine starts with no earlier data. After a
        // Restart the data must be back before the PlayerManager is added and stepped, because its
        // start is what restores the session.
        if (!kept.empty()) {
            vyr::testsupport::RestorePersistentData(*h, kept);
            kept.clear();
        }
        // The harness is new, so pm must be set again; a pointer taken before a Restart belongs to
        // the destroyed engine.
        pm = AddPlayerManager(engine::GameObject::Create("Session"));
        h->Step();
    }
    // The application ends; its persistent data folder stays for the next Launch.
    void Restart() {
        // The data is taken while the harness still exists. The reset then ends the old engine
        // before Launch builds the next one; assigning over h alone would construct the new engine
        // first and have both alive at once.
        kept = vyr::testsupport::KeepPersistentData(*h);
        h.reset();
        Launch();
    }
    static void ForgetProcess() {
        HttpClient::AuthToken.clear();
        PlayerManager::ResetStaticsForTesting();
    }

    // Every request of the engine has ended (the sign-in's profile load included).
    bool Settle() { return h->Settle(); }

    // The address doubles as the nickname, which is why the first test expects Nickname() to equal
    // it. Settling at the end lets the profile load finish, so a test can read profile fields
    // straight away.
    void Register(const std::string& email) {
        ASSERT_TRUE(h->Run(pm->RegisterAuth(email, "password-123", email)));
        ASSERT_TRUE(pm->IsLoggedIn()) << pm->LastAuthError().value_or("");
        ASSERT_TRUE(Settle());
    }

    // Asks the backend directly with the current token, past the engine's own client, so a test
    // can compare what was stored with what pm shows. A body that is not JSON yields a discarded
    // value instead of a parse exception.
    nlohmann::json ServerRecord(std::int64_t id) {
        auto r = server.Request("GET", "/players/" + std::to_string(id), HttpClient::AuthToken);
        EXPECT_EQ(r.status, 200) << r.body;
        return nlohmann::json::parse(r.body, nullptr, false);
    }

    DevServer server;
    std::filesystem::path kept;
    std::unique_ptr<BackendHarness> h;
    PlayerManager* pm = nullptr;
};

TEST_F(AccountServerTest, RegisterLoginWrongPasswordAndGuest) {
    Register("anna@vyr.test");
    const std::int64_t id = PlayerManager::PlayerId();
    EXPECT_GT(id, 0);
    EXPECT_EQ(pm->Nickname(), "anna@vyr.test");
    EXPECT_FALSE(PlayerManager::IsAdmin());

    pm->Logout();
    // Run being true only says that the routine ended. Success or refusal is read from
    // IsLoggedIn() and LastAuthError(), which holds the bare status line here.
    ASSERT_TRUE(h->Run(pm->LoginAuth("anna@vyr.test", "wrong-password")));
    EXPECT_FALSE(pm->IsLoggedIn());
    EXPECT_EQ(pm->LastAuthError(), "HTTP/1.1 401 Unauthorized");

    ASSERT_TRUE(h->Run(pm->LoginAuth("anna@vyr.test", "password-123")));
    EXPECT_TRUE(pm->IsLoggedIn());
    EXPECT_FALSE(pm->LastAuthError());
    EXPECT_EQ(PlayerManager::PlayerId(), id);

    // The guest sign-in starts while anna is still signed in and replaces her session: the id
    // changes, and the nickname is built from the new one, so id 7 would give "Гость 7".
    ASSERT_TRUE(h->Run(pm->GuestAuth()));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(pm->IsLoggedIn());
    EXPECT_NE(PlayerManager::PlayerId(), id);
    EXPECT_EQ(pm->Nickname(), "Гость " + std::to_string(PlayerManager::PlayerId()));
}

TEST_F(AccountServerTest, SessionIsRestoredAfterARestart) {
    Register("restart@vyr.test");
    const std::int64_t id = PlayerManager::PlayerId();
    const std::string token = HttpClient::AuthToken;

    Restart();
    EXPECT_TRUE(pm->IsLoggedIn());
    EXPECT_EQ(PlayerManager::PlayerId(), id);
    EXPECT_EQ(HttpClient::AuthToken, token);
    EXPECT_FALSE(pm->Email());  // nothing is loaded until asked
    ASSERT_TRUE(h->Run(pm->RefreshEmail()));
    EXPECT_EQ(pm->Email(), "restart@vyr.test");
}

TEST_F(AccountServerTest, AdministratorRoleIsConfirmedByTheBackend) {
    ASSERT_TRUE(h->Run(pm->LoginAuth(DevServer::kAdminEmail, DevServer::kAdminPassword)));
    EXPECT_TRUE(PlayerManager::IsAdmin());
    const std::int64_t id = PlayerManager::PlayerId();
    ASSERT_TRUE(Settle());

    Restart();
    EXPECT_TRUE(h->log().Contains("[PlayerManager] Restored admin session"));
    EXPECT_TRUE(pm->IsLoggedIn());
    // The restored role is not applied at once. IsAdmin() stays false until the backend's answer
    // arrives, which the Pump below waits for.
    EXPECT_FALSE(PlayerManager::IsAdmin());
    ASSERT_TRUE(h->Pump([] { return PlayerManager::IsAdmin(); }));
    EXPECT_EQ(PlayerManager::PlayerId(), id);
}

TEST_F(AccountServerTest, ProfileLoadAndChanges) {
    Register("profile@vyr.test");
    const std::int64_t id = PlayerManager::PlayerId();
    EXPECT_EQ(pm->Experience(), 0);
    EXPECT_FALSE(pm->AvatarUrl());

    // Quotes, a line break, a backslash and Cyrillic letters: the text survives only if JSON
    // escaping is right in both directions.
    const std::string bio = "Люблю \"снег\"\nи духов\\";
    ASSERT_TRUE(h->Run(pm->UpdateProfile("Анна", bio)));
    EXPECT_FALSE(pm->LastProfileError());
    EXPECT_EQ(pm->Nickname(), "Анна");
    EXPECT_EQ(pm->Bio(), bio);
    EXPECT_EQ(ServerRecord(id)["bio"], bio);

    ASSERT_TRUE(h->Run(pm->UpdateProfile("ab", bio)));  // the backend refuses a short nickname
    EXPECT_EQ(pm->LastProfileError(), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(pm->Nickname(), "Анна");

    ASSERT_TRUE(h->Run(pm->UpdateEmail("new@vyr.test")));
    EXPECT_FALSE(pm->LastEmailError());
    EXPECT_EQ(pm->Email(), "new@vyr.test");
    ASSERT_TRUE(h->Run(pm->RefreshEmail()));
    EXPECT_EQ(pm->Email(), "new@vyr.test");

    engine::render::Texture2D picture(4, 4);
    picture.SetPixel(1, 1, engine::Color{1, 0, 0, 1});
    std::optional<bool> done;
    ASSERT_TRUE(
        h->Run(pm->UploadAvatar(picture.EncodePng(), "me.png", [&](bool ok) { done = ok; })));
    EXPECT_EQ(done, true);
    ASSERT_TRUE(pm->AvatarUrl());
    auto stored = server.Request("GET", *pm->AvatarUrl());
    EXPECT_EQ(stored.status, 200);
    // A PNG file starts with one non-letter byte followed by these three letters, hence the offset
    // of 1.
    EXPECT_EQ(stored.body.substr(1, 3), "PNG");
    EXPECT_EQ(ServerRecord(id)["avatarUrl"], *pm->AvatarUrl());

    ASSERT_TRUE(h->Run(pm->RemoveAvatar([&](bool ok) { done = ok; })));
    EXPECT_EQ(done, true);
    EXPECT_FALSE(pm->AvatarUrl());
    // A removed avatar is an empty string on the server but no value at all in pm.
    EXPECT_EQ(ServerRecord(id)["avatarUrl"], "");
}

TEST_F(AccountServerTest, AchievementsLoad) {
    Register("ach@vyr.test");
    AchievementManager* am = AchievementManager::EnsureInstance();
    std::optional<bool> done;
    ASSERT_TRUE(h->Run(am->Refresh([&](bool ok) { done = ok; })));
    EXPECT_EQ(done, true);
    EXPECT_FALSE(am->LastError());
    ASSERT_FALSE(am->Achievements.empty());
    EXPECT_TRUE(am->Achievements.front().Title.has_value());
    EXPECT_EQ(am->UnlockedCount(), 0);
}

TEST_F(AccountServerTest, LogoutEndsTheSessionOnBothSides) {
    Register("bye@vyr.test");
    // Logout clears the static token, so a copy is needed to ask the backend about it afterwards.
    // The 200 below shows that the later 401 is caused by the logout.
    const std::string token = HttpClient::AuthToken;
    ASSERT_EQ(server.Request("GET", "/users/me", token).status, 200);

    pm->Logout();
    EXPECT_EQ(HttpClient::AuthToken, "");
    EXPECT_FALSE(pm->IsLoggedIn());
    ASSERT_TRUE(Settle());
    // The notice carried the old token: the backend has revoked it.
    EXPECT_EQ(server.Request("GET", "/users/me", token).status, 401);
    EXPECT_EQ(HttpClient::AuthToken, "");

    // Starting again from the same data folder shows that the logout also removed the stored
    // session.
    Restart();
    EXPECT_FALSE(pm->IsLoggedIn());
    EXPECT_EQ(PlayerManager::PlayerId(), 0);
}

}  // namespace
}  // namespace Vyr::Core::testing
