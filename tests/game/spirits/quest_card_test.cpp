// The quest card on the fake transport, rendered to PNG.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/ui/text.h"
#include "game/items/item_exchange_ui.h"
#include "game/spirits/quest_card_ui.h"
#include "tests/game/spirits/spirits_fixture.h"

namespace Vyr::UI::testing {
namespace {

using Core::HttpClient;
using Core::testing::FakeBackendTest;
using nlohmann::json;

// Exercises the quest card from opening through a chat exchange to its final layout, with server
// answers queued by Respond. Each test obtains the card itself and stores it in q, which Send
// relies on. Send goes through the same click handler as the button and waits for the answer, so a
// test can read the history or the request body straight after it. Conversations are kept by
// spirit id and outlive Hide.
class QuestCardTest : public FakeBackendTest {
protected:
    QuestCardTest() { HttpClient::AuthToken = "tok"; }
    // Needs q set, the card shown for a spirit and an answer queued. Stepping until sending()
    // turns false matters, because the reply joins the history only once the answer has arrived.
    void Send(const std::string& text) {
        q->input->SetText(text);
        q->OnSendClicked();
        h.StepUntil([&] { return !q->sending(); }, 30);
    }
    QuestCardUI* q = nullptr;
};

TEST_F(QuestCardTest, FirstShowAfterCreationStaysOpenAndEmptyQuestShowsTheDefault) {
    q = QuestCardUI::EnsureInstance();
    // Show comes right after creation with no frame between, so the card's own start-up runs in
    // the steps below and must not close it again.
    q->Show(9, std::string("София"), std::string());
    h.Step(2);
    EXPECT_TRUE(q->IsOpen());
    EXPECT_EQ(q->questDescText->text(), "Поговорите с духом — он подскажет, что делать дальше.");
    h.Key(engine::KeyCode::Escape);
    EXPECT_FALSE(q->IsOpen());
}

TEST_F(QuestCardTest, HistoryIsKeptPerSpiritAndNothingIsSpoken) {
    q = QuestCardUI::EnsureInstance();
    h.Step();
    q->Show(9, std::string("София"), std::string("Задание"));
    Respond("POST", "/spirits/9/chat", 200, R"({"reply":"Иди на площадь.","coinsGained":0})");
    Send("Куда идти?");
    // Turns are stored as role, a bar, then the text, oldest first.
    EXPECT_EQ(q->HistoryOf(9),
              (std::vector<std::string>{"user|Куда идти?", "assistant|Иди на площадь."}));
    q->Hide();
    q->Show(1, std::string("Мостовой"), std::string("Другое"));
    // This answer has no reply field, and the history then records an ellipsis as the assistant's
    // turn.
    Respond("POST", "/spirits/1/chat", 200, R"({"spiritId":1})");
    Send("Привет");
    // The message being sent is already part of the history in the request, which is why the first
    // one to a spirit carries one turn and not none.
    const json history = json::parse(BodyOf("POST", "/spirits/1/chat"))["history"];
    ASSERT_EQ(history.size(), 1u);  // the other spirit's turns stay with it
    EXPECT_EQ(q->HistoryOf(1).back(), "assistant|…");
    // Back to the first spirit: its conversation continues.
    q->Show(9, std::string("София"), std::string("Задание"));
    Send("А потом?");
    // Two turns kept from before plus the new message make three.
    EXPECT_EQ(json::parse(BodyOf("POST", "/spirits/9/chat"))["history"].size(), 3u);
    // The fake may have made no speech engine at all, so null counts as silence too.
    EXPECT_TRUE(speech->lastTts == nullptr || speech->lastTts->spoken.empty());
}

TEST_F(QuestCardTest, BlankInputSendsNothingAndALongMessageIsCapped) {
    q = QuestCardUI::EnsureInstance();
    q->Show(9, std::string("София"), std::string("З"));
    q->input->SetText("   ");
    q->OnSendClicked();
    // Refused text stays in the field, whereas a sent message clears it.
    EXPECT_EQ(q->input->text(), "   ");
    EXPECT_TRUE(net.Requests().empty());
    // The cap applies when the text is set, before any sending. ASCII letters keep bytes and
    // characters equal, so size() can be compared with 500 directly.
    q->input->SetText(std::string(600, 'a'));
    EXPECT_EQ(q->input->text().size(), 500u);
}

// The player types by tapping the field: the tap must give it the focus, and Return sends.
TEST_F(QuestCardTest, ATapOnTheFieldTakesTheTypingAndReturnSends) {
    q = QuestCardUI::EnsureInstance();
    q->Show(9, std::string("София"), std::string("З"));
    Respond("POST", "/spirits/9/chat", 200, R"({"reply":"У Старого моста."})");
    h.Step();
    // Types through the wrapper's path instead of calling SetText, so the test fails if the tap
    // does not reach the input field.
    ASSERT_TRUE(h.Type("QuestCardCanvas/QuestCardPanel/Card/InputRow/InputWrap", "Где мост?"));
    EXPECT_EQ(q->input->text(), "Где мост?");
    h.Key(engine::KeyCode::Return);
    h.StepUntil([&] { return !q->sending(); }, 30);
    EXPECT_EQ(json::parse(BodyOf("POST", "/spirits/9/chat"))["message"], "Где мост?");
    EXPECT_EQ(q->input->text(), "");
}

TEST_F(QuestCardTest, RendersAsAFinishedScreen) {
    q = QuestCardUI::EnsureInstance();
    q->Show(9, std::string("София"),
            std::string("📜 Знакомство с городом\n\nПоговорите с тремя духами Зимогорска и "
                        "расскажите Софии, кого встретили."));
    Respond(
        "POST", "/spirits/9/chat", 200,
        R"({"reply":"Начни с Мостового — он у Старого моста, и он любит, когда его слушают."})");
    Send("С кого начать?");
    // Both sizes have the same 9:16 shape, so the card must measure the same in reference units
    // while the pixels double.
    for (auto [w, hgt] : {std::pair{540, 960}, std::pair{1080, 1920}}) {
        h.SetScreenSize(w, hgt);
        h.Step();
        const auto cardRect = h.ReferenceRect("QuestCardCanvas/QuestCardPanel/Card");
        EXPECT_NEAR(cardRect.width, 720, 1);
        EXPECT_NEAR(cardRect.height, 1180, 1);
        const auto input = h.ReferenceRect("QuestCardCanvas/QuestCardPanel/Card/InputRow");
        // The bottom edge of the input row sits 28 units above the bottom edge of the card.
        EXPECT_NEAR(input.y + input.height, cardRect.y + cardRect.height - 28, 1);
        ASSERT_TRUE(h.RenderToPng(std::string(VYR_BINARY_DIR) + "/quest_card_" + std::to_string(w) +
                                  ".png"));
    }
}

}  // namespace
}  // namespace Vyr::UI::testing
