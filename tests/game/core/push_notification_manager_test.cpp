/*
 * Makes permission, subscription and message calls on one push manager around the moment `enabled`
 * is set, then compares the whole log, so a missing, extra or misplaced line fails.
 */
#include <gtest/gtest.h>

#include "engine/testing/harness.h"
#include "game/core/push_notification_manager.h"

namespace Vyr::Core {
namespace {

TEST(PushNotificationManagerTest, LogsAsEnabledSays) {
    engine::testing::Harness h;
    auto* push = engine::GameObject::Create("Services")->AddComponent<PushNotificationManager>();
    // Before `enabled` is set, this call and the subscription leave no line, yet the received
    // message is logged.
    push->RequestPermission();
    push->SubscribeToEvents({"a"});
    push->OnMessageReceived("hello");
    push->enabled = true;
    push->RequestPermission();
    // An empty list still logs its line, which then ends after the colon and space.
    push->SubscribeToEvents({});
    push->SubscribeToEvents({"spirit", "trade"});
    EXPECT_EQ(h.log().Lines(), (std::vector<std::string>{
                                   "[Push] Message received: hello",
                                   "[Push] Requesting notification permission...",
                                   "[Push] Subscribing to events: ",
                                   "[Push] Subscribing to events: spirit, trade",
                               }));
}

}  // namespace
}  // namespace Vyr::Core
