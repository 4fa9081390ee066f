// The spirit card on the fake transport, rendered to PNG.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/render/texture.h"
#include "engine/ui/text.h"
#include "game/core/escape_layers.h"
#include "game/items/item_exchange_ui.h"
#include "game/spirits/quest_card_ui.h"
#include "game/spirits/spirit_chat_ui.h"
#include "game/spirits/spirit_interaction_ui.h"
#include "game/spirits/spirit_share_card_ui.h"
#include "game/spirits/voice_service.h"
#include "tests/game/spirits/spirits_fixture.h"

namespace Vyr::UI::testing {
namespace {

using Core::HttpClient;
using Core::testing::FakeBackendTest;
using nlohmann::json;

using Core::testing::Png;

// Tests the spirit card as the hub from which the quest card, chat, item exchange and share card
// open. Showing a spirit starts a lookup of active quests and, when an address is given, a photo
// download; both answers come later and count only if that spirit is still the one shown. The
// fixture builds the card and the chat and steps one frame before any test uses them. The other
// screens are reached through their static Instance, which the tests check for null before use.
// Escape handling is shared by all the layers and is tested across them together.
class SpiritCardTest : public FakeBackendTest {
protected:
    SpiritCardTest() {
        HttpClient::AuthToken = "tok";
        card = BuildSpiritCard();
        chat = BuildSpiritChat();
        h.Step();
    }
    // Counts exact matches of method and full URL, so a test can also prove that a request was not
    // made.
    int Requests(const std::string& method, const std::string& path) const {
        int n = 0;
        for (const auto& r : net.Requests())
            if (r.request.method == method && r.request.url == Url(path)) ++n;
        return n;
    }
    SpiritInteractionUI* card = nullptr;
    SpiritChatUI* chat = nullptr;
};

TEST_F(SpiritCardTest, OpensWithTextsLooksUpItsQuestAndOpensTheQuestCard) {
    // The first quest belongs to spirit 3 and is skipped. Of the two for spirit 9 the earlier one
    // wins, and its empty description is replaced by the default hint.
    Respond("GET", "/quests/active", 200,
            R"([{"ownerSpiritId":3,"title":"Чужое","description":"x"},)"
            R"({"ownerSpiritId":9,"title":"Знакомство с городом","description":""},)"
            R"({"ownerSpiritId":9,"title":"Второе","description":"y"}])");
    card->ShowSpiritInteraction(9, std::string("София"), std::string("Хранительница"),
                                std::string("История"), std::string("good"), std::nullopt);
    EXPECT_TRUE(card->IsPanelOpen());
    EXPECT_EQ(card->spiritNameText->text(), "София");
    // The quest card opens by itself once the lookup is answered, which takes some frames after
    // Show.
    h.Step(3);
    ASSERT_TRUE(QuestCardUI::Instance);
    EXPECT_TRUE(QuestCardUI::Instance->IsOpen());
    EXPECT_EQ(QuestCardUI::Instance->titleText->text(), "Задание · София");
    EXPECT_EQ(QuestCardUI::Instance->questDescText->text(),
              "📜 Знакомство с городом\n\nПоговорите с духом — он подскажет, что делать дальше.");
    // No photo address was passed, and the card does not make one up from the spirit's id.
    EXPECT_EQ(Requests("GET", "/spirits/9/photo"), 0);
    EXPECT_TRUE(LogHas("[SpiritUI] Showing interaction for spirit: София"));
    // The built buttons sit 296 and 380 below the centre of the talk button's parent.
    EXPECT_TRUE(h.Find("SpiritCardCanvas/SpiritInteractionUI/Panel/Popup/ExchangeButton"));
    EXPECT_TRUE(h.Find("SpiritCardCanvas/SpiritInteractionUI/Panel/Popup/ShareButton"));
}

// What the camera scene's display does with the key: it leaves the scene unless a layer took it.
class SceneKeys : public engine::Component {
public:
    // Presses that got through to the scene; it must stay at 0 while a layer is left to take the
    // key.
    int leaves = 0;

protected:
    void Update() override {
        if (EscapeLayers::Pressed() && !EscapeLayers::Handled()) ++leaves;
    }
};

TEST_F(SpiritCardTest, OnePressClosesOneLayerTopmostFirstAndOnlyThenLeavesTheScene) {
    auto* keys = engine::GameObject::Create("HUD")->AddComponent<SceneKeys>();
    Respond("GET", "/quests/active", 200, R"([{"ownerSpiritId":9,"title":"Т","description":""}])");
    card->ShowSpiritInteraction(9, std::string("София"), std::string("Хранительница"),
                                std::string("История"), std::string("good"), std::nullopt);
    // The chat is opened directly on top of the card here, since the talk button would hide the
    // card and leave one layer fewer.
    chat->ShowChat(9, std::string("София"), std::string("good"), std::nullopt, std::nullopt);
    SpiritShareCardUI* share = SpiritShareCardUI::EnsureInstance();
    share->Show(9, std::string("София"), std::string("good"), std::nullopt);
    h.Step(3);
    ASSERT_TRUE(QuestCardUI::Instance && QuestCardUI::Instance->IsOpen());
    ASSERT_TRUE(card->IsPanelOpen() && chat->IsPanelOpen() && share->IsOpen());

    // The share card (2900), the quest card (200), the chat (170), the card (165).
    struct Step {
        bool share, quest, chat, card;
    };
    // One row per press. The closing order follows the layer numbers and not the order of opening:
    // the quest card appears last, after its request is answered, yet closes second because 200
    // lies below 2900.
    const Step after[] = {{false, true, true, true},
                          {false, false, true, true},
                          {false, false, false, true},
                          {false, false, false, false}};
    for (const Step& want : after) {
        h.Key(engine::KeyCode::Escape);
        EXPECT_EQ(share->IsOpen(), want.share);
        EXPECT_EQ(QuestCardUI::Instance->IsOpen(), want.quest);
        EXPECT_EQ(chat->IsPanelOpen(), want.chat);
        EXPECT_EQ(card->IsPanelOpen(), want.card);
        // Checked after each press, so a key that closes a layer and also leaves the scene is
        // caught at once.
        EXPECT_EQ(keys->leaves, 0);
    }
    h.Key(engine::KeyCode::Escape);
    EXPECT_EQ(keys->leaves, 1);
}

TEST_F(SpiritCardTest, QuestTextForms) {
    // Without a title the description stands alone, with no scroll sign and no blank line.
    EXPECT_EQ(SpiritInteractionUI::QuestText(std::nullopt, std::string("Только описание")),
              "Только описание");
    EXPECT_EQ(SpiritInteractionUI::QuestText(std::string("Т"), std::string("О")), "📜 Т\n\nО");
}

TEST_F(SpiritCardTest, LateQuestAndPhotoForAnotherSpiritAreDropped) {
    // Holding the answers keeps the requests for the first spirit open while the card moves on to
    // the second.
    net.Hold();
    Respond("GET", "/quests/active", 200, R"([{"ownerSpiritId":9,"title":"Q","description":"d"}])");
    // The two photos differ in width, 9 and 5, so the size alone tells which one ended up on the
    // card.
    Respond("GET", "/photo/9", 200, Png(9));
    Respond("GET", "/photo/1", 200, Png(5));
    card->ShowSpiritInteraction(9, std::string("София"), {}, {}, {}, Url("/photo/9"));
    card->ShowSpiritInteraction(1, std::string("Мостовой"), {}, {}, {}, Url("/photo/1"));
    net.ReleaseAll();
    net.Hold(false);
    h.Step(3);
    // The only quest belongs to spirit 9, so nothing may open while spirit 1 is shown.
    EXPECT_FALSE(QuestCardUI::Instance && QuestCardUI::Instance->IsOpen());
    ASSERT_TRUE(card->portraitTexture());
    EXPECT_EQ(card->portraitTexture()->width(), 5);
    // Reopened 100 times: the replaced textures go.
    std::weak_ptr<engine::render::Texture2D> first = card->portraitTexture();
    for (int i = 0; i < 100; ++i) {
        card->ShowSpiritInteraction(1, std::string("Мостовой"), {}, {}, {}, Url("/photo/1"));
        h.Step(2);
    }
    EXPECT_TRUE(first.expired());
}

TEST_F(SpiritCardTest, TalkSendsListenOpensTheChatAndHidesTheCard) {
    Respond("POST", "/interactions", 200, R"({"experienceGain":10,"reputationGain":0.5})");
    card->ShowSpiritInteraction(9, std::string("София"), {}, {}, std::string("good"), {});
    // Taps the button by its path, which also covers the link from the button to its handler.
    ASSERT_TRUE(h.Tap("SpiritCardCanvas/SpiritInteractionUI/Panel/Popup/DialogButton"));
    h.Step(2);
    // Compared as text, so the order of the keys and the lack of spaces count as well.
    EXPECT_EQ(BodyOf("POST", "/interactions"), R"({"playerId":0,"spiritId":9,"type":"LISTEN"})");
    EXPECT_FALSE(card->IsPanelOpen());
    EXPECT_TRUE(chat->IsPanelOpen());
    EXPECT_EQ(chat->chatTitleText->text(), "София");
    // The voice is already set for this spirit by the time the chat is open.
    EXPECT_FLOAT_EQ(chat->Voice()->voicePitch(), 1.15f);
}

// Uses the base fixture, because the spirit card's own fixture would build a chat. The token, the
// card and the first frame therefore have to be set up here.
TEST_F(FakeBackendTest, TalkWithoutAChatSendsListenAndKeepsTheCardOpen) {
    HttpClient::AuthToken = "tok";
    SpiritInteractionUI* card = BuildSpiritCard();
    h.Step();
    card->ShowSpiritInteraction(2, std::string("Метелица"), {}, {}, {}, {});
    card->OnDialogClicked();
    h.Step(2);
    EXPECT_TRUE(net.FindRequest("POST", Url("/interactions")));
    // With no chat to take over, hiding the card would leave the player without a screen.
    EXPECT_TRUE(card->IsPanelOpen());
}

TEST_F(SpiritCardTest, ReturnAndShareOpenTheirScreensOverTheCard) {
    card->ShowSpiritInteraction(7, std::string("Мостовой"), {}, {}, {}, {});
    card->OnExchangeClicked();
    ASSERT_TRUE(ItemExchangeUI::Instance);
    card->OnShareClicked();
    ASSERT_TRUE(SpiritShareCardUI::Instance);
    EXPECT_TRUE(SpiritShareCardUI::Instance->IsOpen());
    // No mood was passed, yet spirit 7 has a tagline, so the line does not depend on a mood being
    // given.
    EXPECT_EQ(SpiritShareCardUI::Instance->currentTagline(),
              "Драма на сцене — ничто по сравнению с моими выходами из-за кулис.");
    EXPECT_TRUE(card->IsPanelOpen());
}

TEST_F(SpiritCardTest, RendersAsAFinishedScreen) {
    // An empty list keeps the quest card from opening over the card in the picture.
    Respond("GET", "/quests/active", 200, "[]");
    card->ShowSpiritInteraction(9, std::string("София"),
                                std::string("Хранительница Зимогорска. Встречает каждого, кто "
                                            "пришёл в город впервые."),
                                std::string("София помнит, как на месте площади шумела ярмарка, "
                                            "и знает каждого, кто строил этот город."),
                                std::string("good"), std::nullopt);
    h.StepSeconds(0.5);
    for (auto [w, hgt] : {std::pair{540, 960}, std::pair{1080, 1920}}) {
        h.SetScreenSize(w, hgt);
        h.Step();
        const std::string base = "SpiritCardCanvas/SpiritInteractionUI/Panel/Popup";
        const auto popup = h.ScreenRect(base);
        const auto talk = h.ScreenRect(base + "/DialogButton");
        const auto share = h.ScreenRect(base + "/ShareButton");
        const auto cancel = h.ScreenRect(base + "/CancelButton");
        // Screen rectangles count y upwards, unlike the reference rectangles in the share card's
        // tests: talk is on top, then share, then cancel, whose lower edge must stay inside the
        // popup.
        EXPECT_GT(talk.y, share.y);
        EXPECT_GT(share.y, cancel.y);
        EXPECT_GE(cancel.y, popup.y);
        ASSERT_TRUE(h.RenderToPng(std::string(VYR_BINARY_DIR) + "/spirit_card_" +
                                  std::to_string(w) + ".png"));
    }
}

}  // namespace
}  // namespace Vyr::UI::testing
