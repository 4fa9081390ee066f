/*
 * Lets a test decide both where the player is and what the backend answers. SetUp creates the
 * location manager and the client; a test then registers its answers on net, describes zones with
 * ZoneJson and walks with At. Both helpers measure in metres from the same centre, so a zone and
 * the player given equal offsets coincide.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/net/fake_transport.h"
#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"
#include "engine/testing/net_harness.h"
#include "game/core/geo_utils.h"
#include "game/core/http_client.h"
#include "game/core/location_manager.h"

namespace vyr::testsupport {

inline constexpr double kLat = 56.01, kLng = 92.87;

// A camera-scene world on the fake transport: a simulated location near kLat/kLng that the
// test moves by metres, and a signed-in backend client.
struct CameraWorldFixture : ::testing::Test {
    engine::testing::Harness h;
    // Made from h, so it must stay declared after it: members are initialised in order of
    // declaration.
    engine::net::FakeTransport& net = engine::testing::UseFakeTransport(h);
    Vyr::Core::LocationManager* loc = nullptr;
    Vyr::Core::HttpClient* client = nullptr;

    void SetUp() override {
        Vyr::Core::LocationManager::ForceSimulate = true;
        loc = engine::GameObject::Create("LocationManager")
                  ->AddComponent<Vyr::Core::LocationManager>();
        client = engine::GameObject::Create("Backend")->AddComponent<Vyr::Core::HttpClient>();
        // Answers registered on net have to use this base for their addresses.
        client->baseUrl = "http://backend.test/api";
        Vyr::Core::HttpClient::AuthToken = "token";
    }
    // Both are static and would otherwise carry over into the next test.
    void TearDown() override {
        Vyr::Core::LocationManager::ForceSimulate = false;
        Vyr::Core::HttpClient::AuthToken.clear();
    }
    void At(double north, double east, float accuracy = 5) {
        double lat = 0, lng = 0;
        // East goes in before north, the reverse of this method's own parameters.
        Vyr::Core::GeoUtils::FromOffsetMeters(east, north, kLat, kLng, lat, lng);
        loc->Latitude = lat;
        loc->Longitude = lng;
        loc->Accuracy = accuracy;
    }
    static std::string ZoneJson(int spirit, double north, double east, int radius,
                                const char* state = "FREE") {
        double lat = 0, lng = 0;
        Vyr::Core::GeoUtils::FromOffsetMeters(east, north, kLat, kLng, lat, lng);
        // The zone takes the spirit's number as its own id. std::to_string keeps six decimals, so
        // a latitude is rounded to about 11 cm.
        return "{\"id\":" + std::to_string(spirit) + ",\"spiritId\":" + std::to_string(spirit) +
               ",\"latitude\":" + std::to_string(lat) + ",\"longitude\":" + std::to_string(lng) +
               ",\"radius\":" + std::to_string(radius) + ",\"spiritState\":\"" + state +
               "\",\"placementMode\":\"PLAYER\"}";
    }
};

}  // namespace vyr::testsupport
