#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/lib/game_root.h"
#include "engine/device/location.h"
#include "engine/net/curl_transport.h"
#include "engine/runtime/component.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/testing/loopback_server.h"
#include "game/core/default_city.h"
#include "game/core/http_client.h"
#include "scenes/scenes.h"

namespace {

class Owner : public engine::Component {};

// The engine exactly as the program makes it (headless), aimed at `serverUrl`.
std::unique_ptr<engine::Engine> ProgramEngine(const std::string& serverUrl) {
    Vyr::App::GameOptions options;
    options.headless = true;
    return Vyr::App::ComposeGame(Vyr::App::ProgramServices(options), serverUrl);
}

class WiringTest : public ::testing::Test {
protected:
    ~WiringTest() override {
        engine::Log::RemoveSink(log);
        Vyr::App::UseServer({});
    }
    void SetUp() override { engine::Log::AddSink(log); }
    std::shared_ptr<engine::CaptureSink> log = std::make_shared<engine::CaptureSink>();
};

// The program once shipped without a transport: every request ended in "No HTTP transport" and
// the backend saw nothing, while the tests, which installed their own, passed.
TEST_F(WiringTest, TheProgramsServicesCarryARequestToTheServer) {
    engine::testing::LoopbackServer server;
    server.Handle("GET", "/api/users/me",
                  engine::testing::LoopbackReply(200, "{\"role\":\"PLAYER\"}"));
    auto engine = ProgramEngine(server.url() + "/api");

    Vyr::Scenes::CreateHttpClient();
    auto* owner = engine::GameObject::Create("Owner")->AddComponent<Owner>();
    std::string body, error;
    auto onOk = [&](const std::string& b) { body = b; };
    auto onError = [&](const std::string& e) { error = e; };
    owner->StartRoutine(Vyr::Core::HttpClient::Instance->Get("/users/me", onOk, onError));

    auto* curl = engine->GetService<engine::net::CurlTransport>();
    ASSERT_NE(curl, nullptr);
    for (int frame = 0; frame < 2000 && body.empty() && error.empty(); ++frame) {
        curl->Wait(5);
        engine->Step(1.0 / 60);
    }
    EXPECT_EQ(error, "");
    EXPECT_EQ(body, "{\"role\":\"PLAYER\"}");
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(server.Requests()[0].path, "/api/users/me");
    EXPECT_FALSE(log->Contains("No HTTP transport"));
}

// The location the game's components read comes from the simulation standing at the city
// centre, not from a receiver that has never had a fix.
TEST_F(WiringTest, TheLocationSimulationStandsAtTheCityCentre) {
    auto engine = ProgramEngine({});
    engine::LocationService* location = engine::LocationService::Current();
    ASSERT_NE(location, nullptr);
    location->Start(10, 5);
    for (int i = 0; i < 10 && location->status() != engine::LocationServiceStatus::Running; ++i)
        engine->Step(1.0 / 60);
    ASSERT_EQ(location->status(), engine::LocationServiceStatus::Running);
    EXPECT_DOUBLE_EQ(location->lastData().latitude, Vyr::Core::DefaultCity::Latitude);
    EXPECT_DOUBLE_EQ(location->lastData().longitude, Vyr::Core::DefaultCity::Longitude);
}

TEST_F(WiringTest, TheServerUrlIsTheGivenOneElseTheSettings) {
    {
        auto engine = ProgramEngine("http://127.0.0.1:1/api");
        Vyr::Scenes::CreateHttpClient();
        EXPECT_EQ(Vyr::Core::HttpClient::Instance->baseUrl, "http://127.0.0.1:1/api");
    }
    auto engine = ProgramEngine({});
    Vyr::Scenes::CreateHttpClient();
    EXPECT_EQ(Vyr::Core::HttpClient::Instance->baseUrl, "http://127.0.0.1:8787/api");
}

}  // namespace
