#include <dirent.h>
#include <netinet/tcp.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/raw_http.h"
#include "tests/server/server_fixture.h"

namespace devserver {
namespace {

using nlohmann::json;
using testing::RawConnection;
using testing::RawRequest;

// Short read deadlines and a long keep-alive, so that a worker held by an idle connection would
// show as a request that is not answered.
class ConnectionTest : public testing::ServerTest {
protected:
    Options MakeOptions() override {
        Options o = ServerTest::MakeOptions();
        o.headerTimeoutMs = headerTimeoutMs;
        o.bodyTimeoutMs = 400;
        o.keepAliveTimeoutMs = 30000;
        o.maxConnectionsPerAddress = perAddress;
        o.maxConnections = maxConnections;
        return o;
    }

    std::unique_ptr<RawConnection> Open(const char* sourceIp = nullptr) {
        auto c = std::make_unique<RawConnection>(port, sourceIp);
        EXPECT_TRUE(c->connected());
        return c;
    }

    int perAddress = 64;
    int maxConnections = 1024;
    int headerTimeoutMs = 300;
};

TEST_F(ConnectionTest, SlowAndIdleClientsAreCutOffWithoutHoldingUpOthers) {
    perAddress = 0;
    RestartServer();
    struct Stall {
        const char* what;
        std::string sent;  // then nothing more, or one byte at a time when trickling
        bool trickle;
        int status;  // what the server answers before it closes; 0: closes without an answer
    } stalls[] = {
        {"head sent a byte at a time", "GET /api/spirits HTTP/1.1\r\n", true, 408},
        {"body never finished",
         "POST /api/chat HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"text\":", false, 408},
        {"connected, nothing sent", "", false, 0},
    };
    constexpr int kEach = 40;  // far more connections than workers
    std::vector<std::unique_ptr<RawConnection>> conns;
    for (const Stall& s : stalls) {
        for (int i = 0; i < kEach; ++i) {
            conns.push_back(Open());
            if (!s.sent.empty()) conns.back()->Send(s.sent);
        }
    }
    std::atomic<bool> stop{false};
    std::thread trickler([&] {
        while (!stop.load()) {
            for (int i = 0; i < kEach; ++i) conns[i]->Send("X");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // Everyone else is answered meanwhile.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Get("/spirits").status, 200) << i;

    for (size_t k = 0; k < std::size(stalls); ++k) {
        SCOPED_TRACE(stalls[k].what);
        for (int i = 0; i < kEach; ++i) {
            RawConnection& c = *conns[k * kEach + i];
            if (stalls[k].status != 0) {
                const testing::RawAnswer a = c.Read(3000);
                EXPECT_EQ(a.status, stalls[k].status);
                EXPECT_EQ(a.Header("connection"), "close");
            }
            EXPECT_TRUE(c.ClosedByServer(3000));
        }
    }
    stop = true;
    trickler.join();
}

TEST_F(ConnectionTest, KeptAliveConnectionsServeManyRequestsWithoutHoldingWorkers) {
    constexpr int kIdle = 40;
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < kIdle; ++i) {
        idle.push_back(Open());
        idle.back()->Send(RawRequest("GET", "/api/spirits"));
        EXPECT_EQ(idle.back()->Read().status, 200);
    }
    // Every one of them now waits, kept alive, for its next request; a new client is served.
    httplib::Client fresh("127.0.0.1", port);
    fresh.set_read_timeout(3);
    auto r = fresh.Get("/api/spirits");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // And each idle connection is still there for its next request.
    for (auto& c : idle) {
        c->Send(RawRequest("GET", "/api/zones"));
        EXPECT_EQ(c->Read().status, 200);
    }
    // Many requests on one connection, with no limit after a handful.
    RawConnection& one = *idle.front();
    for (int i = 0; i < 25; ++i) {
        one.Send(RawRequest("GET", "/api/spirits"));
        const testing::RawAnswer a = one.Read();
        ASSERT_EQ(a.status, 200) << i;
        EXPECT_NE(a.Header("connection"), "close") << i;
    }
    // Pipelined requests are answered in order.
    one.Send(RawRequest("GET", "/api/spirits") + RawRequest("GET", "/api/nowhere") +
             RawRequest("GET", "/api/users/me"));
    EXPECT_EQ(one.Read().status, 200);
    EXPECT_EQ(one.Read().status, 404);
    EXPECT_EQ(one.Read().status, 401);
    // A client that asks to close gets its answer, then the close.
    one.Send(RawRequest("GET", "/api/spirits", "Connection: close\r\n"));
    EXPECT_EQ(one.Read().status, 200);
    EXPECT_TRUE(one.ClosedByServer());
}

// The server's side of a loopback connection lives in this process: find it by its ports.
int ServerSideSocket(int serverPort, int clientPort) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    int found = -1;
    while (dirent* e = readdir(dir)) {
        const int fd = std::atoi(e->d_name);
        sockaddr_in local{}, peer{};
        socklen_t a = sizeof local, b = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &a) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &b) != 0 ||
            local.sin_family != AF_INET) {
            continue;
        }
        if (ntohs(local.sin_port) == serverPort && ntohs(peer.sin_port) == clientPort) found = fd;
    }
    closedir(dir);
    return found;
}

