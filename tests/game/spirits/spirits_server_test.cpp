// The spirit services against a real development backend through the real HTTP transport.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/device/speech_fake.h"
#include "engine/net/curl_transport.h"
#include "game/account/player_manager.h"
#include "game/account/reach_out_hook.h"
#include "game/core/http_client.h"
#include "game/spirits/interaction_manager.h"
#include "game/spirits/spirit_manager.h"
#include "tests/game/spirits/spirits_server_fixture.h"

namespace Vyr::Core::testing {
namespace {

// Takes the spirit managers and screens through whole exchanges with a running server, from
// sign-in to the state left on both sides. Each test registers its own account first, so progress,
// history and reach-outs start fresh. Work that returns a routine is run to its end with Run; work
// a screen or manager starts by itself is awaited with Pump on a condition or with Settle, which
// waits for the open requests. Checks made on the server's side must come after that wait.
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
    // An unknown id gives a record with Id 0 instead of an error, so callers have to test the Id.
    EXPECT_EQ(sm->FindById(12345).Id, 0);
}

TEST_F(SpiritsServerTest, ListenPostsAndItsGainsReachTheProfile) {
    SignIn("lev@vyr.test");
    // The starting values come from the backend, so the gains are checked as differences from
    // them.
    const std::int32_t exp0 = pm->Experience();
    const double rep0 = pm->Reputation();
    auto* im = InteractionManager::EnsureInstance();
    im->ListenSpirit(PlayerManager::PlayerId(), 9);
    // ListenSpirit starts its post itself and returns nothing to run, so the test waits for the
    // traffic to end before reading the profile.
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
    // Exactly one entry, because the account is new and has listened once.
    ASSERT_EQ(im->history.size(), 1u);
    EXPECT_EQ(im->history[0].SpiritName, "София");
    EXPECT_EQ(im->history[0].Type, "LISTEN");
}

}  // namespace
}  // namespace Vyr::Core::testing

#include "engine/render/texture.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "game/items/inventory_manager.h"
#include "game/spirits/quest_card_ui.h"
#include "game/spirits/spirit_chat_ui.h"
#include "game/spirits/spirit_interaction_ui.h"
#include "game/spirits/spirit_reach_presenter.h"
#include "game/spirits/treasure_manager.h"
#include "game/spirits/voice_service.h"

