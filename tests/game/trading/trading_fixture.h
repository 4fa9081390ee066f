#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "engine/net/curl_transport.h"
#include "engine/net/fake_transport.h"
#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"
#include "engine/testing/net_harness.h"
#include "game/account/player_manager.h"
#include "game/core/http_client.h"
#include "tests/support/backend.h"

namespace Vyr::Core::testing {

// Where the screens' pictures go: build/screens/<name>.
std::string ShotPath(const std::string& name);
// The text of the Text at `path` under the harness's scene, or a note that names the missing path.
std::string TextAt(const engine::testing::Harness& h, const std::string& path);

// Every shown button's label fits inside its button (texts run on past their rectangle, so a
// label too wide for its button spills over the button's edges). Names the offenders.
std::string LabelsPastTheirButtons(engine::GameObject* root);
// Every shown button lies inside a screen of width x height (the frame must be laid out).
std::string ButtonsOffScreen(engine::GameObject* root, int width, int height);
// Lays the frame out at each phone size (540x960, 1080x1920, 1080x2400), renders it to
// ShotPath(shotPrefix + "<w>x<h>.png") and runs `check` with the size and its name ("1080x2400").
void AtEveryPhoneSize(
    engine::testing::Harness& h, const std::string& shotPrefix,
    const std::function<void(int width, int height, const std::string& at)>& check);
// Every shown text laid out in a row is as wide as its letters and clear of its neighbours.
std::string TextsPastTheirCells(engine::GameObject* root);

// A fake transport with the REST client aimed at kBase and a routine owner: for answers a real
// server does not give (late, malformed, refused).
class FakeTradingTest : public ::testing::Test {
protected:
    static constexpr std::string_view kBase = "https://vyr.test/api";

    FakeTradingTest() {
        HttpClient::AuthToken = "token-of-a-test-player";
        client = engine::GameObject::Create("Backend")->AddComponent<HttpClient>();
        client->baseUrl = std::string(kBase);
        runner =
            engine::GameObject::Create("Runner")->AddComponent<vyr::testsupport::RoutineRunner>();
    }
    ~FakeTradingTest() override { HttpClient::AuthToken.clear(); }

    static std::string Url(std::string_view path) { return std::string(kBase) + std::string(path); }

    bool Run(engine::Routine routine, int maxFrames = 60) {
        engine::RoutineHandle handle = runner->StartRoutine(std::move(routine));
        return h.StepUntil([&] { return !handle.IsRunning(); }, maxFrames);
    }
    std::string TextOf(const std::string& path) const { return TextAt(h, path); }
    int Posts() const {
        int n = 0;
        for (const auto& r : net.Requests()) n += r.request.method == "POST";
        return n;
    }
    std::string BodyOf(std::string_view method, std::string_view path) const {
        const auto* r = net.FindRequest(method, Url(path));
        return r ? r->body : "<no request>";
    }

    engine::testing::Harness h;
    engine::net::FakeTransport& net = engine::testing::UseFakeTransport(h);
    HttpClient* client = nullptr;
    vyr::testsupport::RoutineRunner* runner = nullptr;
};

// A real seeded dev server and a client engine aimed at it. Players are guests made on the
// server; Use switches the process-wide token (and the signed-in id) to one of them.
class ServerTradingTest : public ::testing::Test {
protected:
    struct Player {
        std::string token;
        std::int64_t id = 0;
    };

    ServerTradingTest() {
        HttpClient::AuthToken.clear();
        PlayerManager::ResetStaticsForTesting();
        h = std::make_unique<vyr::testsupport::BackendHarness>(server.BaseUrl());
    }
    ~ServerTradingTest() override {
        h.reset();
        HttpClient::AuthToken.clear();
        PlayerManager::ResetStaticsForTesting();
    }

    Player NewGuest() {
        const vyr::testsupport::DevServer::Account guest = server.Guest();
        EXPECT_FALSE(guest.token.empty());
        return {guest.token, guest.playerId};
    }
    static void Use(const Player& p) { HttpClient::AuthToken = p.token; }

    // What the server holds, past the game's client.
    nlohmann::json ServerGet(const Player& p, const std::string& path) {
        auto r = server.Request("GET", path, p.token);
        EXPECT_EQ(r.status, 200) << path << ": " << r.body;
        return nlohmann::json::parse(r.body, nullptr, false);
    }
    std::int64_t ServerBalance(const Player& p) {
        return ServerGet(p, "/wallet").value("balance", std::int64_t{-1});
    }
    // Pieces of the item in the player's inventory on the server.
    int ServerHeld(const Player& p, std::int64_t itemId) {
        int held = 0;
        for (const auto& e : ServerGet(p, "/items/inventory")) {
            if (e.value("id", std::int64_t{0}) == itemId) held += e.value("quantity", 0);
        }
        return held;
    }
    // The catalogue id of the item with this code; 0 when there is none.
    std::int64_t ItemIdOf(const std::string& code);
    // The administrator lays the pieces out at the city centre and the player picks them up.
    void Grant(const Player& p, std::int64_t itemId, int quantity);

    bool Run(engine::Routine routine) { return h->Run(std::move(routine)); }
    // Until no request has been pending for a few frames in a row: a screen chains its loads
    // (an order, then the own orders, then the book), resuming a frame after each answer.
    bool Settle() { return h->Settle(5); }

    vyr::testsupport::DevServer server;
    std::unique_ptr<vyr::testsupport::BackendHarness> h;
    std::string adminToken;
};

}  // namespace Vyr::Core::testing
