// The calibration tool with answers a real server does not give: late, failing and malformed.
#include <cmath>

#include "engine/input/input.h"
#include "engine/runtime/log.h"
#include "engine/ui/input_field.h"
#include "engine/world/camera.h"
#include "game/ar/ar_scene_controller.h"
#include "game/core/escape_layers.h"
#include "tests/game/ar/calibration_fixture.h"

namespace Vyr::UI::testing {
namespace {

using engine::KeyCode;

// Four entries go out but three are usable: the one with id 0 is dropped on load. Spirit 12 has no
// zone in kZones, which gives the tests a spirit that cannot be saved.
constexpr const char* kSpirits =
    R"([{"id":9,"name":"София","type":"good"},{"id":12,"name":"Звонарь","type":"neutral"},)"
    R"({"id":0,"name":"Никто"},{"id":5,"name":"Кедр","type":"good"}])";
// Zone 3 carries an escaped quote in its mode and a height with three decimals, so a save that
// loses escaping or rounds the height shows up in the body. Zone 7 leaves out both radius and
// height.
constexpr const char* kZones =
    R"([{"id":3,"spiritId":9,"latitude":56.0105,"longitude":92.8694,"radius":60,)"
    R"("placementMode":"pl\"ayer","heightOffset":1.555},)"
    R"({"id":7,"spiritId":5,"latitude":56.02,"longitude":92.88,"placementMode":"WORLD"}])";

// Admin() has to run before OpenLoaded(), because the tool shows its lists to an administrator.
// Until OpenLoaded() has run, tool is null.
struct CalibrationFake : CalibrationFakeTest {
    CalibrationUI* tool = nullptr;
    void OpenLoaded() {
        // Both lists are answered before Open(), which starts the load by itself; an address
        // without an answer would come back as 404.
        Answer("GET", "/spirits", 200, kSpirits);
        Answer("GET", "/zones", 200, kZones);
        tool = CalibrationUI::EnsureInstance();
        tool->Open();
        // A failed ASSERT leaves this helper but not the test that called it, so the test body
        // goes on after it.
        ASSERT_TRUE(WaitStatus("Загружено: ")) << Status(h);
    }
};

// The list keeps the order of the spirits, each with its zone looked up by spiritId: 9 gets zone
// 3, 12 gets none, 5 gets zone 7. Index 2 is therefore the zone that came without a radius.
TEST_F(CalibrationFake, LoadJoinsSpiritsWithTheirZonesAndFillsTheMissingValues) {
    Admin();
    OpenLoaded();
    EXPECT_EQ(Status(h), "Загружено: 3 духов — выбери духа");
    ASSERT_EQ(tool->zones.size(), 3u);
    EXPECT_EQ(tool->zones[0].Id, 3);
    // An Id of 0 marks a spirit that has no zone; SaveZone() refuses such an entry.
    EXPECT_EQ(tool->zones[1].Id, 0);
    // A zone without a radius is edited with 50.
    tool->SelectZone(2);
    EXPECT_EQ(tool->currentRadius, 50);
    EXPECT_EQ(tool->currentPlacementMode, "WORLD");
}

TEST_F(CalibrationFake, TheSaveWritesItsBodyThroughTheWriterAndTheHeightReadsBackUnchanged) {
    Admin();
    OpenLoaded();
    tool->SelectZone(0);
    // A mode in other letters highlights neither button and goes back as it came.
    EXPECT_EQ(tool->currentPlacementMode, "pl\"ayer");
    // True from Run() means that the routine ended within its frames, not that the save succeeded:
    // this one ends in an error.
    ASSERT_TRUE(Run(tool->SaveZone()));
    const auto* patch = net.FindRequest("PATCH", Url("/zones/3"));
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(patch->body, R"({"latitude":56.010500,"longitude":92.869400,"radius":60,)"
                           R"("placementMode":"pl\"ayer","heightOffset":1.555})");
    // The fake answers 404 for what it was not told: the server's reason in words.
    EXPECT_EQ(Status(h), "Ошибка: Не найдено на сервере (404) (нужна роль ADMIN)");
}

