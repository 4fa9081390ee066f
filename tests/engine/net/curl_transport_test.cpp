/*
 * Sends requests through CurlTransport to servers on the loopback interface and checks both the
 * Response that comes back and what the server received. Send or Start hands a request over,
 * harness frames poll the transport, and the completion stores the answer in a local that the test
 * reads afterwards. Most tests go through Fetch, which does these steps in one call; those on
 * cancelling, stalls, resends and rejected requests drive the frames themselves. Handlers run
 * beside the test thread, so flags shared with them are atomic.
 */
#include "engine/net/curl_transport.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "engine/testing/harness.h"
#include "engine/testing/loopback_server.h"
#include "engine/testing/net_harness.h"

namespace engine::net {
namespace {

using testing::LoopbackReply;
using testing::LoopbackServer;
using testing::ReceivedRequest;

class CurlTransportTest : public ::testing::Test {
protected:
    // Binding the reference here relies on harness being declared above curl: it has to be
    // constructed before a transport can be put into it.
    CurlTransportTest() : curl(testing::UseCurlTransport(harness)) {}

    // Sends and pumps frames until the answer arrives.
    Response Fetch(Request request) {
        std::optional<Response> answer;
        curl.Send(std::move(request), [&answer](const Response& r) { answer = r; });
        EXPECT_TRUE(testing::PumpUntil(harness, [&] { return answer.has_value(); }));
        // If the pump gives up, the expectation above has already recorded the failure, and the
        // caller gets a default Response instead of an exception from an empty optional.
        return answer.value_or(Response{});
    }

    // The servers go last, after the transport has closed its connections: a server stopped
    // first would wait out the client's idle keep-alive connection.
    LoopbackServer server;
    LoopbackServer foreign;
    testing::Harness harness;
    CurlTransport& curl;
};

TEST_F(CurlTransportTest, GetAndPostCarryTheirHeadersAndBodies) {
    server.Handle("GET", "/api/items",
                  LoopbackReply{200, R"({"items":[]})", "application/json", {{"X-Answer", "42"}}});
    server.Handle("POST", "/api/chat", LoopbackReply{201, "created"});

    const Response got = Fetch(
        {"GET", server.url() + "/api/items?near=1", {{"Authorization", "Bearer abc"}}, {}, {}});
    EXPECT_FALSE(got.IsError());
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, R"({"items":[]})");
    // The server sent the name as X-Answer, so this also checks that response headers are looked
    // up without regard to case.
    EXPECT_EQ(got.Header("x-answer"), "42");

    const std::string body = "{\"text\":\"Привет\"}";
    const Response posted = Fetch(
        {"POST", server.url() + "/api/chat", {{"Content-Type", "application/json"}}, body, {}});
    EXPECT_EQ(posted.status, 201);
    EXPECT_EQ(posted.body, "created");

    // Fetch waits for one answer before the next request goes out, so the order of arrival is
    // fixed and the requests can be checked by index.
    const auto received = server.Requests();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].method, "GET");
    // The handler was registered for the path alone. The query string takes no part in choosing it
    // but must still arrive in the target.
    EXPECT_EQ(received[0].target, "/api/items?near=1");
    EXPECT_EQ(received[0].Header("Authorization"), "Bearer abc");
    EXPECT_EQ(received[0].body, "");
    EXPECT_EQ(received[1].method, "POST");
    // The text holds multi-byte characters, so equality here means the body's bytes were not
    // re-encoded or cut short.
    EXPECT_EQ(received[1].body, body);
    EXPECT_EQ(received[1].Header("Content-Type"), "application/json");
}

