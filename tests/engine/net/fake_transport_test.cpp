/*
 * Checks the in-memory transport that stands in for the network: how it picks a reply, when
 * completions run, and what cancelling does. Send records the request, but its completion waits
 * for a Poll, called directly or by a harness frame, and while Hold is on it also waits for a
 * release. The later tests put the transport under a component routine and check that the answer,
 * or the routine's destruction, takes effect in the expected frame.
 */
#include "engine/net/fake_transport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/net/service.h"
#include "engine/runtime/component.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/time.h"
#include "engine/testing/harness.h"
#include "engine/testing/net_harness.h"

namespace engine::net {
namespace {

Request Get(std::string url) {
    return Request("GET", std::move(url));
}

TEST(FakeTransportTest, ChoosesTheNewestMatchingRuleElseTheDefault) {
    FakeTransport fake;
    // Registered first because newer rules win: the exact and regex rules added below take their
    // own requests out of this broad one.
    fake.OnPrefix("*", "http://h/api/", FakeTransport::Reply(200, "prefix"));
    fake.On("GET", "http://h/api/items", FakeTransport::Reply(200, "exact"));
    fake.OnRegex("POST", R"(http://h/api/items/\d+/use)", FakeTransport::Reply(201, "regex"));
    // A rule can also be a function of the request. This one echoes the Authorization header,
    // which shows that headers reach the rule.
    fake.On("GET", "http://h/api/me", [](const Request& r) {
        return FakeTransport::Reply(200, FindHeader(r.headers, "Authorization").value_or("none"));
    });

    struct Case {
        std::string method, url;
        long status;
        std::string body;
    };
    // "items/x/use" does not fit the digits in the regex and falls back to the prefix rule, as
    // does DELETE, which the exact GET rule does not cover. The last address matches no rule and
    // gets the default 404.
    const std::vector<Case> cases = {
        {"GET", "http://h/api/items", 200, "exact"},
        {"DELETE", "http://h/api/items", 200, "prefix"},
        {"POST", "http://h/api/items/42/use", 201, "regex"},
        {"POST", "http://h/api/items/x/use", 200, "prefix"},
        {"GET", "http://h/api/me", 200, "Bearer t"},
        {"GET", "http://other/", 404, ""},
    };
    // Sized before sending, because the completions write by index. Each captures its own copy of
    // i, as the loop has finished by the time they run.
    std::vector<Response> got(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Request request{cases[i].method, cases[i].url, {{"Authorization", "Bearer t"}}, {}, {}};
        fake.Send(request, [&got, i](const Response& r) { got[i] = r; });
    }
    EXPECT_EQ(got[0].status, 0) << "completions wait for Poll";
    fake.Poll();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(got[i].status, cases[i].status) << cases[i].url;
        EXPECT_EQ(got[i].body, cases[i].body) << cases[i].url;
    }
    EXPECT_TRUE(got.back().IsError());
    EXPECT_EQ(got.back().error, "HTTP/1.1 404 Not Found");

    ASSERT_EQ(fake.Requests().size(), cases.size());
    // Requests are recorded in the order they were sent, so index 2 is the third case.
    EXPECT_EQ(fake.Requests()[2].request.method, "POST");
    EXPECT_NE(fake.FindRequest("GET", "http://h/api/me"), nullptr);
}

TEST(FakeTransportTest, HeldAnswersArriveInReleaseOrder) {
    FakeTransport fake;
    fake.SetDefault(FakeTransport::Reply(200, "ok"));
    fake.Hold();
    std::vector<std::string> order;
    const auto a = fake.Send(Get("http://h/a"), [&](const Response&) { order.push_back("a"); });
    const auto b = fake.Send(Get("http://h/b"), [&](const Response&) { order.push_back("b"); });
    fake.Send(Get("http://h/c"), [&](const Response&) { order.push_back("c"); });
    // Polling alone does not deliver held answers.
    fake.Poll();
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(fake.HeldIds().size(), 3u);

    // A release makes the answer ready but does not run the completion; that takes the Poll that
    // follows.
    EXPECT_TRUE(fake.Release(b));
    fake.Poll();
    EXPECT_EQ(order, (std::vector<std::string>{"b"}));

    fake.Cancel(a);
    // Releases what is still held. With b delivered and a cancelled, that leaves c.
    fake.ReleaseAll();
    fake.Poll();
    EXPECT_EQ(order, (std::vector<std::string>{"b", "c"})) << "a was cancelled";
    EXPECT_EQ(fake.PendingCount(), 0u);
    // With nothing held, Release reports false.
    EXPECT_FALSE(fake.Release());
}

TEST(FakeTransportTest, ACompletionMayCancelAnotherFinishedOneOrSendAgain) {
    FakeTransport fake;
    fake.SetDefault(FakeTransport::Reply(200));
    // Captured by reference because the id is not known until the second Send returns. That
    // happens before Poll runs the first completion, which reads it.
    RequestId second = 0;
    bool secondRan = false;
    int thirdRuns = 0;
    fake.Send(Get("http://h/1"), [&](const Response&) {
        fake.Cancel(second);
        fake.Send(Get("http://h/3"), [&](const Response&) { ++thirdRuns; });
    });
    second = fake.Send(Get("http://h/2"), [&](const Response&) { secondRan = true; });
    // Both answers are ready when this poll starts, so the first completion cancels one that is
    // already due to run in the same round.
    fake.Poll();
    EXPECT_FALSE(secondRan);
    EXPECT_EQ(thirdRuns, 0) << "a request sent from a completion answers in a later poll";
    fake.Poll();
    EXPECT_EQ(thirdRuns, 1);
}

TEST(FakeTransportTest, AThrowingCompletionIsLoggedAndTheOthersStillRun) {
    testing::Harness harness;
    auto& fake = testing::UseFakeTransport(harness);
    fake.SetDefault(FakeTransport::Reply(200));
    bool secondRan = false;
    fake.Send(Get("http://h/1"), [](const Response&) { throw std::runtime_error("boom"); });
    fake.Send(Get("http://h/2"), [&](const Response&) { secondRan = true; });
    // The frame polls the installed transport, and the exception must end up in the harness log
    // instead of leaving Step.
    harness.Step();
    EXPECT_TRUE(secondRan);
    EXPECT_TRUE(harness.log().Contains(LogLevel::Error, "boom"));
}

// Waits for one answer the way game routines do.
class Fetcher : public Component {
public:
    std::string body;
    std::uint64_t resumedInFrame = 0;
    bool callbackRan = false;

