/*
 * Test fixture that gets items to a player through the public HTTP routes instead of writing to
 * the database. A grant resolves the item's code to an id, lays a pile out as administrator, then
 * picks it up as the player at the same coordinates. The remaining helpers read inventory and
 * wallet back, so a test can compare them before and after an action.
 */
#pragma once

#include <string>

#include "tests/server/server_fixture.h"

namespace devserver::testing {

// The seeded server plus the ways a test gets items into a player's hands over HTTP.
class ItemsServerTest : public ServerTest {
protected:
    static constexpr double kLat = 56.0100, kLng = 92.8700;

    int64_t ItemId(const std::string& code) {
        const Reply r = Get("/items");
        EXPECT_EQ(r.status, 200) << r.body;
        for (const auto& item : r.json) {
            if (item["code"] == code) return item["id"].get<int64_t>();
        }
        // A failed lookup marks the test as failed but does not stop it: the caller carries on
        // with id 0.
        ADD_FAILURE() << "no item " << code;
        return 0;
    }

    // The administrator lays qty pieces out at the centre and the player picks them all up.
    void Grant(const std::string& token, const std::string& code, int qty) {
        // Signs in on the first grant and keeps the token for later ones. GoogleTest builds a new
        // fixture for each test, so the token never outlives its server.
        if (admin.empty()) admin = Admin();
        const Reply placed = Post("/items/admin/place", admin,
                                  {{"itemId", ItemId(code)},
                                   {"latitude", kLat},
                                   {"longitude", kLng},
                                   {"quantity", qty},
                                   {"radius", 30},
                                   {"description", ""}});
        ASSERT_EQ(placed.status, 200) << placed.body;
        const std::string path =
            "/items/" + std::to_string(placed.json["id"].get<int64_t>()) + "/pick";
        // One request per piece: qty 3 sends three picks to the same path. A failed ASSERT leaves
        // Grant but not the calling test.
        for (int i = 0; i < qty; ++i) {
            const Reply r = Post(path, token, {{"latitude", kLat}, {"longitude", kLng}});
            ASSERT_EQ(r.status, 200) << r.body;
        }
    }

    int Held(const std::string& token, const std::string& code,
             const std::string& list = "/items/inventory") {
        const Reply r = Get(list, token);
        EXPECT_EQ(r.status, 200) << r.body;
        for (const auto& item : r.json) {
            if (item["code"] == code) return item["quantity"].get<int>();
        }
        return 0;
    }

    int64_t Balance(const std::string& token) {
        const Reply r = Get("/wallet", token);
        EXPECT_EQ(r.status, 200) << r.body;
        // -1 marks an answer without a balance field, which a real balance of 0 could not do.
        return r.json.value("balance", int64_t{-1});
    }

    std::string admin;
};

}  // namespace devserver::testing
