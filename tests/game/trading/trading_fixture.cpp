#include "tests/game/trading/trading_fixture.h"

namespace Vyr::Core::testing {

std::int64_t ServerTradingTest::ItemIdOf(const std::string& code) {
    auto r = server.Request("GET", "/items", NewGuest().token);
    for (const auto& e : nlohmann::json::parse(r.body, nullptr, false)) {
        if (e.value("code", "") == code) return e.value("id", std::int64_t{0});
    }
    return 0;
}

void ServerTradingTest::Grant(const Player& p, std::int64_t itemId, int quantity) {
    if (adminToken.empty()) {
        const nlohmann::json login{{"email", vyr::testsupport::DevServer::kAdminEmail},
                                   {"password", vyr::testsupport::DevServer::kAdminPassword}};
        auto r = server.Request("POST", "/auth/login", "", login.dump());
        ASSERT_EQ(r.status, 200) << r.body;
        adminToken = nlohmann::json::parse(r.body).value("token", "");
    }
    constexpr double kLat = 56.0100, kLng = 92.8700;
    const nlohmann::json place{{"itemId", itemId},     {"latitude", kLat}, {"longitude", kLng},
                               {"quantity", quantity}, {"radius", 30},     {"description", ""}};
    auto placed = server.Request("POST", "/items/admin/place", adminToken, place.dump());
    ASSERT_EQ(placed.status, 200) << placed.body;
    const std::string pick =
        "/items/" + std::to_string(nlohmann::json::parse(placed.body).value("id", 0)) + "/pick";
    const nlohmann::json at{{"latitude", kLat}, {"longitude", kLng}};
    for (int i = 0; i < quantity; ++i) {
        auto r = server.Request("POST", pick, p.token, at.dump());
        ASSERT_EQ(r.status, 200) << r.body;
    }
}

}  // namespace Vyr::Core::testing
