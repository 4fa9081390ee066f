/*
 * Exercises the rules that hold across the API: bearer tokens, the admin role, body parsing, ids
 * in paths, numbers in queries, and parallel requests. Most tests run a table of inputs against an
 * expected status and label each failure with the input. The last one starts its own threads and
 * clients, gathers the results per thread and compares them after joining.
 */
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/server_fixture.h"

namespace devserver {
namespace {

using nlohmann::json;

class ApiTest : public testing::ServerTest {};

TEST_F(ApiTest, UserRoutesNeedAValidBearerToken) {
    const std::string token = Guest();
    struct Case {
        const char* what;
        httplib::Headers headers;
        int status;
    } cases[] = {
        {"no header", {}, 401},
        {"empty bearer", {{"Authorization", "Bearer "}}, 401},
        {"other scheme", {{"Authorization", "Basic " + token}}, 401},
        {"unknown token", {{"Authorization", "Bearer abc.def.ghi"}}, 401},
        {"altered token", {{"Authorization", "Bearer " + token + "x"}}, 401},
        {"valid", {{"Authorization", "Bearer " + token}}, 200},
        {"scheme in any case", {{"Authorization", "bearer " + token}}, 200},
    };
    for (const auto& c : cases) {
        auto r = client->Get("/api/users/me", c.headers);
        // The result is empty when no answer arrived at all, so this has to hold before r is
        // dereferenced.
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what;
        if (c.status == 401) {
            // With exceptions turned off, a body that isn't JSON gives a discarded value, and the
            // next check fails with the case's name instead of a throw.
            auto body = json::parse(r->body, nullptr, false);
            ASSERT_TRUE(body.is_object()) << c.what;
            EXPECT_EQ(body["error"], body["message"]) << c.what;
        }
    }
}

TEST_F(ApiTest, AdminRoutesRefusePlayers) {
    const std::string player = Guest();
    const std::string admin = Admin();
    const json move = {{"radius", 70}};
    // The same request from three callers separates the two refusals: 401 without a token, 403 for
    // a valid token that lacks the admin role.
    EXPECT_EQ(Patch("/zones/1", "", move).status, 401);
    EXPECT_EQ(Patch("/zones/1", player, move).status, 403);
    EXPECT_EQ(Patch("/zones/1", admin, move).status, 200);
}

TEST_F(ApiTest, MalformedBodiesAreRefusedWithJsonErrors) {
    const std::string token = Guest();
    // In the last case 2 << 20 makes 2,097,152 letters, so the body is well-formed but over 2 MiB
    // and is expected to get 413, not 400.
    struct Case {
        const char* what;
        std::string body;
        int status;
    } cases[] = {
        {"not json", "{nope", 400},
        {"array", "[1,2]", 400},
        {"string", "\"text\"", 400},
        {"deep nesting", std::string(100, '[') + std::string(100, ']'), 400},
        {"wrong field type", R"({"text":42})", 400},
        {"missing field", R"({"message":"hi"})", 400},
        {"too large", R"({"text":")" + std::string(2 << 20, 'a') + "\"}", 413},
    };
    for (const auto& c : cases) {
        auto r = PostRaw("/chat", token, c.body);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_TRUE(r.json.is_object() && r.json.contains("error")) << c.what << ": " << r.body;
    }
    // An empty body reads as {} (actions without parameters send "{}" or nothing).
    EXPECT_EQ(PostRaw("/auth/guest", "", "").status, 200);
}

TEST_F(ApiTest, PathIdsOutsideTheIdRangeAreNotFound) {
    const std::string token = Guest();
    // 9007199254740992 is 2 to the power 53, where doubles stop holding every integer exactly, and
    // the 23-digit number doesn't fit in 64 bits. Both must answer 404 like a plain non-number,
    // not wrap round to some other id.
    for (const char* path : {"/players/0", "/players/9007199254740992",
                             "/players/99999999999999999999999", "/players/abc"}) {
        auto r = Get(path, token);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_TRUE(r.json.is_object()) << path << ": " << r.body;
    }
}

TEST_F(ApiTest, QueryNumbersAcceptADecimalCommaAndRefuseJunk) {
    // The client writes some numbers in the device's culture.
    EXPECT_EQ(Get("/map?lat=56,01&lng=92,87&radius=500").status, 200);
    EXPECT_EQ(Get("/map?lat=56.01&lng=92.87").status, 200);
    // In order: latitude missing, not a number, infinite, a negative radius, and a latitude past
    // 90 degrees.
    for (const char* q : {"/map?lng=92.87", "/map?lat=x&lng=92.87", "/map?lat=56.01&lng=inf",
                          "/map?lat=56.01&lng=92.87&radius=-5", "/map?lat=91&lng=0"}) {
        EXPECT_EQ(Get(q).status, 400) << q;
    }
}

// Requests are answered on several threads over one connection to the database.
TEST_F(ApiTest, ConcurrentSignInsAndPostsAllSucceed) {
    constexpr int kThreads = 8, kEach = 5;
    std::vector<std::thread> threads;
    // Sized before any thread starts, and each thread appends only to its own ids[t], so no lock
    // is needed. The failure count is shared and therefore atomic.
    std::vector<std::vector<int64_t>> ids(kThreads);
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it; the rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            // One client per thread, as requests made through a shared client would wait for each
            // other.
            httplib::Client c("127.0.0.1", port);
            for (int i = 0; i < kEach; ++i) {
                auto r = c.Post("/api/auth/guest", "{}", "application/json");
                // Without a sign-in there is no token to post with, so the round counts as one
                // failure and ends here.
                if (!r || r->status != 200) {
                    ++failures;
                    continue;
                }
                auto body = json::parse(r->body);
                ids[t].push_back(body["playerId"]);
                httplib::Headers h = {
                    {"Authorization", "Bearer " + body["token"].get<std::string>()}};
                auto p = c.Post("/api/chat", h, R"({"text":"параллельно"})", "application/json");
                if (!p || p->status != 201) ++failures;
            }
        });
    }
    // The vectors may be read only after every thread has finished.
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    std::set<int64_t> unique;
    for (const auto& v : ids) unique.insert(v.begin(), v.end());
    // The set drops duplicates, so 8 threads with 5 sign-ins each must leave 40 ids; one id given
    // out twice would leave 39.
    EXPECT_EQ(unique.size(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace devserver
