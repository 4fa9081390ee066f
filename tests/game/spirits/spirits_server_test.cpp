// The spirit services against a real development backend through the real HTTP transport.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/net/curl_transport.h"
#include "game/account/player_manager.h"
#include "game/core/http_client.h"
#include "game/spirits/interaction_manager.h"
#include "game/spirits/spirit_manager.h"
#include "tests/game/spirits/spirits_server_fixture.h"

namespace Vyr::Core::testing {
namespace {

TEST_F(SpiritsServerTest, CatalogueLoadsAfterSignIn) {
    SignIn("mira@vyr.test");
    auto* sm = SpiritManager::EnsureInstance();
    ASSERT_TRUE(h->Run(sm->FetchAllSpirits()));
    ASSERT_GE(sm->allSpirits.size(), 9u);
    const SpiritInfo sofia = sm->FindById(9);
    EXPECT_EQ(sofia.Name, "София");
    EXPECT_EQ(sofia.Type, "good");
    EXPECT_GT(sofia.HeightMeters, 0.0f);
    EXPECT_EQ(sm->FindById(10).Name, "Марья");
    EXPECT_EQ(sm->FindByName("Марья").Id, 10);
    EXPECT_EQ(sm->FindById(12345).Id, 0);
}

TEST_F(SpiritsServerTest, ListenPostsAndItsGainsReachTheProfile) {
    SignIn("lev@vyr.test");
    const std::int32_t exp0 = pm->Experience();
    const double rep0 = pm->Reputation();
    auto* im = InteractionManager::EnsureInstance();
    im->ListenSpirit(PlayerManager::PlayerId(), 9);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(pm->Experience(), exp0 + 10);
    EXPECT_DOUBLE_EQ(pm->Reputation(), rep0 + 0.5);

    // The backend holds the same progress and the interaction in the history.
    auto record = nlohmann::json::parse(
        server
            .Request("GET", "/players/" + std::to_string(PlayerManager::PlayerId()),
                     HttpClient::AuthToken)
            .body);
    EXPECT_EQ(record["experience"].get<int>(), pm->Experience());
    ASSERT_TRUE(h->Run(im->GetInteractionHistory(PlayerManager::PlayerId())));
    ASSERT_EQ(im->history.size(), 1u);
    EXPECT_EQ(im->history[0].SpiritName, "София");
    EXPECT_EQ(im->history[0].Type, "LISTEN");
}

}  // namespace
}  // namespace Vyr::Core::testing
