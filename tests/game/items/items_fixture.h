#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/net/fake_transport.h"
#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"
#include "engine/testing/net_harness.h"
#include "game/account/player_manager.h"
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

    ItemManager::ActionCallback Callback() {
        return [this](bool success, const std::optional<std::string>& t) {
            ++calls;
            ok = success;
            text = t;
        };
    }
};

inline ItemManager::ItemInfo CatalogItem(std::int64_t id, std::string code, std::string name) {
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
    engine::net::FakeTransport& net = engine::testing::UseFakeTransport(h);
    HttpClient* client = nullptr;
    ItemManager* items = nullptr;
    vyr::testsupport::RoutineRunner* runner = nullptr;
};

}  // namespace Vyr::Core::testing
