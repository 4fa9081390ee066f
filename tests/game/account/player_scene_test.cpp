/*
 * Signs in from a menu scene, switches to a camera scene while the profile answer is still held,
 * and checks that the answer reaches the same PlayerManager afterwards. The two build functions
 * are registered as scenes, and the fake transport releases the answers one at a time to force
 * that order.
 */
#include <gtest/gtest.h>

#include "engine/net/fake_transport.h"
#include "engine/runtime/scene_manager.h"
#include "engine/testing/harness.h"
#include "engine/testing/net_harness.h"
#include "game/account/player_manager.h"
#include "game/core/http_client.h"
#include "game/core/save_manager.h"
#include "game/core/scene_manager.h"
#include "scenes/scenes.h"
#include "tests/support/backend.h"

namespace Vyr::Core::testing {
namespace {

using engine::net::FakeTransport;

// The menu scene brings up the persistent services and the session on them; the camera scene
// has a REST client of its own.
void BuildMenu() {
    Scenes::CreateGameServices();
    Scenes::CreateHttpClient();
    engine::GameObject::Create("Managers")->AddComponent<SaveManager>();
    engine::GameObject::Create("Card")->AddComponent<vyr::testsupport::RoutineRunner>();
    // The services come first: the test expects the manager on the same game object as
    // SceneManager.
    AddPlayerManager();
}
void BuildCamera() {
    Scenes::CreateHttpClient();
}

TEST(PlayerManagerScenes, ProfileLoadOutlivesTheSwitchThatFollowsASignIn) {
    engine::testing::Harness h;
    FakeTransport& net = engine::testing::UseFakeTransport(h);
    HttpClient::AuthToken.clear();
    PlayerManager::ResetStaticsForTesting();
    engine::SceneLoader::RegisterScene("Menu", BuildMenu);
    engine::SceneLoader::RegisterScene("Camera", BuildCamera);
    engine::SceneLoader::LoadScene("Menu");
    h.Step();
    PlayerManager* pm = PlayerManager::Instance.get();
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(pm->gameObject(), SceneManager::Instance->gameObject());

    net.OnRegex("POST", ".*/auth/login$",
                FakeTransport::Reply(200, R"({"token":"t","playerId":5,"username":"anna"})"));
    net.OnRegex("GET", ".*/players/5$",
                FakeTransport::Reply(200, R"({"id":5,"nickname":"Анна","experience":40})"));
    auto* card = engine::FindFirstObjectByType<vyr::testsupport::RoutineRunner>();
    net.Hold();
    auto signIn = card->StartRoutine(pm->LoginAuth("anna@x.ru", "password1"));
    // Lets the login answer through alone. The sign-in routine ends on it, while the profile
    // request it started stays held.
    ASSERT_TRUE(net.Release());
    ASSERT_TRUE(h.StepUntil([&] { return !signIn.IsRunning(); }, 10));
    ASSERT_TRUE(pm->IsLoggedIn());

    // The card switches to the camera scene at once; the profile answer arrives afterwards.
    ASSERT_EQ(net.HeldIds().size(), 1u);
    SceneManager::Instance->arScene = "Camera";
    SceneManager::Instance->GoToAR();
    ASSERT_TRUE(h.StepUntil([] { return engine::SceneLoader::ActiveSceneName() == "Camera"; }, 30));
    // The menu's own objects are gone, the card that ran the sign-in among them, so the profile
    // load cannot depend on them.
    EXPECT_EQ(engine::FindFirstObjectByType<SaveManager>(), nullptr);
    net.ReleaseAll();
    h.Step(2);

    EXPECT_EQ(PlayerManager::Instance.get(), pm);
    EXPECT_EQ(pm->Experience(), 40);
    EXPECT_EQ(pm->Nickname(), "Анна");
    // Token and session are static and would otherwise be seen by the next test.
    HttpClient::AuthToken.clear();
    PlayerManager::ResetStaticsForTesting();
}

}  // namespace
}  // namespace Vyr::Core::testing