TEST_F(CurlTransportTest, OtherMethodsAndARawBodyWithoutContentType) {
    // The star accepts any method, which lets one handler serve the four requests below.
    server.Handle("*", "/r", LoopbackReply{200, "ok"});
    for (const char* method : {"PUT", "PATCH", "DELETE"}) {
        // The method is wrapped in a std::string because comparing two char pointers would compare
        // addresses, not text.
        Fetch({method, server.url() + "/r", {}, method == std::string("DELETE") ? "" : "{}", {}});
    }
    Fetch({"POST", server.url() + "/r", {}, "raw", {}});
    const auto received = server.Requests();
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0].method, "PUT");
    EXPECT_EQ(received[0].body, "{}");
    EXPECT_EQ(received[1].method, "PATCH");
    EXPECT_EQ(received[2].method, "DELETE");
    EXPECT_EQ(received[3].body, "raw");
    // libcurl adds a form content type of its own to a POST body when the caller names none, so
    // its absence shows that the transport suppresses that default.
    EXPECT_FALSE(received[3].Header("Content-Type")) << "no invented form content type";
}

TEST_F(CurlTransportTest, AnErrorStatusIsAnErrorWithItsStatusLine) {
    server.Handle("GET", "/missing",
                  LoopbackReply{404, R"({"error":"no such item"})", "application/json"});
    server.Handle("GET", "/broken", LoopbackReply{500, "", ""});
    const Response missing = Fetch({"GET", server.url() + "/missing", {}, {}, {}});
    EXPECT_TRUE(missing.IsError());
    // An answer with a bad status is still an answer: IsError is true, but transportError stays
    // false and the status is kept. A failed connection gives the opposite picture, with
    // transportError set and status 0.
    EXPECT_FALSE(missing.transportError);
    EXPECT_EQ(missing.status, 404);
    // The error text is the status line and not the JSON body. The 500 reply has an empty body and
    // gets its text in the same way.
    EXPECT_EQ(missing.error, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(Fetch({"GET", server.url() + "/broken", {}, {}, {}}).error,
              "HTTP/1.1 500 Internal Server Error");
}

TEST_F(CurlTransportTest, EmptySuccessBodies) {
    server.Handle("GET", "/empty", LoopbackReply{200, "", ""});
    server.Handle("DELETE", "/gone", LoopbackReply{204, "", ""});
    // A 200 with nothing in it and a 204, which by definition has no body, must both count as
    // success with an empty error.
    for (const auto& [method, path, status] :
         {std::tuple{"GET", "/empty", 200L}, std::tuple{"DELETE", "/gone", 204L}}) {
        const Response got = Fetch({method, server.url() + path, {}, {}, {}});
        EXPECT_FALSE(got.IsError()) << path;
        EXPECT_EQ(got.status, status);
        EXPECT_EQ(got.body, "");
        EXPECT_EQ(got.error, "");
    }
}

TEST_F(CurlTransportTest, MultipartPartsArriveWithNameFileNameTypeAndBytes) {
    server.Handle("POST", "/api/users/me/avatar", LoopbackReply{200, "{}"});
    // The length is spelled out because the data contains zero bytes: 8 bytes, then 2 zeros, then
    // the 6 letters of "binary" make 16. Without it the string would end at the first zero and the
    // test would miss a cut-off upload.
    const std::string png("\x89PNG\r\n\x1a\n\0\0binary", 16);
    Request request{"POST", server.url() + "/api/users/me/avatar", {}, {}, {}};
    request.multipart =
        Multipart{{{"file", "avatar.png", "image/png", png}, {"note", "", "", "plain field"}}};
    EXPECT_EQ(Fetch(request).status, 200);

    const auto received = server.Requests();
    ASSERT_EQ(received.size(), 1u);
    // The boundary is generated for the request, so the fixed beginning of the header is all that
    // can be compared.
    EXPECT_TRUE(received[0]
                    .Header("Content-Type")
                    .value_or("")
                    .starts_with("multipart/form-data; boundary="));
    ASSERT_EQ(received[0].parts.size(), 2u);
    // The part is picked by name, so the check does not depend on the order in which the server
    // lists the parts.
    const auto& file =
        received[0].parts[0].name == "file" ? received[0].parts[0] : received[0].parts[1];
    EXPECT_EQ(file.fileName, "avatar.png");
    EXPECT_EQ(file.contentType, "image/png");
    EXPECT_EQ(file.bytes, png);
}

TEST_F(CurlTransportTest, AConnectionFailureIsATransportErrorWithText) {
    // Kept outside the block so that the address outlives the server that supplied it.
    std::string url;
    {
        LoopbackServer gone;
        url = gone.url() + "/api/items";
    }  // nothing listens on that port any more
    const Response got = Fetch({"GET", url, {}, {}, {}});
    EXPECT_TRUE(got.IsError());
    EXPECT_TRUE(got.transportError);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.error, "Couldn't connect to server");
}

