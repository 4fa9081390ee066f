/*
 * Covers the general chat and the achievements through the HTTP API. The two meet in the last
 * test, where posting a chat message unlocks an achievement and its reward shows up in the wallet.
 */
#include "tests/server/server_fixture.h"

namespace devserver {
namespace {

using nlohmann::json;

class CommunityTest : public testing::ServerTest {};

TEST_F(CommunityTest, GeneralChatListsMessagesOldestFirstWithSpiritsMarked) {
    const std::string token = Register("chat@example.org", "password1", "Болтун");
    auto before = Get("/chat", token);
    ASSERT_EQ(before.status, 200);
    ASSERT_TRUE(before.json.is_array());
    ASSERT_FALSE(before.json.empty());  // the seeded words of spirits
    EXPECT_TRUE(before.json[0]["isSpirit"].get<bool>());

    // Blanks at both ends are trimmed, while the line break inside the text is kept.
    auto sent = Post("/chat", token, {{"text", "  Всем привет!\nКто у моста?  "}});
    ASSERT_EQ(sent.status, 201) << sent.body;
    auto after = Get("/chat", token);
    const json& last = after.json.back();
    EXPECT_EQ(last["authorName"], "Болтун");
    EXPECT_EQ(last["text"], "Всем привет!\nКто у моста?");
    EXPECT_EQ(last["isSpirit"], false);
    // The new message stands at the back of the list with a higher id than the one that was last
    // before it.
    EXPECT_GT(last["id"].get<int64_t>(), before.json.back()["id"].get<int64_t>());
    EXPECT_FALSE(last["createdAt"].get<std::string>().empty());

    // The limit counts characters: this letter takes two bytes, so the accepted text is 2000 bytes
    // long and one more letter is refused.
    std::string longest;
    for (int i = 0; i < 1000; ++i) longest += "ы";
    EXPECT_EQ(Post("/chat", token, {{"text", longest}}).status, 201);
    EXPECT_EQ(Post("/chat", token, {{"text", longest + "ы"}}).status, 400);
    EXPECT_EQ(Post("/chat", token, {{"text", " \n "}}).status, 400);
    EXPECT_EQ(Post("/chat", "", {{"text", "аноним"}}).status, 401);
}

// Messages 0 to 59 are sent and 50 are kept, so 10 to 59 remain; the seeded messages and the first
// ten have dropped off.
TEST_F(CommunityTest, ChatKeepsTheLatestFiftyMessages) {
    const std::string token = Guest();
    for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(Post("/chat", token, {{"text", "сообщение " + std::to_string(i)}}).status, 201);
    }
    auto list = Get("/chat", token);
    ASSERT_EQ(list.json.size(), 50u);
    EXPECT_EQ(list.json.back()["text"], "сообщение 59");
    EXPECT_EQ(list.json.front()["text"], "сообщение 10");
}

TEST_F(CommunityTest, AchievementsUnlockOnceAndPayTheirReward) {
    const std::string token = Guest();
    auto fresh = Get("/achievements", token);
    ASSERT_EQ(fresh.status, 200);
    ASSERT_TRUE(fresh.json.is_array());
    ASSERT_FALSE(fresh.json.empty());
    // A new guest has done nothing yet, so nothing may be unlocked.
    for (const auto& a : fresh.json) {
        for (const char* key : {"id", "code", "title", "description", "icon", "type", "target",
                                "progress", "unlocked", "rewardVyriks", "sortOrder"}) {
            EXPECT_TRUE(a.contains(key)) << key;
        }
        EXPECT_FALSE(a["unlocked"].get<bool>());
    }

    // Returns a copy of the entry with this code, or a null json if there is none, which the
    // is_object check below catches.
    auto find = [](const json& list, const std::string& code) {
        for (const auto& a : list) {
            if (a["code"] == code) return a;
        }
        return json();
    };
    // Asks the server anew on each call. A missing balance reads as -1, so it does not look like
    // an empty wallet.
    auto balance = [&] { return Get("/wallet", token).json.value("balance", int64_t{-1}); };
    const int64_t start = balance();

    ASSERT_EQ(Post("/chat", token, {{"text", "Первое слово"}}).status, 201);
    auto first = Get("/achievements", token);
    const json voice = find(first.json, "voice_of_city");
    ASSERT_TRUE(voice.is_object());
    EXPECT_TRUE(voice["unlocked"].get<bool>());
    EXPECT_EQ(voice["progress"], voice["target"]);
    const int64_t reward = voice["rewardVyriks"];
    // The reward comes from the answer itself, so the test holds for whatever amount is
    // configured.
    EXPECT_EQ(balance(), start + reward);

    // Asking again pays nothing more.
    Get("/achievements", token);
    EXPECT_EQ(balance(), start + reward);

    // Progress counts up to the target.
    ASSERT_EQ(Post("/interactions", token, {{"spiritId", 1}, {"type", "LISTEN"}}).status, 200);
    const json listener = find(Get("/achievements", token).json, "good_listener");
    // One LISTEN counts as one step, which is still short of the target.
    EXPECT_EQ(listener["progress"], 1);
    EXPECT_FALSE(listener["unlocked"].get<bool>());
}

}  // namespace
}  // namespace devserver
