/*
 * Exercises, over HTTP, what a player does with spirits: chatting, being greeted first, claiming
 * treasures and having a position judged. Most tests sign in a fresh guest and follow a sequence
 * of requests, because later answers depend on state that earlier ones left on the server, such as
 * a dismissed greeting or a last reported position. The treasure reach test swaps the server's
 * clock for a variable, so that minutes pass without waiting.
 */
#include <atomic>

#include "tests/server/server_fixture.h"

namespace devserver {
namespace {

using nlohmann::json;

class ConversationTest : public testing::ServerTest {
protected:
    // The new message travels twice, as "message" and as the last user turn of the history. The
    // history is taken by value, so the caller's list is not changed.
    static json Body(const std::string& message, json history = json::array()) {
        history.push_back({{"role", "user"}, {"content", message}});
        return {{"message", message}, {"history", history}};
    }
};

TEST_F(ConversationTest, ChatAnswersInTheClientsShape) {
    const std::string token = Guest();
    auto r = Post("/spirits/9/chat", token, Body("Привет! Кто ты?"));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["spiritId"], 9);
    EXPECT_TRUE(r.json["provider"].is_string());
    const std::string reply = r.json["reply"];
    EXPECT_NE(reply.find("София"), std::string::npos) << reply;

    // The history travels with each message and changes the answer.
    json history = json::array({{{"role", "user"}, {"content", "Расскажи про ярмарку"}},
                                {{"role", "assistant"}, {"content", reply}}});
    auto more = Post("/spirits/9/chat", token, Body("А дальше?", history));
    ASSERT_EQ(more.status, 200);
    // "А дальше?" does not contain this word; it stands in the earlier user turn, so the reply has
    // to draw on the history.
    EXPECT_NE(more.json["reply"].get<std::string>().find("«ярмарку»"), std::string::npos)
        << more.json["reply"];
}

TEST_F(ConversationTest, ChatRefusals) {
    const std::string token = Guest();
    std::string tooLong;
    // 2001 Cyrillic letters, which are 4002 bytes in UTF-8.
    for (int i = 0; i < 2001; ++i) tooLong += "ж";
    struct Case {
        const char* what;
        std::string path;
        json body;
        int status;
    } cases[] = {
        {"unknown spirit", "/spirits/999/chat", Body("Привет"), 404},
        {"no message", "/spirits/9/chat", json{{"history", json::array()}}, 400},
        {"blank message", "/spirits/9/chat", Body("   "), 400},
        {"message too long", "/spirits/9/chat", Body(tooLong), 400},
        {"history not a list", "/spirits/9/chat", json{{"message", "Привет"}, {"history", "x"}},
         400},
    };
    for (const auto& c : cases) EXPECT_EQ(Post(c.path, token, c.body).status, c.status) << c.what;
    // The same body is fine with a token, so the 401 comes from the missing sign-in alone.
    EXPECT_EQ(Post("/spirits/9/chat", "", Body("Привет")).status, 401);
    // Odd turns are skipped rather than failing the whole message.
    auto odd = Post("/spirits/9/chat", token,
                    {{"message", "Привет"}, {"history", json::array({42, {{"role", "user"}}})}});
    // The two odd turns are a bare number and an object with a role but no content.
    EXPECT_EQ(odd.status, 200);
}

TEST_F(ConversationTest, ANewPlayerHearsFromTheGuideOnceAndCanAnswer) {
    const std::string token = Guest();
    auto pending = Get("/spirits/reach/pending", token);
    ASSERT_EQ(pending.status, 200);
    const int64_t spirit = pending.json["spiritId"];
    // The guide is Марья; София keeps the camera view's chat button.
    EXPECT_EQ(spirit, 10);
    EXPECT_EQ(pending.json["spiritName"], "Марья");
    EXPECT_EQ(pending.json["spiritType"], "good");
    EXPECT_TRUE(pending.json.contains("photoUrl"));
    // The greeting's wording is left open; it just has to be there.
    EXPECT_FALSE(pending.json["greeting"].get<std::string>().empty());

    const std::string path = "/spirits/" + std::to_string(spirit) + "/reach/respond";
    auto respond = Post(path, token);
    ASSERT_EQ(respond.status, 200);
    // The order matters: the first respond uses up the waiting greeting, so the same call
    // afterwards reports NONE.
    EXPECT_EQ(respond.json["state"], "RESPONDED");
    // The client posts respond after every later message of the conversation too.
    EXPECT_EQ(Post(path, token).json["state"], "NONE");
    // Id 0 means that no spirit is waiting, and the answer still has its usual shape.
    EXPECT_EQ(Get("/spirits/reach/pending", token).json["spiritId"], 0);
    EXPECT_EQ(Post("/spirits/999/reach/respond", token).status, 404);
}

TEST_F(ConversationTest, AReturningPlayerHearsFromTheLastSpiritAfterAQuietPeriodOnly) {
    const std::string first = Register("back@example.org", "password1");
    auto pending = Get("/spirits/reach/pending", first);
    const int64_t guide = pending.json["spiritId"];
    // The guide's greeting is cleared first; left pending, it could be what the second sign-in
    // gets.
    ASSERT_EQ(Post("/spirits/" + std::to_string(guide) + "/reach/dismiss", first).json["state"],
              "DISMISSED");
    // Gives the player a last spirit other than the guide, so there is one who could reach out at
    // the next sign-in.
    ASSERT_EQ(Post("/interactions", first, {{"spiritId", 5}, {"type", "LISTEN"}}).status, 200);

    // Signing in again soon after brings nothing new.
    const std::string second = Login("back@example.org", "password1");
    EXPECT_EQ(Get("/spirits/reach/pending", second).json["spiritId"], 0);
}

TEST_F(ConversationTest, TreasuresAreListedNearbyAndClaimedOnce) {
    const std::string token = Guest();
    const int64_t me = PlayerIdOf(token);
    auto near = Get(
        "/treasures/nearby?lat=56.01&lng=92.87&radius=2000&playerId=" + std::to_string(me), token);
    ASSERT_EQ(near.status, 200) << near.body;
    ASSERT_FALSE(near.json.empty());
    const json& t = near.json[0];
    for (const char* key :
         {"id", "type", "latitude", "longitude", "state", "reward", "expiresAt"}) {
        EXPECT_TRUE(t.contains(key)) << key;
    }
    EXPECT_EQ(t["state"], "ACTIVE");
    EXPECT_TRUE(t["reward"].is_string());
    // The same centre with a radius of 10 instead of 2000 finds nothing, which shows that the
    // radius is applied.
    EXPECT_TRUE(Get("/treasures/nearby?lat=56.01&lng=92.87&radius=10", token).json.empty());

    const std::string claim = "/treasures/" + std::to_string(t["id"].get<int64_t>()) + "/claim";
    // The client's claim carries no position: the one it last asked nearby treasures at counts.
    ASSERT_EQ(Get("/treasures/nearby?lat=" + std::to_string(t["latitude"].get<double>()) +
                      "&lng=" + std::to_string(t["longitude"].get<double>()) + "&radius=10",
                  token)
                  .status,
              200);
    // Read just before the claim, so that the difference afterwards is the reward's coins.
    const int64_t before = Get("/wallet", token).json.value("balance", int64_t{0});
    auto won = Post(claim, token, {{"playerId", me}});
    ASSERT_EQ(won.status, 200) << won.body;
    ASSERT_TRUE(won.json["reward"]["items"].is_array());
    ASSERT_FALSE(won.json["reward"]["items"].empty());
    EXPECT_TRUE(won.json["reward"]["items"][0].is_string());
    EXPECT_EQ(Get("/wallet", token).json.value("balance", int64_t{0}),
              before + won.json["reward"]["coins"].get<int64_t>());

    // The items reached the inventory.
    const std::string code = won.json["reward"]["items"][0];
    bool held = false;
    for (const auto& entry : Get("/items/inventory", token).json) {
        // Searching for the code with its quotes matches a whole JSON string: "coin" is not found
        // inside "coin_old". It also works whichever field holds the code.
        held = held || entry.dump().find("\"" + code + "\"") != std::string::npos;
    }
    EXPECT_TRUE(held) << code;

    // This guest never reported a position, which on an unclaimed treasure gives 403. The 409
    // shows that an earlier claim is noticed before the distance is judged.
    EXPECT_EQ(Post(claim, Guest(), json::object()).status, 409);
    // A claimed treasure stays in the list with a new state. The check relies on the same query
    // putting it first again.
    EXPECT_EQ(Get("/treasures/nearby?lat=56.01&lng=92.87&radius=2000", token).json[0]["state"],
              "CLAIMED");
    EXPECT_EQ(Post("/treasures/999/claim", token, json::object()).status, 404);
    // A playerId that is not the token's own gives 403 even though the treasure is already
    // claimed.
    EXPECT_EQ(Post(claim, token, {{"playerId", me + 1}}).status, 403);
}

// Claims on a clock the test moves.
class TreasureReachTest : public testing::ServerTest {
protected:
    // The lambda reads a member of this fixture on the server's threads. That holds because
    // TearDown stops the server before the fixture's members are destroyed.
    Options MakeOptions() override {
        Options o = ServerTest::MakeOptions();
        o.clock = [this] { return now.load(); };
        return o;
    }
    // Asks for treasures `north` metres north of the treasure, which records where the player is.
    void StandNorthOf(const std::string& token, const json& treasure, double north) {
        // One degree of latitude is about 111195 m, so 200 m is 0.0018 degrees. to_string keeps
        // six decimals, which moves the point by less than 0.1 m.
        const double lat = treasure["latitude"].get<double>() + north / 111195.0;
        ASSERT_EQ(Get("/treasures/nearby?lat=" + std::to_string(lat) +
                          "&lng=" + std::to_string(treasure["longitude"].get<double>()),
                      token)
                      .status,
                  200);
    }
    // Seconds on the server's clock. Atomic because the test thread changes it while server
    // threads may read it.
    std::atomic<double> now{1000};
};

TEST_F(TreasureReachTest, AClaimIsTakenOnlyWithinReachOfWhereThePlayerStands) {
    const std::string token = Guest();
    const json t = Get("/treasures/nearby?lat=56.01&lng=92.87&radius=2000", token).json[0];
    const std::string claim = "/treasures/" + std::to_string(t["id"].get<int64_t>()) + "/claim";
    const std::string other = Guest();
    EXPECT_EQ(Post(claim, other, json::object()).status, 403);  // never said where it is

    // The refused claims come first and leave the treasure unclaimed. The successful one has to be
    // last, since a claimed treasure answers 409 whatever the distance.
    StandNorthOf(token, t, 1000);
    EXPECT_EQ(Post(claim, token, json::object()).status, 403);
    StandNorthOf(token, t, 200);
    // No time has passed since the report, so 200 m is too far. The same distance is accepted
    // below once the clock has moved.
    EXPECT_EQ(Post(claim, token, json::object()).status, 403);
    // A position in the claim is taken over the one last reported.
    const json far = {{"latitude", t["latitude"].get<double>() + 0.01},
                      {"longitude", t["longitude"]}};
    // 0.01 degrees of latitude is about 1112 m north of the treasure.
    EXPECT_EQ(Post(claim, token, far).status, 403);
    // A position goes stale: two minutes on, even one at the treasure no longer counts.
    StandNorthOf(other, t, 0);
    // The clock goes from 1000 to 1121, which makes the report 121 seconds old. The other player
    // stood exactly at the treasure, so age is the one reason left to refuse.
    now = now.load() + 121;
    EXPECT_EQ(Post(claim, other, json::object()).status, 403);
    // Half a minute after standing 200 m away a brisk walk reaches the treasure.
    StandNorthOf(token, t, 200);
    // The first player's old report was stale as well, so it was renewed at 1121. At 1151 it is 30
    // seconds old, and the allowed distance has grown with that time.
    now = now.load() + 30;
    EXPECT_EQ(Post(claim, token, json::object()).status, 200);
}

TEST_F(ConversationTest, GeoValidationJudgesPlausibility) {
    const std::string token = Guest();
    struct Case {
        json body;
        bool valid;
    } cases[] = {
        {{{"lat", 56.01}, {"lng", 92.87}, {"speed", 1.5}}, true},
        {{{"lat", 56.01}, {"lng", 92.87}, {"speed", 500}}, false},
        {{{"lat", 56.01}, {"lng", 92.87}, {"speed", -1}}, false},
        {{{"lat", 0}, {"lng", 0}, {"speed", 0}}, false},
        {{{"lat", 91}, {"lng", 0}, {"speed", 0}}, false},
        {{{"lat", 12.5}, {"lng", 34.25}, {"speed", 1.5}}, false},  // far from the city
    };
    for (const auto& c : cases) {
        auto r = Post("/geo/validate", token, c.body);
        // An implausible position is a normal answer, not an error: the status stays 200 and
        // "valid" carries the verdict, with a reason in both cases.
        ASSERT_EQ(r.status, 200) << c.body;
        EXPECT_EQ(r.json["valid"], c.valid) << c.body;
        EXPECT_FALSE(r.json["reason"].get<std::string>().empty()) << c.body;
    }
    // A latitude sent as a string is malformed input, not an implausible place, hence 400 instead
    // of a verdict.
    EXPECT_EQ(Post("/geo/validate", token, {{"lat", "56"}, {"lng", 92.87}}).status, 400);
}

}  // namespace
}  // namespace devserver
