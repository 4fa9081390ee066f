/*
 * Checks the display over the camera view: its two layouts, the wallet line, progress toasts, the
 * calibration buttons and the Back key. HudServer runs it against a seeded backend with a real
 * session, for results that depend on what the server grants. HudFake replaces the network with
 * answers that can be held back, for questions of order and of missing services. In both, a test
 * adds the overlay or the whole camera scene, steps some frames so that HUD::Instance is ready,
 * and then reads texts and visibility by path under the panel.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/net/curl_transport.h"
#include "engine/net/fake_transport.h"
#include "engine/runtime/application.h"
#include "engine/runtime/format.h"
#include "engine/runtime/game_object.h"
#include "engine/testing/net_harness.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"
#include "game/account/player_manager.h"
#include "game/ar/ar_scene_controller.h"
#include "game/ar/ar_screenshot_controller.h"
#include "game/ar/hud.h"
#include "game/core/escape_layers.h"
#include "game/core/http_client.h"
#include "game/core/location_manager.h"
#include "game/core/notification_manager.h"
#include "game/items/camera_scene_link.h"
#include "game/spirits/interaction_manager.h"
#include "game/spirits/spirit_chat_ui.h"
#include "game/spirits/spirit_interaction_ui.h"
#include "game/spirits/spirit_manager.h"
#include "game/trading/wallet_manager.h"
#include "scenes/scenes.h"
#include "tests/support/backend.h"

namespace {

using namespace engine;
using Vyr::Core::HttpClient;
using Vyr::Core::PlayerManager;
using Vyr::UI::HUD;

constexpr const char* kPanel = "HUDCanvas/HUDPanel";

std::string P(const std::string& child) {
    return std::string(kPanel) + "/" + child;
}

// An empty result covers a missing manager, a toast that is no longer showing and a missing text
// alike, so tests compare with an empty string to say that no toast is up.
std::string ToastText() {
    auto* n = Vyr::UI::NotificationManager::Instance.get();
    return n && n->isShowing && n->notificationText ? n->notificationText->text() : "";
}

// The display over a real seeded backend with a registered player.
struct HudServer : ::testing::Test {
    // Declared before the harness, which is given its address and must not outlive it.
    vyr::testsupport::DevServer server;
    std::unique_ptr<vyr::testsupport::BackendHarness> h;
    PlayerManager* pm = nullptr;

    void SetUp() override {
        HttpClient::AuthToken.clear();
        // The session lives in statics, so a player left by an earlier test has to be cleared
        // before a new manager is added.
        PlayerManager::ResetStaticsForTesting();
        h = std::make_unique<vyr::testsupport::BackendHarness>(server.BaseUrl());
        pm = Vyr::Core::AddPlayerManager(GameObject::Create("Session"));
        h->Step();
    }
    void TearDown() override {
        // The harness and its objects go first, while the server is still running, and the
        // session's statics are cleared after them.
        h.reset();
        HttpClient::AuthToken.clear();
        PlayerManager::ResetStaticsForTesting();
        Vyr::Core::LocationManager::ForceSimulate = false;
    }
    void SignIn(const std::string& email) {
        // The address also serves as the third argument, so each test's own address is enough to
        // make a separate account.
        ASSERT_TRUE(h->Run(pm->RegisterAuth(email, "password-123", email)));
        ASSERT_TRUE(pm->IsLoggedIn()) << pm->LastAuthError().value_or("");
        // Signing in may set off further requests; they are let through before the test goes on.
        Settle();
    }
    void Settle() {
        auto* curl = h->Service<net::CurlTransport>();
        // Counts the transport's unfinished requests, so the wait covers whatever was started,
        // without naming it.
        ASSERT_TRUE(h->Pump([&] { return curl->PendingCount() == 0; }));
    }
    bool Active(const std::string& child) const {
        GameObject* go = h->Find(P(child));
        // False for a missing object as well as for a hidden one. A check that expects false
        // therefore does not prove that the object exists.
        return go && go->activeInHierarchy();
    }
    std::string TextOf(const std::string& child) const {
        auto* t = h->Find<ui::Text>(P(child));
        // A missing text gives a readable marker, so a wrong path fails the comparison with its
        // name and does not crash.
        return t ? t->text() : "<missing " + child + ">";
    }
    HUD* Overlay() {
        // Adds the overlay without the rest of the camera scene. The steps give the display time
        // to start before its instance is taken.
        Vyr::Scenes::AddCameraSceneOverlay();
        h->Step(2);
        return HUD::Instance.get();
    }
};

TEST_F(HudServer, FullAndSoloLayoutsWithTheWalletLine) {
    SignIn("hud-layout@vyr.test");
    HUD* hud = Overlay();
    ASSERT_TRUE(hud);
    // Asked for directly with the player's token, so the line on the display is compared with the
    // server's own figure.
    const auto wallet =
        nlohmann::json::parse(server.Request("GET", "/wallet", HttpClient::AuthToken).body);
    // An answer without a balance reads as -1 and is stopped by the next check.
    const std::int64_t balance = wallet.value("balance", std::int64_t{-1});
    ASSERT_GE(balance, 0);

    // The full layout: every button and the wallet line, read from GET /wallet.
    hud->Show();
    h->Step();
    for (const char* b : {"BackButton", "InventoryButton", "MapButton", "SophiaButton",
                          "ScreenshotButton", "CameraToggleButton", "WalletText"})
        EXPECT_TRUE(Active(b)) << b;
    // Built with the same formatter as the display is expected to use, so the separator between
    // thousands does not matter here.
    const std::string line = Format("Деньги: {0:N0}", balance);
    EXPECT_TRUE(h->Pump([&] { return TextOf("WalletText") == line; }, 300)) << TextOf("WalletText");
    EXPECT_FALSE(Active("CalibrationButton"));
    // Each progress line stands on its chip, drawn just behind it.
    for (const char* t : {"ReputationText", "ExperienceText", "LocationText", "WalletText"}) {
        GameObject* text = h->Find(P(t));
        GameObject* chip = h->Find(P(std::string(t) + "Chip"));
        ASSERT_TRUE(chip) << t;
        // Later siblings are drawn over earlier ones, so the chip must come immediately before its
        // text.
        EXPECT_EQ(chip->siblingIndex() + 1, text->siblingIndex()) << t;
    }
    EXPECT_EQ(h->ReferenceRect(P("WalletTextChip")).width, 320);

    hud->UpdatePlayerInfo(120, 3.4, HUD::kCityName);
    EXPECT_EQ(TextOf("ExperienceText"), "Опыт: 120");
    EXPECT_EQ(TextOf("ReputationText"), Format("Реп: {0:F1}", 3.4));
    EXPECT_EQ(TextOf("LocationText"), "Зимогорск");
    EXPECT_EQ(ToastText(), "");  // the full layout writes lines, it shows no toast

    // The AR-solo layout: the round buttons only, restyled; the lines and their chips hidden.
    hud->ShowARSolo();
    h->Step();
    for (const char* b : {"ScreenshotButton", "CameraToggleButton", "InventoryButton"})
        EXPECT_TRUE(Active(b)) << b;
    for (const char* b : {"BackButton", "MapButton", "SophiaButton", "WalletText", "WalletTextChip",
                          "ReputationText", "ExperienceTextChip", "LocationText"})
        EXPECT_FALSE(Active(b)) << b;
    GameObject* shutter = h->Find(P("ScreenshotButton"));
    ASSERT_TRUE(shutter->Find("Ring"));
    // The first child is drawn first, which puts the ring behind the glyph.
    EXPECT_EQ(shutter->Find("Ring")->siblingIndex(), 0);
    ASSERT_TRUE(shutter->Find("Glyph"));
    EXPECT_TRUE(shutter->Find("Glyph")->GetComponent<ui::Image>()->sprite());
    EXPECT_EQ(h->ReferenceRect(P("CameraToggleButton")).width, 80);
    // A later Show (the map screen closing) stays in this layout.
    hud->Show();
    h->Step();
    EXPECT_FALSE(Active("BackButton"));
    EXPECT_FALSE(Active("WalletText"));

    // Only the display's own layout is on screen: look at it.
    std::filesystem::create_directories(std::string(VYR_BINARY_DIR) + "/tests/screens");
    for (int w : {540, 1080}) {
        // Keeps the proportions of a 1080 by 2400 screen: 540 wide gives 1200 high, and 1080 gives
        // 2400.
        h->SetScreenSize(w, w * 2400 / 1080);
        ASSERT_TRUE(h->RenderToPng(std::string(VYR_BINARY_DIR) + "/tests/screens/hud_solo_" +
                                   std::to_string(w) + ".png"));
    }
}

TEST_F(HudServer, AnInteractionShowsTheProgressAsAToast) {
    SignIn("hud-toast@vyr.test");
    HUD* hud = Overlay();
    hud->ShowARSolo();
    // The first update only records the values.
    hud->UpdatePlayerInfo(pm->Experience(), pm->Reputation(), HUD::kCityName);
    EXPECT_EQ(ToastText(), "");

    auto* im = Vyr::Core::InteractionManager::EnsureInstance();
    im->ListenSpirit(PlayerManager::PlayerId(), 9);
    // The toast depends on the server's answer, so the request has to finish before the text is
    // read.
    Settle();
    // Listening grants 10 experience and 0.5 reputation.
    EXPECT_EQ(ToastText(), "+10 опыта · " + Format("+{0:0.#}", 0.5) + " реп");
    EXPECT_EQ(hud->lastExperience, pm->Experience());

    // Small changes of reputation stay silent; losses carry their own minus sign.
    hud->UpdatePlayerInfo(pm->Experience() + 12, pm->Reputation() + 0.04, HUD::kCityName);
    EXPECT_EQ(ToastText(), "+12 опыта");
    // The experience is passed unchanged and drops out of the text. Starting from the display's
    // own last reputation keeps the difference at exactly half a point, whether or not the small
    // change above was recorded.
    hud->UpdatePlayerInfo(hud->lastExperience, hud->lastReputation - 0.5, HUD::kCityName);
    EXPECT_EQ(ToastText(), Format("{0:0.#}", -0.5) + " реп");
}

TEST_F(HudServer, CalibrationShowsForAnAdministratorInADevelopmentBuildOnStableTracking) {
    // The seeded administrator signs in; a newly registered account would be an ordinary player.
    ASSERT_TRUE(h->Run(pm->LoginAuth(vyr::testsupport::DevServer::kAdminEmail,
                                     vyr::testsupport::DevServer::kAdminPassword)));
    ASSERT_TRUE(PlayerManager::IsAdmin());
    Vyr::Core::LocationManager::ForceSimulate = true;
    // Set before the scene is built, so the display starts out as it would in a release build.
    Application::SetDevelopmentBuild(false);
    Vyr::Scenes::BuildARScene();
    h->StepSeconds(4);
    // A release build: never, whoever signs in.
    EXPECT_FALSE(Active("CalibrationButton"));
    // Looks for the object itself and not just its visibility: in a release build the height
    // buttons are not even there.
    EXPECT_FALSE(h->Find(P("SpiritHeightUp")));

    Application::SetDevelopmentBuild(true);
    // The build flag changed after the display was set up, so the layout is applied again and
    // given half a second before the buttons are expected.
    HUD::Instance->ShowARSolo();
    h->StepSeconds(0.5);
    EXPECT_TRUE(Active("CalibrationButton"));
    EXPECT_TRUE(h->log().Contains("[HUD] Calibration visible (stable tracking, admin=True)"));
    EXPECT_EQ(TextOf("CalibrationButton/Text"), "КАЛИБР");
    // The height buttons: the down one stands above the up one (rectangles from the top).
    ASSERT_TRUE(Active("SpiritHeightUp") && Active("SpiritHeightDown"));
    EXPECT_LT(h->ReferenceRect(P("SpiritHeightDown")).y, h->ReferenceRect(P("SpiritHeightUp")).y);

    // The camera view with the display and the radar: look at it.
    std::filesystem::create_directories(std::string(VYR_BINARY_DIR) + "/tests/screens");
    for (auto [w, hgt] : {std::pair{540, 960}, std::pair{1080, 2400}}) {
        h->SetScreenSize(w, hgt);
        ASSERT_TRUE(h->RenderToPng(std::string(VYR_BINARY_DIR) + "/tests/screens/camera_view_" +
                                   std::to_string(w) + "x" + std::to_string(hgt) + ".png"));
    }

    // Tracking lost: hidden again.
    Vyr::AR::ARSceneController::Instance->arSession->SetEnabled(false);
    h->Step(3);
    EXPECT_FALSE(Active("CalibrationButton"));
}

// A screen that closes on Back, registered as a layer.
struct OpenLayer : engine::Component {
    bool open = true;
};

TEST_F(HudServer, EscapeLeavesTheSceneOnlyWhenNoOtherLayerTookThePress) {
    SignIn("hud-escape@vyr.test");
    Vyr::Core::LocationManager::ForceSimulate = true;
    Vyr::Scenes::BuildARScene();
    h->Step(3);
    auto* layer = GameObject::Create("Layer")->AddComponent<OpenLayer>();
    // The callback's result says whether the layer took the press. While open is true the display
    // logs the key but stays; once it is false the same key leads to the menu.
    Vyr::UI::EscapeLayers::Register(layer, 500, [layer] { return layer->open; });
    h->Key(KeyCode::Escape);
    h->Step(2);
    EXPECT_TRUE(h->log().Contains("[HUD] Android Back pressed"));
    EXPECT_FALSE(h->log().Contains("[HUD] Back to menu"));
    EXPECT_TRUE(Active("ScreenshotButton"));

    // The layer stays registered and only its answer changes, so the second press shows that the
    // answer decides and not the registration.
    layer->open = false;
    h->Key(KeyCode::Escape);
    h->Step(2);
    EXPECT_TRUE(h->log().Contains("[HUD] Back to menu"));
    EXPECT_TRUE(h->log().Contains("MainMenu")) << ::testing::PrintToString(h->log().Lines());
}

TEST_F(HudServer, NameLookupsFoldCyrillicCase) {
    auto* sm = GameObject::Create("SpiritManager")->AddComponent<Vyr::Core::SpiritManager>();
    Vyr::Core::SpiritInfo marya;
    marya.Id = 10;
    // Capitals with a blank on each side: the lookups below succeed only if the name is trimmed as
    // well as case folded.
    marya.Name = " МАРЬЯ ";
    // The list is filled by hand, so the lookup needs neither a server nor a loaded scene.
    sm->allSpirits = {marya};
    auto* controller = GameObject::Create("Controller")->AddComponent<Vyr::AR::ARSceneController>();
    EXPECT_EQ(controller->FindSpiritByName("Марья").Id, 10);
    EXPECT_EQ(controller->FindSpiritByName("марья").Id, 10);
    // No match comes back as a spirit with id 0, not as an error.
    EXPECT_EQ(controller->FindSpiritByName("София").Id, 0);
}

// The display with the fake transport: answers held and released in any order.
struct HudFake : ::testing::Test {
    static constexpr const char* kBase = "https://vyr.test/api";
    engine::testing::Harness h;
    // Built from h and so declared after it.
    net::FakeTransport& net = engine::testing::UseFakeTransport(h);

    HudFake() {
        // The token is in place before the client exists, so the display's first requests already
        // go out as signed in.
        HttpClient::AuthToken = "token";
        GameObject::Create("Backend")->AddComponent<HttpClient>()->baseUrl = kBase;
    }
    ~HudFake() override { HttpClient::AuthToken.clear(); }
    static std::string Url(const std::string& path) { return std::string(kBase) + path; }
    std::string TextOf(const std::string& child) const {
        auto* t = h.Find<ui::Text>(P(child));
        return t ? t->text() : "<missing>";
    }
};

TEST_F(HudFake, TheNewestWalletRefreshWinsOverAnOlderAnswerArrivingLate) {
    int calls = 0;
    net.On("GET", Url("/wallet"), [&](const net::Request&) {
        // Every answer gets its own amount, so a late answer that overwrote the line would change
        // the text. The test compares with whatever the newer one showed, not with a fixed sum.
        ++calls;
        return net::FakeTransport::Reply(200, "{\"balance\":" + std::to_string(calls * 100) + "}");
    });
    // Held from before the overlay exists, so that its own first request is caught as well.
    net.Hold();
    Vyr::Scenes::AddCameraSceneOverlay();
    h.Step(2);  // the display's own refresh
    HUD::Instance->RefreshWalletBalance();
    h.Step();
    auto held = net.HeldIds();
    ASSERT_EQ(held.size(), 2u);
    // The newer answer first, then the older one.
    net.Release(held[1]);
    h.Step(2);
    const std::string newest = TextOf("WalletText");
    // The dash stands in while no balance is known. Without this check, two ignored answers would
    // also leave the text unchanged and pass.
    EXPECT_NE(newest, "Деньги: —");
    net.Release(held[0]);
    h.Step(2);
    EXPECT_EQ(TextOf("WalletText"), newest);
}

TEST_F(HudFake, SophiasChatOpensFromOneLookupMatchingHerNameInAnyCase) {
    net.On("GET", Url("/spirits"),
           net::FakeTransport::Reply(
               200, R"([{"id":3,"name":"  софия ","type":"good"},{"id":9,"name":"София"}])"));
    net.Hold();
    Vyr::UI::AddSpiritScreens();
    Vyr::Scenes::AddCameraSceneOverlay();
    h.Step(2);
    HUD::Instance->Show();
    h.Step();
    ASSERT_TRUE(h.Tap(P("SophiaButton")));
    ASSERT_TRUE(HUD::Instance->SophiaLookupRunning());
    // The second tap falls while the lookup is still running and must not start another, which the
    // counts of log lines and requests below confirm.
    ASSERT_TRUE(h.Tap(P("SophiaButton")));  // while the list is on its way
    net.ReleaseAll();
    // Holding ends after the release, so that anything the opening chat asks for is answered
    // without a further call.
    net.Hold(false);
    auto* chat = Vyr::UI::SpiritChatUI::Instance.get();
    ASSERT_TRUE(h.StepUntil([&] { return chat->IsPanelOpen(); }, 60));
    EXPECT_EQ(chat->currentSpiritId(), 3);  // trimmed, case folded, first in the list
    EXPECT_EQ(h.log().Count("[HUD] Spirit list empty — requesting /spirits"), 1);
    int spiritRequests = 0;
    // Counted from the transport's record by address, since other requests of the display are in
    // there too.
    for (const auto& r : net.Requests())
        if (r.request.url == Url("/spirits")) ++spiritRequests;
    EXPECT_EQ(spiritRequests, 1);
    EXPECT_FALSE(HUD::Instance->SophiaLookupRunning());
}

TEST_F(HudFake, ButtonsWithoutTheirServiceSayWhatIsMissing) {
    Vyr::Scenes::AddCameraSceneOverlay();
    h.Step(2);
    HUD::Instance->Show();
    // Destroyed only after the display is shown, so the button is there but its service is gone.
    // The step lets the destruction take effect before the tap.
    engine::Destroy(Vyr::AR::ARScreenshotController::Instance->gameObject());
    h.Step();
    ASSERT_TRUE(h.Tap(P("ScreenshotButton")));
    EXPECT_TRUE(
        h.log().Contains(LogLevel::Warning, "[HUD] ARScreenshotController.Instance is null"));
    EXPECT_EQ(ToastText(), "Камера недоступна");
    // Only the overlay was added, so there has been no scene controller from the start.
    ASSERT_TRUE(h.Tap(P("CameraToggleButton")));
    EXPECT_TRUE(h.log().Contains(LogLevel::Warning, "[HUD] ARSceneController.Instance is null"));

    // The map button opens the map screen once one links itself in; without one, nothing.
    ASSERT_TRUE(h.Tap(P("MapButton")));
    EXPECT_TRUE(h.log().Contains("[HUD] Open map"));
    int opened = 0;
    // The link reports whether a map was opened; here it counts the call and answers yes.
    Vyr::Core::CameraSceneLink::openMap = [&] { return ++opened > 0; };
    ASSERT_TRUE(h.Tap(P("MapButton")));
    EXPECT_EQ(opened, 1);
    // The link is static and its function holds a reference to the local counter, so it must be
    // emptied before this test returns.
    Vyr::Core::CameraSceneLink::openMap = {};
}

TEST_F(HudFake, BackLeavesTheOverlayWhereItIsWithoutASceneToGoTo) {
    Vyr::Scenes::AddCameraSceneOverlay();
    h.Step(2);
    HUD::Instance->Show();
    h.Step();
    ASSERT_TRUE(h.Tap(P("BackButton")));
    h.Step();
    EXPECT_TRUE(h.log().Contains("[HUD] Back to menu"));
    // The press was taken, as the log shows, but the panel must stay active: with nowhere to go,
    // hiding it would leave the player without any buttons.
    EXPECT_TRUE(h.Find(kPanel)->activeSelf());
}

}  // namespace
