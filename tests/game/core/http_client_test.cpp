#include "game/core/http_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/service.h"
#include "engine/resources/resources.h"
#include "engine/testing/loopback_server.h"
#include "engine/testing/net_harness.h"
#include "game/core/vyr_settings.h"

namespace Vyr::Core {
namespace {

using engine::testing::LoopbackReply;
using engine::testing::PumpUntil;

// What reached the two callbacks. The callbacks share its storage, so a request that outlives
// the Outcome (a test that fails before its answer came) writes nowhere it should not.
struct Outcome {
    struct State {
        int successes = 0;
        int errors = 0;
        std::string text;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    int& successes = state->successes;
    int& errors = state->errors;
    std::string& text = state->text;

    Outcome() = default;
    Outcome(const Outcome&) = delete;
    Outcome& operator=(const Outcome&) = delete;

    HttpClient::Callback success() const {
        return [s = state](const std::string& t) {
            ++s->successes;
            s->text = t;
        };
    }
    HttpClient::Callback error() const {
        return [s = state](const std::string& t) {
            ++s->errors;
            s->text = t;
        };
    }
    bool done() const { return successes + errors > 0; }
};

class Owner : public engine::Component {};

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        HttpClient::AuthToken.clear();
        client = engine::GameObject::Create("HttpClient")->AddComponent<HttpClient>();
        owner = engine::GameObject::Create("Owner")->AddComponent<Owner>();
    }
    void TearDown() override { HttpClient::AuthToken.clear(); }

    engine::testing::Harness h;
    HttpClient* client = nullptr;
    Owner* owner = nullptr;
};

// ---- over real sockets ----

// Constructed before the harness and destroyed after it, so that the client's transport closes
// its connections before the server stops (else the server waits out their keep-alive).
struct LoopbackServerFirst {
    engine::testing::LoopbackServer server;
};

class HttpClientLoopbackTest : public LoopbackServerFirst, public HttpClientTest {
protected:
    void SetUp() override {
        HttpClientTest::SetUp();
        engine::testing::UseCurlTransport(h);
        client->baseUrl = server.url() + "/api";
    }

    // Starts the routine on the owner and pumps frames until a callback ran.
    void Run(engine::Routine routine, const Outcome& outcome) {
        owner->StartRoutine(std::move(routine));
        ASSERT_TRUE(PumpUntil(h, [&] { return outcome.done(); }));
    }
};

TEST_F(HttpClientLoopbackTest, BearerHeaderOnlyWithAToken) {
    server.Handle("GET", "/api/items", LoopbackReply{200, "[]", "application/json"});
    Outcome first, second;
    Run(client->Get("/items", first.success(), first.error()), first);
    HttpClient::AuthToken = "secret-token";
    Run(client->Get("/items", second.success(), second.error()), second);

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/api/items");  // the plain join of base URL and endpoint
    EXPECT_FALSE(requests[0].Header("Authorization"));
    EXPECT_EQ(requests[1].Header("Authorization"), "Bearer secret-token");
    EXPECT_FALSE(requests[0].Header("Content-Type"));
    EXPECT_EQ(first.text, "[]");
    EXPECT_TRUE(h.log().Contains("[HTTP] GET " + server.url() + "/api/items"));
    EXPECT_FALSE(h.log().Contains("secret-token"));
}

TEST_F(HttpClientLoopbackTest, ErrorStatusReachesOnErrorOnly) {
    server.Handle("GET", "/api/missing",
                  LoopbackReply{404, "{\"error\":\"not here\"}", "application/json"});
    Outcome o;
    Run(client->Get("/missing", o.success(), o.error()), o);
    EXPECT_EQ(o.successes, 0);
    EXPECT_EQ(o.errors, 1);
    EXPECT_FALSE(o.text.empty());
    EXPECT_EQ(o.text.find("not here"), std::string::npos);  // the body is not passed on
    EXPECT_TRUE(h.log().Contains(engine::LogLevel::Error, "[HTTP] Error: " + o.text));
}

TEST_F(HttpClientLoopbackTest, AnswersPastTheJsonCapAreRefused) {
    const std::string atCap(HttpClient::kMaxAnswerBytes, ' ');
    server.Handle("GET", "/api/at", LoopbackReply{200, atCap, "application/json"});
    server.Handle("GET", "/api/over", LoopbackReply{200, atCap + " ", "application/json"});
    Outcome at, over;
    Run(client->Get("/at", at.success(), at.error()), at);
    EXPECT_EQ(at.successes, 1);
    Run(client->Get("/over", over.success(), over.error()), over);
    EXPECT_EQ(over.errors, 1);
    EXPECT_EQ(over.text, "Response exceeds the limit of 4194304 bytes");
}

TEST_F(HttpClientLoopbackTest, EmptySuccessBodiesGiveEmptyText) {
    for (int status : {200, 204}) {
        server.Handle("DELETE", "/api/thing", LoopbackReply{status, ""});
        Outcome o;
        o.text = "unset";
        Run(client->Delete("/thing", o.success(), o.error()), o);
        EXPECT_EQ(o.successes, 1) << status;
        EXPECT_EQ(o.text, "") << status;
    }
}

TEST_F(HttpClientLoopbackTest, JsonBodiesAreSentButNeverLogged) {
    const std::string body = "{\"password\":\"hunter2\",\"text\":\"Привет\"}";
    for (std::string method : {"POST", "PUT", "PATCH"}) {
        server.Handle(method, "/api/body", LoopbackReply{200, "ok"});
        Outcome o;
        if (method == "POST") Run(client->Post("/body", body, o.success(), o.error()), o);
        if (method == "PUT") Run(client->Put("/body", body, o.success(), o.error()), o);
        if (method == "PATCH") Run(client->Patch("/body", body, o.success(), o.error()), o);
        auto r = server.Requests().back();
        EXPECT_EQ(r.method, method);
        EXPECT_EQ(r.body, body);
        EXPECT_EQ(r.Header("Content-Type"), "application/json");
        EXPECT_TRUE(
            h.log().Contains(engine::LogLevel::Info,
                             "[HTTP] " + method + " " + server.url() + "/api/body (body hidden)"));
    }
    EXPECT_FALSE(h.log().Contains("hunter2"));
}

TEST_F(HttpClientLoopbackTest, UploadSendsOneFilePart) {
    server.Handle("POST", "/api/upload", LoopbackReply{200, "{\"url\":\"/a.png\"}"});
    Outcome named, unnamed;
    Run(client->Upload("/upload", std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}, "card.png",
                       "image/png", named.success(), named.error()),
        named);
    Run(client->Upload("/upload", std::vector<std::uint8_t>{1, 2, 3}, "", "", unnamed.success(),
                       unnamed.error()),
        unnamed);

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    ASSERT_EQ(requests[0].parts.size(), 1u);
    EXPECT_EQ(requests[0].parts[0].name, "file");
    EXPECT_EQ(requests[0].parts[0].fileName, "card.png");
    EXPECT_EQ(requests[0].parts[0].contentType, "image/png");
    EXPECT_EQ(requests[0].parts[0].bytes, std::string("\x89PNG"));
    ASSERT_EQ(requests[1].parts.size(), 1u);
    EXPECT_EQ(requests[1].parts[0].fileName, "file.dat");
    EXPECT_EQ(requests[1].parts[0].contentType, "application/octet-stream");
    EXPECT_EQ(named.text, "{\"url\":\"/a.png\"}");
    EXPECT_TRUE(h.log().Contains("[HTTP] UPLOAD " + server.url() + "/api/upload (4 bytes)"));
}

