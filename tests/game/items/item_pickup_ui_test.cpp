// The item pickup popup against the dev server, and against scripted answers.
#include "game/items/item_pickup_ui.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/audio/audio_output.h"
#include "engine/audio/mixer.h"
#include "engine/input/input.h"
#include "engine/ui/selectable.h"
#include "game/core/audio_manager.h"
#include "game/core/location_manager.h"
#include "game/items/camera_scene_link.h"
#include "tests/game/core/core_ui_test.h"
#include "tests/game/items/items_fixture.h"

namespace Vyr::Core::testing {
namespace {

using UI::ItemPickupUI;
using Vyr::testing::ColorNear;
using Vyr::testing::ShotPath;

// Scene path of the popup's card, to which the tests append a child such as "/Status" or
// "/TakeButton". Both fixtures drive the same popup singleton by Show, then a tap, then a look at
// the status line and at picked, where the callback leaves the spawn ids.
constexpr const char* kCard = "ItemPickupCanvas/ItemPickupPanel/Card";

// The link's hooks are static, so a lambda that one test installs would still be in place for the
// next. As a fixture member this resets them when the fixture is destroyed, even if an ASSERT ends
// the test early.
struct ScopedLink {
    ~ScopedLink() { CameraSceneLink::Reset(); }
};

class PickupServerTest : public ItemsServerTest {
protected:
    ScopedLink link;
    std::vector<std::int64_t> picked;
    // The callback captures the fixture itself, so the ids of several Show calls gather in one
    // vector in the order they are reported.
    ItemPickupUI::PickedCallback Record() {
        return [this](std::int64_t id) { picked.push_back(id); };
    }
};

TEST_F(PickupServerTest, PicksTheOfferedItemAtTheDetectorsPositionAndAnAdminRemovesOne) {
    Register("finder@vyr.test");
    const ItemManager::SpawnInfo feather = SpawnOf("feather");
    // The feather is captured by value because the hook stays installed until the fixture's link
    // is destroyed, which is after this local is gone.
    CameraSceneLink::zoneDetectorStablePosition = [feather] {
        return std::optional(
            CameraSceneLink::StablePosition{true, feather.Latitude, feather.Longitude});
    };
    ItemPickupUI* popup = ItemPickupUI::EnsureInstance();
    popup->Show(feather.SpawnId, feather.ItemId, feather.ItemName, feather.Description,
                feather.Icon, Record());
    EXPECT_EQ(TextAt(*h, std::string(kCard) + "/Title"), "Перо");
    EXPECT_EQ(TextAt(*h, std::string(kCard) + "/ValueHint"), "Это может понадобиться духу");
    EXPECT_FALSE(h->Find(std::string(kCard) + "/RemoveButton")->activeSelf());
    EXPECT_TRUE(h->Find(std::string(kCard) + "/Icon")->activeSelf());
    h->Step();
    h->SetScreenSize(540, 960);
    h->Step();
    h->RenderToPng(ShotPath("item_pickup_540x960.png"));
    h->SetScreenSize(1080, 1920);
    h->Step();
    h->RenderToPng(ShotPath("item_pickup_1080x1920.png"));

    // The status line changes within the tap itself, before an answer can arrive. Pump then waits
    // on the callback, so the later checks see the finished pick.
    ASSERT_TRUE(h->Tap(std::string(kCard) + "/TakeButton"));
    EXPECT_EQ(TextAt(*h, std::string(kCard) + "/Status"), "Подбираю…");
    ASSERT_TRUE(h->Pump([&] { return !picked.empty(); }));
    EXPECT_EQ(picked, std::vector<std::int64_t>{feather.SpawnId});
    // This pointer is used again after the popup has closed and been shown anew, so the test
    // relies on the popup keeping its Text object from one Show to the next.
    auto* status = h->Find<engine::ui::Text>(std::string(kCard) + "/Status");
    EXPECT_EQ(status->text(), "Забрано: Перо");
    EXPECT_TRUE(ColorNear(status->color(), ItemPickupUI::SuccessColor));
    EXPECT_FALSE(h->Find<engine::ui::Button>(std::string(kCard) + "/TakeButton")->interactable());
    EXPECT_EQ(InventoryManager::Instance->GetItemCount("feather"), 1);
    EXPECT_TRUE(popup->IsOpen());
    // Success leaves the popup open for a moment so that the result can be read; 1.5 s is enough
    // for it to close by itself.
    h->StepSeconds(1.5);
    EXPECT_FALSE(popup->IsOpen());

    pm->Logout();
    SignInAdmin();
    // The remove button was inactive for the plain player and appears after the administrator
    // signs in and Show runs again. The missing description also brings out the default text.
    popup->Show(feather.SpawnId, feather.ItemId, feather.ItemName, std::nullopt, feather.Icon,
                Record());
    EXPECT_TRUE(h->Find(std::string(kCard) + "/RemoveButton")->activeSelf());
    EXPECT_EQ(TextAt(*h, std::string(kCard) + "/Desc"),
              "Необычная вещь, оставленная в этом месте.");
    h->Step();
    // With the administrator's button too, the card grows to hold every control on screen,
    // one below another.
    for (auto [w, hgt] : {std::pair{540, 960}, std::pair{1080, 1920}}) {
        h->SetScreenSize(w, hgt);
        h->Step();
        // The bound below stays 1920 at 540x960 too, because these rectangles are in the units of
        // the reference layout and not in screen pixels.
        const auto card = h->ReferenceRect(kCard);
        EXPECT_GE(card.yMin(), 0);
        EXPECT_LE(card.yMax(), 1920);
        // Y grows downwards here and the names are listed from top to bottom. A button may start
        // exactly where the one above it ends, but not higher.
        float lastBottom = 0;
        for (const char* button : {"TakeButton", "RemoveButton", "CancelButton"}) {
            const auto r = h->ReferenceRect(std::string(kCard) + "/" + button);
            EXPECT_GE(r.yMin(), lastBottom) << button;
            EXPECT_LE(r.yMax(), card.yMax()) << button;
            lastBottom = r.yMax();
        }
        h->RenderToPng(ShotPath("item_pickup_admin_" + std::to_string(w) + ".png"));
    }
    ASSERT_TRUE(h->Tap(std::string(kCard) + "/RemoveButton"));
    EXPECT_EQ(status->text(), "Снимаю с улицы…");
    // Removal reports through the same callback as a pick. The first entry came from the Take
    // above, so the second one marks the end of the removal.
    ASSERT_TRUE(h->Pump([&] { return picked.size() == 2; }));
    EXPECT_EQ(status->text(), "Предмет возвращён в чулан");
    ASSERT_TRUE(h->Run(items->FetchAdminSpawns()));
    for (const auto& s : items->AdminSpawns) EXPECT_NE(s.SpawnId, feather.SpawnId);
}

class PickupFakeTest : public ItemsFakeTest {
protected:
    // The members below have their initialisers run before this body although they are declared
    // after it, so audio is ready to attach and the popup already exists at the first Step.
    PickupFakeTest() {
        h.SetScreenSize(1080, 1920);
        engine::Mixer::Attach(h.engine(), audio);
        // The game's sound manager has started long before an item is offered.
        AudioManager::EnsureInstance();
        h.Step();
    }
    ScopedLink link;
    std::shared_ptr<engine::NullAudioOutput> audio =
        std::make_shared<engine::NullAudioOutput>(8000);
    ItemPickupUI* popup = ItemPickupUI::EnsureInstance();
    std::vector<std::int64_t> picked;
    // A nullopt name stands for no name at all and differs from an empty one. The description is
    // passed empty, so the card shows its default text.
    void ShowItem(std::int64_t spawnId, std::optional<std::string> name = "Перо") {
        popup->Show(spawnId, 1, name, "", "feather",
                    [this](std::int64_t id) { picked.push_back(id); });
        h.Step();
    }
    // Returns the body of the latest request, or an empty string when nothing has been sent. The
    // three steps let a scripted answer arrive and be handled before the caller looks at the
    // popup.
    std::string Take() {
        EXPECT_TRUE(h.Tap(std::string(kCard) + "/TakeButton"));
        h.Step(3);
        const auto* r = net.LastRequest();
        return r ? r->body : "";
    }
};

TEST_F(PickupFakeTest, PickPositionFromTheBestSourceThereIs) {
    // The picks in this test are meant to fail: what counts is the body that was sent, and a
    // refused pick leaves the popup open for the next row.
    net.SetDefault(engine::net::FakeTransport::Reply(500, ""));
    auto* location = engine::GameObject::Create("Location")->AddComponent<LocationManager>();
    location->simulateOnDevice = true;
    h.Step();
    // Each row takes away the source that won before it. Coordinates 0, 0 count as no position,
    // and the detector's flag tells whether it is ready. In the third row the device has 0, 0, so
    // the unready detector's 1, 2 is sent ahead of the origin's 5, 6; in the fourth the detector
    // has zeros too and the origin wins.
    struct Case {
        const char* what;
        std::optional<CameraSceneLink::StablePosition> detector;
        double deviceLat, deviceLng;
        std::optional<std::pair<double, double>> origin;
        const char* sent;
    };
    const Case cases[] = {
        {"ready detector over the device", CameraSceneLink::StablePosition{true, 1, 2}, 3, 4,
         std::pair{5.0, 6.0}, R"("latitude":1.000000,"longitude":2.000000)"},
        {"device over a detector not ready", CameraSceneLink::StablePosition{false, 1, 2}, 3, 4,
         std::pair{5.0, 6.0}, R"("latitude":3.000000,"longitude":4.000000)"},
        {"what the detector wrote without a fix", CameraSceneLink::StablePosition{false, 1, 2}, 0,
         0, std::pair{5.0, 6.0}, R"("latitude":1.000000,"longitude":2.000000)"},
        {"the scene's origin", CameraSceneLink::StablePosition{false, 0, 0}, 0, 0,
         std::pair{5.0, 6.0}, R"("latitude":5.000000,"longitude":6.000000)"},
        {"nothing at all", std::nullopt, 0, 0, std::nullopt,
         R"("latitude":0.000000,"longitude":0.000000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto detector = c.detector;
        CameraSceneLink::zoneDetectorStablePosition = [detector] { return detector; };
        const auto origin = c.origin;
        CameraSceneLink::sceneOrigin = [origin] { return origin; };
        location->Latitude = c.deviceLat;
        location->Longitude = c.deviceLng;
        ShowItem(9);
        EXPECT_NE(Take().find(c.sent), std::string::npos);
    }
}

TEST_F(PickupFakeTest, AFailedPickStaysOpenAndCanBeRetriedWithoutSound) {
    Answer("POST", "/items/9/pick", 409, "");
    ShowItem(9);
    Take();
    auto* status = h.Find<engine::ui::Text>(std::string(kCard) + "/Status");
    EXPECT_EQ(status->text(), "Не удалось взять: HTTP/1.1 409 Conflict");
    EXPECT_TRUE(ColorNear(status->color(), ItemPickupUI::ErrorColor));
    EXPECT_TRUE(h.Find<engine::ui::Button>(std::string(kCard) + "/TakeButton")->interactable());
    // Longer than the 1.5 s within which a successful pick closes the popup, so a close wrongly
    // scheduled by the failure would show here.
    h.StepSeconds(2);
    EXPECT_TRUE(popup->IsOpen());
    EXPECT_TRUE(picked.empty());
    EXPECT_TRUE(audio->PlaysOf("treasure").empty());
    // The next Show clears the line but keeps its colour.
    ShowItem(9);
    EXPECT_EQ(status->text(), "");
    EXPECT_TRUE(ColorNear(status->color(), ItemPickupUI::ErrorColor));

    // The new script replaces the 409 for the same route. It carries no itemName, so the success
    // line ends after the colon, while the sound and the callback still follow.
    Answer("POST", "/items/9/pick", 200, R"({"itemCode":"feather"})");
    Take();
    EXPECT_EQ(status->text(), "Забрано: ");
    EXPECT_EQ(audio->PlaysOf("treasure").size(), 1u);
    EXPECT_EQ(picked, std::vector<std::int64_t>{9});
}

TEST_F(PickupFakeTest, AnOutcomeGoesToItsOwnShowAndAnEarlierHideIsCancelled) {
    Answer("POST", "/items/1/pick", 200, R"({"itemName":"Перо","itemCode":"feather"})");
    Answer("POST", "/items/2/pick", 200, R"({"itemName":"Трава","itemCode":"herb"})");
    // A pick of the first item still on its way when the second is offered.
    net.Hold();
    ShowItem(1);
    ASSERT_TRUE(h.Tap(std::string(kCard) + "/TakeButton"));
    // The second Show comes while the first answer is held back. The late success must still reach
    // the first Show's callback with id 1, yet leave the second item's status line and button
    // alone and schedule no close.
    ShowItem(2, "Трава");
    net.ReleaseAll();
    net.Hold(false);
    h.Step(3);
    EXPECT_EQ(picked, std::vector<std::int64_t>{1});
    EXPECT_EQ(TextAt(h, std::string(kCard) + "/Status"), "");
    EXPECT_TRUE(h.Find<engine::ui::Button>(std::string(kCard) + "/TakeButton")->interactable());
    h.StepSeconds(1.5);
    EXPECT_TRUE(popup->IsOpen());

    // A success whose close is pending, then a new item within the delay: it stays open.
    Take();
    EXPECT_EQ(picked, (std::vector<std::int64_t>{1, 2}));
    // The new item is shown 0.5 s after the success and watched for another 1.5 s. That makes 2 s
    // in all, past the moment when the earlier close would have fired had Show not cancelled it.
    h.StepSeconds(0.5);
    ShowItem(1);
    h.StepSeconds(1.5);
    EXPECT_TRUE(popup->IsOpen());
    EXPECT_EQ(popup->current().SpawnId, 1);
}

TEST_F(PickupFakeTest, TitleFallbacksAndWaysToClose) {
    ShowItem(3, std::nullopt);
    EXPECT_EQ(TextAt(h, std::string(kCard) + "/Title"), "Предмет");
    EXPECT_EQ(TextAt(h, std::string(kCard) + "/Desc"), "Необычная вещь, оставленная в этом месте.");
    ShowItem(3, "");
    EXPECT_EQ(TextAt(h, std::string(kCard) + "/Title"), "");
    // A tap on the card's text closes it; so do the backdrop, "Позже", the close mark and Escape.
    const engine::Rect desc = h.ScreenRect(std::string(kCard) + "/Desc");
    // The text is tapped by the coordinates of its centre, as a player would touch it, because it
    // is no button.
    h.TapAt({desc.x + desc.width / 2, desc.y + desc.height / 2});
    EXPECT_FALSE(popup->IsOpen());
    for (const char* control :
         {"ItemPickupCanvas/ItemPickupPanel", "CancelButton", "CloseButton"}) {
        ShowItem(3);
        // A name with a slash is taken as a full path; a bare one is looked up under the card.
        const std::string path = std::string(control).find('/') != std::string::npos
                                     ? std::string(control)
                                     : std::string(kCard) + "/" + control;
        if (path == "ItemPickupCanvas/ItemPickupPanel") {
            // The backdrop contains the card, so it is tapped at a point near the screen's corner,
            // where the card does not cover it.
            h.TapAt({30, 30});
        } else {
            EXPECT_TRUE(h.Tap(path)) << path;
        }
        EXPECT_FALSE(popup->IsOpen()) << control;
    }
    ShowItem(3);
    h.Key(engine::KeyCode::Escape);
    EXPECT_FALSE(popup->IsOpen());
}

}  // namespace
}  // namespace Vyr::Core::testing
