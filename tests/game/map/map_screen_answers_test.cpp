// The map screen with answers a real server does not give: failed, late and unusual ones.
#include <gtest/gtest.h>

#include <string>

#include "engine/net/fake_transport.h"
#include "engine/runtime/game_object.h"
#include "engine/testing/harness.h"
#include "engine/testing/net_harness.h"
#include "engine/testing/screen_harness.h"
#include "game/core/http_client.h"
#include "game/core/location_manager.h"
#include "game/map/map_scene_content.h"
#include "game/map/map_screen_ui.h"
#include "game/spirits/spirit_manager.h"
#include "tests/game/map/map_test_support.h"

namespace Vyr::Map::testing {
namespace {

using engine::Vector2;
using engine::net::FakeTransport;

constexpr const char* kBase = "https://vyr.test/api";

// Holds the map screen over scripted answers. The fixture answers tiles, zones and nearby items
// but not "/structures", so a test adds that rule itself before opening the map.
class MapAnswersTest : public ::testing::Test {
protected:
    MapAnswersTest() {
        // These four values are static and outlive the test, so the destructor has to put back
        // each one that is set here.
        Core::HttpClient::AuthToken = "token-of-a-test-player";
        Core::LocationManager::ForceSimulate = true;
        MapTileLoader::TileUrlOverride = "https://tiles.test/{0}/{1}/{2}.png";
        MapTileLoader::FallbackUrlOverride = "";
        h.SetScreenSize(1080, 1920);
        auto* client = engine::GameObject::Create("Backend")->AddComponent<Core::HttpClient>();
        client->baseUrl = kBase;
        engine::GameObject::Create("LocationManager")->AddComponent<Core::LocationManager>();
        net.OnPrefix("GET", "https://tiles.test/", FakeTransport::Reply(200, TilePng(1)));
        // Spirits 7 and 8 lie 0.0001 degrees either side of 56.01, 92.87, close enough for their
        // markers to be within reach of one tap. Their states and that of 9 differ in letter case,
        // which the first test relies on.
        net.On(
            "GET", Url("/zones"),
            FakeTransport::Reply(
                200, R"([{"spiritId":7,"spiritName":"Лада","spiritType":"good","latitude":56.0101,)"
                     R"("longitude":92.8701,"spiritState":"FREE"},)"
                     R"({"spiritId":8,"spiritName":"Пётр","spiritType":"evil","latitude":56.0099,)"
                     R"("longitude":92.8699,"spiritState":"caught"},)"
                     R"({"spiritId":9,"spiritName":"Нет","latitude":56.0,"longitude":92.0,)"
                     R"("spiritState":"CAUGHT"}])"));
        // Matches the whole address, six decimals included, so the rule applies while the position
        // is exactly 56.01, 92.87 and the radius 2000.
        net.On("GET", Url("/items/nearby?lat=56.010000&lng=92.870000&radius=2000"),
               FakeTransport::Reply(200, "[]"));
    }
    ~MapAnswersTest() override {
        Core::HttpClient::AuthToken.clear();
        Core::LocationManager::ForceSimulate = false;
        MapTileLoader::TileUrlOverride.clear();
        // This override is optional, so it is reset rather than cleared: an empty string would
        // still count as an override.
        MapTileLoader::FallbackUrlOverride.reset();
    }
    static std::string Url(const std::string& path) { return kBase + path; }
    int Count(const std::string& path) const {
        int n = 0;
        for (const auto& r : net.Requests()) n += r.request.url == Url(path);
        return n;
    }
    // rfind with position 0 can match at the start only, which makes it a prefix test. It suits
    // addresses with a query, such as the nearby items.
    int CountPrefix(const std::string& path) const {
        int n = 0;
        for (const auto& r : net.Requests()) n += r.request.url.rfind(Url(path), 0) == 0;
        return n;
    }
    // Returns right after Show with the loads still under way, so a test has to wait for the state
    // it needs.
    MapScreenUI* OpenMap() {
        map = AddMapScreen(false);
        h.Step(2);
        map->Show();
        return map;
    }

