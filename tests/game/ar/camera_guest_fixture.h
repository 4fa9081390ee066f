#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "game/core/geo_utils.h"
#include "game/core/http_client.h"
#include "game/core/location_manager.h"
#include "tests/support/backend.h"

namespace vyr::testsupport {

// The camera scene's server tests: a guest signed in on a seeded in-process dev server, with
// the device's position simulated. A fixture that needs a screen size sets it after SetUp.
struct CameraGuestTest : ::testing::Test {
    // The seeded city centre, where every walk starts.
    static constexpr double kCityLat = 56.0100, kCityLng = 92.8700;

    DevServer server;
    std::unique_ptr<BackendHarness> h;

    void SetUp() override {
        h = std::make_unique<BackendHarness>(server.BaseUrl());
        const DevServer::Account guest = server.Guest();
        ASSERT_FALSE(guest.token.empty());
        Vyr::Core::HttpClient::AuthToken = guest.token;
        Vyr::Core::LocationManager::ForceSimulate = true;
    }
    void TearDown() override {
        Vyr::Core::LocationManager::ForceSimulate = false;
        Vyr::Core::HttpClient::AuthToken.clear();
    }

    // The point `north` and `east` metres from the city centre.
    static void LatLng(double north, double east, double& lat, double& lng) {
        Vyr::Core::GeoUtils::FromOffsetMeters(east, north, kCityLat, kCityLng, lat, lng);
    }
    // Puts the simulated device there, and the position the game last read with it.
    static void StandAt(double north, double east) {
        double lat = 0, lng = 0;
        LatLng(north, east, lat, lng);
        Vyr::Core::LocationManager* loc = Vyr::Core::LocationManager::Instance.get();
        loc->deviceSimLat = loc->Latitude = lat;
        loc->deviceSimLng = loc->Longitude = lng;
    }
};

}  // namespace vyr::testsupport
