/*
 * Tests the general chat panel from the tap on Send to the rows drawn in the list. GeneralChatTest
 * plays against the dev server: a message is posted, the list is loaded again, and the rows are
 * compared by object name and text. GeneralChatFakeTest scripts the transport instead, so that it
 * can hold a request, break the connection or return malformed lists. In both, Show() starts a
 * load of the list, so the frames after it must run before the rows are read.
 */
#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "engine/net/fake_transport.h"
#include "engine/storage/preferences.h"
#include "engine/ui/input_field.h"
#include "game/account/general_chat_ui.h"
#include "game/account/onboarding_ui.h"
#include "tests/game/account/account_fixture.h"
#include "tests/game/account/menu_fixture.h"

namespace Vyr::UI::testing {
namespace {

using engine::KeyCode;
using engine::net::FakeTransport;

const std::string kChat = "GeneralChatCanvas/GeneralChatPanel/Card";

class GeneralChatTest : public MenuSceneTest {
protected:
    // Opens the chat the way a player does, through the menu's secondary panel, and waits for the
    // first load, so every test starts with the list drawn and one GET already sent.
    void SetUp() override {
        SignedInMenu();
        ASSERT_TRUE(h().Tap(kMenu + "/MoreButton"));
        ASSERT_TRUE(h().Tap(kMenu + "/SecondaryPanel/GeneralChatButton"));
        Settle();
        ASSERT_TRUE(Chat()->IsOpen());
    }
    GeneralChatUI* Chat() { return GeneralChatUI::Instance.get(); }
    engine::ui::InputField* Field() {
        return h().Find<engine::ui::InputField>(kChat + "/InputRow/InputWrap");
    }
    // Gives each row as "name|text", for example "MsgSelf|Анна: ...". The object name carries the
    // kind of message, so one comparison covers both kind and wording. Rows without a text are
    // left out.
    std::vector<std::string> Bubbles() {
        std::vector<std::string> out;
        for (engine::GameObject* row :
             h().Find(kChat + "/MessageArea/Viewport/Content")->children())
            if (auto* t = row->GetComponentInChildren<engine::ui::Text>(true))
                out.push_back(row->name() + "|" + t->text());
        return out;
    }
};

TEST_F(GeneralChatTest, PostedMessageComesBackInTheReloadedList) {
    const auto before = Bubbles();
    ASSERT_TRUE(h().Type(kChat + "/InputRow/InputWrap", "  Привет, \"духи\" \\ всем  "));
    ASSERT_TRUE(h().Tap(kChat + "/InputRow/SendButton"));
    EXPECT_EQ(Field()->text(), "");
    h().Tap(kChat + "/InputRow/SendButton");  // empty field: nothing
    // The POST is over when sending drops; the reload that follows it needs the Settle() as well.
    ASSERT_TRUE(Pump([this] { return !Chat()->sending; }));
    Settle();
    EXPECT_EQ(Sent("POST", "/chat"), 1);
    // One load came from opening the panel in SetUp, the other from the successful post.
    EXPECT_EQ(Sent("GET", "/chat"), 2);
    const auto after = Bubbles();
    // The new message adds one row, but an empty list holds a placeholder row that it replaces.
    // From the placeholder alone the size stays 1 + 1 - 1 = 1; from three messages it becomes 3 +
    // 1 = 4.
    ASSERT_EQ(after.size(),
              before.size() + 1 - (before.size() == 1 && before[0].rfind("Empty|", 0) == 0));
    // The spaces at both ends are trimmed, while the quotes and the backslash survive the trip
    // through JSON and back.
    EXPECT_EQ(after.back(), "MsgSelf|Анна: Привет, \"духи\" \\ всем");
    EXPECT_EQ(TextAt(kChat + "/Status"), "");

    // Reopened later, the message is still there, from the server.
    ASSERT_TRUE(h().Tap(kChat + "/Header/CloseButton"));
    Chat()->Show();
    Settle();
    EXPECT_EQ(Bubbles().back(), "MsgSelf|Анна: Привет, \"духи\" \\ всем");
}

TEST_F(GeneralChatTest, BackspaceInTheFieldDeletesEscapeCloses) {
    // The field takes 1000 characters and no more.
    ASSERT_TRUE(h().Type(kChat + "/InputRow/InputWrap", std::string(1001, 'x')));
    EXPECT_EQ(Field()->text().size(), 1000u);
    Field()->SetText("");
    ASSERT_TRUE(h().Type(kChat + "/InputRow/InputWrap", "abc"));
    // Typing left the field focused, so the key edits the text and must not reach the panel.
    // Escape closes the panel even then.
    h().Key(KeyCode::Backspace);
    EXPECT_TRUE(Chat()->IsOpen());
    EXPECT_EQ(Field()->text(), "ab");
    h().Key(KeyCode::Escape);
    h().Step();
    EXPECT_FALSE(Chat()->IsOpen());
    // Without a focused field, Backspace closes it as well.
    Chat()->Show();
    Settle();
    h().Key(KeyCode::Backspace);
    EXPECT_FALSE(Chat()->IsOpen());
}

TEST_F(GeneralChatTest, OtherPlayersAndSpiritsAreDrawnApart) {
    const std::string other = RegisterOnServer("boris@vyr.test", "password1", "Борис");
    ASSERT_EQ(server.Request("POST", "/chat", other, R"({"text":"Я Борис"})").status, 201);
    // The panel is already open from SetUp; calling Show() again reloads the list, which brings in
    // a message posted behind the client's back.
    Chat()->Show();
    Settle();
    EXPECT_EQ(Bubbles().back(), "MsgOther|Борис: Я Борис");
    auto* bubble = h().Find(kChat + "/MessageArea/Viewport/Content")->children().back();
    EXPECT_EQ(bubble->GetComponent<engine::ui::Image>()->color().b, GeneralChatUI::BubbleOther.b);

    // Another player who takes her nickname is still someone else: the sender's id decides.
    const std::string twin = RegisterOnServer("anna2@vyr.test", "password1", "Анна");
    auto posted = server.Request("POST", "/chat", twin, R"({"text":"Я тоже Анна"})");
    ASSERT_EQ(posted.status, 201);
    // Both players are called Анна, so the nickname cannot tell them apart; the server has to give
    // the sender's id.
    EXPECT_NE(posted.body.find("\"playerId\":"), std::string::npos) << posted.body;
    Chat()->Show();
    Settle();
    EXPECT_EQ(Bubbles().back(), "MsgOther|Анна: Я тоже Анна");
}

// What a real server cannot produce: a post still on its way, bodies on the wire, bad answers.
class GeneralChatFakeTest : public Core::testing::AccountTest {
protected:
    GeneralChatFakeTest() { h.SetScreenSize(1080, 1920); }
    GeneralChatUI* Open() {
        // The reply is registered before Show(), which sends the GET. Tests that need another
        // answer register it after Open() and call Show() again.
        net.On("GET", Url("/chat"), FakeTransport::Reply(200, "[]"));
        GeneralChatUI* chat = GeneralChatUI::EnsureInstance();
        chat->Show();
        h.Step(3);
        return chat;
    }
};

TEST_F(GeneralChatFakeTest, TextTypedDuringAPostIsKeptAndBodiesAreFullyEscaped) {
    GeneralChatUI* chat = Open();
    auto* field = chat->input.get();
    net.On("POST", Url("/chat"), FakeTransport::Reply(201, "{}"));
    // Held only after Open(), so the first list has arrived and it is the POST that stays in
    // flight.
    net.Hold();
    field->SetText("first");
    ASSERT_TRUE(h.Tap(kChat + "/InputRow/SendButton"));
    ASSERT_TRUE(chat->sending);
    field->SetText("second");
    ASSERT_TRUE(h.Tap(kChat + "/InputRow/SendButton"));
    EXPECT_EQ(field->text(), "second");  // not lost, not posted
    // With the hold off, the reload that follows the released POST is answered too; otherwise the
    // last GET would stay pending.
    net.Hold(false);
    net.ReleaseAll();
    ASSERT_TRUE(h.StepUntil([&] { return !chat->sending; }, 30));
    h.Step(3);
    // A second POST from the tap made during sending would show up here as an extra request.
    ASSERT_EQ(net.Requests().size(), 3u);  // GET, POST, GET
    EXPECT_EQ(BodyOf("POST", "/chat"), R"({"text":"first"})");

    EXPECT_EQ(GeneralChatUI::PostBody("a\tb\r\nc\"d\\e\x01"),
              "{\"text\":\"a\\u0009b\\nc\\\"d\\\\e\\u0001\"}");
}

TEST_F(GeneralChatFakeTest, FailedPostGivesTheTextBackAndSaysWhyInRussian) {
    GeneralChatUI* chat = Open();
    net.On("POST", Url("/chat"), FakeTransport::ConnectionFailure());
    chat->input->SetText("hello");
    ASSERT_TRUE(h.Tap(kChat + "/InputRow/SendButton"));
    ASSERT_TRUE(h.StepUntil([&] { return !chat->sending; }, 30));
    // Sending empties the field, so after a failure the text has to be put back or the player
    // would have to type it again.
    EXPECT_EQ(chat->input->text(), "hello");
    EXPECT_EQ(chat->statusText->text(), "Не отправлено: Нет соединения с сервером");
}

TEST_F(GeneralChatFakeTest, AnswersThatAreNotAListKeepTheDrawnList) {
    GeneralChatUI* chat = Open();
    EXPECT_EQ(chat->content->children().front()->name(), "Empty");
    net.On("GET", Url("/chat"),
           FakeTransport::Reply(200, R"([{"id":1,"authorName":"Дух","text":"Ау","isSpirit":true},
                                         {"text":"без автора"}])"));
    chat->Show();
    h.Step(3);
    ASSERT_EQ(chat->messages.size(), 2u);
    EXPECT_EQ(chat->content->children()[0]->name(), "MsgSpirit");
    EXPECT_EQ(chat->content->children()[1]->GetComponentInChildren<engine::ui::Text>()->text(),
              "???: без автора");
    // An object instead of an array, text that is not JSON, and an array whose id has the wrong
    // type. Each is dropped whole, without a status message, and the two messages drawn before
    // stay.
    for (const char* bad : {"{\"id\":1}", "oops", R"([{"id":"x"}])"}) {
        net.On("GET", Url("/chat"), FakeTransport::Reply(200, bad));
        chat->Show();
        h.Step(3);
        EXPECT_EQ(chat->messages.size(), 2u) << bad;
        EXPECT_EQ(chat->statusText->text(), "") << bad;
    }
}

}  // namespace
}  // namespace Vyr::UI::testing