TEST_F(ConnectionTest, AnswersAreSentWithoutWaitingForAcknowledgements) {
    RawConnection c(port);
    c.Send(RawRequest("GET", "/api/spirits"));
    ASSERT_EQ(c.Read().status, 200);
    const int fd = ServerSideSocket(port, c.LocalPort());
    ASSERT_GE(fd, 0);
    int noDelay = 0;
    socklen_t len = sizeof noDelay;
    ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &len), 0);
    EXPECT_NE(noDelay, 0);
}

TEST_F(ConnectionTest, ConnectionsPerAddressAreCapped) {
    perAddress = 3;
    RestartServer();
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(Open());
        held.back()->Send(RawRequest("GET", "/api/spirits"));
        ASSERT_EQ(held.back()->Read().status, 200);
    }
    RawConnection over(port);
    const testing::RawAnswer refused = over.Read();
    EXPECT_EQ(refused.status, 429);
    EXPECT_TRUE(over.ClosedByServer());

    // Another address has its own count.
    RawConnection other(port, "127.0.0.2");
    other.Send(RawRequest("GET", "/api/spirits"));
    EXPECT_EQ(other.Read().status, 200);

    // A place freed is a place to take again, once the server has seen the close.
    held.pop_back();
    int status = 0;
    for (int attempt = 0; attempt < 50 && status != 200; ++attempt) {
        RawConnection again(port);
        again.Send(RawRequest("GET", "/api/spirits"));
        status = again.Read().status;
        if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(status, 200);
}

TEST_F(ConnectionTest, CompressedBodiesAreRefusedBeforeTheyAreRead) {
    // Only the head is sent: the answer comes without the body having been read at all.
    RawConnection c(port);
    c.Send(
        "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
        "Content-Encoding: gzip\r\nContent-Length: 1000000\r\n\r\n");
    const testing::RawAnswer a = c.Read(3000);
    EXPECT_EQ(a.status, 415);
    EXPECT_TRUE(json::parse(a.body, nullptr, false).contains("error")) << a.body;

    const std::string body = R"({"email":"nobody@vyr.test","password":"password1"})";
    struct Case {
        const char* encoding;
        int status;
    } cases[] = {{"gzip", 415},   {"GZIP", 415},           {"deflate", 415}, {"br", 415},
                 {"x-gzip", 415}, {"identity, gzip", 415}, {"identity", 401}};
    for (const Case& k : cases) {
        auto r = client->Post("/api/auth/login", {{"Content-Encoding", k.encoding}}, body,
                              "application/json");
        ASSERT_TRUE(r) << k.encoding;
        EXPECT_EQ(r->status, k.status) << k.encoding;
    }
}