TEST_F(HttpClientLoopbackTest, EmptyUploadAndBadUrlsAreRefusedWithoutSending) {
    Outcome absent, empty;
    owner->StartRoutine(client->Upload("/upload", std::nullopt, "a.png", "image/png",
                                       absent.success(), absent.error()));
    owner->StartRoutine(client->Upload("/upload", std::vector<std::uint8_t>{}, "a.png", "image/png",
                                       empty.success(), empty.error()));
    EXPECT_EQ(absent.errors, 1);
    EXPECT_EQ(absent.text, HttpClient::kEmptyUploadError);
    EXPECT_EQ(empty.errors, 1);
    EXPECT_EQ(h.log().Count("[HTTP] UPLOAD " + server.url() + "/api/upload (0 bytes)"), 2);
    EXPECT_TRUE(h.log().Contains(engine::LogLevel::Error, "[HTTP] Upload error: "));

    for (const char* endpoint : {"/items\r\nX-Injected: 1", "/a b", "/tab\there", "/nul\x01"}) {
        Outcome o;
        owner->StartRoutine(client->Get(endpoint, o.success(), o.error()));
        EXPECT_EQ(o.errors, 1) << endpoint;
        EXPECT_EQ(o.text, HttpClient::kRefusedUrlError) << endpoint;
    }
    h.Step(3);
    EXPECT_EQ(server.RequestCount(), 0u);
    EXPECT_FALSE(h.log().Contains("X-Injected"));
}

// ---- routines over the fake transport ----

class HttpClientRoutineTest : public HttpClientTest {
protected:
    void SetUp() override {
        HttpClientTest::SetUp();
        fake = &engine::testing::UseFakeTransport(h);
        fake->On("GET", client->baseUrl + "/ping", engine::net::FakeTransport::Reply(200, "pong"));
    }
    engine::net::FakeTransport* fake = nullptr;
};

engine::Routine Parent(engine::Ref<HttpClient> client,
                       std::shared_ptr<std::vector<std::string>> steps) {
    steps->push_back("before");
    // The callback is a named local: g++ 12 destroys a capturing lambda temporary of a co_await
    // expression twice.
    HttpClient::Callback onSuccess = [steps](const std::string& t) { steps->push_back(t); };
    co_await client->Get("/ping", onSuccess);
    steps->push_back("after");
}

