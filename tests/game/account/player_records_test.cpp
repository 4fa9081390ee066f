/*
 * Feeds JSON texts straight to the FromJson readers of PlayerManager's records, with no engine or
 * network, and checks which are accepted and what values come out. A refused text gives an empty
 * optional instead of a half-filled record.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "game/account/player_manager.h"

namespace Vyr::Core::testing {
namespace {

using Auth = PlayerManager::AuthResponseData;

// The mapper takes fields by exact name; a missing or null key keeps the default, any value of
// the wrong type fails the whole record.
TEST(PlayerRecords, AuthAnswerIsMappedStrictlyByFieldName) {
    struct Case {
        const char* json;
        bool reads;
        std::optional<std::string> token = {};
        std::int64_t playerId = 0;
        std::optional<std::string> role = {};
    };
    // Unknown keys and keys in another letter case are passed over, so the defaults stay.
    // 9223372036854775807 is the largest 64-bit id; one more fails the record, as do a quoted or
    // fractional id and text after the closing brace.
    const Case cases[] = {
        {R"({"token":"t","userId":1,"playerId":2,"username":"u","role":"ADMIN"})", true, "t", 2,
         "ADMIN"},
        {R"({"token":"t","playerId":9223372036854775807,"extra":[1,{}]})", true, "t",
         9223372036854775807, std::nullopt},
        {R"({"token":null,"playerId":null,"role":null})", true, std::nullopt, 0, std::nullopt},
        {R"({"Token":"t","PLAYERID":3})", true, std::nullopt, 0, std::nullopt},
        {"{}", true, std::nullopt, 0, std::nullopt},
        {R"({"token":5})", false},
        {R"({"token":"t","playerId":"2"})", false},
        {R"({"token":"t","playerId":2.5})", false},
        {R"({"token":"t","playerId":9223372036854775808})", false},
        {R"({"token":"t","role":true})", false},
        {R"({"token":"t"} trailing)", false},
        {R"(["token"])", false},
        {"", false},
    };
    for (const auto& c : cases) {
        auto d = Auth::FromJson(c.json);
        ASSERT_EQ(d.has_value(), c.reads) << c.json;
        if (!d) continue;
        EXPECT_EQ(d->token, c.token) << c.json;
        EXPECT_EQ(d->playerId, c.playerId) << c.json;
        EXPECT_EQ(d->role, c.role) << c.json;
    }
}

TEST(PlayerRecords, PlayerRecordTakesNumbersOfItsOwnWidth) {
    // The id is 2^53 + 1, which a double would round to 9007199254740992, so it has to be read as
    // an integer. Experience has 32 bits: 2147483647 fits and 2147483648 is refused. Reputation
    // takes a whole number, but not a quoted one.
    auto d = PlayerManager::PlayerResponseData::FromJson(
        R"({"id":9007199254740993,"experience":2147483647,"reputation":3,"bio":"б"})");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->id, 9007199254740993);
    EXPECT_EQ(d->experience, 2147483647);
    EXPECT_EQ(d->reputation, 3.0);
    EXPECT_EQ(d->bio, "б");
    EXPECT_FALSE(d->nickname);
    EXPECT_FALSE(PlayerManager::PlayerResponseData::FromJson(R"({"experience":2147483648})"));
    EXPECT_FALSE(PlayerManager::PlayerResponseData::FromJson(R"({"reputation":"1"})"));
}

}  // namespace
}  // namespace Vyr::Core::testing
