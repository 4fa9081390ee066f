/*
 * Drives the built camera scene with simulated taps and pinches and checks where placements land,
 * what a tap on a model opens, and how names and zoom values are treated. Set-up waits for the
 * locked origin and then for the spirit catalogue, since the tests place spirits and open cards by
 * id. Taps on models are aimed by projecting the model's bounds to the screen, and results are
 * read from the controller, the UI panels and the log. Models load over several frames, so tests
 * pump until they exist before touching them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/ar/ar_camera.h"
#include "engine/ar/ar_trackables.h"
#include "engine/ar/xr_input.h"
#include "engine/runtime/game_object.h"
#include "engine/world/camera.h"
#include "engine/world/physics.h"
#include "game/ar/ar_scene_controller.h"
#include "game/ar/spirit_effects.h"
#include "game/ar/treasure_placeholder.h"
#include "game/core/http_client.h"
#include "game/core/location_manager.h"
#include "game/spirits/spirit_chat_ui.h"
#include "game/spirits/spirit_interaction_ui.h"
#include "game/spirits/spirit_manager.h"
#include "scenes/scenes.h"
#include "tests/game/ar/camera_guest_fixture.h"
#include "tests/support/backend.h"

namespace {

using namespace engine;
using Vyr::AR::ARSceneController;
using Source = ARSceneController::PlacementSource;

// The camera scene against the dev server, a guest standing at the city centre looking down
// at the pavement, the origin locked.
struct CameraTaps : vyr::testsupport::CameraGuestTest {
    void SetUp() override {
        CameraGuestTest::SetUp();
        // A fatal failure in the base set-up returns only from that function, so without this
        // check the next line could use a harness that was never made.
        if (HasFatalFailure()) return;
        // The fixed tap points rely on this size: x = 270 is the middle of a 540 px wide screen.
        h->SetScreenSize(540, 960);
        Vyr::Scenes::BuildARScene();
        InputDevices::Simulated()->pitch = 25;
        // The controller may not exist in the first frames, hence the null test ahead of the flag.
        ASSERT_TRUE(h->Pump([&] { return C() && C()->originInitialized; }, 300));
        ASSERT_TRUE(
            h->Pump([&] { return !Vyr::Core::SpiritManager::Instance->allSpirits.empty(); }, 600));
    }
    ARSceneController* C() { return ARSceneController::Instance.get(); }
    ARPlane* Ground() { return C()->arPlaneManager->groundPlane(); }
    // The screen point of the centre of the object's tap shape (its meshes without one).
    Vector2 CentreOf(GameObject* go) {
        auto colliders = go->GetComponentsInChildren<Collider>(false);
        // With several colliders only the first one found is used, so the point is the centre of
        // that one and not of the whole model.
        const Bounds b =
            colliders.empty() ? Vyr::AR::ComputeMeshBounds(go) : colliders.front()->bounds();
        const Vector3 s = Camera::main()->WorldToScreenPoint(b.center);
        // Behind the camera the projected x and y would still look like a usable point; only z
        // tells. EXPECT is used because ASSERT cannot return from a function with a value.
        EXPECT_GT(s.z, 0) << go->name() << " is behind the camera";
        return {s.x, s.y};
    }
};

TEST_F(CameraTaps, PlacementTargetsFallBackFromThePlaneToTheEstimateToTheGroundRay) {
    // The plane has to be detected before the table runs, because each case dereferences it.
    ASSERT_TRUE(h->Pump([&] { return Ground() != nullptr; }, 300));
    // Screen y grows upwards: 300 falls on the pavement, 940 of 960 lies above the horizon.
    const Vector2 low{270, 300}, sky{270, 940};
    struct Case {
        const char* name;
        float groundSize;  // 0: no plane at all
        Vector2 point;
        Source source;
    };
    const Case cases[] = {
        {"inside the detected floor", 20, low, Source::PlaneWithinPolygon},
        {"beyond the floor's edge", 1, low, Source::PlaneEstimated},
        {"no plane detected", 0, low, Source::GroundRay},
        {"no plane, above the horizon", 0, sky, Source::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case without a plane still gets a valid size of 20; it is the deactivation below that
        // takes the plane out of play.
        C()->arPlaneManager->groundSize = c.groundSize > 0 ? c.groundSize : 20;
        Ground()->gameObject()->SetActive(c.groundSize > 0);
        h->Step(2);
        // The far-off start value means a height near 0 can only come from the call having written
        // the target.
        Vector3 target{-99, -99, -99};
        EXPECT_EQ(C()->TryGetPlacementTarget(c.point, target), c.source);
        if (c.source != Source::None) {
            EXPECT_NEAR(target.y, 0, 0.01f);
        }
    }
}

TEST_F(CameraTaps, TreasurePlacementWithoutAChestStaysArmedAndWithOnePlacesIt) {
    auto chest = C()->treasurePrefab;
    ASSERT_TRUE(chest);  // the scene holds one
    C()->treasurePrefab = nullptr;
    C()->RequestTreasurePlacement();
    h->TapAt({270, 300});
    EXPECT_TRUE(h->log().Contains("[AR] SpawnAt: no treasure template, placement stays armed"));
    // The request survives the failed tap, so the second tap below places the chest without asking
    // again.
    EXPECT_TRUE(C()->spawnPending);

    C()->treasurePrefab = chest;
    h->TapAt({270, 300});
    EXPECT_FALSE(C()->spawnPending);
    GameObject* placed = nullptr;
    for (GameObject* go : C()->trackablesParent->gameObject()->children())
        if (go->name() == "TreasureChest") placed = go;
    ASSERT_TRUE(placed);
    EXPECT_TRUE(placed->GetComponent<Vyr::AR::Placeholders::TreasurePlaceholder>());
    EXPECT_TRUE(h->log().Contains("[AR] Spawned TreasureChest at"));
}

TEST_F(CameraTaps, ASpiritPlacedByTapCarriesItsIdAndATapOnItOpensItsCard) {
    C()->RequestGhostPlacement(9);
    h->TapAt({270, 300});
    // A missing entry and a reference whose object is gone both come out as null, so the pump can
    // wait on one condition.
    auto model = [&]() -> GameObject* {
        auto it = C()->spiritInstances.find(9);
        return it == C()->spiritInstances.end() ? nullptr : it->second.get();
    };
    ASSERT_TRUE(h->Pump([&] { return model() != nullptr; }, 600));
    EXPECT_FALSE(C()->spawnPending);
    // Placement by tap names the model SpiritModel_9, unlike the SpiritWorld_ prefix given on
    // entering a zone.
    EXPECT_EQ(model()->name(), "SpiritModel_9");
    auto* marker = model()->GetComponent<Vyr::AR::SpiritARRenderer>();
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->SpiritId(), 9);
    h->Step(30);  // grown in
    // The point is computed after the growth has finished, since the bounds change while the model
    // scales up.
    h->TapAt(CentreOf(model()));
    auto* card = Vyr::UI::SpiritInteractionUI::Instance.get();
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->IsPanelOpen());
}

TEST_F(CameraTaps, ATapOnTheGuideOpensHerChatNotACard) {
    ASSERT_TRUE(h->Pump([&] { return C()->maryaInstance.get() != nullptr; }, 900));
    GameObject* marya = C()->maryaInstance.get();
    EXPECT_TRUE(marya->GetComponent<Vyr::AR::MaryaSpiritCompanion>());
    h->Step(30);  // grown in
    h->TapAt(CentreOf(marya));
    EXPECT_TRUE(h->log().Contains("[AR] Tap on Marya model — opening chat"));
    ASSERT_TRUE(h->Pump([] { return Vyr::UI::SpiritChatUI::Instance->IsPanelOpen(); }, 300));
    // The guide is a spirit too, with id 10, so her tap must be taken by the chat branch and not
    // also open a card.
    EXPECT_FALSE(Vyr::UI::SpiritInteractionUI::Instance->IsPanelOpen());
}

TEST_F(CameraTaps, ACardForASpiritMissingEverywhereIsTheUnknownSpirit) {
    auto* card = Vyr::UI::SpiritInteractionUI::Instance.get();
    ASSERT_TRUE(card);
    C()->OpenSpiritCard(9);
    EXPECT_EQ(card->currentSpiritName(), "София");
    // An id with no record still opens the card, under a placeholder name, instead of leaving the
    // tap unanswered.
    C()->OpenSpiritCard(987654);
    EXPECT_EQ(card->currentSpiritName(), "Неизвестный дух");
    EXPECT_TRUE(card->IsPanelOpen());
}

TEST_F(CameraTaps, NameLookUpsFoldCyrillicCaseAndTrim) {
    // Byte-wise ASCII folding would miss this match, since each Cyrillic letter takes two bytes in
    // UTF-8.
    EXPECT_EQ(C()->FindSpiritByName("МАРЬЯ").Id, 10);
    EXPECT_EQ(C()->FindSpiritByName("софия").Id, 9);
    EXPECT_EQ(C()->FindSpiritByName("Марь").Id, 0);
}

TEST_F(CameraTaps, PinchAndSetZoomStayBetweenOneAndTheMaximum) {
    struct Case {
        float start, ratio, expected;
    };
    // The product is clamped to 1..3: 2.9 x 1.2 = 3.48 becomes 3, 1.2 x 0.5 = 0.6 becomes 1, and
    // 2.0 x 1.25 = 2.5 passes unchanged.
    for (const Case& c :
         {Case{2.9f, 1.2f, 3.0f}, Case{1.2f, 0.5f, 1.0f}, Case{2.0f, 1.25f, 2.5f}}) {
        C()->zoomFactor = c.start;
        C()->ZoomBy(c.ratio);
        EXPECT_FLOAT_EQ(C()->zoomFactor, c.expected) << c.start << " x " << c.ratio;
    }
    // Earlier zooms may have logged the same text, so the log is emptied first. The factor is 2.5
    // here, and 1.0001 times that moves it by only 0.00025.
    h->log().Clear();
    C()->ZoomBy(1.0001f);  // a change under 0.001 logs nothing
    EXPECT_FALSE(h->log().Contains("[AR] Zoom factor="));
    C()->SetZoomFactor(7);
    EXPECT_FLOAT_EQ(C()->zoomFactor, 3);
    EXPECT_TRUE(h->log().Contains("[AR] Zoom set factor=3.00"));
    // Besides testing the lower limit, this leaves the factor at 1, from which the pinch below
    // reaches 2.
    C()->SetZoomFactor(0.2f);
    EXPECT_FLOAT_EQ(C()->zoomFactor, 1);

    // Two fingers spreading from 100 to 200 px double it; the projection follows.
    h->Pinch({270, 480}, 100, 200);
    EXPECT_NEAR(C()->zoomFactor, 2, 0.05f);
    h->Step(1);
    Camera* cam = Camera::main();
    const Matrix4x4 p = cam->projectionMatrix();
    // Zoom divides the field-of-view angle and does not multiply the matrix entry. A 60 degree
    // view at factor 2 becomes 30 degrees, giving 1 / tan(15°) = 3.73, where doubling the entry
    // would give 3.46.
    const float expected =
        1 / std::tan(cam->fieldOfView / C()->zoomFactor * 0.5f * 3.14159265f / 180);
    EXPECT_NEAR(p(1, 1), expected, 1e-3f);
    // A frame whose projection the framework has not written yet is left alone.
    Matrix4x4 zero;
    for (auto& column : zero.m)
        for (float& v : column) v = 0;
    cam->SetProjectionMatrix(zero);
    // The factor is still about 2 here, so a handler that did not skip the empty matrix would have
    // a zoom to write into it.
    C()->OnARCameraFrame({});
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(cam->projectionMatrix()(r, c), 0) << r << c;
}

}  // namespace