    Routine Fetch(std::string url) {
        // The handle lives in the routine's own frame. When the owner is destroyed, the frame goes
        // with it, and the handle's destructor cancels the request before its callback could touch
        // a dead component.
        PendingRequest pending = CurrentTransport()->Start(
            Get(std::move(url)), [this](const Response&) { callbackRan = true; });
        co_await Until{[&pending] { return pending.done(); }};
        body = pending.response().body;
        resumedInFrame = Time::frameCount();
    }
};

TEST(FakeTransportTest, ARoutineSeesTheAnswerInTheFrameItArrives) {
    testing::Harness harness;
    auto& fake = testing::UseFakeTransport(harness);
    fake.On("GET", "http://h/x", FakeTransport::Reply(200, "payload"));
    harness.Step();
    auto* fetcher = GameObject::Create("Fetcher")->AddComponent<Fetcher>();
    fetcher->StartRoutine(fetcher->Fetch("http://h/x"));
    // Read with no step since the routine started, so it names the frame in which the request was
    // sent.
    const auto sentIn = Time::frameCount();
    harness.Step();
    EXPECT_EQ(fetcher->body, "payload");
    // One frame later and not two: the answer has to be polled before waiting routines are checked
    // within the same frame.
    EXPECT_EQ(fetcher->resumedInFrame, sentIn + 1);
    EXPECT_TRUE(fetcher->callbackRan);
}

TEST(FakeTransportTest, DestroyingTheOwnerMidRequestCancelsIt) {
    testing::Harness harness;
    auto& fake = testing::UseFakeTransport(harness);
    fake.SetDefault(FakeTransport::Reply(200, "late"));
    fake.Hold();
    auto* object = GameObject::Create("Fetcher");
    auto* fetcher = object->AddComponent<Fetcher>();
    bool* ran = &fetcher->callbackRan;  // read only while the object lives
    fetcher->StartRoutine(fetcher->Fetch("http://h/x"));
    harness.Step();
    EXPECT_FALSE(*ran);
    EXPECT_EQ(fake.PendingCount(), 1u);

    // The frame after this call completes the destruction; the pending count is checked after it.
    Destroy(object);
    harness.Step();
    EXPECT_EQ(fake.PendingCount(), 0u) << "the routine's frame cancelled its request";
    fake.ReleaseAll();
    harness.Step(2);  // a callback into the destroyed component would trip ASan here
}

TEST(FakeTransportTest, PendingRequestOutlivingItsTransportIsHarmless) {
    // Declared outside the block so that it outlives the transport that issued it.
    PendingRequest pending;
    {
        FakeTransport fake;
        pending = fake.Start(Get("http://h/x"));
        EXPECT_TRUE(pending.active());
    }
    // The transport is already gone, so Cancel must cope without it, and the request stays
    // unfinished.
    pending.Cancel();
    EXPECT_FALSE(pending.done());

    FakeTransport fake;
    fake.SetDefault(FakeTransport::Reply(204));
    PendingRequest moved = fake.Start(Get("http://h/y"));
    // Moving hands the request over: the answer reaches the new handle, and the old one becomes
    // inactive, so its destruction can't cancel a request it no longer holds.
    PendingRequest target = std::move(moved);
    fake.Poll();
    EXPECT_TRUE(target.done());
    EXPECT_EQ(target.response().status, 204);
    EXPECT_FALSE(moved.active());
}

}  // namespace
}  // namespace engine::net
