// Every seeded spirit has a portrait behind its photoUrl, and every reply of the seeded world
// reads as that spirit speaking: no unfilled slots, no empty quotes or dangling punctuation.
#include <regex>

#include "tests/server/server_fixture.h"

namespace devserver {
namespace {

using nlohmann::json;

class PortraitVoiceTest : public testing::ServerTest {};

TEST_F(PortraitVoiceTest, EverySeededSpiritHasAServedPortrait) {
    auto list = Get("/spirits");
    ASSERT_EQ(list.status, 200);
    // The minimum keeps the loop below from passing on an empty or shortened list.
    ASSERT_GE(list.json.size(), 9u);
    for (const json& s : list.json) {
        const std::string url = s["photoUrl"];
        EXPECT_EQ(url, "/spirits/" + std::to_string(s["id"].get<int>()) + "/photo") << s["name"];
        // The request goes through the raw client because the header and the undecoded image bytes
        // are checked next.
        auto photo = client->Get(Api(url).c_str());
        ASSERT_TRUE(photo) << url;
        EXPECT_EQ(photo->status, 200) << url;
        EXPECT_EQ(photo->get_header_value("Content-Type"), "image/png");
        // A PNG begins with a non-ASCII byte followed by the letters P, N, G, so the comparison
        // starts at index 1.
        EXPECT_EQ(photo->body.substr(1, 3), "PNG") << url;
    }
    EXPECT_EQ(Get("/spirits/999/photo").status, 404);
}

TEST_F(PortraitVoiceTest, RepliesOfTheSeededWorldHaveNoBlanks) {
    const std::string token = Guest();
    const std::vector<std::string> messages = {
        "Привет!",   "Кто ты?",       "Расскажи свою историю",    "Есть задание для меня?",
        "Как дела?", "Мне грустно",   "Что ты думаешь о погоде?", "Спасибо",
        "Пока!",     "Что за город?", "Хочу обменять предметы"};
    // Each alternative is one trace of a missing value: a slot such as {name}, empty «», a double
    // space, a space before punctuation, a space at either end, or a colon followed by " .".
    const std::regex blank(R"(\{[a-z]+\}|«»|  |\s[.,!?]|^\s|\s$|: \.)");
    auto list = Get("/spirits");
    for (const json& s : list.json) {
        const int id = s["id"];
        const std::string name = s["name"];
        // History starts afresh for each spirit, so one spirit's replies never reach another's
        // conversation.
        json history = json::array();
        for (const std::string& m : messages) {
            // The new message joins the history before the request, so the server receives it both
            // as the message and as the last user turn.
            history.push_back({{"role", "user"}, {"content", m}});
            auto r = Post("/spirits/" + std::to_string(id) + "/chat", token,
                          {{"message", m}, {"history", history}});
            ASSERT_EQ(r.status, 200) << name << " / " << m;
            const std::string reply = r.json["reply"];
            EXPECT_FALSE(std::regex_search(reply, blank)) << name << " / " << m << ": " << reply;
            if (m == "Кто ты?") {
                EXPECT_NE(reply.find(name), std::string::npos) << name << ": " << reply;
            }
            history.push_back({{"role", "assistant"}, {"content", reply}});
        }
    }
}

}  // namespace
}  // namespace devserver
