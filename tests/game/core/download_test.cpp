// The one download: deadline, cancel, byte cap and what it reports.
#include "game/core/download.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "engine/net/fake_transport.h"
#include "engine/runtime/worker.h"
#include "engine/testing/harness.h"
#include "engine/testing/net_harness.h"
#include "game/core/http_client.h"

namespace Vyr::Core {
namespace {

using engine::net::FakeTransport;

// An empty component that gives the routines an owner; destroying its object is how a test ends a
// running download from the owner's side.
class Owner : public engine::Component {};

// Sends requests to a fake transport, so that each test decides what is answered and when.
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        net = &engine::testing::UseFakeTransport(h);
        owner = engine::GameObject::Create("Owner")->AddComponent<Owner>();
    }
    // Starts a download; `ran` counts completions.
    std::shared_ptr<DownloadResult> Start(DownloadRequest request) {
        // Shared by the test and the callback, since the callback runs in a later step. Until then
        // it holds a default result, so tests check `ran` before trusting its contents.
        auto out = std::make_shared<DownloadResult>();
        owner->StartRoutine(Download(std::move(request), [this, out](DownloadResult& r) {
            ++ran;
            *out = r;
        }));
        return out;
    }

    engine::testing::Harness h;
    FakeTransport* net = nullptr;
    Owner* owner = nullptr;
    int ran = 0;
};

TEST_F(DownloadTest, AnswersErrorsAndTheByteCap) {
    net->On("GET", "http://t.test/ok", FakeTransport::Reply(200, "0123456789"));
    net->On("GET", "http://t.test/gone", FakeTransport::Reply(404, "no"));
    // A cap of 0 means no cap. The body is 10 bytes long, so a cap of 10 lets it through and 9
    // does not: the limit itself is still allowed.
    const struct {
        const char* url;
        std::size_t maxBytes;
        const char* error;
        bool tooLarge;
    } cases[] = {
        {"http://t.test/ok", 0, "", false},
        {"http://t.test/ok", 10, "", false},
        {"http://t.test/ok", 9, "Response exceeds the limit of 9 bytes", true},
        {"http://t.test/gone", 0, "HTTP/1.1 404 Not Found", false},
        {"http://t.test/a b", 0, "Invalid URL: control character or space", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " " + std::to_string(c.maxBytes));
        // Reset for each case, so that the check below proves exactly one completion per download,
        // for failures as well as answers.
        ran = 0;
        DownloadRequest request{engine::net::Request("GET", c.url), 0, c.maxBytes, nullptr};
        auto result = Start(request);
        h.Step(2);
        ASSERT_EQ(ran, 1);
        EXPECT_EQ(result->error, c.error);
        EXPECT_EQ(result->tooLarge, c.tooLarge);
        if (result->ok()) {
            EXPECT_EQ(result->response.body, "0123456789");
        }
    }
    // The cap travels with the request, so that the real transport stops reading past it.
    ASSERT_TRUE(net->LastRequest());
    // Index 2 is the third case, the one with a cap of 9; each case before it sent one request.
    EXPECT_EQ(net->Requests()[2].request.maxResponseBytes, 9u);
    // The refused address was never sent.
    EXPECT_FALSE(net->FindRequest("GET", "http://t.test/a b"));
}

TEST_F(DownloadTest, ALateAnswerTimesOutAndIsCancelled) {
    // Answers are held back from here until ReleaseAll, so the deadline is what ends the download.
    net->Hold();
    net->On("GET", "http://t.test/slow", FakeTransport::Reply(200, "late"));
    auto result = Start({engine::net::Request("GET", "http://t.test/slow"), 1, 0, nullptr});
    // The deadline is 1 s: at 0.9 s nothing has been reported, and at 1.1 s it has passed.
    h.StepSeconds(0.9);
    EXPECT_EQ(ran, 0);
    h.StepSeconds(0.2);
    ASSERT_EQ(ran, 1);
    EXPECT_EQ(result->error, kTimedOutError);
    // Timing out also withdraws the request from the transport, so nothing is left waiting there.
    EXPECT_EQ(net->PendingCount(), 0u);
    net->ReleaseAll();
    h.Step(2);
    EXPECT_EQ(ran, 1);  // the answer that came after runs nothing
}

TEST_F(DownloadTest, CancelledFromOutsideOrWithItsOwnerRunsNothing) {
    net->Hold();
    net->On("GET", "http://t.test/tile", FakeTransport::Reply(200, "png"));
    auto cancel = std::make_shared<DownloadCancel>();
    Start({engine::net::Request("GET", "http://t.test/tile"), 30, 0, cancel});
    h.Step(1);
    EXPECT_EQ(net->PendingCount(), 1u);
    // Cancelling takes effect by the next step. It drops the request without reporting a result,
    // unlike a timeout, which completes with an error.
    cancel->Cancel();
    h.Step(1);
    EXPECT_EQ(net->PendingCount(), 0u);

    Start({engine::net::Request("GET", "http://t.test/tile"), 30, 0, nullptr});
    h.Step(1);
    EXPECT_EQ(net->PendingCount(), 1u);
    // The routine ends with its owner and takes the pending request along, although this download
    // has no cancel handle.
    engine::Destroy(owner->gameObject());
    h.Step(1);
    EXPECT_EQ(net->PendingCount(), 0u);
    // Releasing the held answers shows that neither dropped download can still reach its callback.
    net->ReleaseAll();
    h.Step(2);
    EXPECT_EQ(ran, 0);
}

engine::Routine OffFrame(std::shared_ptr<std::thread::id> ranOn, std::shared_ptr<bool> resumed) {
    // The pointers are held by value in both the routine and the job, so the targets stay alive
    // while the routine is suspended and the worker writes.
    engine::Routine job = engine::RunOffFrame([ranOn] { *ranOn = std::this_thread::get_id(); });
    co_await job;
    *resumed = true;
}

TEST_F(DownloadTest, WorkOffTheFrameRunsOnTheWorkerThread) {
    auto ranOn = std::make_shared<std::thread::id>();
    auto resumed = std::make_shared<bool>(false);
    owner->StartRoutine(OffFrame(ranOn, resumed));
    EXPECT_FALSE(*resumed);  // never inside the frame that posted it
    h.Step(1);
    EXPECT_TRUE(*resumed);
    // A default id stands for no thread, so this proves that the job ran at all; the next check
    // proves that it ran on a thread other than the test's.
    EXPECT_NE(*ranOn, std::thread::id());
    EXPECT_NE(*ranOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace Vyr::Core
