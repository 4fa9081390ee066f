#include "tests/server/server_fixture.h"

namespace devserver {
namespace {

TEST(ServerLifecycle, StartsOnAnEphemeralPortAndStopsCleanly) {
    Options o;
    o.port = 0;
    o.quiet = true;
    Server server(o);
    const int port = server.Start();
    ASSERT_GT(port, 0);
    EXPECT_EQ(server.BaseUrl(), "http://127.0.0.1:" + std::to_string(port) + "/api");
    EXPECT_EQ(server.Start(), port);  // already running

    httplib::Client client("127.0.0.1", port);
    auto r = client.Post("/api/auth/guest", "{}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // Without seeding there is an empty world and no administrator.
    EXPECT_EQ(client.Get("/api/spirits")->body, "[]");

    // A second server cannot take the same port.
    Options same = o;
    same.port = port;
    Server other(same);
    EXPECT_THROW(other.Start(), std::runtime_error);

    server.Stop();
    server.Stop();
    EXPECT_FALSE(client.Get("/api/spirits"));
}

}  // namespace
}  // namespace devserver