    engine::testing::Harness h;
    FakeTransport& net = engine::testing::UseFakeTransport(h);
    MapScreenUI* map = nullptr;
};

TEST_F(MapAnswersTest, ZoneStatesAreComparedExactlyAndAFailedLoadClearsTheMarkers) {
    net.On("GET", Url("/structures"), FakeTransport::Reply(200, "[]"));
    OpenMap();
    ASSERT_TRUE(h.StepUntil([&] { return map->statusText->text() == "Свободных духов: 2"; }));
    // Spirit 9, whose state is "CAUGHT" in capitals, is left out of both the count and the
    // markers.
    ASSERT_EQ(map->markers().size(), 2u);
    EXPECT_NE(map->SpiritMarker(7), nullptr);
    // Lower-case "caught" is not caught.
    EXPECT_NE(map->SpiritMarker(8), nullptr);
    EXPECT_EQ(map->SpiritMarker(9), nullptr);
    // The colour follows the spirit's type, not its state: good is green and evil is red, even for
    // 8 with its "caught".
    EXPECT_EQ(map->SpiritMarker(7)->color(), Color(0.2f, 0.8f, 0.3f, 1));
    EXPECT_EQ(map->SpiritMarker(8)->color(), Color(0.9f, 0.3f, 0.3f, 1));
    // The items load once when the map opens, then every 15 s.
    h.StepSeconds(5);
    EXPECT_EQ(CountPrefix("/items/nearby"), 1);
    // 5 s and 11 s make 16 s, just past the first 15 s period, so exactly one more load is due.
    h.StepSeconds(11);
    EXPECT_EQ(CountPrefix("/items/nearby"), 2);

    net.On("GET", Url("/zones"), FakeTransport::Reply(500, "down"));
    // Showing the map again reloads the zones. The markers of the first load must go, since they
    // no longer reflect a known state.
    map->Show();
    ASSERT_TRUE(
        h.StepUntil([&] { return map->statusText->text() == "Не удалось загрузить карту"; }));
    h.Step(2);
    EXPECT_TRUE(map->markers().empty());
    EXPECT_EQ(map->SpiritMarker(7), nullptr);
    EXPECT_TRUE(h.log().Contains("[Map] Load zones failed: "));
}

TEST_F(MapAnswersTest, TheFirstSpiritInListOrderWinsATapNotTheNearest) {
    net.On("GET", Url("/structures"), FakeTransport::Reply(200, "[]"));
    OpenMap();
    ASSERT_TRUE(h.StepUntil([&] { return map->markers().size() == 2; }));
    h.Step(2);
    const engine::Rect lada = h.ScreenRect("MapCanvas/MapPanel/TileRoot/MarkerRoot/Marker_7");
    const engine::Rect petr = h.ScreenRect("MapCanvas/MapPanel/TileRoot/MarkerRoot/Marker_8");
    const Vector2 a{lada.x + lada.width / 2, lada.y + lada.height / 2};
    const Vector2 b{petr.x + petr.width / 2, petr.y + petr.height / 2};
    // The two reach circles must overlap, or no point could be near enough to both markers.
    ASSERT_LT((a - b).magnitude(), 2 * MapScreenUI::SpiritPickRadius);
    // Nearer to Пётр, within reach of both: Лада comes first in the list.
    const Vector2 tap = b + (a - b) * 0.2f;
    // The tap lies a fifth of the way from Пётр to Лада, so Лада is 0.8 of the distance away. With
    // markers up to two radii apart that could still be out of reach, hence this second check.
    ASSERT_LE((tap - a).magnitude(), MapScreenUI::SpiritPickRadius);
    h.TapAt(tap);
    ASSERT_TRUE(map->IsSpiritCardOpen());
    EXPECT_EQ(map->spiritCardTitleText()->text(), "Лада");
}

TEST_F(MapAnswersTest, AFailedStructuresRequestIsAskedAgainAtTheNextShowAnAnswerEndsTheAsking) {
    net.On("GET", Url("/structures"), FakeTransport::Reply(500, "down"));
    OpenMap();
    ASSERT_TRUE(h.StepUntil([&] { return Count("/structures") >= 1; }));
    // Nine seconds with the map open bring no retry; the next Show does.
    h.StepSeconds(9);
    EXPECT_EQ(Count("/structures"), 1);
    EXPECT_TRUE(h.log().Contains("[Map] Structures load failed: "));
    EXPECT_EQ(map->exchangeMarkerImage(), nullptr);
    // An answer without an exchange point ends the asking as one with it does.
    net.On("GET", Url("/structures"), FakeTransport::Reply(200, R"([{"type":"exchange"}])"));
    map->Show();
    ASSERT_TRUE(h.StepUntil([&] { return map->exchangeLoaded(); }, 400));
    EXPECT_EQ(Count("/structures"), 2);
    // The entry has the exchange type but no coordinates, so the request counts as done while no
    // marker is made.
    EXPECT_EQ(map->exchangeMarkerImage(), nullptr);
    map->Show();
    h.StepSeconds(9);
    EXPECT_EQ(Count("/structures"), 2);
}

TEST_F(MapAnswersTest, ShowClearsTheItemLoadingFlagAndTheTileWaitEndsAfterEightSeconds) {
    // The items and the zones never answer; no tile ever comes.
    net.ClearRules();
    net.On("GET", Url("/structures"), FakeTransport::Reply(200, "[]"));
    // Requests without a rule would get 404, but Hold keeps back every reply: they are recorded
    // and stay unanswered.
    net.SetDefault([](const engine::net::Request&) { return FakeTransport::Reply(404); });
    net.Hold();
    OpenMap();
    h.Step(3);
    ASSERT_EQ(CountPrefix("/items/nearby"), 1);
    // A second Show while the first item load hangs loads the items again.
    map->Show();
    h.Step(3);
    // A few frames have passed, far from the 15 s period, so the second request comes from Show
    // and not from the timer.
    EXPECT_EQ(CountPrefix("/items/nearby"), 2);
    // The first view waits for a tile 8 s (0.1 s have passed), then goes on to the exchange
    // point.
    h.StepSeconds(7.8, 0.1);
    // 0.1 s and 7.8 s make 7.9 s, still inside the wait; the next step of 0.1 s reaches 8 s and
    // lets the request out.
    EXPECT_EQ(Count("/structures"), 0);
    h.Step(1, 0.1);
    EXPECT_EQ(Count("/structures"), 1);
}

TEST_F(MapAnswersTest, CardGrowsWithAWrappedStoryAndDropsLateDataForAnotherSpirit) {
    net.On("GET", Url("/structures"), FakeTransport::Reply(200, "[]"));
    const std::string story =
        "Лада помнит, как по льду Выри шли обозы, как над рекой звонили колокола и как в "
        "Зимогорске зажгли первый фонарь. Она приходит к тем, кто слушает город.";
    net.On("GET", Url("/spirits"),
           FakeTransport::Reply(
               200, R"([{"id":7,"name":"Лада","type":"good","description":"Хранительница реки.",)"
                    R"("story":")" +
                        story +
                        R"("},{"id":8,"name":"Пётр Великий","type":"evil",)"
                        R"("description":"","story":""}])"));
    Core::SpiritManager::EnsureInstance();
    OpenMap();
    ASSERT_TRUE(h.StepUntil([&] { return map->markers().size() == 2; }));
    // The catalogue is slow: the first card closes and another opens before it comes.
    net.Hold();
    map->OpenSpiritCard(map->markers()[0]);
    h.Step(2);
    map->HideSpiritCard();
    SpiritMarkerData other = map->markers()[1];
    // `other` is a copy, so the map's own marker keeps its name. Without one the title starts as
    // "Дух", and "Пётр Великий" can then come from the catalogue alone.
    other.Name.reset();
    map->OpenSpiritCard(other);
    EXPECT_EQ(map->spiritCardTitleText()->text(), "Дух");
    EXPECT_EQ(map->spiritCardTypeText()->text(), "EVIL");
    // Lifting the hold covers requests still to come, and ReleaseAll delivers those already
    // waiting. The late data must not put Лада on the card now open for spirit 8.
    net.Hold(false);
    net.ReleaseAll();
    ASSERT_TRUE(h.StepUntil([&] { return map->spiritCardTitleText()->text() == "Пётр Великий"; }));
    // Empty catalogue texts keep the card's own.
    EXPECT_EQ(map->spiritCardDescText()->text(), MapScreenUI::DefaultDescription);
    EXPECT_EQ(map->spiritCardStatusText()->text(), "");

