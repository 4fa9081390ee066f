// The spirit chat on its scene layout, against the fake transport: the request format, replies
// spoken, reach-out marks, late answers and the in-flight rule.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/render/texture.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "game/spirits/chat_common.h"
#include "game/spirits/spirit_chat_ui.h"
#include "game/spirits/voice_service.h"
#include "tests/game/spirits/spirits_fixture.h"

namespace Vyr::UI::testing {
namespace {

using Core::HttpClient;
using Core::testing::FakeBackendTest;
using nlohmann::json;

// Drives the spirit chat through its own entry points and checks what reaches the widgets, the
// history, the speech fake and the fake transport. A test opens a conversation with ShowChat,
// registers an answer, sends, and steps the engine until sending() turns false; only then have the
// bubbles and history settled. Holding the transport keeps a request in flight, so a test can
// close or switch the conversation before the answer arrives. The reach-out tests call BeginReach
// after ShowChat and then count the respond and dismiss posts.
class SpiritChatTest : public FakeBackendTest {
protected:
    SpiritChatTest() {
        // The token is static state shared by the whole process, so it is set here before the chat
        // exists.
        HttpClient::AuthToken = "tok";
        chat = BuildSpiritChat();
        // This step runs the chat's first frame, so the tests start after its start-up;
        // ChatOpenedBeforeItsFirstFrameStaysOpen covers a chat opened without it.
        h.Step();
    }
    static constexpr const char* kRoot = "SpiritChatCanvas/SpiritChatUI/Panel/Popup";

    // Acts like a player typing and pressing send, and does not wait for the answer. When a send
    // is refused, the text stays in the field.
    void Send(const std::string& text) {
        chat->messageInput->SetText(text);
        chat->OnSendClicked();
    }
    void ReplyWith(std::int64_t spiritId, const std::string& body, long status = 200) {
        // Registering again for the same spirit changes the answer to later sends, which the tests
        // that call this between messages rely on.
        Respond("POST", "/spirits/" + std::to_string(spiritId) + "/chat", status, body);
    }
    json LastBody(std::int64_t spiritId) const {
        // The eight-turn test needs the latest body here, since it posts six times to the same
        // path.
        return json::parse(BodyOf("POST", "/spirits/" + std::to_string(spiritId) + "/chat"));
    }
    std::vector<std::string> Bubbles() const {
        std::vector<std::string> out;
        for (auto* child : chat->chatContent->gameObject()->children()) {
            // A destroyed bubble can still be among the children, so it is skipped; otherwise
            // bubbles of an earlier conversation could be counted.
            if (child->IsDestroyed()) continue;
            auto* t = child->GetComponentInChildren<engine::ui::Text>();
            // Joining object name and text, as in "MessageUser:раз", lets one comparison check the
            // speaker, the words and the order.
            out.push_back(child->name() + ":" + (t ? t->text() : ""));
        }
        return out;
    }
    int Posts(const std::string& path) const {
        int n = 0;
        // The whole URL has to match, so posts to another spirit or another endpoint are not
        // counted.
        for (const auto& r : net.Requests())
            if (r.request.method == "POST" && r.request.url == Url(path)) ++n;
        return n;
    }
    const std::vector<engine::FakeTextToSpeech::Utterance>& Spoken() const {
        // The list grows over the whole test, so an unchanged size after a message means that its
        // answer was not spoken.
        return speech->lastTts->spoken;
    }