// Index 1 is spirit 12, whose zone Id is 0. If the refusal were missing, the request would go to
// /zones/0, which is why that address is counted.
TEST_F(CalibrationFake, ASpiritWithoutAZoneIsRefusedWithoutARequest) {
    Admin();
    OpenLoaded();
    tool->SelectZone(1);
    ASSERT_TRUE(Run(tool->SaveZone()));
    EXPECT_EQ(Status(h), "У духа «Звонарь» нет зоны — создай её на сервере");
    EXPECT_EQ(Count("PATCH", "/zones/0"), 0);
}

// The cases share one tool and one loaded list, so each of them also proves that the case before
// it left the list whole. An object where an array belongs and a text where a number belongs are
// both valid JSON; they fail on their shape, and both are reported under the spirits' heading,
// even when the zones are the bad list.
TEST_F(CalibrationFake, FailedOrUnreadableListsAreReportedAndKeepTheSpiritsShown) {
    Admin();
    OpenLoaded();
    struct Case {
        const char* name;
        long spiritsStatus;
        const char* spirits;
        long zonesStatus;
        const char* zones;
        const char* status;
    } cases[] = {
        {"spirits fail", 503, "", 200, kZones, "Ошибка загрузки духов: Ошибка сервера (503)"},
        {"zones fail", 200, kSpirits, 500, "", "Ошибка загрузки зон: Ошибка сервера (500)"},
        {"zones unreadable", 200, kSpirits, 200, R"({"id":1})",
         "Ошибка загрузки духов: Некорректный ответ сервера"},
        {"a text for an id", 200, R"([{"id":"девять"}])", 200, "[]",
         "Ошибка загрузки духов: Некорректный ответ сервера"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both addresses are answered anew in each case, since the answers of the previous case
        // would otherwise still hold.
        Answer("GET", "/spirits", c.spiritsStatus, c.spirits);
        Answer("GET", "/zones", c.zonesStatus, c.zones);
        ASSERT_TRUE(Run(tool->LoadZones()));
        EXPECT_EQ(Status(h), c.status);
        EXPECT_EQ(tool->zones.size(), 3u);
        // The size alone would not notice a list rebuilt from good spirits and failed zones: it
        // would have three entries as well, but with Id 0 here instead of 3.
        EXPECT_EQ(tool->zones[0].Id, 3);
    }
}

// Three routines overlap here, and the test decides the order in which their answers arrive. A
// load that has been overtaken must not touch the list, and a save must not read its zone again
// from a list that was replaced meanwhile.
TEST_F(CalibrationFake, TheNewestLoadWinsAndASaveKeepsTheZoneItStarted) {
    Admin();
    OpenLoaded();
    tool->SelectZone(0);
    // Answers are chosen as requests go out: the older load gets the old list, the newer one
    // the renamed spirit.
    int spiritLoads = 0;
    // The handler captures the counter by reference, so no request for spirits may go out after
    // this test body has ended.
    net.On("GET", Url("/spirits"), [&](const engine::net::Request&) {
        return engine::net::FakeTransport::Reply(
            200, ++spiritLoads == 1 ? kSpirits : R"([{"id":9,"name":"Новая София"}])");
    });
    Answer("PATCH", "/zones/3", 200, "{}");
    // From here answers wait until they are released by id. Without this the order of the three
    // routines could not be chosen.
    net.Hold();
    // A save in flight, then two loads.
    tool->StartRoutine(tool->SaveZone());
    tool->StartRoutine(tool->LoadZones());
    tool->StartRoutine(tool->LoadZones());
    h.Step();
    ASSERT_TRUE(tool->pending);
    // The ids stand in the order the requests went out: held[0] is the save, held[1] the older
    // load, held[2] the newer one. The copy is kept because the transport's own list changes with
    // each release.
    const auto held = net.HeldIds();
    ASSERT_EQ(held.size(), 3u);  // the PATCH and the two lists of spirits
    // The newer load ends first.
    net.Release(held[2]);
    // Releasing the spirits leaves two requests held; the newer load then asks for its zones,
    // which makes three again. That newest request is the last in the list.
    ASSERT_TRUE(h.StepUntil([&] { return net.HeldIds().size() == 3; }));
    net.Release(net.HeldIds().back());
    ASSERT_TRUE(h.StepUntil([&] { return Status(h).starts_with("Загружено"); }));
    ASSERT_EQ(tool->zones.size(), 1u);
    EXPECT_EQ(tool->zones[0].Name, "Новая София");
    // The older one's answer comes after it: dropped, it asks nothing more.
    net.Release(held[1]);
    // Several frames pass so that an overtaken load which wrongly went on would have time to
    // replace the list or ask for zones.
    h.Step(5);
    EXPECT_EQ(tool->zones.size(), 1u);
    EXPECT_EQ(Count("GET", "/zones"), 2);  // the opening's and the newer load's
    // The save reports the zone it started with, though the list has changed under it.
    net.Release(held[0]);
    ASSERT_TRUE(h.StepUntil([&] { return !tool->pending; }));
    // The name is the one from when the save began, not "Новая София", which the list holds by
    // now.
    EXPECT_EQ(Status(h), "Сохранено: София");
}

// The failing save comes first on purpose: the log keeps its lines, so a preview from an earlier
// success would spoil the check that none was made.
TEST_F(CalibrationFake, ThePreviewFollowsOnlyASaveThatSucceeded) {
    auto* cam = engine::GameObject::Create("Main Camera")->AddComponent<engine::Camera>();
    cam->isMainCamera = true;
    // The scene controller is what the preview goes through, and its log line is the evidence the
    // test looks for.
    engine::GameObject::Create("ARSceneController")->AddComponent<AR::ARSceneController>();
    Admin();
    OpenLoaded();
    tool->SelectZone(0);
    loc->Latitude = 56.0111;
    loc->Longitude = 92.8711;
    loc->Accuracy = 5;

    Answer("PATCH", "/zones/3", 403, "");
    tool->OnHereClicked();
    // This status is there right after the click, before any frame has been stepped by the test.
    EXPECT_EQ(Status(h), "Сохраняю…");
    ASSERT_TRUE(WaitStatus("Ошибка: "));
    EXPECT_EQ(Status(h), "Ошибка: Нет доступа (403) (нужна роль ADMIN)");
    // A preview started a little after the error would still be caught by these extra frames.
    h.Step(3);
    EXPECT_FALSE(h.log().Contains(engine::LogLevel::Info, "[AR] PreviewSpiritAt"));

    Answer("PATCH", "/zones/3", 200, "{}");
    tool->OnHereClicked();
    // The opening « tells this status from that of a plain save, which reads "Сохранено: София"
    // without the quotes.
    ASSERT_TRUE(WaitStatus("Сохранено: «"));
    EXPECT_EQ(Status(h), "Сохранено: «София». Дух должен стоять перед тобой — проверь!");
    EXPECT_TRUE(h.log().Contains(engine::LogLevel::Info,
                                 "[AR] PreviewSpiritAt: spirit=9 lat=56.011100 lng=92.871100"));
    const auto* patch = net.FindRequest("PATCH", Url("/zones/3"));
    ASSERT_NE(patch, nullptr);
    EXPECT_TRUE(patch->body.starts_with(R"({"latitude":56.011100,"longitude":92.871100,)"));
}

// The second case has a good longitude and a latitude of 0.5: one coordinate near zero is enough
// for a refusal. A refusal has to come before the tool's own coordinates change, or the next
// ordinary save would send the wrong point.
TEST_F(CalibrationFake, PlacingWithoutAPositionOrNearZeroChangesNothing) {
    Admin();
    OpenLoaded();
    tool->SelectZone(0);
    const double lat = tool->currentLat;
    struct Case {
        double lat, lng;
        const char* status;
    } cases[] = {
        {0, 0, "Нет GPS — выйди на место, дождись координат и нажми снова"},
        {0.5, 92.87,
         "GPS ещё не привязан — не сохраняю координаты (0,0). Дождись точности и нажми снова"},
    };
    for (const Case& c : cases) {
        loc->Latitude = c.lat;
        loc->Longitude = c.lng;
        ASSERT_TRUE(Run(tool->PlaceAtMyPosition()));
        EXPECT_EQ(Status(h), c.status);
        // Exact comparison of doubles is right here, since the value must not have been written at
        // all.
        EXPECT_EQ(tool->currentLat, lat);
    }
    EXPECT_EQ(Count("PATCH", "/zones/3"), 0);
}

// One press has one effect, and which one depends on the state: a focused field loses a letter, a
// save in flight swallows the press, otherwise the tool closes. The counts of hides and shows
// prove that the display is restored once for each closing.
TEST_F(CalibrationFake, TheToolTakesEveryBackPressWhileOpenAndBackspaceEditsAField) {
    // The hooks must be in place before the tool opens, or the first hide would go uncounted.
    HudHooks hud;
    Admin();
    OpenLoaded();
    EXPECT_EQ(hud.hides, 1);

    // Backspace in the search field deletes a letter; the tool stays.
    ASSERT_TRUE(h.Type(Path(kPanel, "SearchRow/SearchInput"), "соф"));
    // A Cyrillic letter takes two bytes in UTF-8, so the result "со" also shows that a whole
    // letter is removed and not a single byte.
    h.Key(KeyCode::Backspace);
    EXPECT_TRUE(tool->IsOpen());
    EXPECT_EQ(h.Find<engine::ui::InputField>(Path(kPanel, "SearchRow/SearchInput"))->text(), "со");
    EXPECT_EQ(tool->zoneFilter, "со");

    // During a save the press is taken (so nothing beneath it acts) and the tool stays open.
    tool->SelectZone(0);
    net.Hold();
    tool->StartRoutine(tool->SaveZone());
    h.Step();
    ASSERT_TRUE(tool->pending);
    h.Key(KeyCode::Escape);
    EXPECT_TRUE(tool->IsOpen());
    // Hold(false) ends the holding for later requests, and ReleaseAll() lets go of the save that
    // is already waiting.
    net.Hold(false);
    net.ReleaseAll();
    ASSERT_TRUE(h.StepUntil([&] { return !tool->pending; }));

    // Backspace with no field focused closes it, as Escape does; the display comes back once.
    h.Key(KeyCode::Backspace);
    EXPECT_FALSE(tool->IsOpen());
    // A count of 1 also covers the Escape pressed during the save: had it restored the display,
    // this would be 2.
    EXPECT_EQ(hud.shows, 1);
    tool->Open();
    h.Key(KeyCode::Escape);
    EXPECT_FALSE(tool->IsOpen());
    EXPECT_EQ(hud.shows, 2);
    // Closed, the keys are not the tool's.
    h.Key(KeyCode::Escape);
    EXPECT_EQ(hud.shows, 2);
}

// Staying open is not enough: the press must also be marked as handled, or whatever else listens
// for Escape would act on it in the same frame.
TEST_F(CalibrationFake, APressTakenWhilePendingIsHandledForTheLayersBeneath) {
    Admin();
    OpenLoaded();
    tool->SelectZone(0);
    net.Hold();
    tool->StartRoutine(tool->SaveZone());
    h.Step();
    ASSERT_TRUE(tool->pending);
    bool handled = false;
    // What the display asks before it leaves the scene, in the frame of the press.
    struct Watcher : engine::Component {
        // Points at a local of the test body, so no frame with a press may run once the body has
        // returned.
        bool* handled = nullptr;
        void Update() override {
            // Handled() is read in a frame that has a press; at other times the result is left as
            // it was.
            if (EscapeLayers::Pressed()) *handled = EscapeLayers::Handled();
        }
    };
    engine::GameObject::Create("Watcher")->AddComponent<Watcher>()->handled = &handled;
    h.Key(KeyCode::Escape);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(tool->IsOpen());
}

// The guest has a valid session, but the request for the role fails with 503. The tool cannot tell
// whether this is an administrator, so it falls back to its login card and shows the reason both
// there and in the status bar.
TEST_F(CalibrationFake, ASecondSignInWhileOneIsInFlightIsIgnoredAndAFailedRoleCheckSaysSo) {
    Answer("POST", "/auth/guest", 200, R"({"token":"player-token","playerId":4,"role":"USER"})");
    ASSERT_TRUE(Run(pm->GuestAuth()));
    ASSERT_TRUE(pm->IsLoggedIn());
    // The player's session holds; its role cannot be checked.
    Answer("GET", "/users/me", 503, "");
    CalibrationUI* t = CalibrationUI::EnsureInstance();
    t->Open();
    EXPECT_EQ(Status(h), "Проверяю роль…");
    ASSERT_TRUE(WaitStatus("Не удалось проверить роль"));
    EXPECT_EQ(Status(h), "Не удалось проверить роль: Ошибка сервера (503)");
    EXPECT_TRUE(Active(h, std::string(kLogin)));
    EXPECT_EQ(LoginStatus(h), Status(h));

    Answer("POST", "/auth/login", 401, "");
    // Holding the answer keeps the first sign-in in flight while the button is tapped a second
    // time.
    net.Hold();
    t->loginUsernameInput->SetText("admin@vyr.test");
    t->loginPasswordInput->SetText(" secret ");
    ASSERT_TRUE(h.Tap(Path(kLogin, "LoginButton")));
    ASSERT_TRUE(h.Tap(Path(kLogin, "LoginButton")));
    EXPECT_EQ(LoginStatus(h), "Вход…");
    EXPECT_EQ(Count("POST", "/auth/login"), 1);
    // The password goes as typed.
    EXPECT_EQ(net.FindRequest("POST", Url("/auth/login"))->body,
              R"({"email":"admin@vyr.test","password":" secret "})");
    net.Hold(false);
    net.ReleaseAll();
    ASSERT_TRUE(h.StepUntil([&] { return !t->loginPending; }));
    EXPECT_EQ(LoginStatus(h), "Доступ только для ADMIN: Неверный email или пароль");
    // Counted again after the end, to show that the second tap was dropped and not put off until
    // the first sign-in had finished.
    EXPECT_EQ(Count("POST", "/auth/login"), 1);
}

// --- Items ---------------------------------------------------------------------------------------

constexpr const char* kCatalog =
    R"([{"id":1,"code":"feather","name":"Перо"},{"id":2,"code":"bell","name":"Колокольчик"},)"
    R"({"id":3,"name":"Безымянный"}])";
constexpr const char* kSpawns =
    R"([{"id":41,"itemId":1,"itemName":"Перо","latitude":56.0101,"longitude":92.8701,)"
    R"("state":"active","quantity":3},{"id":42,"itemId":2,"latitude":56.0101,)"
    R"("longitude":92.87010005,"state":"PICKED","quantity":1}])";

// OpenItems() needs the tool that OpenLoaded() sets. It runs the panel's routine to its end, so
// the catalogue and the points have both been dealt with when it returns.
struct CalibrationItems : CalibrationFake {
    void OpenItems() {
        Answer("GET", "/items", 200, kCatalog);
        Answer("GET", "/items/admin/spawns", 200, kSpawns);
        ASSERT_TRUE(Run(tool->OpenItemsPanel()));
    }
};

// Covers the way from a reply to the words on a row, and how the chosen point and item show on the
// card. Rows round coordinates to five decimals, while the card shows six.
TEST_F(CalibrationItems, RowsShowQuantityStateAndTheChosenPoint) {
    Admin();
    OpenLoaded();
    OpenItems();
    EXPECT_EQ(ItemsStatus(h), "Каталог: 3 · точек: 2");
    const std::string row41 = Path(kItemsList, "Spawn_41"), row42 = Path(kItemsList, "Spawn_42");
    EXPECT_EQ(TextOf(h, row41 + "/Name"), "Перо · на улице");
    EXPECT_EQ(TextOf(h, row41 + "/Coords"), "56.01010, 92.87010 · qty 3");
    // Point 42 came without a name, so the row says "Предмет", although the catalogue does hold a
    // name for item 2.
    EXPECT_EQ(TextOf(h, row42 + "/Name"), "Предмет · подобрано");
    EXPECT_TRUE(Active(h, row41 + "/Actions/RemoveBtn"));
    // A point that was picked up can no longer be removed, so its button is hidden.
    EXPECT_FALSE(Active(h, row42 + "/Actions/RemoveBtn"));
    // Choosing a row marks every row within a millionth of a degree of its point.
    tool->OnItemRowClicked(tool->adminSpawns[0]);
    h.Step();
    EXPECT_EQ(TextOf(h, Path(kItemsCard, "Coords")), "широта 56.010100 · долгота 92.870100");
    // Row 42 was not clicked, yet it is marked too: 0.00000005 degree is well under the limit of
    // 0.000001.
    for (const std::string& row : {Path(kItemsList, "Spawn_41"), Path(kItemsList, "Spawn_42")}) {
        auto* name = h.Find<engine::ui::Text>(row + "/Name");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->color(), CalibrationUI::PrimaryTextColor) << row;
    }
    // The chooser cycles through the catalogue; an item without a code shows its id.
    EXPECT_EQ(TextOf(h, Path(kItemsCard, "ItemSelect/Text")), "Перо (feather)");
    tool->CycleItemSelection();
    tool->CycleItemSelection();
    EXPECT_EQ(TextOf(h, Path(kItemsCard, "ItemSelect/Text")), "Безымянный (3)");
    // With three items the index goes 0, 1, 2 and back to 0, so the third press ends on the first
    // item.
    tool->CycleItemSelection();
    EXPECT_EQ(TextOf(h, Path(kItemsCard, "ItemSelect/Text")), "Перо (feather)");
}

