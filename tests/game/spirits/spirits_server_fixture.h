#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/net/curl_transport.h"
#include "game/account/player_manager.h"
#include "game/core/http_client.h"
#include "tests/support/backend.h"

namespace Vyr::Core::testing {

// A real seeded development backend and a client engine aimed at it, with a PlayerManager.
class SpiritsServerTest : public ::testing::Test {
protected:
    SpiritsServerTest() {
        ForgetProcess();
        h = std::make_unique<vyr::testsupport::BackendHarness>(server.BaseUrl());
        pm = AddPlayerManager(engine::GameObject::Create("Session"));
        h->Step();
    }
    ~SpiritsServerTest() override {
        h.reset();
        ForgetProcess();
    }
    static void ForgetProcess() {
        HttpClient::AuthToken.clear();
        PlayerManager::ResetStaticsForTesting();
    }
    // Every request of the engine has ended.
    bool Settle() { return h->Settle(); }
    void SignIn(const std::string& email) {
        ASSERT_TRUE(h->Run(pm->RegisterAuth(email, "password-123", email)));
        ASSERT_TRUE(pm->IsLoggedIn()) << pm->LastAuthError().value_or("");
        ASSERT_TRUE(Settle());
    }

    vyr::testsupport::DevServer server;
    std::unique_ptr<vyr::testsupport::BackendHarness> h;
    PlayerManager* pm = nullptr;
};

}  // namespace Vyr::Core::testing