    SpiritChatUI* chat = nullptr;
};

TEST_F(SpiritChatTest, FirstMessageCarriesItselfAsTheOnlyTurnAndTheReplyIsShownAndSpoken) {
    chat->ShowChat(7, std::string("Мостовой"), std::string("neutral"), std::nullopt, std::nullopt);
    EXPECT_TRUE(chat->IsPanelOpen());
    EXPECT_EQ(chat->chatTitleText->text(), "Мостовой");
    EXPECT_EQ(chat->chatAvatarText->text(), "М");
    EXPECT_EQ(chat->chatStatusText->text(), "в сети · хранитель");
    ReplyWith(7, R"({"spiritId":7,"reply":"Мост помнит всё.","provider":"x"})");
    // The outer spaces are there to be trimmed: the request, the bubble and the history all hold
    // the bare sentence.
    Send("  Что ты помнишь?  ");
    EXPECT_EQ(chat->chatStatusText->text(), "печатает…");
    EXPECT_TRUE(chat->sending());
    h.StepUntil([&] { return !chat->sending(); }, 30);
    // The new message travels twice, as "message" and as the last turn of "history". The bodies
    // are compared as parsed JSON, so key order and spacing do not matter here.
    EXPECT_EQ(LastBody(7), json::parse(R"({"message":"Что ты помнишь?","history":[)"
                                       R"({"role":"user","content":"Что ты помнишь?"}]})"));
    // The greeting is a bubble only: it is absent from the request above and from the spoken list
    // and history below.
    EXPECT_EQ(Bubbles(), (std::vector<std::string>{
                             "MessageSpirit:Здравствуй, путник. Я здесь уже очень давно…",
                             "MessageUser:Что ты помнишь?", "MessageSpirit:Мост помнит всё."}));
    ASSERT_EQ(Spoken().size(), 1u);
    EXPECT_EQ(Spoken()[0].text, "Мост помнит всё.");
    EXPECT_EQ(chat->history(),
              (std::vector<std::string>{"user|Что ты помнишь?", "assistant|Мост помнит всё."}));
    EXPECT_EQ(chat->chatStatusText->text(), "в сети · хранитель");
    EXPECT_EQ(chat->messageInput->text(), "");
}

TEST_F(SpiritChatTest, OnlyTheLastEightTurnsTravelOldestFirst) {
    chat->ShowChat(7, std::string("М"), std::nullopt, std::nullopt, std::nullopt);
    // Each round waits for its answer, because a send during a pending one is refused and the
    // count of turns would come out short.
    for (int i = 1; i <= 6; ++i) {
        ReplyWith(7, R"({"reply":"r)" + std::to_string(i) + R"("})");
        Send("m" + std::to_string(i));
        ASSERT_TRUE(h.StepUntil([&] { return !chat->sending(); }, 30));
    }
    // The limit of eight applies to the request only; the chat itself keeps all six exchanges.
    EXPECT_EQ(chat->history().size(), 12u);
    const json h6 = LastBody(7)["history"];
    ASSERT_EQ(h6.size(), 8u);
    // When m6 is sent the history holds eleven turns, m1 r1 m2 r2 up to r5 m6. The last eight
    // begin at the fourth, r2, so the window may open with an assistant turn.
    EXPECT_EQ(h6[0], json::parse(R"({"role":"assistant","content":"r2"})"));
    EXPECT_EQ(h6[7], json::parse(R"({"role":"user","content":"m6"})"));
}

TEST(SpiritChatFormatTest, EscapingAndTurnSplitting) {
    const std::string body = SpiritChatFormat::BuildChatBody(
        "a\"q\\b\nc\rd\x01", {"user|a\"q\\b\nc\rd\x01", "assistant|x|y", "narrator|z"});
    EXPECT_EQ(
        body,
        R"({"message":"a\"q\\b\ncd\u0001","history":[{"role":"user","content":"a\"q\\b\ncd)"
        R"(\u0001"},{"role":"assistant","content":"x|y"},{"role":"assistant","content":"z"}]})");
    // With exceptions turned off, a parse failure gives a discarded value, so bad output fails the
    // check instead of throwing.
    EXPECT_FALSE(json::parse(body, nullptr, false).is_discarded());
}

TEST_F(SpiritChatTest, MissingReplyIsEllipsisAndAnUnreadableOneIsShownButNotSpoken) {
    chat->ShowChat(7, std::string("М"), std::nullopt, std::nullopt, std::string("Привет"));
    // A JSON object without "reply" still counts as an answer: the ellipsis is spoken and stored
    // as the assistant's turn.
    ReplyWith(7, R"({"spiritId":7})");
    Send("раз");
    ASSERT_TRUE(h.StepUntil([&] { return !chat->sending(); }, 30));
    ASSERT_EQ(Spoken().size(), 1u);
    EXPECT_EQ(Spoken()[0].text, "…");
    ReplyWith(7, "<html>oops</html>");
    Send("два");
    ASSERT_TRUE(h.StepUntil([&] { return !chat->sending(); }, 30));
    // Still one utterance, the ellipsis from the first message.
    EXPECT_EQ(Spoken().size(), 1u);
    EXPECT_EQ(Bubbles().back(),
              "MessageSpirit:…непонятный ответ (ответ не является объектом JSON)");
    ReplyWith(7, "", 503);
    Send("три");
    ASSERT_TRUE(h.StepUntil([&] { return !chat->sending(); }, 30));
    // rfind with position 0 is a prefix test; the error detail after the opening quote is left
    // unchecked.
    EXPECT_EQ(Bubbles().back().rfind("MessageSpirit:…молчание. Связь потеряна («", 0), 0u);
    // Neither failure entered the history: two user turns in a row.
    EXPECT_EQ(chat->history(),
              (std::vector<std::string>{"user|раз", "assistant|…", "user|два", "user|три"}));
}

TEST_F(SpiritChatTest, SecondSendWhileOneIsInFlightKeepsTheTypedText) {
    chat->ShowChat(7, std::string("М"), std::nullopt, std::nullopt, std::nullopt);
    // Holding must come before the first send, or the answer could arrive before the second send
    // is tried.
    net.Hold();
    ReplyWith(7, R"({"reply":"ok"})");
    Send("первое");
    Send("второе");
    EXPECT_EQ(chat->messageInput->text(), "второе");
    EXPECT_EQ(Posts("/spirits/7/chat"), 1);
    // ReleaseAll lets the held answer through, and Hold(false) stops later requests from being
    // held too.
    net.ReleaseAll();
    net.Hold(false);
    ASSERT_TRUE(h.StepUntil([&] { return !chat->sending(); }, 30));
    // Nothing is typed again: the text kept from the refused send is what goes out now.
    chat->OnSendClicked();
    ASSERT_TRUE(h.StepUntil([&] { return !chat->sending(); }, 30));
    EXPECT_EQ(Posts("/spirits/7/chat"), 2);
    EXPECT_EQ(LastBody(7)["message"], "второе");
}

TEST_F(SpiritChatTest, LateReplyForAnotherConversationIsDroppedAndClearsTheInFlightState) {
    chat->ShowChat(7, std::string("М"), std::nullopt, std::nullopt, std::nullopt);
    net.Hold();
    ReplyWith(7, R"({"reply":"для семи"})");
    Send("привет семи");
    // The conversation changes while the request for spirit 7 is still held, so its answer returns
    // to a chat that now belongs to spirit 9.
    chat->ShowChat(9, std::string("София"), std::string("good"), std::nullopt, std::nullopt);
    net.ReleaseAll();
    // The dropped answer must still end the sending state, or spirit 9 could not be written to.
    ASSERT_TRUE(h.StepUntil([&] { return !chat->sending(); }, 30));
    EXPECT_EQ(
        Bubbles(),
        (std::vector<std::string>{"MessageSpirit:Здравствуй, путник. Я здесь уже очень давно…"}));
    // The question to spirit 7 is gone as well, so it cannot travel as a turn in spirit 9's first
    // request.
    EXPECT_TRUE(chat->history().empty());
    EXPECT_TRUE(Spoken().empty());
    net.Hold(false);
    ReplyWith(9, R"({"reply":"Я София."})");
    Send("Кто ты?");
    ASSERT_TRUE(h.StepUntil([&] { return !chat->sending(); }, 30));
    EXPECT_EQ(Bubbles().back(), "MessageSpirit:Я София.");
}

TEST_F(SpiritChatTest, ReachOutClosedUnansweredPostsOneDismiss) {
    chat->ShowChat(3, std::string("Ворчун"), std::string("evil"), std::nullopt, std::string("Ну?"));
    chat->BeginReach(3);
    chat->Hide();
    // The second Hide checks that closing an already closed chat does not post another dismissal.
    chat->Hide();
    h.Step(2);
    EXPECT_EQ(Posts("/spirits/3/reach/dismiss"), 1);
    EXPECT_EQ(BodyOf("POST", "/spirits/3/reach/dismiss"), "{}");
    EXPECT_FALSE(chat->IsPanelOpen());
    EXPECT_GE(speech->lastTts->stops, 1);
}

TEST_F(SpiritChatTest, AnsweredReachOutPostsRespondPerMessageAndNoDismiss) {
    chat->ShowChat(3, std::string("Ворчун"), std::nullopt, std::nullopt, std::nullopt);
    chat->BeginReach(3);
    ReplyWith(3, R"({"reply":"Хм."})");
    // The respond post goes out for each message, not just the first, hence two posts below.
    for (const char* m : {"раз", "два"}) {
        Send(m);
        ASSERT_TRUE(h.StepUntil([&] { return !chat->sending(); }, 30));
    }
    chat->Hide();
    h.Step(2);
    EXPECT_EQ(Posts("/spirits/3/reach/respond"), 2);
    EXPECT_EQ(Posts("/spirits/3/reach/dismiss"), 0);
}

TEST_F(SpiritChatTest, MessageInFlightCountsAsTheAnswerWhenTheChatCloses) {
    chat->ShowChat(3, std::string("Ворчун"), std::nullopt, std::nullopt, std::nullopt);
    chat->BeginReach(3);
    net.Hold();
    ReplyWith(3, R"({"reply":"Хм."})");
    Send("ответ");
    // Closing happens before the answer is back, so the decision not to dismiss has to rest on the
    // message being in flight.
    chat->Hide();
    net.ReleaseAll();
    net.Hold(false);
    ASSERT_TRUE(h.StepUntil([&] { return !chat->sending(); }, 30));
    h.Step(2);
    EXPECT_EQ(Posts("/spirits/3/reach/dismiss"), 0);
    EXPECT_EQ(Posts("/spirits/3/reach/respond"), 1);
}

TEST_F(SpiritChatTest, MessageInFlightCountsAsTheAnswerWhenAnotherSpiritsChatOpens) {
    chat->ShowChat(3, std::string("Ворчун"), std::nullopt, std::nullopt, std::nullopt);
    chat->BeginReach(3);
    net.Hold();
    ReplyWith(3, R"({"reply":"Хм."})");
    Send("ответ");
    // Same rule by another route: opening spirit 9 ends the reach-out of spirit 3 without a Hide,
    // and the late answer must still be credited to spirit 3.
    chat->ShowChat(9, std::string("София"), std::nullopt, std::nullopt, std::nullopt);
    net.ReleaseAll();
    net.Hold(false);
    ASSERT_TRUE(h.StepUntil([&] { return !chat->sending(); }, 30));
    h.Step(2);
    EXPECT_EQ(Posts("/spirits/3/reach/dismiss"), 0);
    EXPECT_EQ(Posts("/spirits/3/reach/respond"), 1);
}

TEST_F(SpiritChatTest, ShowChatOverAnUnansweredReachOutDismissesItFirst) {
    chat->ShowChat(3, std::string("Ворчун"), std::nullopt, std::nullopt, std::nullopt);
    chat->BeginReach(3);
    chat->ShowChat(9, std::string("София"), std::nullopt, std::nullopt, std::nullopt);
    h.Step(2);
    EXPECT_EQ(Posts("/spirits/3/reach/dismiss"), 1);
    // Zero means no reach-out is open, so the Hide below has nothing left to dismiss and the count
    // stays at one.
    EXPECT_EQ(chat->ReachSpiritId, 0);
    chat->Hide();
    h.Step(2);
    EXPECT_EQ(Posts("/spirits/3/reach/dismiss"), 1);
}

TEST_F(FakeBackendTest, ChatOpenedBeforeItsFirstFrameStaysOpen) {
    // This test uses the base fixture because SpiritChatTest already steps once. Here ShowChat
    // comes before the first frame, whose start-up must not close the panel again.
    SpiritChatUI* chat = BuildSpiritChat();
    chat->ShowChat(9, std::string(), std::nullopt, std::nullopt, std::nullopt);
    h.Step(2);
    EXPECT_TRUE(chat->IsPanelOpen());
    // An empty name has no first letter to show, so the avatar falls back to this glyph.
    EXPECT_EQ(chat->chatAvatarText->text(), "❉");
}

TEST_F(SpiritChatTest, LatePhotoForAnotherSpiritIsDroppedAndReplacedTexturesAreFreed) {
    // The side length identifies the picture: 7 pixels for spirit 7 and 9 for spirit 9, so the
    // width tells which photo won.
    auto png = [](int side) {
        engine::render::Texture2D t(side, side);
        auto b = t.EncodePng();
        return std::string(b.begin(), b.end());
    };
    net.Hold();
    Respond("GET", "/photo/7", 200, png(7));
    Respond("GET", "/photo/9", 200, png(9));
    chat->ShowChat(7, std::string("М"), std::nullopt, Url("/photo/7"), std::nullopt);
    chat->ShowChat(9, std::string("София"), std::nullopt, Url("/photo/9"), std::nullopt);
    net.ReleaseAll();
    net.Hold(false);
    h.Step(3);
    ASSERT_TRUE(chat->avatarTexture());
    EXPECT_EQ(chat->avatarTexture()->width(), 9);

    // A weak pointer does not keep the texture alive, so it expires once the chat lets go of the
    // replaced one.
    std::weak_ptr<engine::render::Texture2D> first = chat->avatarTexture();
    for (int i = 0; i < 100; ++i) {
        chat->ShowChat(9, std::string("София"), std::nullopt, Url("/photo/9"), std::nullopt);
        h.Step(2);
    }
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(chat->avatarTexture().use_count(), 2);  // the sprite and this call
}

}  // namespace
}  // namespace Vyr::UI::testing