// Each of the two lists fails in turn while the other is good, and the status names the one that
// failed. An empty list in place of the failure would look like a street without points.
TEST_F(CalibrationItems, AFailedSpawnListIsAFailureAndKeepsTheRows) {
    Admin();
    OpenLoaded();
    OpenItems();
    Answer("GET", "/items/admin/spawns", 503, "");
    ASSERT_TRUE(Run(tool->OpenItemsPanel()));
    EXPECT_EQ(ItemsStatus(h), "Не удалось загрузить точки: Ошибка сервера (503)");
    EXPECT_EQ(tool->adminSpawns.size(), 2u);
    EXPECT_NE(h.Find(Path(kItemsList, "Spawn_41")), nullptr);
    Answer("GET", "/items", 500, "");
    Answer("GET", "/items/admin/spawns", 200, kSpawns);
    ASSERT_TRUE(Run(tool->OpenItemsPanel()));
    EXPECT_EQ(ItemsStatus(h), "Не удалось загрузить каталог: Ошибка сервера (500)");
}

// The choice is kept by item and not by index. Item 3 is missing from the short catalogue, so the
// index falls from 2 to 0; keeping 2 would point past a list of one.
TEST_F(CalibrationItems, AChoiceGoneAfterAReloadResetsWithItsLabel) {
    Admin();
    OpenLoaded();
    OpenItems();
    tool->CycleItemSelection();
    tool->CycleItemSelection();
    ASSERT_EQ(tool->selectedItemIndex, 2);
    // The catalogue shrinks and reorders: the chosen item is gone.
    Answer("GET", "/items", 200, R"([{"id":2,"code":"bell","name":"Колокольчик"}])");
    ASSERT_TRUE(Run(tool->OpenItemsPanel()));
    EXPECT_EQ(tool->selectedItemIndex, 0);
    EXPECT_EQ(TextOf(h, Path(kItemsCard, "ItemSelect/Text")), "Колокольчик (bell)");
    // A choice still there follows its item to its new place.
    Answer("GET", "/items", 200, kCatalog);
    ASSERT_TRUE(Run(tool->OpenItemsPanel()));
    // Item 2 was at index 0 and is at 1 in the full catalogue. An unchanged index would have
    // switched the choice to the feather without a word.
    EXPECT_EQ(tool->selectedItemIndex, 1);
    EXPECT_EQ(TextOf(h, Path(kItemsCard, "ItemSelect/Text")), "Колокольчик (bell)");
}

