/*
 * Drives ZoneDetector with simulated positions, stepped time and a fake map server. A position
 * given by At has to last through the grace period, and a large jump has to be confirmed, before
 * entry and exit events follow from it. The fetch tests trace a map answer from JSON text to the
 * zone list, then check what a failed answer does to that list and to the player's notice. Time
 * must be stepped after a new position or answer before its effect can be checked.
 */
#include <gtest/gtest.h>

#include "engine/runtime/game_object.h"
#include "engine/ui/text.h"
#include "game/ar/zone_detector.h"
#include "game/core/json_utils.h"
#include "game/core/notification_manager.h"
#include "tests/game/ar/camera_world_fixture.h"

namespace {

using namespace engine;
using namespace Vyr::AR;
using Vyr::Core::ZoneInfo;

struct ZoneDetectorTest : vyr::testsupport::CameraWorldFixture {};

TEST_F(ZoneDetectorTest, FiltersJumpsAndRaisesEntriesAndExits) {
    auto* d = GameObject::Create("ZoneDetector")->AddComponent<ZoneDetector>();
    // With a grace of 2 s, the check after 1.1 s falls inside it and the one after 4.1 s falls
    // outside.
    d->gpsGraceSeconds = 2;
    std::vector<std::string> events;
    // Both handlers append to one list, so the order of an entry and an exit raised in the same
    // step is checked too.
    d->AddZoneEntered(
        [&](const ZoneInfo& z) { events.push_back("in " + std::to_string(z.SpiritId)); });
    d->AddZoneExited([&](std::int64_t id) { events.push_back("out " + std::to_string(id)); });
    // The zones lie 300 m apart with a radius of 50 each, so no position is inside both, and
    // moving from one centre to the other must give one entry and one exit.
    d->SetZones({ZoneInfo::FromJson(*Vyr::Core::JsonUtils::ParseObject(ZoneJson(3, 0, 0, 50))),
                 ZoneInfo::FromJson(*Vyr::Core::JsonUtils::ParseObject(ZoneJson(4, 300, 0, 50)))});
    At(0, 0);
    h.StepSeconds(1.1);
    double lat, lng;
    EXPECT_FALSE(d->TryGetStablePosition(lat, lng));  // in the grace
    h.StepSeconds(3);
    EXPECT_TRUE(d->TryGetStablePosition(lat, lng));
    EXPECT_EQ(events, std::vector<std::string>{"in 3"});
    // A 300 m step waits for a second reading; then spirit 3 leaves and 4 enters, entries first.
    At(300, 0);
    // Each 1.05 s step leaves room for one more reading. The first new reading is held at 1/2 and
    // raises nothing; the second confirms the jump.
    h.StepSeconds(1.05);
    EXPECT_TRUE(h.log().Contains("awaiting confirmation (1/2)"));
    EXPECT_EQ(events.size(), 1u);
    h.StepSeconds(1.05);
    EXPECT_EQ(events, (std::vector<std::string>{"in 3", "in 4", "out 3"}));
    // A caught spirit exits and never comes back.
    d->MarkCaught(4);
    h.StepSeconds(1.05);
    EXPECT_EQ(events.back(), "out 4");
    // The position is still inside zone 4, so a caught zone that stayed in play would raise a
    // second "in 4" during these seconds.
    h.StepSeconds(3);
    EXPECT_EQ(std::count(events.begin(), events.end(), "in 4"), 1);
}

TEST_F(ZoneDetectorTest, FetchSkipsUnreadableRecordsAndLeavesOutTheClosedOnes) {
    auto* d = GameObject::Create("ZoneDetector")->AddComponent<ZoneDetector>();
    d->gpsGraceSeconds = 0;
    At(0, 0);
    // The rule matches by prefix because the rest of the address is a query. Of the four list
    // items, index 1 is a bare number, which is why the warning names zone 1: the count starts at
    // zero.
    net.OnPrefix("GET", "http://backend.test/api/map?",
                 net::FakeTransport::Reply(200, "[" + ZoneJson(3, 0, 0, 50) + ",7," +
                                                    ZoneJson(5, 10, 0, 40, "CAUGHT") + "," +
                                                    ZoneJson(6, 10, 0, 40, "caught") + "]"));
    h.StepSeconds(1.1);
    RoutineHandle r = d->StartRoutine(d->RefreshZones());
    h.StepUntil([&] { return !r.IsRunning(); }, 200);
    ASSERT_EQ(d->GetZones().size(), 2u);  // the number skipped, CAUGHT left out, "caught" kept
    // The surviving zones keep the order of the answer: spirit 3 at index 0, spirit 6 at index 1.
    EXPECT_EQ(d->GetZones()[1].SpiritId, 6);
    EXPECT_TRUE(
        h.log().Contains(LogLevel::Warning, "[ZoneDetector] Map zone 1 is not a record, skipped"));
    // The radius goes out as a plain invariant number.
    ASSERT_TRUE(net.LastRequest());
    EXPECT_NE(net.LastRequest()->url.find("&radius=500"), std::string::npos)
        << net.LastRequest()->url;
}

TEST_F(ZoneDetectorTest, AFailedFetchEmptiesTheListAndThePlayerIsToldOnceUntilOneSucceeds) {
    auto* d = GameObject::Create("ZoneDetector")->AddComponent<ZoneDetector>();
    d->gpsGraceSeconds = 0;
    At(0, 0);
    h.StepSeconds(1.1);
    auto fetch = [&] {
        RoutineHandle r = d->StartRoutine(d->RefreshZones());
        // The bound of 200 keeps a fetch that never finishes from hanging the test.
        h.StepUntil([&] { return !r.IsRunning(); }, 200);
    };
    auto answers = [&](net::Response reply) {
        // Old rules go first, so that the new default is what answers the next fetch.
        net.ClearRules();
        net.SetDefault(std::move(reply));
    };
    answers(net::FakeTransport::Reply(200, "[" + ZoneJson(3, 0, 0, 50) + "]"));
    fetch();
    ASSERT_EQ(d->GetZones().size(), 1u);
    answers(net::FakeTransport::ConnectionFailure());
    fetch();
    EXPECT_TRUE(d->GetZones().empty());
    EXPECT_TRUE(h.log().Contains(LogLevel::Error, "[ZoneDetector] Map fetch failed: "));
    auto* toast = Vyr::UI::NotificationManager::Instance.get();
    ASSERT_TRUE(toast);
    EXPECT_TRUE(toast->isShowing);
    EXPECT_EQ(toast->notificationText->text(),
              "Не удалось загрузить зоны духов. Нет соединения с сервером");
    // The toast must be gone before the next failures, or a second one could not be told from the
    // first still showing.
    h.StepSeconds(toast->displayDuration + 0.5);
    ASSERT_FALSE(toast->isShowing);
    // The outage goes on, and an answer that is no list fails alike: no second toast.
    fetch();
    answers(net::FakeTransport::Reply(200, "{}"));
    // The failed fetch above already left the list empty, so a zone is put in to show that this
    // failure clears it.
    d->SetZones({ZoneInfo{}});
    fetch();
    EXPECT_TRUE(d->GetZones().empty());
    EXPECT_FALSE(toast->isShowing);
    // After a fetch that succeeds, the next failure is told again.
    answers(net::FakeTransport::Reply(200, "[]"));
    // An empty list counts as a success, so it renews the player's notice even though it brings no
    // zones.
    fetch();
    answers(net::FakeTransport::ConnectionFailure());
    fetch();
    EXPECT_TRUE(toast->isShowing);
}

}  // namespace
