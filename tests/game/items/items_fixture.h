/*
 * Gives item tests two GoogleTest bases: one scripts HTTP answers in memory, the other runs
 * against a seeded dev server over the real transport. A test starts an item action as a routine,
 * steps the engine until it ends, then reads what the callback left in an Outcome or what the text
 * objects show. The auth token and the PlayerManager statics are process-wide, so both bases set
 * them up before a test and clear them after it.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/net/curl_transport.h"
#include "engine/net/fake_transport.h"
#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"
#include "engine/testing/net_harness.h"
#include "engine/ui/text.h"
#include "game/account/player_manager.h"
#include "game/core/default_city.h"
#include "game/core/http_client.h"
#include "game/items/inventory_manager.h"
#include "game/items/item_manager.h"
#include "tests/support/backend.h"

namespace Vyr::Core::testing {

// What an action reported.
struct Outcome {
    int calls = 0;
    bool ok = false;
    std::optional<std::string> text;

    // The callback keeps a pointer to this Outcome, so the object must neither move nor die before
    // the action reports. Counting the calls lets a test notice an action that reports twice.
    ItemManager::ActionCallback Callback() {
        return [this](bool success, const std::optional<std::string>& t) {
            ++calls;
            ok = success;
            text = t;
        };
    }
};

// The text of the object at `path`, or a marker naming the path when there is none.
inline std::string TextAt(const engine::testing::Harness& h, const std::string& path) {
    // The marker is never empty, so a check for "" fails when the object is missing.
    auto* t = h.Find<engine::ui::Text>(path);
    return t ? t->text() : "<missing " + path + ">";
}

inline ItemManager::ItemInfo CatalogueItem(std::int64_t id, std::string code, std::string name) {
    ItemManager::ItemInfo i;
    i.Id = id;
    i.Code = std::move(code);
    i.Name = std::move(name);
    return i;
}

// An engine with the fake transport, the REST client aimed at kBase, the item service and a
// routine owner. The process-wide session values start as in a fresh process.
class ItemsFakeTest : public ::testing::Test {
protected:
    static constexpr std::string_view kBase = "https://vyr.test/api";

    // The harness and the fake transport are member initialisers and exist before this body runs,
    // so the objects created here land in that engine.
    ItemsFakeTest() {
        HttpClient::AuthToken = "token";
        PlayerManager::ResetStaticsForTesting();
        client = engine::GameObject::Create("Backend")->AddComponent<HttpClient>();
        client->baseUrl = std::string(kBase);
        items = ItemManager::EnsureInstance();
        runner =
            engine::GameObject::Create("Runner")->AddComponent<vyr::testsupport::RoutineRunner>();
    }
    ~ItemsFakeTest() override {
        HttpClient::AuthToken.clear();
        PlayerManager::ResetStaticsForTesting();
    }

    static std::string Url(std::string_view path) { return std::string(kBase) + std::string(path); }

    // Tells whether the routine ended within maxFrames, not whether the action succeeded; that is
    // in the Outcome.
    bool Run(engine::Routine routine, int maxFrames = 60) {
        engine::RoutineHandle handle = runner->StartRoutine(std::move(routine));
        return h.StepUntil([&] { return !handle.IsRunning(); }, maxFrames);
    }
    std::string BodyOf(std::string_view method, std::string_view path) const {
        const auto* r = net.FindRequest(method, Url(path));
        return r ? r->body : "<no request>";
    }
    void Answer(std::string method, std::string_view path, long status, std::string body) {
        net.On(std::move(method), Url(path), engine::net::FakeTransport::Reply(status, body));
    }

    engine::testing::Harness h;
    // Initialised from h, so it must stay declared after it.
    engine::net::FakeTransport& net = engine::testing::UseFakeTransport(h);
    HttpClient* client = nullptr;
    ItemManager* items = nullptr;
    vyr::testsupport::RoutineRunner* runner = nullptr;
};

// A real seeded dev server and a client engine aimed at it through the real transport, with a
// session and the item service.
class ItemsServerTest : public ::testing::Test {
protected:
    ItemsServerTest() {
        HttpClient::AuthToken.clear();
        PlayerManager::ResetStaticsForTesting();
        h = std::make_unique<vyr::testsupport::BackendHarness>(server.BaseUrl());
        pm = AddPlayerManager(engine::GameObject::Create("Session"));
        h->Step();
        items = ItemManager::EnsureInstance();
    }
    ~ItemsServerTest() override {
        // The engine goes first, while the server member is still up and before the session values
        // are cleared. pm and items must not be used after this.
        h.reset();
        HttpClient::AuthToken.clear();
        PlayerManager::ResetStaticsForTesting();
    }

    bool Settle() { return h->Settle(); }
    // A failed ASSERT leaves just this function, so the calling test goes on unless it checks for
    // a fatal failure itself.
    void Register(const std::string& email) {
        ASSERT_TRUE(h->Run(pm->RegisterAuth(email, "password-123", email)));
        ASSERT_TRUE(pm->IsLoggedIn()) << pm->LastAuthError().value_or("");
        ASSERT_TRUE(Settle());
    }
    void SignInAdmin() {
        ASSERT_TRUE(h->Run(pm->LoginAuth(vyr::testsupport::DevServer::kAdminEmail,
                                         vyr::testsupport::DevServer::kAdminPassword)));
        ASSERT_TRUE(PlayerManager::IsAdmin());
        ASSERT_TRUE(Settle());
    }
    // The seeded spawn of that item, from a nearby load around the city centre.
    ItemManager::SpawnInfo SpawnOf(const std::string& code) {
        // The function returns a value, which rules out ASSERT here: a failed load is recorded and
        // the search still runs.
        EXPECT_TRUE(
            h->Run(items->FetchNearbyItems(DefaultCity::Latitude, DefaultCity::Longitude, 3000)));
        for (const auto& s : items->NearbySpawns) {
            if (s.ItemCode == code) return s;
        }
        ADD_FAILURE() << "no spawn of " << code;
        return {};
    }
    // The callback points at the local `o`, so the action has to report before the return; the
    // check for exactly one call covers that.
    Outcome Pick(const ItemManager::SpawnInfo& s, double lat, double lng) {
        Outcome o;
        EXPECT_TRUE(h->Run(items->PickItem(s.SpawnId, lat, lng, o.Callback())));
        EXPECT_EQ(o.calls, 1);
        return o;
    }
    std::int64_t SpiritId(const std::string& name) {
        // Goes straight to the server with the current session's token, so no frame has to be
        // stepped.
        auto r = server.Request("GET", "/spirits", HttpClient::AuthToken);
        for (const auto& s : nlohmann::json::parse(r.body, nullptr, false)) {
            if (s.value("name", "") == name) return s.value("id", std::int64_t{0});
        }
        ADD_FAILURE() << "no spirit " << name;
        return 0;
    }

    vyr::testsupport::DevServer server;
    std::unique_ptr<vyr::testsupport::BackendHarness> h;
    PlayerManager* pm = nullptr;
    ItemManager* items = nullptr;
};

}  // namespace Vyr::Core::testing