    map->HideSpiritCard();
    map->OpenSpiritCard(map->markers()[0]);
    ASSERT_TRUE(h.StepUntil([&] { return map->spiritCardStatusText()->text() == story; }));
    EXPECT_EQ(map->spiritCardStatusText()->color(), MapScreenUI::CardDimColor);
    h.Step(1);
    const engine::Rect card = h.ReferenceRect("MapSpiritCardCanvas/SpiritCardOverlay/Card");
    const engine::Rect status =
        h.ReferenceRect("MapSpiritCardCanvas/SpiritCardOverlay/Card/Status");
    const engine::Rect close =
        h.ReferenceRect("MapSpiritCardCanvas/SpiritCardOverlay/Card/CloseButton");
    // The story has to wrap beyond two lines, or the height checks below would say nothing about
    // growth.
    EXPECT_GT(map->spiritCardStatusText()->visibleLineCount(), 2);
    // The half units here and below are tolerance: the text is at most 680 wide, is as tall as its
    // wrapped lines need, and the close button ends at least 32 above the card's bottom.
    EXPECT_LE(status.width, 680.5f);
    EXPECT_GE(status.height, map->spiritCardStatusText()->PreferredHeightAt(status.width) - 0.5f);
    EXPECT_LE(close.y + close.height, card.y + card.height - 31.5f);
    ASSERT_TRUE(h.RenderToPng("screens/map_card_story_1080x1920.png"));
    h.SetScreenSize(1080, 2400);
    h.Step(1);
    ASSERT_TRUE(h.RenderToPng("screens/map_card_story_1080x2400.png"));
    h.SetScreenSize(540, 960);
    h.Step(1);
    ASSERT_TRUE(h.RenderToPng("screens/map_card_story_540x960.png"));
}

}  // namespace
}  // namespace Vyr::Map::testing
