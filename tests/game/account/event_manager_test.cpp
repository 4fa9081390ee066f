/*
 * Checks the rules of Event through EventManager's own events and through bare Event objects.
 * Subscribe() gives an id for each subscription, Unsubscribe() takes that id back once, and
 * Raise() calls the handlers in order of subscription. The later tests change the list while it is
 * being raised, first from inside a handler and then from several threads.
 */
#include "game/account/event_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/testing/harness.h"

namespace Vyr::Core::testing {
namespace {

TEST(EventManager, SubscribersRunInOrderOncePerSubscription) {
    engine::testing::Harness h;
    auto* hub = engine::GameObject::Create("Hub")->AddComponent<EventManager>();
    EXPECT_FALSE(EventManager::Instance);  // creating the hub does not register it

    hub->RaiseSpiritCaught(1);  // nobody listens: nothing happens
    std::vector<std::int64_t> calls;
    // Multiplying by ten shows in calls which handler ran: raising 4 gives 40, 4, 40.
    auto twice = [&](std::int64_t id) { calls.push_back(id * 10); };
    auto a = hub->OnSpiritCaught.Subscribe(twice);
    hub->OnSpiritCaught.Subscribe([&](std::int64_t id) { calls.push_back(id); });
    hub->OnSpiritCaught.Subscribe(twice);
    hub->RaiseSpiritCaught(4);
    EXPECT_EQ(calls, (std::vector<std::int64_t>{40, 4, 40}));

    // The id names one subscription, not the handler: the second twice stays, and raising 2 gives
    // 2, 20.
    EXPECT_TRUE(hub->OnSpiritCaught.Unsubscribe(a));
    EXPECT_FALSE(hub->OnSpiritCaught.Unsubscribe(a));
    calls.clear();
    hub->RaiseSpiritCaught(2);
    EXPECT_EQ(calls, (std::vector<std::int64_t>{2, 20}));
    hub->RaiseSpiritDiscovered(2);  // another event's list is its own
    EXPECT_EQ(calls.size(), 2u);
}

TEST(EventManager, HandlerChangingTheListAffectsTheNextRaiseOnly) {
    Event<> event;
    int first = 0, second = 0;
    // Declared before the handler, which captures it by reference: the id is known only once
    // Subscribe() has returned.
    Event<>::Id self = 0;
    self = event.Subscribe([&] {
        ++first;
        event.Unsubscribe(self);
        event.Subscribe([&] { ++second; });
    });
    event.Raise();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    event.Raise();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST(EventManager, ConcurrentSubscriptionsAreNeverLost) {
    Event<int> event;
    constexpr int kThreads = 8, kEach = 200;
    std::atomic<long> sum{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            std::vector<Event<int>::Id> mine;
            for (int i = 0; i < kEach; ++i) {
                mine.push_back(event.Subscribe([&](int v) { sum += v; }));
                // Raising 0 runs handlers while other threads change the list, yet leaves sum at 0
                // for the final count.
                event.Raise(0);
            }
            // Keep every other subscription.
            for (size_t i = 0; i < mine.size(); i += 2) event.Unsubscribe(mine[i]);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(event.SubscriberCount(), static_cast<size_t>(kThreads * kEach / 2));
    // Each surviving handler adds 1. Every thread dropped 100 of its 200, so 8 x 100 = 800 are
    // left.
    event.Raise(1);
    EXPECT_EQ(sum.load(), kThreads * kEach / 2);
}

}  // namespace
}  // namespace Vyr::Core::testing
