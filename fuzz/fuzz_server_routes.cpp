// The dev server's routes that take a body, end to end over loopback: whatever body arrives, the
// server answers (never with an internal error) and keeps serving. The first byte picks the route
// and whether the guest's or the administrator's token goes with it; the rest is the body.
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>

#include "fuzz/fuzz_common.h"
#include "server/server.h"

namespace {

// One in-process server and one client are built on the first input and kept for the later ones,
// so what a request changes in the database is still there for the next. A failure can therefore
// depend on earlier inputs and not repeat from the last one alone. Building the backend starts the
// server and fetches both tokens over HTTP; after that each input sends exactly one request.
struct Route {
    const char* method;
    const char* path;
};

// Indexed by the low seven bits of the first byte modulo the table's length, so adding or moving
// rows changes the route that a saved input reaches. With 28 rows, 0x9E gives 30 % 28 = 2, the
// forgot route, and its high bit selects the administrator's token. A method other than POST or
// PUT is sent as PATCH.
constexpr Route kRoutes[] = {
    {"POST", "/api/auth/register"},
    {"POST", "/api/auth/login"},
    {"POST", "/api/auth/forgot"},
    {"PUT", "/api/users/me/email"},
    {"POST", "/api/players"},
    {"PATCH", "/api/players/2"},
    {"PUT", "/api/players/2"},
    {"POST", "/api/chat"},
    {"POST", "/api/geo/validate"},
    {"POST", "/api/interactions"},
    {"POST", "/api/spirits/1/chat"},
    {"POST", "/api/spirits/1/reach/respond"},
    {"POST", "/api/spirits/1/reach/dismiss"},
    {"PATCH", "/api/zones/1"},
    {"POST", "/api/treasures/1/claim"},
    {"POST", "/api/market/offer"},
    {"POST", "/api/market/1/buy"},
    {"POST", "/api/market/1/cancel"},
    {"POST", "/api/exchange/orders"},
    {"POST", "/api/exchange/orders/1/cancel"},
    {"POST", "/api/items/1/pick"},
    {"POST", "/api/items/1/use"},
    {"POST", "/api/items/exchange"},
    {"POST", "/api/stash/put"},
    {"POST", "/api/stash/take"},
    {"POST", "/api/items/admin/place"},
    {"POST", "/api/tourist/routes/1/start"},
    {"POST", "/api/tourist/routes/1/location"},
};

struct Backend {
    devserver::Server server;
    int port = 0;
    std::string guest, admin;

    // Port 0 leaves the choice of port to Start(), which returns the one to connect to. The
    // administrator's e-mail and password must match the login body in the constructor, or its
    // check aborts before any input is tried.
    static devserver::Options MakeOptions() {
        devserver::Options o;
        o.port = 0;
        o.dbPath = ":memory:";
        o.seed = true;
        o.quiet = true;
        o.fastHash = true;
        o.adminEmail = "admin@vyr.test";
        o.adminPassword = "fuzz-admin-123";
        return o;
    }

    // The server must be started before the client is made, as the port is known only then. Each
    // check tests the result first, because a failed connection has no status to read.
    Backend() : server(MakeOptions()) {
        port = server.Start();
        httplib::Client c("127.0.0.1", port);
        auto g = c.Post("/api/auth/guest", "{}", "application/json");
        VYR_FUZZ_CHECK(g && g->status == 200);
        guest = nlohmann::json::parse(g->body).value("token", "");
        auto a =
            c.Post("/api/auth/login", R"({"email":"admin@vyr.test","password":"fuzz-admin-123"})",
                   "application/json");
        VYR_FUZZ_CHECK(a && a->status == 200);
        admin = nlohmann::json::parse(a->body).value("token", "");
    }
};

}  // namespace

// The statics come before the size check, so even an empty input starts the server, and backend
// must precede client, which takes its port. Refusals with a 4xx status pass. A 5xx is printed
// with its route and body first, since the check itself would report only the condition.
VYR_FUZZ_ENTRY {
    static Backend backend;
    static httplib::Client client("127.0.0.1", backend.port);
    if (size < 1) return 0;
    const Route& route = kRoutes[(data[0] & 0x7F) % std::size(kRoutes)];
    const std::string& token = (data[0] & 0x80) ? backend.admin : backend.guest;
    const std::string body(AsText(data + 1, size - 1));
    httplib::Headers headers = {{"Authorization", "Bearer " + token}};
    const std::string method = route.method;
    httplib::Result r =
        method == "POST"  ? client.Post(route.path, headers, body, "application/json")
        : method == "PUT" ? client.Put(route.path, headers, body, "application/json")
                          : client.Patch(route.path, headers, body, "application/json");
    VYR_FUZZ_CHECK(r);  // the server still answers
    if (r->status >= 500)
        std::fprintf(stderr, "%s %s -> %d: %s\n", route.method, route.path, r->status,
                     r->body.c_str());
    VYR_FUZZ_CHECK(r->status < 500);
    return 0;
}
