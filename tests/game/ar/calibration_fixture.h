/*
 * Prepares two settings for testing the calibration tool: a client against a running dev server,
 * and a client whose answers the test writes itself. In both, a test signs in, opens the tool,
 * lets frames pass until a routine ends or a status appears, and reads the result from text
 * widgets found by scene path. Signing in comes before opening, because the tool asks for an
 * administrator. The session token, the player manager's statics and the simulation flag outlive a
 * single test, so both destructors put them back.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "engine/net/fake_transport.h"
#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"
#include "engine/testing/net_harness.h"
#include "engine/ui/text.h"
#include "game/account/player_manager.h"
#include "game/ar/calibration_ui.h"
#include "game/core/http_client.h"
#include "game/core/location_manager.h"
#include "game/items/camera_scene_link.h"
#include "tests/support/backend.h"

namespace Vyr::UI::testing {

// Scene paths of the tool's widgets.
inline constexpr std::string_view kPanel = "CalibrationCanvas/CalibrationPanel";
inline constexpr std::string_view kCard =
    "CalibrationCanvas/CalibrationPanel/ScrollArea/Viewport/Content/ActionCard";
inline constexpr std::string_view kItems = "CalibrationCanvas/ItemsPanel";
// This card lies directly in the items panel, unlike kCard, which sits inside the scrolled content
// of its panel.
inline constexpr std::string_view kItemsCard = "CalibrationCanvas/ItemsPanel/ActionCard";
inline constexpr std::string_view kItemsList =
    "CalibrationCanvas/ItemsPanel/ScrollArea/Viewport/Content";
inline constexpr std::string_view kLogin = "CalibrationCanvas/LoginOverlay/LoginCard";
inline constexpr std::string_view kDropdownList =
    "CalibrationCanvas/DropdownOverlay/ListPanel/Scroll/Viewport/Content";

// Puts exactly one slash between the parts, so base must not end with one and rest must not begin
// with one.
inline std::string Path(std::string_view base, std::string_view rest) {
    return std::string(base) + "/" + std::string(rest);
}

// A missing widget gives a text with its path instead of a null dereference, so a failed
// comparison names the widget that was not found.
inline std::string TextOf(const engine::testing::Harness& h, const std::string& path) {
    auto* t = h.Find<engine::ui::Text>(path);
    return t ? t->text() : "<missing " + path + ">";
}

inline std::string ShotPath(const std::string& name) {
    std::filesystem::path dir = std::filesystem::path(VYR_BINARY_DIR) / "tests" / "screens";
    // Creates the whole chain of directories and does nothing if they exist, so a caller can write
    // to the returned path at once.
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// Counts what the tool asks of the heads-up display.
struct HudHooks {
    int hides = 0;
    int shows = 0;
    // The hooks are static and hold a pointer to this object. It must stay where it was built, and
    // a second one alive at the same time would take over the counting from the first.
    HudHooks() {
        Core::CameraSceneLink::hudHide = [this] { ++hides; };
        Core::CameraSceneLink::hudShow = [this] { ++shows; };
    }
    // Clears the hooks before the counters go away; otherwise a later call would write into a dead
    // object.
    ~HudHooks() { Core::CameraSceneLink::Reset(); }
};

// The tool's shared look-ups for both fixtures.
struct ToolPaths {
    // The harness is passed in because the two fixtures hold it differently, one by value and one
    // through a pointer.
    static std::string Status(const engine::testing::Harness& h) {
        return TextOf(h, Path(kPanel, "StatusBar/StatusText"));
    }
    static std::string ItemsStatus(const engine::testing::Harness& h) {
        return TextOf(h, Path(kItems, "Header/TitleBlock/Status"));
    }
    static std::string LoginStatus(const engine::testing::Harness& h) {
        return TextOf(h, Path(kLogin, "LoginStatus"));
    }
    // A path that does not exist gives false just like a hidden widget, so a false result does not
    // prove that the widget is there.
    static bool Active(const engine::testing::Harness& h, const std::string& path) {
        engine::GameObject* go = h.Find(path);
        return go && go->activeInHierarchy();
    }
};

// A real seeded dev server with an administrator, and a client engine aimed at it with a
// player session, the device position and the tool.
class CalibrationServerTest : public ::testing::Test, protected ToolPaths {
protected:
    // The server is a member and already exists when this body runs, so its address can be given
    // to the client. The token and statics are cleared before the engine is built, so that no
    // session from an earlier test is picked up.
    CalibrationServerTest() {
        Core::HttpClient::AuthToken.clear();
        Core::PlayerManager::ResetStaticsForTesting();
        Core::LocationManager::ForceSimulate = true;
        h = std::make_unique<vyr::testsupport::BackendHarness>(server.BaseUrl());
        pm = Core::AddPlayerManager(engine::GameObject::Create("Session"));
        loc = engine::GameObject::Create("LocationManager")->AddComponent<Core::LocationManager>();
        h->Step();
    }
    ~CalibrationServerTest() override {
        // The engine goes first, while the statics its components use are still set; pm and loc
        // are dangling after this.
        h.reset();
        Core::HttpClient::AuthToken.clear();
        Core::PlayerManager::ResetStaticsForTesting();
        Core::LocationManager::ForceSimulate = false;
    }

    bool Settle() { return h->Settle(); }
    void SignInAdmin() {
        ASSERT_TRUE(h->Run(pm->LoginAuth(vyr::testsupport::DevServer::kAdminEmail,
                                         vyr::testsupport::DevServer::kAdminPassword)));
        // Run() reports that the sign-in ended, not how it ended, so the role is checked
        // separately.
        ASSERT_TRUE(Core::PlayerManager::IsAdmin());
        ASSERT_TRUE(Settle());
    }
    void Register(const std::string& email) {
        ASSERT_TRUE(h->Run(pm->RegisterAuth(email, "password-123", "Игрок")));
        ASSERT_TRUE(pm->IsLoggedIn()) << pm->LastAuthError().value_or("");
        ASSERT_TRUE(Settle());
    }
    // Sets the simulated device position and the current reading together, so the new place holds
    // at once and the simulation agrees with it. An accuracy of 5 stands for a good fix.
    void StandAt(double lat, double lng) {
        loc->deviceSimLat = lat;
        loc->deviceSimLng = lng;
        loc->Latitude = lat;
        loc->Longitude = lng;
        loc->Accuracy = 5;
    }
    // Opens the tool and waits for its load of spirits and zones.
    CalibrationUI* OpenLoaded() {
        CalibrationUI* tool = CalibrationUI::EnsureInstance();
        tool->Open();
        // EXPECT is used because ASSERT needs a function that returns void. On a failure the
        // caller still gets the tool, perhaps without its lists.
        EXPECT_TRUE(h->Pump([&] { return Status(*h).starts_with("Загружено: "); })) << Status(*h);
        return tool;
    }
    bool WaitStatus(std::string_view prefix) {
        return h->Pump([&] { return Status(*h).starts_with(prefix); });
    }
    bool WaitItemsStatus(std::string_view prefix) {
        return h->Pump([&] { return ItemsStatus(*h).starts_with(prefix); });
    }
    // The spirit picked through the search and the drop-down, as a player does it.
    void Pick(const std::string& search, std::int64_t spiritId) {
        h->Find<engine::ui::InputField>(Path(kPanel, "SearchRow/SearchInput"))->SetText("");
        ASSERT_TRUE(h->Type(Path(kPanel, "SearchRow/SearchInput"), search));
        ASSERT_TRUE(h->Tap(
            Path(kPanel, "ScrollArea/Viewport/Content/SpiritDropdown/SpiritDropdownButton")));
        ASSERT_TRUE(Active(*h, "CalibrationCanvas/DropdownOverlay"));
        // The rows are named Zone_ but numbered by the spirit, so a spirit without a zone can be
        // picked too.
        ASSERT_TRUE(h->Tap(Path(kDropdownList, "Zone_" + std::to_string(spiritId))));
        ASSERT_FALSE(Active(*h, "CalibrationCanvas/DropdownOverlay"));
    }
    // The server's zone of the spirit, read past the client.
    nlohmann::json ServerZone(std::int64_t spiritId) {
        auto reply = server.Request("GET", "/zones");
        for (const auto& z : nlohmann::json::parse(reply.body))
            if (z.value("spiritId", 0) == spiritId) return z;
        return nullptr;
    }
    // Uses the client's current token, so an administrator must be signed in. A refusal gives a
    // JSON null, which differs from the empty array of a server without points.
    nlohmann::json ServerSpawns() {
        auto reply = server.Request("GET", "/items/admin/spawns", Core::HttpClient::AuthToken);
        return reply.status == 200 ? nlohmann::json::parse(reply.body) : nlohmann::json();
    }

    // Declared before the harness, so the server is there first and goes last.
    vyr::testsupport::DevServer server;
    std::unique_ptr<vyr::testsupport::BackendHarness> h;
    Core::PlayerManager* pm = nullptr;
    Core::LocationManager* loc = nullptr;
};

// A fake transport with the REST client aimed at kBase, an administrator's session and the
// tool: for answers a real server does not give (late, failing, malformed).
class CalibrationFakeTest : public ::testing::Test, protected ToolPaths {
protected:
    static constexpr std::string_view kBase = "https://vyr.test/api";

    // The harness and the transport are members and ready by now. The address is set before the
    // first frame, so no request can leave without it.
    CalibrationFakeTest() {
        Core::PlayerManager::ResetStaticsForTesting();
        Core::LocationManager::ForceSimulate = true;
        client = engine::GameObject::Create("Backend")->AddComponent<Core::HttpClient>();
        client->baseUrl = std::string(kBase);
        pm = Core::AddPlayerManager(engine::GameObject::Create("Session"));
        loc = engine::GameObject::Create("LocationManager")->AddComponent<Core::LocationManager>();
        h.Step();
    }
    ~CalibrationFakeTest() override {
        Core::HttpClient::AuthToken.clear();
        Core::PlayerManager::ResetStaticsForTesting();
        Core::LocationManager::ForceSimulate = false;
    }
    static std::string Url(std::string_view path) { return std::string(kBase) + std::string(path); }
    // The answer stays in force for every matching request until another call for the same method
    // and path replaces it.
    void Answer(std::string method, std::string_view path, long status, std::string body) {
        net.On(std::move(method), Url(path), engine::net::FakeTransport::Reply(status, body));
    }
    // Counts all matching requests since the start of the test, including those whose answers are
    // still held. The address must match in full.
    int Count(std::string_view method, std::string_view path) const {
        int n = 0;
        for (const auto& r : net.Requests())
            n += r.request.method == method && r.request.url == Url(path);
        return n;
    }
    // A signed-in administrator: the token is there and the backend confirms the role.
    void Admin() {
        Answer("POST", "/auth/login", 200,
               R"({"token":"admin-token","playerId":1,"username":"Смотритель","role":"ADMIN"})");
        ASSERT_TRUE(Run(pm->LoginAuth("admin@vyr.test", "secret")));
        ASSERT_TRUE(Core::PlayerManager::IsAdmin());
        Answer("GET", "/users/me", 200, R"({"playerId":1,"username":"Смотритель","role":"ADMIN"})");
    }
    // Each call makes its own runner, so the routine does not depend on the tool's object. False
    // means that it was still running after maxFrames.
    bool Run(engine::Routine routine, int maxFrames = 120) {
        auto* runner =
            engine::GameObject::Create("Runner")->AddComponent<vyr::testsupport::RoutineRunner>();
        engine::RoutineHandle handle = runner->StartRoutine(std::move(routine));
        return h.StepUntil([&] { return !handle.IsRunning(); }, maxFrames);
    }
    // A status left from an earlier step can already match, so pick a prefix that the text shown
    // before does not have.
    bool WaitStatus(std::string_view prefix, int frames = 120) {
        return h.StepUntil([&] { return Status(h).starts_with(prefix); }, frames);
    }
    bool WaitItemsStatus(std::string_view prefix, int frames = 120) {
        return h.StepUntil([&] { return ItemsStatus(h).starts_with(prefix); }, frames);
    }

    engine::testing::Harness h;
    // Refers to the transport put into h, so h must stay declared above it: members are
    // initialised in the order of declaration.
    engine::net::FakeTransport& net = engine::testing::UseFakeTransport(h);
    Core::HttpClient* client = nullptr;
    Core::PlayerManager* pm = nullptr;
    Core::LocationManager* loc = nullptr;
};

}  // namespace Vyr::UI::testing
