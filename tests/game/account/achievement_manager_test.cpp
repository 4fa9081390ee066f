/*
 * Checks how AchievementManager loads the achievement list, using canned answers from the fake
 * transport. The fixture supplies a token and the manager, and its Refresh runs the manager's
 * routine to the end and hands back what the callback reported. The tests then read the list, the
 * last error and the recorded requests. Two of them hold the answers back, to control the order in
 * which replies arrive and to destroy the manager while a request is still open.
 */
#include "game/account/achievement_manager.h"

#include <gtest/gtest.h>

#include <optional>

#include "engine/runtime/log.h"
#include "tests/game/account/account_fixture.h"

namespace Vyr::Core::testing {
namespace {

class AchievementManagerTest : public AccountTest {
protected:
    // AccountTest's constructor has run by now and cleared the token, so it is set here; without
    // one a refresh fails before sending anything.
    AchievementManagerTest() {
        HttpClient::AuthToken = "tok";
        am = AchievementManager::EnsureInstance();
    }
    // Refreshes and returns what onDone reported (none when it was not called).
    std::optional<bool> Refresh() {
        std::optional<bool> result;
        Run(am->Refresh([&result](bool ok) { result = ok; }));
        return result;
    }
    AchievementManager* am = nullptr;
};

TEST_F(AchievementManagerTest, EnsureInstanceCreatesOneNamedObject) {
    EXPECT_EQ(am->gameObject()->name(), "AchievementManager");
    EXPECT_EQ(AchievementManager::EnsureInstance(), am);
    EXPECT_TRUE(am->Achievements.empty());
    EXPECT_FALSE(am->LastError());
}

TEST_F(AchievementManagerTest, LoadsRecordsInReplyOrderWithDefaults) {
    // The bare 7 between the two records is not an object and is skipped, so three elements give
    // two achievements. The reward of 9000000000 does not fit in 32 bits.
    net.On("GET", Url("/achievements"),
           FakeTransport::Reply(
               200, R"([{"id":3,"code":"first","title":"Первый","description":"d","icon":"i",)"
                    R"("type":"INTERACTIONS","target":5,"progress":5,"unlocked":true,)"
                    R"("rewardVyriks":9000000000,"sortOrder":2},)"
                    R"(7,{"id":4,"title":"Второй"}])"));
    EXPECT_EQ(Refresh(), true);
    ASSERT_EQ(am->Achievements.size(), 2u);
    const auto& a = am->Achievements[0];
    EXPECT_EQ(a.Id, 3);
    EXPECT_EQ(a.Code, "first");
    EXPECT_EQ(a.Title, "Первый");
    EXPECT_EQ(a.Type, "INTERACTIONS");
    EXPECT_EQ(a.Target, 5);
    EXPECT_TRUE(a.Unlocked);
    EXPECT_EQ(a.RewardVyriks, 9000000000);
    EXPECT_EQ(a.SortOrder, 2);
    // The second record has only an id and a title: a missing number becomes 0, a missing flag
    // false and a missing text no value.
    const auto& b = am->Achievements[1];
    EXPECT_EQ(b.Id, 4);
    EXPECT_FALSE(b.Unlocked);
    EXPECT_EQ(b.SortOrder, 0);
    EXPECT_FALSE(b.Code);
    EXPECT_EQ(am->UnlockedCount(), 1);
    EXPECT_FALSE(am->LastError());
    EXPECT_TRUE(h.log().Contains("[AchievementManager] Loaded 2 achievements"));
    EXPECT_EQ(AuthHeaderOf("GET", "/achievements"), "Bearer tok");
}

// Each case starts from one loaded record.
TEST_F(AchievementManagerTest, FailuresFollowTheirTable) {
    // The count is the number of records left afterwards. A failed refresh keeps the one loaded
    // before it, so it stays 1; a valid empty array is a success and replaces the list, giving 0.
    struct Case {
        const char* what;
        std::string token;
        engine::net::Response answer;
        std::optional<std::string> error;
        std::size_t count;
    };
    const Case cases[] = {
        {"no token", "", FakeTransport::Reply(200, "[]"), "Нет авторизации", 1},
        {"transport error", "tok", FakeTransport::Reply(500), "HTTP/1.1 500 Internal Server Error",
         1},
        {"unconvertible value", "tok", FakeTransport::Reply(200, R"([{"id":2,"target":"x"}])"),
         "Некорректный ответ сервера", 1},
        {"not an array", "tok", FakeTransport::Reply(200, R"({"id":1})"),
         "Некорректный ответ сервера", 1},
        {"empty array", "tok", FakeTransport::Reply(200, "[]"), std::nullopt, 0},
    };
    for (const auto& c : cases) {
        // Each case changes the error, the token or the list, so one good load brings back the
        // same start before the next.
        HttpClient::AuthToken = "tok";
        net.On("GET", Url("/achievements"), FakeTransport::Reply(200, R"([{"id":1}])"));
        ASSERT_EQ(Refresh(), true);

        HttpClient::AuthToken = c.token;
        // Drops the request of that good load, so the count below covers this case alone: 0
        // without a token, otherwise 1.
        net.ClearRequests();
        net.On("GET", Url("/achievements"), c.answer);
        EXPECT_EQ(Refresh(), !c.error.has_value()) << c.what;
        EXPECT_EQ(am->LastError(), c.error) << c.what;
        EXPECT_EQ(am->Achievements.size(), c.count) << c.what;
        EXPECT_EQ(net.Requests().size(), c.token.empty() ? 0u : 1u) << c.what;
    }
}

// Each held request keeps the reply that was set when it was sent: ids 1 and 2 for the first, id 3
// for the second. The second is released first, so the first one's reply arrives last and its two
// records stay. Arrival decides, not the order of the calls.
TEST_F(AchievementManagerTest, OverlappingRefreshesLeaveTheLastReply) {
    net.Hold();
    net.On("GET", Url("/achievements"), FakeTransport::Reply(200, R"([{"id":1},{"id":2}])"));
    auto first = runner->StartRoutine(am->Refresh());
    net.On("GET", Url("/achievements"), FakeTransport::Reply(200, R"([{"id":3}])"));
    auto second = runner->StartRoutine(am->Refresh());
    const auto ids = net.HeldIds();
    ASSERT_EQ(ids.size(), 2u);
    net.Release(ids[1]);
    h.Step(2);
    net.Release(ids[0]);
    ASSERT_TRUE(h.StepUntil([&] { return !first.IsRunning() && !second.IsRunning(); }, 10));
    ASSERT_EQ(am->Achievements.size(), 2u);
    EXPECT_EQ(am->Achievements[0].Id, 1);
}

// The routine runs on the runner's object, so it outlives the manager. It must still end and call
// back, and it reports false although the released answer is a valid list.
TEST_F(AchievementManagerTest, CallerHearsTheEndWhenTheManagerGoesFirst) {
    net.Hold();
    net.On("GET", Url("/achievements"), FakeTransport::Reply(200, "[]"));
    std::optional<bool> result;
    auto handle = runner->StartRoutine(am->Refresh([&result](bool ok) { result = ok; }));
    engine::Destroy(am->gameObject());
    net.ReleaseAll();
    ASSERT_TRUE(h.StepUntil([&] { return !handle.IsRunning(); }, 10));
    EXPECT_EQ(result, false);
}

}  // namespace
}  // namespace Vyr::Core::testing