TEST_F(HttpClientRoutineTest, SendsOnlyWhenStartedAndResumesTheParent) {
    engine::Routine unstarted = client->Get("/ping");
    h.Step(2);
    EXPECT_TRUE(fake->Requests().empty());  // created, not started: nothing sent

    auto steps = std::make_shared<std::vector<std::string>>();
    owner->StartRoutine(Parent(client, steps));
    // The first step runs inside StartRoutine: the request is out before any frame.
    EXPECT_EQ(fake->Requests().size(), 1u);
    EXPECT_EQ(*steps, std::vector<std::string>{"before"});
    h.Step(1);
    EXPECT_EQ(*steps, (std::vector<std::string>{"before", "pong", "after"}));
}

TEST_F(HttpClientRoutineTest, NoCallbackOnceTheRoutineEnds) {
    enum class End { Stop, DestroyOwner, DeactivateOwner };
    for (End end : {End::Stop, End::DestroyOwner, End::DeactivateOwner}) {
        Owner* local = engine::GameObject::Create("Local")->AddComponent<Owner>();
        fake->Hold();
        Outcome o;
        engine::RoutineHandle handle =
            local->StartRoutine(client->Get("/ping", o.success(), o.error()));
        ASSERT_EQ(fake->PendingCount(), 1u);
        switch (end) {
            case End::Stop:
                local->StopRoutine(handle);
                break;
            case End::DestroyOwner:
                engine::Destroy(local->gameObject());
                break;
            case End::DeactivateOwner:
                local->gameObject()->SetActive(false);
                break;
        }
        h.Step(1);
        EXPECT_EQ(fake->PendingCount(), 0u) << static_cast<int>(end);  // cancelled
        fake->Hold(false);
        fake->ReleaseAll();
        h.Step(2);
        EXPECT_FALSE(o.done()) << static_cast<int>(end);
        EXPECT_FALSE(handle.IsRunning());
    }
}

TEST_F(HttpClientRoutineTest, ThrowingCallbackEndsOnlyItsRoutine) {
    owner->StartRoutine(client->Get(
        "/ping", [](const std::string&) { throw std::runtime_error("callback broke"); }));
    h.Step(1);
    EXPECT_TRUE(h.log().Contains(engine::LogLevel::Error, "callback broke"));
    Outcome o;
    owner->StartRoutine(client->Get("/ping", o.success(), o.error()));
    h.Step(1);
    EXPECT_EQ(o.text, "pong");
}

TEST_F(HttpClientRoutineTest, FailuresWithoutCallbacksAreStillLogged) {
    fake->On("GET", client->baseUrl + "/down", engine::net::FakeTransport::ConnectionFailure());
    owner->StartRoutine(client->Get("/down"));
    h.Step(1);
    EXPECT_TRUE(h.log().Contains("[HTTP] GET " + client->baseUrl + "/down"));
    EXPECT_TRUE(h.log().Contains(engine::LogLevel::Error, "[HTTP] Error: "));
}

TEST_F(HttpClientRoutineTest, TokenGoesOnlyToTheServersOrigin) {
    HttpClient::AuthToken = "t0k";
    struct Case {
        std::string url;
        bool gets;
    };
    const Case cases[] = {{client->baseUrl + "/users/me", true},
                          {"http://127.0.0.1:8787/tiles/1/2/3.png", true},
                          {"https://127.0.0.1:8787/api/x", false},
                          {"http://127.0.0.1:9999/api/x", false},
                          {"https://images.example.org/a.png", false},
                          {"http://127.0.0.1:8787@evil.example/api", false}};
    for (const Case& c : cases) {
        engine::net::Request r;
        r.url = c.url;
        HttpClient::ApplyAuth(r);
        EXPECT_EQ(engine::net::FindHeader(r.headers, "Authorization").has_value(), c.gets) << c.url;
    }
}

TEST(VyrSettingsTest, EmptyOrMissingServerUrlFallsBack) {
    engine::testing::Harness h;
    auto root = std::filesystem::path(h.dataPath()) / "res";
    std::filesystem::create_directories(root);
    const auto previous = engine::Resources::Root();

    engine::Resources::SetRoot(root);
    EXPECT_EQ(VyrSettings::ServerUrlFromResources(), VyrSettings::kDefaultServerUrl);

    std::ofstream(root / "VyrSettings.json") << "{\"appName\":\"X\",\"serverUrl\":\"\"}";
    engine::Resources::SetRoot(root);
    EXPECT_EQ(VyrSettings::ServerUrlFromResources(), VyrSettings::kDefaultServerUrl);
    auto* client = engine::GameObject::Create("HttpClient")->AddComponent<HttpClient>();
    EXPECT_EQ(client->baseUrl, VyrSettings::kDefaultServerUrl);

    std::ofstream(root / "VyrSettings.json") << "{\"serverUrl\":\"https://vyr.example/api\"}";
    engine::Resources::SetRoot(root);
    EXPECT_EQ(VyrSettings::ServerUrlFromResources(), "https://vyr.example/api");
    EXPECT_EQ(client->baseUrl, VyrSettings::kDefaultServerUrl);  // an existing client keeps its URL

    engine::Resources::SetRoot(previous);
    EXPECT_EQ(VyrSettings::Load()->supportedLanguages, (std::vector<std::string>{"ru", "en"}));
}

}  // namespace
}  // namespace Vyr::Core