TEST_F(CurlTransportTest, UnsafeRequestsFailWithoutBeingSent) {
    struct Case {
        Request request;
        const char* error;
    };
    // These addresses point at a server that is running, so a request that slipped through would
    // be counted, and the final check for zero would catch it.
    const std::string base = server.url();
    // A CR LF inside a URL or header value would end its line and start another header, so such
    // input has to be refused and not passed on. Port 65536 is one above the largest valid port,
    // and "/api/items" has neither scheme nor host.
    const Case cases[] = {
        {{"GET", base + "/a b", {}, {}, {}}, "URL using bad/illegal format or missing URL"},
        {{"GET", base + "/a\r\nX-Injected: 1", {}, {}, {}},
         "URL using bad/illegal format or missing URL"},
        {{"GET", "file:///etc/passwd", {}, {}, {}}, "URL using bad/illegal format or missing URL"},
        {{"GET", "ftp://127.0.0.1/etc/passwd", {}, {}, {}}, "Unsupported protocol"},
        {{"GET", "/api/items", {}, {}, {}}, "URL using bad/illegal format or missing URL"},
        {{"GET", base + "/a", {{"X-Bad", "v\r\nX-Injected: 1"}}, {}, {}}, "Invalid request header"},
        {{"GET", base + "/a", {{"Bad Name", "v"}}, {}, {}}, "Invalid request header"},
        {{"GE T", base + "/a", {}, {}, {}}, "Invalid request method"},
        {{"GET", "http://127.0.0.1:65536/a", {}, {}, {}},
         "URL using bad/illegal format or missing URL"},
        {{"GET", "http://127.0.0.1:1:80/a", {}, {}, {}},
         "URL using bad/illegal format or missing URL"},
    };
    for (const auto& c : cases) {
        std::optional<Response> answer;
        curl.Send(c.request, [&answer](const Response& r) { answer = r; });
        EXPECT_FALSE(answer) << "never inside Send";
        // One frame is enough because no network is involved, yet the refusal still arrives by
        // polling like any other answer. Callers can count on Send returning before their
        // completion runs.
        harness.Step();
        ASSERT_TRUE(answer) << c.request.url;
        EXPECT_TRUE(answer->transportError);
        EXPECT_EQ(answer->error, c.error) << c.request.url;
    }
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(CurlTransportTest, ACancelledRequestNeverCallsBack) {
    server.Handle("GET", "/slow", LoopbackReply{200, "late"});
    server.Handle("GET", "/other", LoopbackReply{200, "other"});
    bool cancelledRan = false;
    // Two ways to give up a request are compared: this one is cancelled by its id, the other when
    // the PendingRequest returned by Start goes out of scope.
    const RequestId id = curl.Send({"GET", server.url() + "/slow", {}, {}, {}},
                                   [&](const Response&) { cancelledRan = true; });
    bool droppedRan = false;
    {
        PendingRequest dropped = curl.Start({"GET", server.url() + "/slow", {}, {}, {}},
                                            [&](const Response&) { droppedRan = true; });
        // Gives both requests a frame of polling, so that they are given up after the transport
        // has begun to work on them.
        harness.Step();
    }
    curl.Cancel(id);
    // Checked before any further frame, so both kinds of cancelling must take effect at once.
    EXPECT_EQ(curl.PendingCount(), 0u);
    // Another request through the same server shows the loop kept turning past their answers.
    EXPECT_EQ(Fetch({"GET", server.url() + "/other", {}, {}, {}}).body, "other");
    harness.Step(5);
    EXPECT_FALSE(cancelledRan);
    EXPECT_FALSE(droppedRan);
}

TEST_F(CurlTransportTest, DestroyingTheTransportDropsInFlightRequests) {
    server.Handle("GET", "/x", LoopbackReply{200, "x"});
    bool ran = false;
    {
        // Not installed in the harness, so the test has to poll it by hand, and the end of the
        // block destroys it with two requests outstanding. Destruction must not run their
        // completions, which refer to a local of the test.
        CurlTransport local;
        local.Send({"GET", server.url() + "/x", {}, {}, {}}, [&](const Response&) { ran = true; });
        local.Send({"GET", server.url() + "/x", {}, {}, {}}, [&](const Response&) { ran = true; });
        local.Poll();
    }
    EXPECT_FALSE(ran);
}

TEST_F(CurlTransportTest, ResponsesPastTheSizeCapFail) {
    const std::string big(100000, 'x');
    server.Handle("GET", "/sized", LoopbackReply{200, big});
    // A chunked answer does not announce its length, so the limit can't be applied from a header
    // and has to be enforced while the body comes in. The other path covers a reply sent without
    // chunking.
    server.Handle("GET", "/chunked", LoopbackReply{200, big, "text/plain", {}, /*chunked=*/true});
    curl.SetMaxResponseBytes(50000);
    for (const char* path : {"/sized", "/chunked"}) {
        const Response got = Fetch({"GET", server.url() + path, {}, {}, {}});
        EXPECT_TRUE(got.transportError) << path;
        EXPECT_EQ(got.error, "Response exceeds the limit of 50000 bytes") << path;
        // The part received before the limit was hit is not handed to the caller.
        EXPECT_EQ(got.body, "");
    }
    // The limit is inclusive: a body of 100000 bytes passes a cap of exactly 100000.
    curl.SetMaxResponseBytes(big.size());
    EXPECT_EQ(Fetch({"GET", server.url() + "/chunked", {}, {}, {}}).body, big);
    // A request's own cap holds below the transport's, never above it.
    Request capped("GET", server.url() + "/chunked");
    // The smaller cap decides. Here the transport allows 100000 and the request 30000, so 30000
    // applies; below, the request asks for 200000 but the transport's 50000 wins.
    capped.maxResponseBytes = 30000;
    EXPECT_EQ(Fetch(capped).error, "Response exceeds the limit of 30000 bytes");
    capped.maxResponseBytes = big.size() * 2;
    curl.SetMaxResponseBytes(50000);
    EXPECT_EQ(Fetch(capped).error, "Response exceeds the limit of 50000 bytes");
}

TEST_F(CurlTransportTest, PollingNeverWaitsForTheServer) {
    // Set by the test and read by the handler while frames go on, hence atomic.
    std::atomic<bool> release{false};
    server.Handle("GET", "/held", [&release](const ReceivedRequest&) {
        // Bounded, so that a broken transport fails the test instead of hanging it.
        for (int i = 0; i < 30000 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return LoopbackReply{200, "released"};
    });
    std::optional<Response> answer;
    curl.Send({"GET", server.url() + "/held", {}, {}, {}}, [&](const Response& r) { answer = r; });
    // Waits until the request has reached the server. Otherwise the 50 frames below might pass
    // before the handler holds anything, and would prove nothing.
    ASSERT_TRUE(testing::PumpUntil(harness, [&] { return server.RequestCount() == 1; }));
    harness.Step(50);
    EXPECT_FALSE(answer) << "frames went on while the server held the answer";
    release = true;
    ASSERT_TRUE(testing::PumpUntil(harness, [&] { return answer.has_value(); }));
    EXPECT_EQ(answer->body, "released");
}

TEST(CurlTransportStallTest, AStalledTransferEndsInAnError) {
    // Builds its own harness instead of using the fixture because the transport needs a shorter
    // stall limit from the start.
    testing::Harness harness;
    CurlTransportOptions options;
    options.lowSpeedTimeSeconds = 1;  // the shipped 60 s, shortened
    auto& curl = testing::UseCurlTransport(harness, options);
    LoopbackServer server;
    std::atomic<bool> release{false};
    server.Handle("GET", "/stall", [&release](const ReceivedRequest&) {
        // Holds the reply for 10000 sleeps of at least a millisecond, far longer than the
        // one-second limit, so the transport has to give up first.
        for (int i = 0; i < 10000 && !release; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return LoopbackReply{200, "too late"};
    });
    std::optional<Response> answer;
    curl.Send({"GET", server.url() + "/stall", {}, {}, {}}, [&](const Response& r) { answer = r; });
    const bool ended = testing::PumpUntil(
        harness, [&] { return answer.has_value(); }, 4000);
    // Set before the assertion, which would leave the test on failure. The handler then stops
    // waiting in either case and does not hold up the server's shutdown.
    release = true;
    ASSERT_TRUE(ended);
    EXPECT_TRUE(answer->transportError);
    EXPECT_EQ(answer->error, "Timeout was reached");
}

// A server that closes each of its first `drops` connections as soon as a request arrives,
// without a byte of answer, and answers the next one.
class DroppingServer {
public:
    explicit DroppingServer(int drops) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroing the address leaves the port at 0, which asks the system for a free one.
        // getsockname then writes the chosen port back into the same struct.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, since the thread uses the listening socket at once.
        thread_ = std::thread([this, drops] {
            // A shutdown of the listening socket ends a waiting accept.
            for (int i = 0; i <= drops; ++i) {
                // The loop takes drops + 1 connections. With drops = 1, the connection at i = 0 is
                // closed without a reply and the one at i = 1 is answered.
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                char buf[4096];
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                // A connection that closes without sending anything is not counted as a request,
                // though it does use up a turn of the loop.
                if (n > 0) {
                    ++requests;
                    if (i == drops) {
                        static constexpr char kAnswer[] =
                            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
                        // The size is reduced by one to leave out the string's terminating zero;
                        // the two bytes of "ok" then match the announced Content-Length.
                        [[maybe_unused]] ssize_t w = ::send(c, kAnswer, sizeof kAnswer - 1, 0);
                    }
                }
                ::close(c);
            }
        });
    }
    // The order matters: shutdown wakes a thread still waiting in accept, join waits for it to
    // finish, and the descriptor is closed after that, so the thread can't be left using a number
    // that has been given out again.
    ~DroppingServer() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Raised on the server's thread and read by the test.
    std::atomic<int> requests{0};

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST(CurlTransportResendTest, AGetClosedUnansweredIsSentOnceMoreAPostIsNot) {
    struct Case {
        const char* method;
        int drops;
        bool answered;
        int requests;
    };
    // A GET dropped once is sent again and answered, making 2 requests; dropped twice, it fails
    // after those same 2, with no third try. The other methods stop at 1 because the server may
    // have acted on the request before closing. That includes PUT and DELETE, although HTTP counts
    // them as repeatable.
    for (const Case& c :
         {Case{"GET", 1, true, 2}, Case{"GET", 2, false, 2}, Case{"POST", 1, false, 1},
          Case{"PUT", 1, false, 1}, Case{"PATCH", 1, false, 1}, Case{"DELETE", 1, false, 1}}) {
        SCOPED_TRACE(c.method + std::string(" dropped ") + std::to_string(c.drops));
        // Declared before the harness so that it is destroyed after it, as in the fixture above.
        DroppingServer server(c.drops);
        testing::Harness harness;
        auto& curl = testing::UseCurlTransport(harness);
        std::optional<Response> answer;
        curl.Send({c.method, server.url() + "/x", {}, {}, {}},
                  [&](const Response& r) { answer = r; });
        ASSERT_TRUE(testing::PumpUntil(harness, [&] { return answer.has_value(); }));
        EXPECT_EQ(answer->transportError, !c.answered) << answer->error;
        if (c.answered)
            EXPECT_EQ(answer->body, "ok");
        else
            EXPECT_EQ(answer->error, "Server returned nothing (no headers, no data)");
        // The count tells a resend apart from a plain failure: the GET dropped twice and the POST
        // report the same error text but differ here, 2 against 1.
        EXPECT_EQ(server.requests.load(), c.requests);
    }
}

TEST_F(CurlTransportTest, RedirectsKeepCredentialsWithinTheOrigin) {
    // Both servers run on the same host and differ in port, which is enough to make them different
    // origins.
    foreign.Handle("*", "/landing", LoopbackReply{200, "foreign"});
    server.Handle("*", "/landing", LoopbackReply{200, "home"});
    server.Handle("*", "/same", LoopbackReply{302, "", "", {{"Location", "/landing"}}});
    server.Handle("*", "/away",
                  LoopbackReply{307, "", "", {{"Location", foreign.url() + "/landing"}}});
    server.Handle("*", "/see-other", LoopbackReply{303, "", "", {{"Location", "/landing"}}});
    server.Handle("*", "/loop", LoopbackReply{302, "", "", {{"Location", "/loop"}}});
    const Headers auth = {{"Authorization", "Bearer secret"}, {"Content-Type", "application/json"}};

    EXPECT_EQ(Fetch({"GET", server.url() + "/same", auth, {}, {}}).body, "home");
    // The last request recorded is the one for /landing, so this looks at the headers after the
    // redirect and not at those of the first request.
    EXPECT_EQ(server.Requests().back().Header("Authorization"), "Bearer secret");

    EXPECT_EQ(Fetch({"PUT", server.url() + "/away", auth, "{\"a\":1}", {}}).body, "foreign");
    const auto abroad = foreign.Requests();
    ASSERT_EQ(abroad.size(), 1u);
    EXPECT_FALSE(abroad[0].Header("Authorization")) << "the token never leaves its origin";
    EXPECT_EQ(abroad[0].method, "PUT") << "307 keeps the method and body";
    EXPECT_EQ(abroad[0].body, "{\"a\":1}");

    EXPECT_EQ(Fetch({"POST", server.url() + "/see-other", auth, "{}", {}}).body, "home");
    // A 303 tells the client to fetch the result with GET, so the POST's method and its body are
    // both dropped on the second request.
    EXPECT_EQ(server.Requests().back().method, "GET");
    EXPECT_EQ(server.Requests().back().body, "");

    // This address redirects to itself, so nothing but the redirect limit can end the request.
    const Response loop = Fetch({"GET", server.url() + "/loop", {}, {}, {}});
    EXPECT_TRUE(loop.transportError);
    EXPECT_EQ(loop.error, "Number of redirects hit maximum amount");
}

// The transport follows exactly the allowed number of redirects: five hops end on the sixth
// request; a sixth hop fails without a seventh request.
TEST_F(CurlTransportTest, FollowsExactlyTheAllowedNumberOfRedirects) {
    // The hop counts below are worked out for a limit of 5; a changed default should stop the test
    // here with a clear cause.
    ASSERT_EQ(CurlTransportOptions{}.maxRedirects, 5);
    server.Handle("GET", "/hop/0", LoopbackReply{200, "arrived"});
    // Hop i points to hop i - 1, so the number in the path is the number of redirects left before
    // "arrived".
    for (int i = 1; i <= 6; ++i)
        server.Handle("GET", "/hop/" + std::to_string(i),
                      LoopbackReply{302, "", "", {{"Location", "/hop/" + std::to_string(i - 1)}}});

    const Response five = Fetch({"GET", server.url() + "/hop/5", {}, {}, {}});
    EXPECT_EQ(five.body, "arrived");
    // The paths 5, 4, 3, 2, 1 and 0 make six requests for five redirects.
    EXPECT_EQ(server.RequestCount(), 6u);

    const Response six = Fetch({"GET", server.url() + "/hop/6", {}, {}, {}});
    EXPECT_TRUE(six.transportError);
    EXPECT_EQ(six.error, "Number of redirects hit maximum amount");
    const auto requests = server.Requests();
    // Six requests from the first fetch plus 6, 5, 4, 3, 2 and 1 from the second make twelve. The
    // answer from /hop/1 would be the sixth redirect, so /hop/0 is not asked for again.
    ASSERT_EQ(requests.size(), 12u);
    EXPECT_EQ(requests.back().path, "/hop/1") << "the last hop is never followed";
}

}  // namespace
}  // namespace engine::net