namespace Vyr::Core::testing {
namespace {

using UI::SpiritChatUI;

class SpiritsScreensServerTest : public SpiritsServerTest {
protected:
    // Replaces the device's speech with a recorder, so replies can be read back with their text
    // and pitch.
    engine::ScopedFakeSpeech speech;
};

TEST_F(SpiritsScreensServerTest, ChatExchangeSendsHistoryShowsAndSpeaksTheReply) {
    SignIn("olga@vyr.test");
    SpiritChatUI* chat = UI::BuildSpiritChat();
    h->Step();
    auto* sm = SpiritManager::EnsureInstance();
    // The catalogue has to be loaded before FindById, which would otherwise give a record with Id
    // 0 to open the chat with.
    ASSERT_TRUE(h->Run(sm->FetchAllSpirits()));
    const SpiritInfo sofia = sm->FindById(9);
    chat->ShowChat(sofia.Id, sofia.Name, sofia.Type, sofia.PhotoUrl, std::nullopt);
    for (const char* m : {"Кто ты?", "Расскажи свою историю"}) {
        chat->messageInput->SetText(m);
        chat->OnSendClicked();
        // The next message may go out only after this wait, since the chat refuses a send while
        // one is in flight.
        ASSERT_TRUE(h->Pump([&] { return !chat->sending(); }));
    }
    // Two exchanges make four turns, user and assistant alternating, so the replies sit at indexes
    // 1 and 3.
    ASSERT_EQ(chat->history().size(), 4u);
    EXPECT_NE(chat->history()[1].find("София"), std::string::npos) << chat->history()[1];
    const auto& spoken = speech->lastTts->spoken;
    ASSERT_EQ(spoken.size(), 2u);
    // The voice gets the reply without the role prefix that the history puts in front of it.
    EXPECT_EQ("assistant|" + spoken[1].text, chat->history()[3]);
    EXPECT_FLOAT_EQ(spoken[1].pitch, 1.15f);
    // The portrait came from the server as the spirit's photo.
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(chat->avatarTexture());
    EXPECT_EQ(chat->avatarTexture()->width(), 512);
}

TEST_F(SpiritsScreensServerTest, ReachOutIsFetchedOncePerRunAndAnswered) {
    SignIn("ivan@vyr.test");
    SpiritChatUI* chat = UI::BuildSpiritChat();
    auto* presenter = UI::SpiritReachPresenter::EnsureInstance();
    ReachOutHook::AfterSignIn();
    // The repeated call stands for a second sign-in in the same run; it must not ask the server
    // again, which the log count below verifies.
    ReachOutHook::AfterSignIn();
    // The id turns positive once the pending reach-out has been fetched and the chat opened for
    // it.
    ASSERT_TRUE(h->Pump([&] { return chat->ReachSpiritId > 0; }));
    EXPECT_TRUE(chat->IsPanelOpen());
    EXPECT_TRUE(presenter->requested());
    EXPECT_EQ(chat->ReachSpiritId, 10);  // a new player hears from the guide
    EXPECT_EQ(chat->chatTitleText->text(), "Марья");
    int pendingRequests = 0;
    for (const auto& line : h->log().Lines())
        if (line.find("/spirits/reach/pending") != std::string::npos) ++pendingRequests;
    EXPECT_EQ(pendingRequests, 1);
    // The spirit's opening line is not a turn, so the history stays empty until the player writes.
    EXPECT_EQ(chat->history().size(), 0u);

    chat->messageInput->SetText("Здравствуй, Марья!");
    chat->OnSendClicked();
    ASSERT_TRUE(h->Pump([&] { return !chat->sending(); }));
    // sending() covers the chat request only. The respond post may still be under way, and the
    // server query below would then find the reach-out still pending.
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(chat->reachResponded());
    // Answered on the backend: nothing is pending any more.
    auto pending = server.Request("GET", "/spirits/reach/pending", HttpClient::AuthToken);
    EXPECT_EQ(nlohmann::json::parse(pending.body)["spiritId"], 0) << pending.body;
}

TEST_F(SpiritsScreensServerTest, CardFindsTheActiveQuestAndTheQuestChatAnswers) {
    SignIn("pavel@vyr.test");
    UI::SpiritInteractionUI* card = UI::BuildSpiritCard();
    h->Step();
    // The photo is given as a path without a host, and the portrait check at the end shows that it
    // still loads.
    card->ShowSpiritInteraction(9, std::string("София"), std::string(), std::string(),
                                std::string("good"), std::string("/spirits/9/photo"));
    // Nothing is clicked: showing the card leads to the quest card by itself. Instance is tested
    // first because it may be null until that card exists.
    ASSERT_TRUE(
        h->Pump([] { return UI::QuestCardUI::Instance && UI::QuestCardUI::Instance->IsOpen(); }));
    UI::QuestCardUI* quest = UI::QuestCardUI::Instance.get();
    EXPECT_EQ(quest->questDescText->text(),
              "📜 Знакомство с городом\n\nПоговорите с тремя духами Зимогорска и расскажите "
              "Софии, кого встретили.");
    quest->input->SetText("С чего начать задание?");
    quest->OnSendClicked();
    ASSERT_TRUE(h->Pump([&] { return !quest->sending(); }));
    // Quest turns are kept per spirit id. One exchange gives two turns, and the reply at index 1
    // has to mention the quest by its title.
    const auto& turns = quest->HistoryOf(9);
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_NE(turns[1].find("Знакомство с городом"), std::string::npos) << turns[1];
    // The portrait loads apart from the quest chat, so the end of the exchange does not mean that
    // it has arrived.
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(card->portraitTexture());
}

TEST_F(SpiritsScreensServerTest, TreasureClaimedAndItsItemsReachTheStackStore) {
    SignIn("nina@vyr.test");
    auto* tm = TreasureManager::EnsureInstance();
    auto* stacks = InventoryManager::EnsureInstance();
    ASSERT_TRUE(h->Run(tm->FetchNearbyTreasures(56.01, 92.87, 5000)));
    ASSERT_FALSE(tm->nearbyTreasures.empty());
    // A copy, not a reference: the next fetch refills nearbyTreasures, and a reference into the
    // old list could dangle.
    const TreasureInfo first = tm->nearbyTreasures.front();
    EXPECT_EQ(first.State, "ACTIVE");
    // The backend gives a treasure to a player who stands at it: the claim carries no position,
    // so the last nearby query names where the player is.
    ASSERT_TRUE(h->Run(tm->FetchNearbyTreasures(first.Latitude, first.Longitude, 100)));
    ASSERT_TRUE(h->Run(tm->ClaimTreasure(first.Id)));
    EXPECT_EQ(stacks->GetItemCount(std::string("coin")), 1);
    EXPECT_EQ(stacks->GetItemCount(std::string("feather")), 1);
    // A second claim is refused by the backend and adds nothing.
    ASSERT_TRUE(h->Run(tm->ClaimTreasure(first.Id)));
    EXPECT_EQ(stacks->GetItemCount(std::string("coin")), 1);
}

}  // namespace
}  // namespace Vyr::Core::testing
