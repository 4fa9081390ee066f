// The spirit catalogue and the interactions: records read field by field, the token wait, the
// loads' failure paths (fake transport) and the real development backend.
#include <gtest/gtest.h>

#include <string>

#include "engine/net/fake_transport.h"
#include "engine/runtime/format.h"
#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"
#include "engine/testing/net_harness.h"
#include "game/account/player_manager.h"
#include "game/core/http_client.h"
#include "game/core/json_utils.h"
#include "game/spirits/interaction_manager.h"
#include "game/spirits/spirit_manager.h"
#include "tests/game/spirits/spirits_fixture.h"

namespace Vyr::Core::testing {
namespace {

// Checks how spirit and zone records are read from JSON, and how the catalogue and interaction
// managers act on good, failed and unreadable answers. The record tests call the parsers directly.
// The others register an answer on the fake transport, let a manager's routine or call run, and
// look at its public lists, the player's profile, the log and the recorded requests. Routines are
// run to their end with Run, or started on the runner when the timing of the first request
// matters.
TEST(SpiritRecords, FieldThatCannotBeConvertedTakesItsDefaultAndTheRestIsKept) {
    auto obj = JsonUtils::ParseObject(
        R"({"id":"seven","name":"София","type":"good","heightMeters":"high","opacity":0.8,)"
        R"("photoUrl":12,"glowColor":"#FFF"})");
    ASSERT_TRUE(obj);
    const SpiritInfo s = SpiritInfo::FromJson(*obj);
    // "seven" and "high" are not numbers, so both fields fall to zero without spoiling the valid
    // fields around them.
    EXPECT_EQ(s.Id, 0);
    EXPECT_EQ(s.Name, "София");
    EXPECT_EQ(s.Type, "good");
    EXPECT_EQ(s.HeightMeters, 0.0f);
    EXPECT_FLOAT_EQ(s.Opacity, 0.8f);
    EXPECT_EQ(s.PhotoUrl, "12");  // a number takes its decimal text
    EXPECT_EQ(s.GlowColor, "#FFF");
    EXPECT_FALSE(s.Story.has_value());  // missing: no text
}

TEST(SpiritRecords, ZonePlacementModes) {
    struct Case {
        const char* mode;
        bool atPlayer;
    } cases[] = {{"", true},       {"PLAYER", true}, {"player", true},
                 {"Player", true}, {"WORLD", false}, {"geo", false}};
    for (const auto& c : cases) {
        ZoneInfo z;
        z.PlacementMode = c.mode;
        EXPECT_EQ(z.PlacesAtPlayer(), c.atPlayer) << c.mode;
    }
    auto obj = JsonUtils::ParseObject(
        R"({"id":3,"spiritId":9,"spiritName":"София","latitude":56.01,"longitude":92.87,)"
        R"("radius":"wide","placementMode":"WORLD","heightOffset":1.5})");
    const ZoneInfo z = ZoneInfo::FromJson(*obj);
    EXPECT_EQ(z.Radius, 0);
    EXPECT_EQ(z.SpiritId, 9);
    EXPECT_DOUBLE_EQ(z.HeightOffset, 1.5);
    ZoneInfo copy = z;
    EXPECT_EQ(copy, z);
    // One differing field is enough to make two zones unequal.
    copy.Radius = 1;
    EXPECT_NE(copy, z);
}

class SpiritManagerFakeTest : public FakeBackendTest {};

TEST_F(SpiritManagerFakeTest, WaitsForTheTokenInQuarterSecondsAtMostFifteen) {
    auto* sm = SpiritManager::EnsureInstance();
    HttpClient::AuthToken.clear();
    engine::RoutineHandle run = runner->StartRoutine(sm->FetchAllSpirits());
    // 59 steps of 0.25 s make 14.75 s, just short of the limit, and nothing may have been sent.
    h.Step(59, 0.25);
    EXPECT_EQ(net.Requests().size(), 0u);
    // Two more steps reach 15.25 s. The wait then gives up and the request goes out even though
    // the token is still empty.
    h.Step(2, 0.25);
    ASSERT_EQ(net.Requests().size(), 1u);
    EXPECT_EQ(net.Requests()[0].request.url, Url("/spirits"));
}

TEST_F(SpiritManagerFakeTest, TokenHeldSendsInTheFirstStep) {
    HttpClient::AuthToken = "tok";
    auto* sm = SpiritManager::EnsureInstance();
    runner->StartRoutine(sm->FetchAllSpirits());
    // There is no Step before this check: starting the routine already runs it as far as the
    // request.
    EXPECT_EQ(net.Requests().size(), 1u);
}

TEST_F(SpiritManagerFakeTest, AnswersReplaceKeepOrEmptyTheList) {
    HttpClient::AuthToken = "tok";
    auto* sm = SpiritManager::EnsureInstance();
    // The second record has no name, which the log line below prints as <null>.
    Respond("GET", "/spirits", 200, R"([{"id":1,"name":"А"},{"id":2}])");
    ASSERT_TRUE(Run(sm->FetchAllSpirits()));
    ASSERT_EQ(sm->allSpirits.size(), 2u);
    EXPECT_TRUE(LogHas("[SpiritManager] Fetched 2 spirits: 1:А, 2:<null>"));

    Respond("GET", "/spirits", 500, "");
    // Run reports only that the routine ended, so it is true for a failed request too; the list
    // and the log tell the outcome. A failure keeps the two spirits already loaded.
    ASSERT_TRUE(Run(sm->FetchAllSpirits()));
    EXPECT_EQ(sm->allSpirits.size(), 2u);
    EXPECT_TRUE(LogHas("[SpiritManager] Failed: "));

    // A successful status with an unreadable body is treated as an empty catalogue, unlike the 500
    // above.
    Respond("GET", "/spirits", 200, "<html>");
    ASSERT_TRUE(Run(sm->FetchAllSpirits()));
    EXPECT_TRUE(sm->allSpirits.empty());
}

TEST_F(SpiritManagerFakeTest, NearbyZonesQueryIsInvariantWhateverTheCulture) {
    // Russian formatting writes 56,01 with a comma. The answer is registered under a query with
    // points, so it is found only if the numbers are written independently of the culture.
    engine::Culture::SetCurrent(engine::Culture::RuRU());
    auto* sm = SpiritManager::EnsureInstance();
    Respond("GET", "/zones/nearby?lat=56.01&lng=92.875&radius=250.5", 200,
            R"([{"id":4,"spiritId":2,"spiritName":"X","spiritState":"FREE","radius":40}])");
    ASSERT_TRUE(Run(sm->CheckNearbyZones(56.01, 92.875, 250.5)));
    // The culture is global, so it is put back before the result checks, where a failing ASSERT
    // would leave the test early.
    engine::Culture::SetCurrent(engine::Culture::Invariant());
    ASSERT_EQ(sm->nearbyZones.size(), 1u);
    EXPECT_EQ(sm->nearbyZones[0].Radius, 40);
    // The answer names the spirit "X", but this zone, whose spiritState is FREE, ends up with no
    // name.
    EXPECT_EQ(sm->nearbyZones[0].SpiritName, "");
    EXPECT_TRUE(LogHas("[SpiritManager] Found 1 nearby zones"));
}

// A component that counts the interaction-complete events it hears.
class CompletionListener : public engine::Component {
public:
    void OnComplete(const std::string& type) { heard.push_back(type); }
    void Other(const std::string&) {}
    std::vector<std::string> heard;
};

TEST_F(SpiritManagerFakeTest, InteractionGainsAddToTheProfileAndRaiseOnce) {
    auto* pm = StartPlayer();
    // Known starting values for the sums below.
    pm->UpdateProfileValues(100, 2.0);
    auto* im = InteractionManager::EnsureInstance();
    auto* listener = engine::GameObject::Create("Hud")->AddComponent<CompletionListener>();
    im->OnInteractionComplete += {listener, &CompletionListener::OnComplete};
    Respond("POST", "/interactions", 200, R"({"experienceGain":10,"reputationGain":0.5})");

    // Two calls without a wait between them, so both gains have to add up: 100 + 10 + 10 = 120 and
    // 2.0 + 0.5 + 0.5 = 3.0.
    im->ListenSpirit(12, 5);
    im->ListenSpirit(12, 5);
    h.StepUntil([&] { return listener->heard.size() == 2; }, 20);
    // Compared as text, so the key order and the lack of spaces are part of the expected request.
    EXPECT_EQ(BodyOf("POST", "/interactions"), R"({"playerId":12,"spiritId":5,"type":"LISTEN"})");
    EXPECT_EQ(pm->Experience(), 120);
    EXPECT_DOUBLE_EQ(pm->Reputation(), 3.0);
    EXPECT_EQ(listener->heard, (std::vector<std::string>{"LISTEN", "LISTEN"}));

    // Not an object: no gain, still raised. A failure: nothing.
    Respond("POST", "/interactions", 200, "ok");
    im->CatchSpirit(12, 5);
    h.Step(3);
    EXPECT_EQ(listener->heard.size(), 3u);
    EXPECT_EQ(pm->Experience(), 120);
    Respond("POST", "/interactions", 503, "");
    im->ListenSpirit(12, 5);
    h.Step(3);
    EXPECT_EQ(listener->heard.size(), 3u);
    EXPECT_TRUE(LogHas("[InteractionManager] Failed: "));

    // Removed by component and method; another method of the same component stays.
    im->OnInteractionComplete += {listener, &CompletionListener::Other};
    im->OnInteractionComplete -= {listener, &CompletionListener::OnComplete};
    // Two subscriptions of one component less the removed one leaves Other, which shows that
    // removal looks at the method as well as the component.
    EXPECT_EQ(im->OnInteractionComplete.Count(), 1u);
    // A destroyed subscriber is not called.
    im->OnInteractionComplete += {listener, &CompletionListener::OnComplete};
    engine::Destroy(listener->gameObject());
    // The step lets the destruction take effect; from here on the listener pointer is not read
    // again.
    h.Step();
    Respond("POST", "/interactions", 200, "{}");
    im->ListenSpirit(12, 5);
    h.Step(3);
}

}  // namespace
}  // namespace Vyr::Core::testing
