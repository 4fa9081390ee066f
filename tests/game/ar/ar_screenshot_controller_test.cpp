/*
 * Takes photos through the screenshot controller with a fake gallery and checks the saved picture,
 * the fallback to local files and the state of the overlay layers afterwards. A test calls
 * TakePhoto, steps until the capture is no longer in progress, then reads the gallery's saves, the
 * data folder or the log. One layer starts visible and one disabled, so restoring the earlier
 * state can be told from simply enabling everything.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/device/media_store.h"
#include "engine/render/texture.h"
#include "engine/runtime/game_object.h"
#include "engine/ui/canvas.h"
#include "engine/world/camera.h"
#include "game/ar/ar_screenshot_controller.h"
#include "game/core/ui_builders.h"
#include "tests/support/backend.h"

namespace {

using namespace engine;
using Vyr::AR::ARScreenshotController;
namespace fs = std::filesystem;

struct Screenshot : ::testing::Test {
    vyr::testsupport::DevServer server;
    std::unique_ptr<vyr::testsupport::BackendHarness> h;
    ARScreenshotController* shots = nullptr;
    ui::Canvas* shown = nullptr;
    ui::Canvas* hiddenBefore = nullptr;
    FakeMediaStore* gallery = nullptr;
    const Color sky{0.1f, 0.2f, 0.6f, 1};

    void SetUp() override {
        h = std::make_unique<vyr::testsupport::BackendHarness>(server.BaseUrl());
        gallery = dynamic_cast<FakeMediaStore*>(&MediaStore::Current());
        // A fatal failure in SetUp keeps the test body from running, so no test dereferences a
        // null gallery.
        ASSERT_TRUE(gallery);
        auto* cam = GameObject::Create("Main Camera")->AddComponent<Camera>();
        cam->isMainCamera = true;
        cam->clearFlags = CameraClearFlags::SolidColor;
        cam->backgroundColor = sky;
        // A red overlay over the whole screen, and a layer the player had closed.
        shown = Vyr::UI::CreateOverlayLayer("Overlay", 100);
        Vyr::UI::CreateFullscreen(shown->gameObject(), "Red", {1, 0, 0, 1});
        hiddenBefore = Vyr::UI::CreateOverlayLayer("Closed", 110);
        hiddenBefore->SetEnabled(false);
        shots = GameObject::Create("Shots")->AddComponent<ARScreenshotController>();
        // A fixed clock makes the file names exact and puts every photo of a test in the same
        // second, which is what forces the name clash.
        shots->localClock = [] { return DateTime{2026, 12, 27, 12, 0, 0}; };
        h->SetScreenSize(108, 192);
        ASSERT_TRUE(h->RenderToPng((h->dataPath() / "first.png").string()));
    }
    // The harness was built on the server's address, so it is released while the server member
    // still exists.
    void TearDown() override { h.reset(); }
    bool Finish() {
        // Returns false when the capture is still running at the limit of 30, which callers assert
        // on.
        return h->StepUntil([&] { return !shots->inProgress; }, 30);
    }
};

TEST_F(Screenshot, ThePictureHoldsTheViewWithoutOverlaysAndEachLayerReturnsAsItWas) {
    shots->TakePhoto();
    shots->TakePhoto();  // the same frame: one picture
    ASSERT_TRUE(Finish());
    ASSERT_EQ(gallery->saves.size(), 1u);
    const auto& saved = gallery->saves[0];
    EXPECT_EQ(saved.displayName, "vyr_screenshot_20261227_120000.png");
    EXPECT_EQ(saved.relativePath, "Pictures/Vyr");
    EXPECT_EQ(saved.mimeType, "image/png");
    auto picture = render::Texture2D::FromPng(std::span<const std::uint8_t>(saved.bytes));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 108);
    // The middle pixel is the camera's sky, not the red overlay.
    const std::size_t mid = (std::size_t(96) * 108 + 54) * 4;
    // The index picks row 96, column 54, four bytes per pixel. The sky's 0.1 red and 0.6 blue are
    // about 26 and 153 of 255, while the overlay would give 255 and 0, so both limits separate
    // them clearly.
    EXPECT_LT(picture->pixels()[mid], 80);
    EXPECT_GT(picture->pixels()[mid + 2], 120);
    EXPECT_TRUE(shown->enabled());
    EXPECT_FALSE(hiddenBefore->enabled());
    EXPECT_TRUE(
        h->log().Contains("[ARScreenshot] saved to gallery: vyr_screenshot_20261227_120000.png"));
    EXPECT_TRUE(h->log().Contains(
        LogLevel::Warning, "[ARScreenshot] AudioManager.Instance is null (no shutter sound)"));
}

TEST_F(Screenshot, AGalleryRefusalSavesLocallyUnderANameOfItsOwnEachTime) {
    gallery->failWith = "no space";
    shots->TakePhoto();
    ASSERT_TRUE(Finish());
    // The first file already holds this second's name, so the second gets the suffix _1 instead of
    // overwriting it.
    shots->TakePhoto();  // the same second
    ASSERT_TRUE(Finish());
    const fs::path folder = h->dataPath() / "Screenshots";
    EXPECT_TRUE(fs::exists(folder / "vyr_20261227_120000.png"));
    EXPECT_TRUE(fs::exists(folder / "vyr_20261227_120000_1.png"));
    // Two refusals for two photos: an earlier failure does not make the controller skip the
    // gallery next time.
    EXPECT_EQ(h->log().Count("[ARScreenshot] gallery save failed (no space), saving local"), 2);
    EXPECT_EQ(h->log().Count("[ARScreenshot] saved local: "), 2);
}

TEST_F(Screenshot, AFailedWriteIsAnErrorAndNeverSaved) {
    gallery->failWith = "no space";
    // A plain file takes the folder's path, so the folder cannot be created. The temporary stream
    // closes at the end of the statement, before the photo is taken.
    std::ofstream(h->dataPath() / "Screenshots") << "a file where the folder should be";
    shots->TakePhoto();
    ASSERT_TRUE(Finish());
    EXPECT_TRUE(h->log().Contains(LogLevel::Error, "[ARScreenshot] local save failed"));
    EXPECT_FALSE(h->log().Contains("[ARScreenshot] saved local"));
}

TEST_F(Screenshot, ACaptureCutShortStillRestoresTheLayers) {
    shots->TakePhoto();
    // The layers go dark inside TakePhoto itself, before any frame is stepped.
    EXPECT_FALSE(shown->enabled());         // hidden for the captured frame
    shots->gameObject()->SetActive(false);  // the routine ends with its object
    h->Step(3);
    EXPECT_TRUE(shown->enabled());
    EXPECT_FALSE(hiddenBefore->enabled());
    // The flag must clear although the routine never reached its end; left set, it would block the
    // photo taken after the object is reactivated.
    EXPECT_FALSE(shots->inProgress);
    EXPECT_TRUE(gallery->saves.empty());
    shots->gameObject()->SetActive(true);
    shots->TakePhoto();
    ASSERT_TRUE(Finish());
    EXPECT_EQ(gallery->saves.size(), 1u);
}

}  // namespace
