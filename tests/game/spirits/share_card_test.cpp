// The share card on the fake transport, rendered to PNG.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/device/media_store.h"
#include "engine/render/renderer.h"
#include "engine/render/texture.h"
#include "engine/storage/files.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_system.h"
#include "game/core/notification_manager.h"
#include "game/spirits/spirit_share_card_ui.h"
#include "tests/game/spirits/spirits_fixture.h"

namespace Vyr::UI::testing {
namespace {

using Core::HttpClient;
using Core::testing::FakeBackendTest;
using nlohmann::json;

using Core::testing::Png;

// Follows a share card from Show through capture to a saved picture, covering the gallery, the
// local folder used when the gallery refuses, and the case where both fail. The fixture attaches a
// renderer and connects the UI to it, since a save captures the drawn screen. OnSaveClicked only
// starts the capture, so tests step a few frames before looking at files, logs or the toast. Each
// test that saves swaps in its own media store through a scoped object, which has to stay alive
// across those steps.
class ShareCardTest : public FakeBackendTest {
protected:
    ShareCardTest() {
        HttpClient::AuthToken = "tok";
        h.SetScreenSize(540, 960);
        // Sized to match the screen, and the saved picture is later expected to have these same
        // 540 by 960 pixels.
        engine::render::Renderer::Attach(h.engine(), 540, 960);
        engine::ui::UISystem::Install(h.engine()).ConnectRenderer();
        share = SpiritShareCardUI::EnsureInstance();
    }
    SpiritShareCardUI* share = nullptr;
};

TEST_F(ShareCardTest, SavesUnderTheTemporaryPicturesFolderAndDecodesBack) {
    engine::ScopedMediaStore desktop(std::make_shared<engine::DesktopMediaStore>());
    const auto pictures = h.dataPath() / "pictures";
    // Sends the desktop store into the harness's data folder, so the test does not write to the
    // real pictures folder.
    setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
    share->Show(2, std::string("Метелица"), std::string("mysterious"), std::nullopt);
    EXPECT_EQ(share->currentTagline(), "Скромность? Нет, в моём райдере такого не было!");
    // No photo address was given, yet a portrait is present at once, without a frame or a
    // download.
    ASSERT_TRUE(share->portraitTexture());
    EXPECT_EQ(share->portraitTexture()->GetPixel(3, 3),
              (engine::Color{0, 60 / 255.0f, 120 / 255.0f, 1}));
    share->OnSaveClicked();
    share->OnSaveClicked();  // ignored while the capture runs
    h.Step(4);
    // The environment belongs to the whole process, so a value left behind would reach later
    // tests.
    unsetenv("XDG_PICTURES_DIR");
    std::vector<std::filesystem::path> files;
    for (auto& e : std::filesystem::directory_iterator(pictures / "Vyr")) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    // The card's clock is not replaced in this test, so the time in the name is unknown. Only the
    // prefix and the length are checked: 9 characters of prefix, 15 of date and time, 4 of
    // extension, 28 in all.
    EXPECT_EQ(name.rfind("vyr_card_", 0), 0u);
    EXPECT_EQ(name.size(), std::string("vyr_card_20261227_165500.png").size());
    auto bytes = engine::storage::ReadFile(files[0]);
    ASSERT_TRUE(bytes);
    auto decoded = engine::render::Texture2D::FromPng(*bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 540);
    EXPECT_EQ(decoded->height(), 960);
    EXPECT_TRUE(LogHas("[ShareCard] saved to gallery: " + name));
    EXPECT_FALSE(share->IsOpen());
    // The first save of the scene, with no toast bar made yet, is confirmed as well.
    ASSERT_TRUE(NotificationManager::Instance);
    EXPECT_TRUE(NotificationManager::Instance->isShowing);
    EXPECT_EQ(NotificationManager::Instance->notificationText->text(), "Карточка сохранена");
}

TEST_F(ShareCardTest, ExistingNamesGetSuffixesAndAGalleryFailureGoesLocal) {
    auto fake = std::make_shared<engine::FakeMediaStore>();
    // Makes the store refuse each save while still recording what it was asked to store.
    fake->failWith = "no gallery";
    engine::ScopedMediaStore scoped(fake);
    // Both saves fall within one second, however slowly the machine runs.
    share->localClock = [] { return engine::DateTime{2026, 12, 27, 16, 55, 0, 0}; };
    const auto folder = h.dataPath() / "ShareCards";
    share->Show(99, std::string(), std::nullopt, std::nullopt);
    // An empty name falls back to the general word for a spirit, and id 99 has no tagline.
    EXPECT_EQ(share->currentName(), "Дух");
    EXPECT_EQ(share->currentTagline(), "");
    share->OnSaveClicked();
    h.Step(4);
    // Shown again before the second save, because a successful save closes the card.
    share->Show(99, std::string(), std::nullopt, std::nullopt);
    share->OnSaveClicked();
    h.Step(4);
    ASSERT_EQ(fake->saves.size(), 2u);
    EXPECT_EQ(fake->saves[0].relativePath, "Pictures/Vyr");
    EXPECT_EQ(fake->saves[0].mimeType, "image/png");
    EXPECT_EQ(fake->saves[0].displayName, "vyr_card_20261227_165500.png");
    // Both requests to the gallery carry the plain name; the suffix is added only when the local
    // folder already holds that file.
    EXPECT_EQ(fake->saves[1].displayName, fake->saves[0].displayName);
    EXPECT_TRUE(LogHas("[ShareCard] gallery save failed: no gallery"));
    // A directory is listed in no fixed order, so the names go into a set before they are
    // compared.
    std::set<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename());
    ASSERT_EQ(names.size(), 2u) << "the second save within one second must not replace the first";
    EXPECT_EQ(names, (std::set<std::string>{"vyr_card_20261227_165500.png",
                                            "vyr_card_20261227_165500_1.png"}));
}

TEST_F(ShareCardTest, FailedLocalWriteIsLoggedAndNotReportedAsSaved) {
    auto fake = std::make_shared<engine::FakeMediaStore>();
    fake->failWith = "no gallery";
    engine::ScopedMediaStore scoped(fake);
    // A file where the folder should be: the local write cannot happen.
    ASSERT_TRUE(engine::storage::WriteFileAtomic(h.dataPath() / "ShareCards", "x"));
    share->Show(2, std::string("Метелица"), {}, {});
    share->OnSaveClicked();
    h.Step(4);
    EXPECT_TRUE(LogHas("[ShareCard] local save failed"));
    EXPECT_FALSE(LogHas("[ShareCard] saved local"));
    // After a failure the card stays open and the capture flag is released, so the player can
    // press save again.
    EXPECT_TRUE(share->IsOpen());
    EXPECT_FALSE(share->capturing());
    // The toast bar may not exist yet, hence the null check before its state is read.
    EXPECT_FALSE(NotificationManager::Instance && NotificationManager::Instance->isShowing);
}

TEST_F(ShareCardTest, RendersAsAFinishedScreen) {
    Respond("GET", "/photo/9", 200, Png(256));
    share->Show(9, std::string("София"), std::string("good"), Url("/photo/9"));
    h.Step(2);
    ASSERT_TRUE(share->portraitTexture());
    // The width of 256 shows that the downloaded picture is the one in use.
    EXPECT_EQ(share->portraitTexture()->width(), 256);
    for (auto [w, hgt] : {std::pair{540, 960}, std::pair{1080, 1920}}) {
        h.SetScreenSize(w, hgt);
        // One frame passes after the resize so that the rectangles below belong to the new size.
        h.Step();
        const std::string panel = "SpiritShareCardUI/SpiritShareCardCanvas/ShareCardPanel/";
        const auto save = h.ReferenceRect(panel + "SaveBtn");
        EXPECT_NEAR(save.width, 520, 1);
        // The brand line is in the saved picture: no button may cover it, and it stays below
        // the tagline.
        const auto brand = h.ReferenceRect(panel + "Brand");
        EXPECT_FALSE(brand.Overlaps(save));
        EXPECT_FALSE(brand.Overlaps(h.ReferenceRect(panel + "CloseBtn")));
        // Reference rectangles count y downwards, so a larger yMin means lower on the screen.
        EXPECT_GT(brand.yMin(), h.ReferenceRect(panel + "Tagline").yMax());
        EXPECT_EQ(h.Find<engine::ui::Text>(panel + "Brand")->text(), "Из «Сказов Выри»");
        ASSERT_TRUE(h.RenderToPng(std::string(VYR_BINARY_DIR) + "/share_card_" + std::to_string(w) +
                                  ".png"));
    }
}

}  // namespace
}  // namespace Vyr::UI::testing