// Removals in flight are remembered by point, and the mark must be cleared on failure as well, or
// the point could not be removed until the tool was started again.
TEST_F(CalibrationItems, ASecondRemovalOfOnePointWhileInFlightIsIgnoredAndAFailureKeepsRows) {
    Admin();
    OpenLoaded();
    OpenItems();
    Answer("DELETE", "/items/admin/spawns/41", 500, "");
    net.Hold();
    tool->RemoveSpawnConfirm(41);
    tool->RemoveSpawnConfirm(41);
    h.Step();
    EXPECT_EQ(Count("DELETE", "/items/admin/spawns/41"), 1);
    net.Hold(false);
    net.ReleaseAll();
    ASSERT_TRUE(WaitItemsStatus("Не удалось: "));
    EXPECT_EQ(ItemsStatus(h), "Не удалось: Ошибка сервера (500)");
    EXPECT_NE(h.Find(Path(kItemsList, "Spawn_41")), nullptr);
    // Once that one has ended, the point can be removed again.
    tool->RemoveSpawnConfirm(41);
    h.Step();
    // The count runs from the start of the test: one request from the two early calls and one from
    // this retry.
    EXPECT_EQ(Count("DELETE", "/items/admin/spawns/41"), 2);
}

// Values that would pass a limit stop at it: 1 + 120 gives 99, 4990 + 30 gives 5000, and 10 - 10
// gives 5 for the spawn radius but 10 for the zone radius, whose lower limit differs.
TEST_F(CalibrationItems, ControlsKeepTheirLimits) {
    Admin();
    OpenLoaded();
    OpenItems();
    struct Case {
        const char* name;
        int start;
        int delta;
        int presses;
        int expected;
        // A plain function pointer and a pointer to member let one loop drive three different
        // controls; the lambdas capture nothing, so they convert.
        void (*press)(CalibrationUI&, int);
        int CalibrationUI::*value;
    } cases[] = {
        {"quantity up", 1, 1, 120, 99, [](CalibrationUI& t, int d) { t.ChangeItemQuantity(d); },
         &CalibrationUI::itemsQuantity},
        {"quantity down", 1, -1, 1, 1, [](CalibrationUI& t, int d) { t.ChangeItemQuantity(d); },
         &CalibrationUI::itemsQuantity},
        {"spawn radius down", 10, -10, 1, 5, [](CalibrationUI& t, int d) { t.ChangeItemRadius(d); },
         &CalibrationUI::itemsRadius},
        {"spawn radius up", 4990, 10, 3, 5000,
         [](CalibrationUI& t, int d) { t.ChangeItemRadius(d); }, &CalibrationUI::itemsRadius},
        {"zone radius up", 4950, 10, 10, 5000, [](CalibrationUI& t, int d) { t.ChangeRadius(d); },
         &CalibrationUI::currentRadius},
        {"zone radius down", 10, -10, 1, 10, [](CalibrationUI& t, int d) { t.ChangeRadius(d); },
         &CalibrationUI::currentRadius},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The start is written straight into the field, past the control, so that a case near a
        // limit needs few presses.
        tool->*c.value = c.start;
        for (int i = 0; i < c.presses; ++i) c.press(*tool, c.delta);
        EXPECT_EQ(tool->*c.value, c.expected);
    }
    // The labels show what the last case for each value left behind, so the order of the cases
    // matters: quantity ends at 1 and the spawn radius at 5000.
    EXPECT_EQ(TextOf(h, Path(kItemsCard, "QtyRow/QtyLabel")), "Кол-во: 1");
    EXPECT_EQ(TextOf(h, Path(kItemsCard, "RadiusRow/RadiusLabel")), "Радиус: 5000 м");
    // Steps of 10 m: north adds 10 / 111320 degree; east at 60° adds 10 / (111320 cos 60°).
    tool->currentLat = 60;
    tool->currentLng = 30;
    tool->SetStep(10);
    tool->MoveNorth(1);
    EXPECT_NEAR(tool->currentLat, 60 + 10 / 111320.0, 1e-12);
    // The move north changed the latitude, and the step east depends on its cosine, so it is set
    // back to exactly 60. There the cosine is 0.5, and 10 m east are twice as many degrees as 10 m
    // north.
    tool->currentLat = 60;
    tool->MoveEast(1);
    EXPECT_NEAR(tool->currentLng, 30 + 10 / (111320 * std::cos(60 * M_PI / 180)), 1e-12);
}

// A second canvas for the items would have its own place in the drawing order; sharing one parent
// keeps both panels on the same layer.
TEST_F(CalibrationItems, TheItemsPanelLiesOnTheToolsOneLayer) {
    Admin();
    OpenLoaded();
    OpenItems();
    int layers = 0;
    for (auto* canvas : engine::FindObjectsByType<engine::ui::Canvas>(true))
        layers += canvas->gameObject()->name() == "CalibrationCanvas";
    EXPECT_EQ(layers, 1);
    EXPECT_EQ(tool->itemsPanel->parent(), tool->panel->parent());
}

}  // namespace
}  // namespace Vyr::UI::testing
