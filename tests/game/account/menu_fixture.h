#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/input/input.h"
#include "engine/resources/resources.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/scene_manager.h"
#include "engine/storage/preferences.h"
#include "engine/testing/harness.h"
#include "engine/testing/net_harness.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "game/account/player_manager.h"
#include "game/core/http_client.h"
#include "game/core/vyr_settings.h"
#include "scenes/scenes.h"
#include "tests/support/backend.h"

namespace Vyr::UI::testing {

namespace fs = std::filesystem;

// Every scene's REST client (the menu's, the achievements scene's) aimed at the test's server,
// as the program's --server-url aims them at its backend.
class ServerOverride {
public:
    explicit ServerOverride(const std::string& url) {
        Core::VyrSettings::SetServerUrlOverride(url);
    }
    ~ServerOverride() { Core::VyrSettings::SetServerUrlOverride({}); }
};

// The "MainMenu" scene as the program loads it, against a real seeded dev server through the
// real HTTP transport. Restart() emulates quitting and starting the game again.
class MenuSceneTest : public ::testing::Test {
protected:
    MenuSceneTest() { StartGame(); }
    ~MenuSceneTest() override {
        h_.reset();
        Core::HttpClient::AuthToken.clear();
        Core::PlayerManager::ResetStaticsForTesting();
    }

    void StartGame(const fs::path& kept = {}) {
        Core::HttpClient::AuthToken.clear();
        Core::PlayerManager::ResetStaticsForTesting();
        h_ = std::make_unique<engine::testing::Harness>();
        if (!kept.empty()) vyr::testsupport::RestorePersistentData(*h_, kept);
        engine::testing::UseCurlTransport(*h_);
        h_->SetScreenSize(1080, 1920);
        Scenes::RegisterAll();
        engine::SceneLoader::LoadScene(std::string(Scenes::kMainMenu));
        h_->Step(3);
    }
    void Restart() {
        const fs::path kept = vyr::testsupport::KeepPersistentData(*h_);
        h_.reset();
        StartGame(kept);
    }

    engine::testing::Harness& h() { return *h_; }
    bool Pump(const std::function<bool()>& condition, int maxFrames = 2000) {
        return engine::testing::PumpUntil(*h_, condition, maxFrames);
    }
    // Lets every request in flight finish and their screens settle: the menu chains its loads
    // (the profile, then the screens it opens), each a frame after the answer before it.
    void Settle() {
        if (!vyr::testsupport::Settle(*h_, 5)) ADD_FAILURE() << "requests still pending";
    }
    std::string TextAt(std::string_view path) const {
        auto* t = h_->Find<engine::ui::Text>(path);
        return t ? t->text() : "<no text at " + std::string(path) + ">";
    }
    bool Active(std::string_view path) const {
        engine::GameObject* go = h_->Find(path);
        return go && go->activeInHierarchy();
    }
    std::string ActiveScene() const { return engine::SceneLoader::ActiveSceneName(); }
    // How many requests of this method and path the game sent (the REST client logs each).
    int Sent(std::string_view method, std::string_view path) const {
        return h_->log().Count("[HTTP] " + std::string(method) + " " + server.BaseUrl() +
                               std::string(path));
    }
    Core::PlayerManager* Player() const { return Core::PlayerManager::Instance.get(); }

    // An account made on the server directly; returns its token.
    std::string RegisterOnServer(const std::string& email, const std::string& password,
                                 const std::string& nickname) {
        auto r = server.Request("POST", "/auth/register", {},
                                "{\"email\":\"" + email + "\",\"password\":\"" + password +
                                    "\",\"nickname\":\"" + nickname + "\"}");
        EXPECT_EQ(r.status, 200) << r.body;
        auto at = r.body.find("\"token\":\"");
        if (at == std::string::npos) return {};
        at += 9;
        return r.body.substr(at, r.body.find('"', at) - at);
    }
    // Signs in from the card, as a player does.
    void SignInFromCard(const std::string& email, const std::string& password) {
        for (const char* f : {"/EmailInput", "/PasswordInput"})
            if (auto* field = h_->Find<engine::ui::InputField>(kCard + f)) field->SetText("");
        ASSERT_TRUE(h_->Type(kCard + "/EmailInput", email));
        ASSERT_TRUE(h_->Type(kCard + "/PasswordInput", password));
        ASSERT_TRUE(h_->Tap(kCard + "/SubmitButton"));
        ASSERT_TRUE(Pump([this] { return ActiveScene() == Scenes::kARScene; }));
        Settle();
    }
    // Signed in, back in the menu scene.
    void SignInAndReturnToMenu(const std::string& email, const std::string& password) {
        SignInFromCard(email, password);
        engine::SceneLoader::LoadScene(std::string(Scenes::kMainMenu));
        h_->Step(3);
        Settle();
    }

    // Anna, registered, signed in from the card and back in the menu, with the welcome already
    // given (the screens under it are what these tests are about).
    void SignedInMenu() {
        RegisterOnServer("anna@vyr.test", "password1", "Анна");
        engine::storage::Preferences::SetInt("vyr_onboarding_seen_v1", 1);
        SignInAndReturnToMenu("anna@vyr.test", "password1");
        ASSERT_TRUE(Active(kMenu));
    }

    static inline const std::string kRoot = "MainMenuCanvas";
    static inline const std::string kCard = "MainMenuCanvas/AuthScreen/AuthCard";
    static inline const std::string kMenu = "MainMenuCanvas/MenuScreen";

    vyr::testsupport::DevServer server;
    ServerOverride serverOverride{server.BaseUrl()};

private:
    std::unique_ptr<engine::testing::Harness> h_;
};

}  // namespace Vyr::UI::testing
