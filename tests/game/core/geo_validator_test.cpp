#include "game/core/geo_validator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/runtime/format.h"
#include "engine/testing/net_harness.h"
#include "game/core/http_client.h"

namespace Vyr::Core {
namespace {

using engine::net::FakeTransport;

class GeoValidatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = &engine::testing::UseFakeTransport(h);
        client = engine::GameObject::Create("HttpClient")->AddComponent<HttpClient>();
        validator = engine::GameObject::Create("GeoValidator")->AddComponent<GeoValidator>();
        url = client->baseUrl + "/geo/validate";
    }

    void Validate(double lat, double lng, float speed) {
        validator->StartRoutine(validator->ValidatePosition(lat, lng, speed));
        h.Step(1);
    }

    engine::testing::Harness h;
    FakeTransport* fake = nullptr;
    HttpClient* client = nullptr;
    GeoValidator* validator = nullptr;
    std::string url;
};

TEST_F(GeoValidatorTest, SendsInvariantNumbersAndKeepsTheVerdict) {
    fake->On("POST", url, FakeTransport::Reply(200, "{\"valid\":true,\"reason\":\"ok\"}"));
    engine::Culture::SetCurrent(engine::Culture::RuRU());
    Validate(12.5, 34.25, 1.5f);
    engine::Culture::SetCurrent(engine::Culture::Invariant());
    const engine::net::Request* sent = fake->FindRequest("POST", url);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->body, "{\"lat\":12.5,\"lng\":34.25,\"speed\":1.5}");
    EXPECT_TRUE(validator->IsValid);
    EXPECT_EQ(validator->Reason, "ok");
    EXPECT_TRUE(h.log().Contains("[GeoValidator] Valid: True, Reason: ok"));

    // Not an object: the verdict stays and is logged again.
    fake->On("POST", url, FakeTransport::Reply(200, "[1]"));
    Validate(1, 2, 0.1f);
    EXPECT_EQ(fake->LastRequest()->body, "{\"lat\":1,\"lng\":2,\"speed\":0.1}");
    EXPECT_TRUE(validator->IsValid);
    EXPECT_EQ(h.log().Count("[GeoValidator] Valid: True, Reason: ok"), 2);

    // An empty object resets both.
    fake->On("POST", url, FakeTransport::Reply(200, "{}"));
    Validate(1, 2, 0);
    EXPECT_FALSE(validator->IsValid);
    EXPECT_EQ(validator->Reason, std::nullopt);
    EXPECT_TRUE(h.log().Contains("[GeoValidator] Valid: False, Reason: "));

    // A failure keeps the last verdict.
    validator->IsValid = true;
    fake->On("POST", url, FakeTransport::Reply(500, "{\"valid\":false}"));
    Validate(1, 2, 0);
    EXPECT_TRUE(validator->IsValid);
    EXPECT_TRUE(h.log().Contains(engine::LogLevel::Error, "[GeoValidator] Failed: "));
}

TEST_F(GeoValidatorTest, NonFiniteNumbersOrNoClientSendNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Validate(nan, 1, 1);
    Validate(1, inf, 1);
    Validate(1, 1, static_cast<float>(inf));
    engine::Destroy(client->gameObject());
    h.Step(1);
    Validate(1, 1, 1);
    EXPECT_TRUE(fake->Requests().empty());
    EXPECT_EQ(h.log().Count("[GeoValidator] Failed: "), 4);
    EXPECT_FALSE(validator->IsValid);
}

TEST(GeoValidatorRangeTest, IsPositionValid) {
    struct Case {
        double lat, lng;
        bool valid;
    };
    const Case cases[] = {{90, -180, true},    {-90, 180, true},      {0, 0, true},
                          {90.0001, 0, false}, {0, -180.0001, false}, {std::nan(""), 0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(GeoValidator::IsPositionValid(c.lat, c.lng), c.valid) << c.lat << "," << c.lng;
}

}  // namespace
}  // namespace Vyr::Core
