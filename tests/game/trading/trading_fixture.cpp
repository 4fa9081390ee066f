/*
 * Holds the shared tools of the trading tests: checks that walk a UI tree and server calls that
 * stock a player's inventory. The layout checks return a text naming the offenders, so an empty
 * string is a pass and a null root gives a note instead of passing unnoticed. AtEveryPhoneSize
 * resizes, steps and renders before it calls the caller's check, so the check reads a frame
 * already laid out at that size. ItemIdOf and Grant talk to the dev server directly, past the
 * game's client, and leave the token of the current player alone.
 */
#include "tests/game/trading/trading_fixture.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "engine/ui/factory.h"
#include "engine/ui/layout.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"

namespace Vyr::Core::testing {

std::string ShotPath(const std::string& name) {
    std::filesystem::path dir = std::filesystem::path(VYR_BINARY_DIR) / "screens";
    // Creating a folder that already exists is no error, so this can run on each call.
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

std::string TextAt(const engine::testing::Harness& h, const std::string& path) {
    auto* t = h.Find<engine::ui::Text>(path);
    // A marker instead of an empty string keeps a missing object apart from a Text that shows
    // nothing, and a failed comparison prints the path.
    return t ? t->text() : "<missing " + path + ">";
}

std::string LabelsPastTheirButtons(engine::GameObject* root) {
    // The margin covers both ends together: in a room of 200 a label may be up to 176.5 wide,
    // counting the half unit of tolerance below.
    constexpr float kLabelMargin = 24;
    std::string out;
    if (!root) return "<no root>";
    for (auto* button : root->GetComponentsInChildren<engine::ui::Button>()) {
        engine::GameObject* go = button->gameObject();
        // The label is looked for on the first child alone; a button whose first child has no Text
        // is passed over.
        if (go->children().empty()) continue;
        auto* label = go->children()[0]->GetComponent<engine::ui::Text>();
        if (!label || !label->gameObject()->activeInHierarchy()) continue;
        // The label's own rectangle may be inset from the button's edges: the letters must fit
        // the narrower of the two.
        const float room = std::min(engine::ui::RectOf(go)->rect().width,
                                    engine::ui::RectOf(label->gameObject())->rect().width);
        // Clear of the button's rounded ends: letters that touch the edge look spilled.
        if (label->preferredWidth() + kLabelMargin > room + 0.5f) {
            out += go->name() + " \"" + label->text() + "\" " +
                   std::to_string(static_cast<int>(label->preferredWidth())) + ">" +
                   std::to_string(static_cast<int>(room)) + "; ";
        }
    }
    return out;
}

void AtEveryPhoneSize(
    engine::testing::Harness& h, const std::string& shotPrefix,
    const std::function<void(int width, int height, const std::string& at)>& check) {
    // The first two sizes share the 9:16 shape at different scales; the third is as wide as the
    // second but taller.
    for (auto [w, hgt] : {std::pair{540, 960}, std::pair{1080, 1920}, std::pair{1080, 2400}}) {
        h.SetScreenSize(w, hgt);
        h.Step(2);
        const std::string at = std::to_string(w) + "x" + std::to_string(hgt);
        if (!h.RenderToPng(ShotPath(shotPrefix + at + ".png"))) {
            ADD_FAILURE() << "no picture at " << at;
            // ADD_FAILURE does not leave the function by itself; this return also skips the
            // remaining sizes.
            return;
        }
        check(w, hgt, at);
    }
}

std::string ButtonsOffScreen(engine::GameObject* root, int width, int height) {
    std::string out;
    if (!root) return "<no root>";
    for (auto* button : root->GetComponentsInChildren<engine::ui::Button>()) {
        engine::GameObject* go = button->gameObject();
        if (!go->activeInHierarchy()) continue;
        // Rows of a scrolled list may lie past the viewport; they are clipped, not off-screen.
        if (go->parent() && go->parent()->parent() && go->parent()->parent()->name() == "Viewport")
            continue;
        // The bounds start inverted so that the first corner replaces them all.
        float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
        for (const auto& c : engine::ui::RectOf(go)->GetWorldCorners()) {
            x0 = std::min(x0, c.x), x1 = std::max(x1, c.x);
            y0 = std::min(y0, c.y), y1 = std::max(y1, c.y);
        }
        // Half a unit absorbs rounding: on a screen 1080 wide a right edge at 1080.4 passes and
        // one at 1080.6 is reported.
        if (x0 < -0.5f || y0 < -0.5f || x1 > width + 0.5f || y1 > height + 0.5f) {
            out += go->name() + " [" + std::to_string(static_cast<int>(x0)) + ".." +
                   std::to_string(static_cast<int>(x1)) + "]; ";
        }
    }
    return out;
}

std::string TextsPastTheirCells(engine::GameObject* root) {
    std::string out;
    if (!root) return "<no root>";
    for (auto* row : root->GetComponentsInChildren<engine::ui::HorizontalLayoutGroup>()) {
        // Starting far to the left for each row means its first cell has no neighbour to cover.
        float lastRight = -1e9f;
        for (engine::GameObject* cell : row->gameObject()->children()) {
            if (!cell->activeSelf()) continue;
            const engine::Rect r = engine::ui::RectOf(cell)->rect();
            // The pivot turns the position into a left edge: at 100, with width 80 and pivot 0.5,
            // the cell spans 60 to 140. Edges compare only between cells with the same anchors,
            // and children must run from left to right.
            const float left = engine::ui::RectOf(cell)->anchoredPosition().x -
                               r.width * engine::ui::RectOf(cell)->pivot().x;
            auto* text = cell->GetComponent<engine::ui::Text>();
            if (text && text->preferredWidth() > r.width + 0.5f) {
                out += cell->name() + " \"" + text->text() + "\" is cut; ";
            }
            if (left < lastRight - 0.5f) out += cell->name() + " covers its neighbour; ";
            lastRight = left + r.width;
        }
    }
    return out;
}

std::int64_t ServerTradingTest::ItemIdOf(const std::string& code) {
    // The request needs a token, so each lookup makes another guest on the server.
    auto r = server.Request("GET", "/items", NewGuest().token);
    for (const auto& e : nlohmann::json::parse(r.body, nullptr, false)) {
        if (e.value("code", "") == code) return e.value("id", std::int64_t{0});
    }
    return 0;
}

void ServerTradingTest::Grant(const Player& p, std::int64_t itemId, int quantity) {
    // The administrator's token is kept in the fixture, so later grants in the same test skip the
    // login.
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
    // The player picks from the very spot where the pieces were placed, so the distance is zero
    // and well within the radius.
    const nlohmann::json at{{"latitude", kLat}, {"longitude", kLng}};
    // One pick takes one piece: a quantity of 5 sends five requests, and each must succeed.
    for (int i = 0; i < quantity; ++i) {
        auto r = server.Request("POST", pick, p.token, at.dump());
        ASSERT_EQ(r.status, 200) << r.body;
    }
}

}  // namespace Vyr::Core::testing
