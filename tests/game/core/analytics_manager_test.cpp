/*
 * Checks that AnalyticsManager writes its events as log lines, and writes nothing until its
 * enabled flag is set.
 */
#include <gtest/gtest.h>

#include "engine/testing/harness.h"
#include "game/core/analytics_manager.h"

namespace Vyr::Core {
namespace {

TEST(AnalyticsManagerTest, WritesEventsOnlyWhileEnabled) {
    engine::testing::Harness h;
    auto* go = engine::GameObject::Create("Services");
    auto* analytics = go->AddComponent<AnalyticsManager>();
    analytics->TrackScreen("MainMenu");
    analytics->TrackEvent("open");
    EXPECT_TRUE(h.log().Lines().empty());

    analytics->enabled = true;
    analytics->TrackEvent("open");
    analytics->TrackEvent("tap", "");
    analytics->TrackScreen("MainMenu");
    analytics->TrackError("boom", "at line 1");
    analytics->SetUserId("42");
    EXPECT_EQ(h.log().Lines(), (std::vector<std::string>{
                                   "[Analytics] Event: open",
                                   "[Analytics] Event: tap | ",
                                   "[Analytics] Event: screen_view | MainMenu",
                                   "[Analytics] Event: error | boom",
                                   "[Analytics] Event: set_user_id | 42",
                               }));
}

}  // namespace
}  // namespace Vyr::Core