namespace Vyr::UI::testing {
namespace {

// The chat as a player sees it, at both phone sizes; the bubbles sit inside the card, the
// player's at the right edge and the spirit's at the left.
TEST_F(SpiritChatTest, RendersAsAFinishedScreen) {
    chat->ShowChat(9, std::string("София"), std::string("good"), std::nullopt, std::nullopt);
    ReplyWith(9, R"({"reply":"Я София, хранительница Зимогорска. Спрашивай, путник, — город )"
                 R"(многое помнит, а я помню за него."})");
    Send("Кто ты?");
    ASSERT_TRUE(h.StepUntil([&] { return !chat->sending(); }, 30));
    h.StepSeconds(0.5);
    // Both sizes have the same 9:16 shape, so the layout has to hold its proportions when the
    // pixel count doubles.
    for (auto [w, hgt] : {std::pair{540, 960}, std::pair{1080, 1920}}) {
        h.SetScreenSize(w, hgt);
        h.Step();
        const std::string base = std::string(kRoot);
        const auto card = h.ScreenRect(base);
        const auto user = h.ScreenRect(base + "/Scroll/Viewport/Content/MessageUser");
        const auto spirit = h.ScreenRect(base + "/Scroll/Viewport/Content/MessageSpirit");
        // The tests are relative to the card: for one 500 wide starting at x 20, the player's
        // bubble must end beyond 470 and the spirit's must start before 70.
        EXPECT_GT(user.x + user.width, card.x + card.width * 0.9f);
        EXPECT_LT(spirit.x, card.x + card.width * 0.1f);
        EXPECT_GE(user.y, card.y);
        EXPECT_LE(user.y + user.height, card.y + card.height);
        const auto input = h.ScreenRect(base + "/MessageInput");
        EXPECT_LT(input.y, user.y);
        // The width in the name keeps the second picture from overwriting the first.
        ASSERT_TRUE(h.RenderToPng(std::string(VYR_BINARY_DIR) + "/spirit_chat_" +
                                  std::to_string(w) + ".png"));
    }
}

}  // namespace
}  // namespace Vyr::UI::testing