TEST_F(ConnectionTest, RequestFramingIsStrict) {
    const std::string login = R"({"email":"nobody@vyr.test","password":"password1"})";
    const std::string n = std::to_string(login.size());
    const std::string head = "POST /api/auth/login HTTP/1.1\r\nHost: x\r\n";
    std::string chunked;
    for (size_t i = 0; i < login.size(); i += 10) {
        const std::string part = login.substr(i, 10);
        char size[8];
        std::snprintf(size, sizeof size, "%zx", part.size());
        chunked += std::string(size) + "\r\n" + part + "\r\n";
    }
    chunked += "0\r\n\r\n";
    struct Case {
        const char* what;
        std::string request;
        int status;  // 401: the login handler read the body and refused the account
    } cases[] = {
        {"one length", head + "Content-Length: " + n + "\r\n\r\n" + login, 401},
        {"the same length twice",
         head + "Content-Length: " + n + "\r\nContent-Length: " + n + "\r\n\r\n" + login, 401},
        {"two different lengths",
         head + "Content-Length: " + n + "\r\nContent-Length: 5\r\n\r\n" + login, 400},
        {"two lengths in one header", head + "Content-Length: " + n + ", 5\r\n\r\n" + login, 400},
        {"length not a number", head + "Content-Length: 5x\r\n\r\n" + login, 400},
        {"chunked body", head + "Transfer-Encoding: chunked\r\n\r\n" + chunked, 401},
        {"chunked and a length",
         head + "Transfer-Encoding: chunked\r\nContent-Length: " + n + "\r\n\r\n" + chunked, 400},
        {"unknown transfer coding", head + "Transfer-Encoding: gzip\r\n\r\n", 501},
        {"broken chunk size", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        {"bare line feed in a header", head + "X-A: 1\nX-B: 2\r\n\r\n", 400},
        {"folded header", head + "X-A: 1\r\n  continued\r\n\r\n", 400},
        {"other protocol version", "GET /api/spirits HTTP/2.0\r\n\r\n", 505},
        {"head too large", "GET /api/spirits HTTP/1.1\r\nX-Big: " + std::string(70000, 'a'), 431},
        {"body over the limit", head + "Content-Length: 99999999\r\n\r\n", 413},
        {"no host", "GET /api/spirits HTTP/1.1\r\n\r\n", 400},
        {"two hosts", "GET /api/spirits HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400},
        // What follows a bare LF must not be read as requests of their own: one answer, then
        // the close.
        {"bare line feed in a chunk extension",
         head +
             "Transfer-Encoding: chunked\r\n\r\n5;a\nGET /api/spirits HTTP/1.1\r\nHost: x\r\n\r\n" +
             RawRequest("GET", "/api/spirits"),
         400},
        {"bare line feed in a trailer",
         head + "Transfer-Encoding: chunked\r\n\r\n0\r\nX-T: 1\nGET /api/zones HTTP/1.1\r\n\r\n" +
             RawRequest("GET", "/api/spirits"),
         400},
        {"space before a chunk size",
         head + "Transfer-Encoding: chunked\r\n\r\n 5\r\nhello\r\n0\r\n\r\n", 400},
        {"a long chunk extension",
         head + "Transfer-Encoding: chunked\r\n\r\n1;" + std::string(300000, 'e') + "\r\n{\r\n",
         400},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RawConnection c(port);
        c.Send(k.request);
        const testing::RawAnswer a = c.Read(3000);
        EXPECT_EQ(a.status, k.status) << a.body;
        if (k.status != 401) {
            EXPECT_TRUE(c.ClosedByServer());
            EXPECT_EQ(c.Read(100).status, 0);  // one answer, never one per piece of the request
        }
    }
}

// Many ranges in a small request would multiply the answer: one range is served as asked,
// several separate ones as the whole file, overlapping or too many not at all.
TEST_F(ConnectionTest, ARangeIsServedAsOnePartOrAsTheWhole) {
    auto whole = client->Get("/downloads/item_coin.bundle");
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->status, 200);
    ASSERT_GT(whole->body.size(), 100u);
    std::string many = "bytes=";
    for (int i = 0; i < 400; ++i)
        many += (i ? "," : "") + std::to_string(i) + "-" + std::to_string(i);
    struct Case {
        std::string range;
        int status;
        size_t bytes;  // of the answer's body
    } cases[] = {
        {"bytes=0-9", 206, 10},
        {"bytes=0-9,20-29,40-49", 200, whole->body.size()},
        {"bytes=0-9,5-20", 416, 0},
        {"bytes=0-0,0-0", 416, 0},
        {many, 416, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.range.substr(0, 40));
        RawConnection c(port);
        c.Send(RawRequest("GET", "/downloads/item_coin.bundle", "Range: " + k.range + "\r\n"));
        const testing::RawAnswer a = c.Read(3000);
        EXPECT_EQ(a.status, k.status);
        if (k.status != 416) {
            EXPECT_EQ(a.body.size(), k.bytes);
            EXPECT_EQ(a.body, whole->body.substr(0, k.bytes));
        }
    }
}

// A few addresses that keep reconnecting must not hold every place: at the cap, the idle
// connection of the address holding the most gives way to a newcomer.
TEST_F(ConnectionTest, AtTheCapAnIdleConnectionMakesRoomForANewcomer) {
    perAddress = 3;
    maxConnections = 6;
    headerTimeoutMs = 30000;  // the requests left under way stay so
    RestartServer();
    client.reset();  // the fixture's own client holds no place
    std::vector<std::unique_ptr<RawConnection>> held;
    for (const char* address : {"127.0.0.2", "127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.3"}) {
        held.push_back(Open(address));
        held.back()->Send(RawRequest("GET", "/api/spirits"));
        ASSERT_EQ(held.back()->Read().status, 200);
    }
    // The sixth place is taken by a request under way, which is never closed for another. Its
    // 100 Continue shows that the server has read its head.
    const std::string underWay =
        "POST /api/chat HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n";
    held.push_back(Open("127.0.0.4"));
    held.back()->Send(underWay);
    ASSERT_EQ(held.back()->Read(3000).status, 100);
    RawConnection newcomer(port, "127.0.0.5");
    newcomer.Send(RawRequest("GET", "/api/spirits"));
    EXPECT_EQ(newcomer.Read(3000).status, 200);
    // The oldest idle one of 127.0.0.2, which held the most, made room.
    EXPECT_TRUE(held[0]->ClosedByServer(3000));
    for (size_t i = 1; i < 5; ++i) {
        held[i]->Send(RawRequest("GET", "/api/zones"));
        EXPECT_EQ(held[i]->Read(3000).status, 200) << i;
    }
    // With every place busy mid-request, a newcomer is refused.
    for (size_t i = 1; i < 5; ++i) {
        held[i]->Send(underWay);
        ASSERT_EQ(held[i]->Read(3000).status, 100);
    }
    newcomer.Send(underWay);
    ASSERT_EQ(newcomer.Read(3000).status, 100);
    RawConnection refused(port, "127.0.0.6");
    EXPECT_EQ(refused.Read(3000).status, 503);
}

TEST_F(ConnectionTest, ExpectContinueIsAnsweredBeforeTheBody) {
    const std::string login = R"({"email":"nobody@vyr.test","password":"password1"})";
    RawConnection c(port);
    c.Send("POST /api/auth/login HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " +
           std::to_string(login.size()) + "\r\n\r\n");
    EXPECT_EQ(c.Read(3000).status, 100);
    c.Send(login);
    EXPECT_EQ(c.Read(3000).status, 401);

    RawConnection big(port);
    big.Send(
        "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
        "Content-Length: 99999999\r\n\r\n");
    EXPECT_EQ(big.Read(3000).status, 413);
}

TEST_F(ConnectionTest, AKnownPathAskedWithAnotherMethodAnswers405) {
    struct Case {
        const char* method;
        const char* path;
        int status;
        const char* allow;
    } cases[] = {
        {"PUT", "/api/users/me", 405, "GET, HEAD"},
        {"GET", "/api/auth/login", 405, "POST"},
        {"DELETE", "/api/spirits", 405, "GET, HEAD"},
        {"POST", "/api/players/5", 405, "GET, HEAD, PUT, PATCH"},
        {"FOO", "/api/users/me", 405, "GET, HEAD"},
        {"DELETE", "/tiles/a.png", 405, "GET, HEAD"},
        {"GET", "/api/nowhere", 404, ""},
        {"GET", "/api/users/me", 401, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.method) + " " + k.path);
        RawConnection c(port);
        c.Send(RawRequest(k.method, k.path));
        const testing::RawAnswer a = c.Read(3000);
        EXPECT_EQ(a.status, k.status);
        EXPECT_EQ(a.Header("allow"), k.allow);
        const json body = json::parse(a.body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << a.body;
        if (k.status == 405) {
            EXPECT_EQ(body["error"], "Method not allowed");
        }
    }
}

TEST_F(ConnectionTest, ABodyWithBytesAfterANulIsRefused) {
    const std::string token = Guest();
    const std::string smuggled("{\"text\":\"hi\"}\0{\"b\":[[[[", 23);
    auto r = PostRaw("/chat", token, smuggled);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(PostRaw("/chat", token, "{\"text\":\"hi\"}").status, 201);
}

}  // namespace
}  // namespace devserver
