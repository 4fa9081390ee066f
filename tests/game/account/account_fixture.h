#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/net/fake_transport.h"
#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"
#include "engine/testing/net_harness.h"
#include "game/account/player_manager.h"
#include "game/core/http_client.h"
#include "game/core/save_manager.h"
#include "tests/support/backend.h"

namespace Vyr::Core::testing {

using engine::net::FakeTransport;

// A bearer token shaped like a JSON Web Token with this payload, base64url without padding.
inline std::string TokenWithPayload(std::string_view payload) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (unsigned char c : payload) {
        buffer = (buffer << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += kAlphabet[(buffer >> bits) & 0x3F];
        }
    }
    if (bits > 0) out += kAlphabet[(buffer << (6 - bits)) & 0x3F];
    return "eyJ0eXAiOiJWWVIifQ." + out + ".c2ln";
}

// An engine with the fake transport and what a backend-facing scene carries: the REST client
// (aimed at kBase), the storage component and a routine owner. The process-wide session values
// start as in a fresh process.
class AccountTest : public ::testing::Test {
protected:
    static constexpr std::string_view kBase = "https://vyr.test/api";

    AccountTest() {
        HttpClient::AuthToken.clear();
        PlayerManager::ResetStaticsForTesting();
        auto* backend = engine::GameObject::Create("Backend");
        client = backend->AddComponent<HttpClient>();
        client->baseUrl = std::string(kBase);
        save = engine::GameObject::Create("Managers")->AddComponent<SaveManager>();
        runner =
            engine::GameObject::Create("Runner")->AddComponent<vyr::testsupport::RoutineRunner>();
    }
    ~AccountTest() override {
        HttpClient::AuthToken.clear();
        PlayerManager::ResetStaticsForTesting();
    }

    static std::string Url(std::string_view path) { return std::string(kBase) + std::string(path); }

    // A PlayerManager that has started (and so restored whatever storage holds).
    PlayerManager* StartPlayer() {
        auto* pm = engine::GameObject::Create("Player")->AddComponent<PlayerManager>();
        h.Step();
        return pm;
    }

    // Runs the routine on the runner until it ends; false when it is still running after
    // maxFrames.
    bool Run(engine::Routine routine, int maxFrames = 60) {
        engine::RoutineHandle handle = runner->StartRoutine(std::move(routine));
        return h.StepUntil([&] { return !handle.IsRunning(); }, maxFrames);
    }

    // The Authorization header of the last request to the URL, "" when none.
    std::string AuthHeaderOf(std::string_view method, std::string_view path) const {
        const auto* r = net.FindRequest(method, Url(path));
        if (!r) return "<no request>";
        return engine::net::FindHeader(r->headers, "Authorization").value_or("");
    }
    std::string BodyOf(std::string_view method, std::string_view path) const {
        const auto* r = net.FindRequest(method, Url(path));
        return r ? r->body : "<no request>";
    }

    static std::string AuthAnswer(std::string_view token, std::int64_t playerId,
                                  std::string_view username, std::string_view role) {
        return "{\"token\":\"" + std::string(token) + "\",\"userId\":" + std::to_string(playerId) +
               ",\"playerId\":" + std::to_string(playerId) + ",\"username\":\"" +
               std::string(username) + "\",\"role\":\"" + std::string(role) + "\"}";
    }

    engine::testing::Harness h;
    FakeTransport& net = engine::testing::UseFakeTransport(h);
    HttpClient* client = nullptr;
    SaveManager* save = nullptr;
    vyr::testsupport::RoutineRunner* runner = nullptr;
};

}  // namespace Vyr::Core::testing
