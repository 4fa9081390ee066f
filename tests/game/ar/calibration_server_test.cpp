// The calibration tool against a real development backend with an administrator.
#include <cmath>

#include "engine/runtime/format.h"
#include "engine/ui/input_field.h"
#include "engine/ui/scroll_rect.h"
#include "game/core/default_city.h"
#include "game/core/geo_utils.h"
#include "tests/game/ar/calibration_fixture.h"

namespace Vyr::UI::testing {
namespace {

using Core::DefaultCity;
using vyr::testsupport::DevServer;

// Shortens paths to the controls on the spirit's card.
std::string Card(std::string_view rest) {
    return Path(kCard, rest);
}

// One run through both roles. The player's session comes first, so the sign-in card appears
// because the role was refused, and the administrator then signs in from that card.
TEST_F(CalibrationServerTest, APlayerWithoutTheRoleGetsTheSignInCardAndAnAdministratorGetsIn) {
    // Counts how often the tool hides the display and gives it back. It lives through the whole
    // test because one hide belongs to the first opening and the matching show to the close button
    // much later.
    HudHooks hud;
    Register("player@vyr.test");
    CalibrationUI* tool = CalibrationUI::EnsureInstance();
    tool->Open();
    EXPECT_EQ(Status(*h), "Проверяю роль…");
    EXPECT_EQ(hud.hides, 1);
    ASSERT_TRUE(h->Pump([&] { return Active(*h, std::string(kLogin)); }));
    // The role was confirmed as a player's: the card waits, the check says nothing more.
    EXPECT_EQ(Status(*h), "Проверяю роль…");
    // An empty line here means that the refused role is not reported as a failed sign-in.
    EXPECT_EQ(LoginStatus(*h), "");

    // The password is hidden until the toggle shows it.
    auto* password = h->Find<engine::ui::InputField>(Path(kLogin, "PasswordInput"));
    const std::string toggle = Path(kLogin, "PasswordInput/PasswordToggle");
    EXPECT_EQ(TextOf(*h, toggle + "/Label"), "Показать");
    EXPECT_EQ(password->contentType(), engine::ui::InputField::ContentType::Password);
    ASSERT_TRUE(h->Tap(toggle));
    EXPECT_EQ(TextOf(*h, toggle + "/Label"), "Скрыть");
    EXPECT_EQ(password->contentType(), engine::ui::InputField::ContentType::Standard);
    // Tapped back to hidden, so the sign-in attempts below run with the field in its password
    // mode.
    ASSERT_TRUE(h->Tap(toggle));
    EXPECT_EQ(TextOf(*h, toggle + "/Label"), "Показать");

    // Both fields are still empty. The message is checked straight after the tap, without pumping,
    // so the answer has to come from the tool itself and not from the server.
    ASSERT_TRUE(h->Tap(Path(kLogin, "LoginButton")));
    EXPECT_EQ(LoginStatus(*h), "Введите email и пароль");

    // A wrong password is refused in words.
    ASSERT_TRUE(h->Type(Path(kLogin, "UsernameInput"), DevServer::kAdminEmail));
    ASSERT_TRUE(h->Type(Path(kLogin, "PasswordInput"), "not-the-password"));
    ASSERT_TRUE(h->Tap(Path(kLogin, "LoginButton")));
    // Waits for the prefix only, so that a different reason from the server fails the exact
    // comparison below with its text shown, rather than running out the wait.
    ASSERT_TRUE(h->Pump([&] { return LoginStatus(*h).starts_with("Доступ только"); }));
    EXPECT_EQ(LoginStatus(*h), "Доступ только для ADMIN: Неверный email или пароль");

    // The e-mail goes without its blanks; the administrator's session replaces the player's.
    h->Find<engine::ui::InputField>(Path(kLogin, "UsernameInput"))
        ->SetText(std::string("  ") + DevServer::kAdminEmail + " ");
    password->SetText(DevServer::kAdminPassword);
    ASSERT_TRUE(h->Tap(Path(kLogin, "LoginButton")));
    ASSERT_TRUE(WaitStatus("Загружено: ")) << Status(*h) << " / " << LoginStatus(*h);
    EXPECT_FALSE(Active(*h, std::string(kLogin)));
    EXPECT_TRUE(Core::PlayerManager::IsAdmin());
    EXPECT_EQ(Status(*h), "Загружено: 10 духов — выбери духа");

    // "✕" closes the tool and gives the display back.
    ASSERT_TRUE(h->Tap(Path(kPanel, "Header/CloseButton")));
    EXPECT_FALSE(tool->IsOpen());
    EXPECT_EQ(hud.shows, 1);

    // Opened again, a confirmed administrator goes straight to the spirits.
    tool->Open();
    EXPECT_EQ(Status(*h), "Проверяю роль…");
    // Either text will do: the confirmed role may still be on the line, or the loaded list may
    // already have replaced it.
    ASSERT_TRUE(h->Pump(
        [&] { return Status(*h).starts_with("Админ: ") || Status(*h).starts_with("Загружено"); }));
    EXPECT_FALSE(Active(*h, std::string(kLogin)));
}

// Follows one zone through its whole cycle: edit, save, reset to what was loaded, reload, and
// reset again. The server's copy is read separately from the tool's fields, so a value that
// changed only on the screen would be noticed.
TEST_F(CalibrationServerTest, AZoneMovedSavedReloadedAndReset) {
    SignInAdmin();
    CalibrationUI* tool = OpenLoaded();
    // Read before the first edit; every expected position below is worked out from this point.
    const nlohmann::json loaded = ServerZone(9);
    const double lat0 = loaded["latitude"], lng0 = loaded["longitude"];

    Pick("соф", 9);
    EXPECT_EQ(TextOf(*h, Card("NameRow/SpiritName")), "София");
    EXPECT_EQ(TextOf(*h, Card("NameRow/BadgeWrap/BadgeText")), "зона есть");
    EXPECT_EQ(tool->currentLat, lat0);

    ASSERT_TRUE(h->Tap(Card("ShiftRow/Shift10")));
    EXPECT_EQ(Status(*h), "Сдвиг: 10 м");
    ASSERT_TRUE(h->Tap(Card("ArrowsRow/North")));
    EXPECT_EQ(Status(*h), "Сдвиг на север ↑");
    ASSERT_TRUE(h->Tap(Card("ArrowsRow/East")));
    ASSERT_TRUE(h->Tap(Card("RadiusRow/RadiusPlus")));
    ASSERT_TRUE(h->Tap(Card("ModeRow/ModeWorld")));
    const double lat1 = Core::GeoUtils::MoveLat(lat0, 10);
    // The longitude is moved at lat1, not lat0, because North was tapped before East. A metre
    // spans more degrees of longitude the farther north it is measured, so the order of the taps
    // is part of the expected value.
    const double lng1 = Core::GeoUtils::MoveLng(lng0, lat1, 10);
    EXPECT_DOUBLE_EQ(tool->currentLat, lat1);
    EXPECT_DOUBLE_EQ(tool->currentLng, lng1);
    // The radius was loaded as 60 m and the single tap on plus adds 10, which gives the 70 m in
    // this text.
    EXPECT_EQ(TextOf(*h, Card("Details/DetailText")),
              engine::Format(engine::Culture::Invariant(),
                             "Широта: {0:F6}\nДолгота: {1:F6}\nРадиус: 70 м   ·   Шаг: 10 м\n"
                             "Режим: WORLD   ·   Высота: 0.0 м",
                             lat1, lng1));

    ASSERT_TRUE(h->Tap(Card("ActionRow/SaveButton")));
    ASSERT_TRUE(WaitStatus("Сохранено")) << Status(*h);
    EXPECT_EQ(Status(*h), "Сохранено: София");
    nlohmann::json saved = ServerZone(9);
    // A millionth of a degree of latitude is about 11 cm, so the tolerance forgives rounding on
    // the way to the server and back but not a missed 10 m step.
    EXPECT_NEAR(saved["latitude"].get<double>(), lat1, 1e-6);
    EXPECT_NEAR(saved["longitude"].get<double>(), lng1, 1e-6);
    EXPECT_EQ(saved["radius"], 70);
    EXPECT_EQ(saved["placementMode"], "WORLD");

    // The list keeps what it loaded: "СБРОС" brings back the loaded point until a reload.
    ASSERT_TRUE(h->Tap(Card("ActionRow/ResetButton")));
    // The server already holds the moved point and a radius of 70, yet the tool goes back to lat0
    // and 60: saving does not rewrite the copy that the reset reads.
    EXPECT_EQ(tool->currentLat, lat0);
    EXPECT_EQ(tool->currentRadius, 60);

    ASSERT_TRUE(h->Tap(Card("ActionRow/RefreshButton")));
    ASSERT_TRUE(WaitStatus("Загружено: "));
    // The same search in capitals finds the same spirit. The pick is made after the reload, so the
    // fields are now filled from the saved zone.
    Pick("СОФ", 9);
    EXPECT_NEAR(tool->currentLat, lat1, 1e-6);
    EXPECT_EQ(tool->currentPlacementMode, "WORLD");
    EXPECT_EQ(tool->currentRadius, 70);
    // One more step away from the saved point gives the reset something to undo. It must now
    // return to lat1 and not to lat0, since the reload replaced the copy.
    ASSERT_TRUE(h->Tap(Card("ArrowsRow/South")));
    ASSERT_TRUE(h->Tap(Card("ActionRow/ResetButton")));
    EXPECT_NEAR(tool->currentLat, lat1, 1e-6);

    // A height offset reads back as it was sent (Мостовой stands 1.5 m up).
    Pick("мост", 1);
    // Saved without any edit, so what is tested is that the loaded values survive the trip. 1.5
    // has an exact binary form and can be compared without a tolerance.
    ASSERT_TRUE(h->Tap(Card("ActionRow/SaveButton")));
    ASSERT_TRUE(WaitStatus("Сохранено"));
    EXPECT_EQ(ServerZone(1)["heightOffset"], 1.5);
    EXPECT_EQ(ServerZone(1)["placementMode"], "WORLD");
}

TEST_F(CalibrationServerTest, ASpiritWithoutAZoneIsShownSoAndNeverSaved) {
    SignInAdmin();
    CalibrationUI* tool = OpenLoaded();
    // The whole answer is kept as text and compared at the end, so a zone added, removed or
    // altered by the refused taps would show.
    const std::string before = server.Request("GET", "/zones").body;
    ASSERT_TRUE(h->Type(Path(kPanel, "SearchRow/SearchInput"), "ЗВОН"));
    // The search folds Cyrillic case: one row, the spirit without a zone, with its badge.
    ASSERT_EQ(tool->zoneButtons.size(), 1u);
    EXPECT_EQ(TextOf(*h, Path(kDropdownList, "Zone_12/Badge")), "нет зоны");
    Pick("звон", 12);
    EXPECT_EQ(TextOf(*h, Card("NameRow/BadgeWrap/BadgeText")), "нет зоны");

    ASSERT_TRUE(h->Tap(Card("ActionRow/SaveButton")));
    // The refusal is on the line right after the tap, with no waiting.
    EXPECT_EQ(Status(*h), "У духа «Звонарь» нет зоны — создай её на сервере");
    // The device is given a position first, so that the second refusal can only be about the zone
    // and not about an unknown location.
    StandAt(DefaultCity::Latitude, DefaultCity::Longitude);
    ASSERT_TRUE(h->Tap(Card("HereButton")));
    EXPECT_EQ(Status(*h), "У духа «Звонарь» нет зоны — создай её на сервере");
    // Neither refused tap leaves the tool waiting for an answer. Things are then allowed to settle
    // before the server's list is compared.
    EXPECT_FALSE(tool->pending);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(server.Request("GET", "/zones").body, before);
}

// Takes one spawn from the chooser to the street, lays a second one out at the same point, and
// removes the first. After each change the tool's list and the server's are checked separately,
// because the tool refreshes its own list after the action is answered.
TEST_F(CalibrationServerTest, AnItemSpawnPlacedListedLaidOutAndRemoved) {
    SignInAdmin();
    CalibrationUI* tool = OpenLoaded();
    // The seed may hold any number of spawns, so later counts are relative to it: one more after
    // placing, two more after laying out, one more again after the removal.
    const std::size_t seeded = ServerSpawns().size();
    ASSERT_TRUE(h->Tap(Path(kPanel, "Header/ItemsButton")));
    ASSERT_TRUE(WaitItemsStatus("Каталог: ")) << ItemsStatus(*h);
    EXPECT_EQ(ItemsStatus(*h), "Каталог: " + std::to_string(tool->catalogItems.size()) +
                                   " · точек: " + std::to_string(seeded));
    ASSERT_GE(tool->catalogItems.size(), 2u);
    EXPECT_EQ(tool->adminSpawns.size(), seeded);
    // Opening chooses the first item; the chooser moves to the second.
    const auto& second = tool->catalogItems[1];
    ASSERT_TRUE(h->Tap(Path(kItemsCard, "ItemSelect")));
    EXPECT_EQ(TextOf(*h, Path(kItemsCard, "ItemSelect/Text")),
              second.Name.value_or("") + " (" + second.Code.value_or("") + ")");
    // The quantity starts at one, so two taps make the 3 that the server is later expected to
    // hold.
    ASSERT_TRUE(h->Tap(Path(kItemsCard, "QtyRow/QtyPlus")));
    ASSERT_TRUE(h->Tap(Path(kItemsCard, "QtyRow/QtyPlus")));
    EXPECT_EQ(TextOf(*h, Path(kItemsCard, "QtyRow/QtyLabel")), "Кол-во: 3");
    ASSERT_TRUE(h->Tap(Path(kItemsCard, "RadiusRow/RadiusMinus")));
    EXPECT_EQ(TextOf(*h, Path(kItemsCard, "RadiusRow/RadiusLabel")), "Радиус: 40 м");

    // "РАЗЛОЖИТЬ" without a point asks for one.
    ASSERT_TRUE(h->Tap(Path(kItemsCard, "PlaceButton")));
    EXPECT_EQ(ItemsStatus(*h), "Сначала нажми «ПОСТАВИТЬ НА МОЁ МЕСТО» или выбери точку из списка");

    // About 33 m north of the centre and a little to the west, so a spawn put at the centre by
    // mistake would fail the check of its latitude.
    const double lat = DefaultCity::Latitude + 0.0003, lng = DefaultCity::Longitude - 0.0004;
    StandAt(lat, lng);
    ASSERT_TRUE(h->Tap(Path(kItemsCard, "HereButton")));
    EXPECT_EQ(ItemsStatus(*h), "Ставлю «" + second.Name.value_or("") + "» у тебя…");
    ASSERT_TRUE(WaitItemsStatus("Готово: ")) << ItemsStatus(*h);
    EXPECT_EQ(ItemsStatus(*h), "Готово: Предмет оставлен на улице");
    // The success line can appear before the list has been fetched again, so the new row is waited
    // for on its own.
    ASSERT_TRUE(h->Pump([&] { return tool->adminSpawns.size() == seeded + 1; }));

    nlohmann::json spawns = ServerSpawns();
    ASSERT_EQ(spawns.size(), seeded + 1);
    // Copied out, since spawns is filled again further down while this first spawn is still
    // needed. The newest spawn is the last in the server's list.
    const nlohmann::json mine = spawns.back();
    EXPECT_EQ(mine["itemId"], second.Id);
    EXPECT_EQ(mine["quantity"], 3);
    EXPECT_EQ(mine["radius"], 40);
    EXPECT_NEAR(mine["latitude"].get<double>(), lat, 1e-6);
    const std::string row = Path(kItemsList, "Spawn_" + std::to_string(mine["id"].get<int>()));
    EXPECT_EQ(TextOf(*h, row + "/Name"), second.Name.value_or("") + " · на улице");
    EXPECT_EQ(TextOf(*h, row + "/Coords"),
              engine::Format(engine::Culture::Invariant(), "{0:F5}, {1:F5} · qty 3",
                             mine["latitude"].get<double>(), mine["longitude"].get<double>()));

    // A row's point, laid out again with the current item, quantity and radius.
    h->Find<engine::ui::ScrollRect>(Path(kItems, "ScrollArea"))->SetVerticalNormalizedPosition(0);
    h->Step(2);
    ASSERT_TRUE(h->Tap(row + "/Actions/SelectBtn"));
    EXPECT_TRUE(ItemsStatus(*h).starts_with("Точка выбрана: "));
    ASSERT_TRUE(h->Tap(Path(kItemsCard, "PlaceButton")));
    // Choosing the point has replaced the earlier success line, so this wait cannot be met by the
    // text left from the first placing.
    ASSERT_TRUE(WaitItemsStatus("Готово: "));
    ASSERT_TRUE(h->Pump([&] { return tool->adminSpawns.size() == seeded + 2; }));
    spawns = ServerSpawns();
    // A much tighter tolerance than the one used against the device's position: both numbers come
    // from the server, and the chosen point must be sent back unchanged.
    EXPECT_NEAR(spawns.back()["latitude"].get<double>(), mine["latitude"].get<double>(), 1e-9);
    EXPECT_EQ(spawns.back()["quantity"], 3);

    // Off the street again.
    h->Find<engine::ui::ScrollRect>(Path(kItems, "ScrollArea"))->SetVerticalNormalizedPosition(0);
    h->Step(2);
    ASSERT_TRUE(h->Tap(row + "/Actions/RemoveBtn"));
    // The full sentence is needed here. The line still shows the success of the last placing,
    // which starts with the same word, and a wait for that word alone would end at once.
    ASSERT_TRUE(WaitItemsStatus("Готово: Предмет возвращён в чулан")) << ItemsStatus(*h);
    ASSERT_TRUE(h->Pump([&] { return tool->adminSpawns.size() == seeded + 1; }));
    // The second spawn, at the same point, stays; only the id tells the two apart.
    for (const auto& s : ServerSpawns()) EXPECT_NE(s["id"], mine["id"]);
    EXPECT_EQ(h->Find(row), nullptr);

    // "← ДУХИ" goes back to the spirits.
    ASSERT_TRUE(h->Tap(Path(kItems, "Header/BackButton")));
    EXPECT_FALSE(Active(*h, std::string(kItems)));
    EXPECT_EQ(Status(*h), "Калибровка духов");
}

}  // namespace
}  // namespace Vyr::UI::testing
