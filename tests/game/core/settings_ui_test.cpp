/*
 * Builds the settings screen next to a settings and a localization manager, then drives it through
 * its widgets or its handlers and reads the effect on the managers, the engine's display settings,
 * the log and the laid-out rectangles. The fixture creates the managers before it activates the
 * screen, because the screen pushes its start selection into them. Display settings are static
 * state shared between tests, so they are reset before and after each one. Widget changes travel
 * from slider or dropdown through the screen to a manager, while the geometry tests read
 * reference-pixel rectangles from the harness.
 */
#include "game/core/settings_ui.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/device/system_bars_display.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/scene_manager.h"
#include "game/core/game_manager.h"
#include "game/core/localization_manager.h"
#include "game/core/scene_manager.h"
#include "game/core/settings_manager.h"
#include "scenes/core_content.h"
#include "tests/game/core/core_ui_test.h"

namespace Vyr::testing {
namespace {

namespace ui = engine::ui;
using UI::SettingsUI;

// The settings screen as the main menu scene holds it, opened, with its two managers.
class SettingsUITest : public ::testing::Test {
protected:
    // As a member it is constructed before SetUp runs, so the engine is already up when the
    // objects are created there.
    engine::testing::Harness h;
    engine::GameObject* root = nullptr;
    SettingsUI* screen = nullptr;
    Core::SettingsManager* settings = nullptr;
    Core::LocalizationManager* language = nullptr;

    void SetUp() override {
        // The quality level lives outside the harness, so a level left by an earlier test would
        // otherwise show up in the checks for 1.
        engine::DisplaySettings::Reset();
        auto* managers = engine::GameObject::Create("Managers");
        settings = managers->AddComponent<Core::SettingsManager>();
        language = managers->AddComponent<Core::LocalizationManager>();
        root = Scenes::BuildSettingsScreen();
        EXPECT_FALSE(root->activeSelf());  // nothing opens it by itself
        root->SetActive(true);
        screen = h.Find<SettingsUI>("SettingsCanvas/SettingsPanel");
        h.Step(20);  // started and faded in
    }
    void TearDown() override { engine::DisplaySettings::Reset(); }

    static constexpr const char* kPanel = "SettingsCanvas/SettingsPanel";
    // Prefixes a path inside the panel, so "Card" becomes "SettingsCanvas/SettingsPanel/Card".
    std::string Path(const std::string& rest) const { return std::string(kPanel) + "/" + rest; }
};

TEST_F(SettingsUITest, StartShowsTheDefaultsAndTheBoundControlsReachTheManagers) {
    ASSERT_NE(screen, nullptr);
    EXPECT_FLOAT_EQ(screen->masterVolumeSlider->value(), 1);
    EXPECT_FLOAT_EQ(screen->musicVolumeSlider->value(), 0.7f);
    EXPECT_FLOAT_EQ(screen->sfxVolumeSlider->value(), 1);
    const auto& q = screen->qualityDropdown->options();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].text, "Низкое");
    EXPECT_EQ(q[1].text, "Среднее");
    EXPECT_EQ(q[2].text, "Высокое");
    // Index 1 is the middle of the three levels, which is why the caption must match q[1].
    EXPECT_EQ(screen->qualityDropdown->value(), 1);
    EXPECT_EQ(screen->qualityDropdown->captionText()->text(), "Среднее");
    ASSERT_EQ(screen->languageDropdown->options().size(), 2u);
    EXPECT_EQ(screen->languageDropdown->options()[1].text, "English");
    EXPECT_EQ(screen->languageDropdown->value(), 0);
    // The selection reached the manager like a player's choice.
    EXPECT_EQ(settings->currentQualityLevel, 1);
    EXPECT_EQ(engine::DisplaySettings::qualityLevel(), 1);
    EXPECT_EQ(language->CurrentLanguage, Core::Language::Russian);
}

TEST_F(SettingsUITest, ResetPutsTheSlidersBackAndSaveStoresNothing) {
    // Each value differs from its default (1, 0.7 and 1), so a slider that the reset skipped would
    // be noticed.
    screen->masterVolumeSlider->SetValue(0.2f);
    screen->musicVolumeSlider->SetValue(0.1f);
    screen->sfxVolumeSlider->SetValue(0.4f);
    // Shows that the slider had changed the manager, which makes the later check for 1 proof that
    // the reset reached the manager too.
    EXPECT_FLOAT_EQ(settings->masterVolume, 0.2f);
    ASSERT_TRUE(h.Tap(Path("Buttons/ResetButton")));
    EXPECT_FLOAT_EQ(screen->masterVolumeSlider->value(), 1);
    EXPECT_FLOAT_EQ(screen->musicVolumeSlider->value(), 0.7f);
    EXPECT_FLOAT_EQ(screen->sfxVolumeSlider->value(), 1);
    EXPECT_FLOAT_EQ(settings->masterVolume, 1);
    EXPECT_TRUE(h.log().Contains("[Settings] Settings reset to defaults"));

    ASSERT_TRUE(h.Tap(Path("Buttons/SaveButton")));
    EXPECT_TRUE(h.log().Contains("[Settings] Settings saved"));
    // An empty data folder passes at once. Otherwise only prefs.json has to be absent, and other
    // files there are tolerated.
    EXPECT_TRUE(std::filesystem::is_empty(h.dataPath()) ||
                !std::filesystem::exists(h.dataPath() / "prefs.json"));
}

TEST_F(SettingsUITest, SecondLanguageSetsEnglishButTheScreenStaysRussian) {
    // Setting the value on the widget runs the same route as a selection, so the manager changes
    // without a direct call to the handler.
    screen->languageDropdown->SetValue(1);
    EXPECT_EQ(language->CurrentLanguage, Core::Language::English);
    EXPECT_EQ(language->Get("settings"), "Settings");
    EXPECT_TRUE(h.log().Contains("[Localization] Set to: English"));
    // The lookup for "settings" already answers in English here, while the title keeps the text it
    // was built with.
    EXPECT_EQ(h.Find<ui::Text>(Path("Header/Title"))->text(), "Настройки");
    // Calls the handler directly with index 0, which must map back to Russian.
    screen->OnLanguageChanged(0);
    EXPECT_EQ(language->CurrentLanguage, Core::Language::Russian);
}

TEST_F(SettingsUITest, BackLeadsToTheMainMenuThroughTheSceneSwitcher) {
    ASSERT_TRUE(h.Tap(Path("Header/BackButton")));
    EXPECT_TRUE(h.log().Contains("[Settings] Back to menu"));
    EXPECT_FALSE(h.log().Contains("[SceneManager]"));  // no switcher: the log line only

    // The scene consists of one marker object, so finding "Menu" later proves that the switch took
    // place.
    engine::SceneLoader::RegisterScene("MainMenu", [] { engine::GameObject::Create("Menu"); });
    auto* services = engine::GameObject::Create("GameServices");
    services->AddComponent<Core::SceneManager>();
    services->AddComponent<Core::GameManager>();
    // Gives the two services a frame to start before the button relies on them.
    h.Step();
    ASSERT_TRUE(h.Tap(Path("Header/BackButton")));
    EXPECT_TRUE(h.log().Contains("[SceneManager] Loading scene: MainMenu"));
    // The load is not finished when the tap returns, so the marker is awaited for up to 30 frames.
    EXPECT_TRUE(h.StepUntil([] { return engine::FindGameObject("Menu") != nullptr; }, 30));
}

TEST_F(SettingsUITest, HandlersWithoutManagersDoNothing) {
    // Both managers go while the screen stays, and the step lets the destruction finish before the
    // handlers are called.
    engine::Destroy(settings);
    engine::Destroy(language);
    h.Step();
    screen->OnQualityChanged(2);
    screen->OnLanguageChanged(1);
    screen->OnMasterVolumeChanged(0.5f);
    // Level 2 was requested above, so a remaining 1 shows that the handler stopped without its
    // manager.
    EXPECT_EQ(engine::DisplaySettings::qualityLevel(), 1);
}

// The rows are as tall as the screen asks, whatever room the card has, at every screen size.
TEST_F(SettingsUITest, RowsAreNinetySixReferencePixelsTall) {
    // The first two sizes share the 9:16 shape at different scales, and the third is a taller
    // 9:20.
    for (auto [w, hgt] : {std::pair{540, 960}, {1080, 1920}, {1080, 2400}}) {
        h.SetScreenSize(w, hgt);
        h.Step();
        for (const char* row : {"MasterVolume", "MusicVolume", "SfxVolume", "Quality", "Fullscreen",
                                "Language", "Haptic"}) {
            // Half a reference pixel of tolerance absorbs rounding when the layout is scaled to
            // the screen.
            EXPECT_NEAR(h.ReferenceRect(Path(std::string("Card/") + row)).height, 96, 0.5f)
                << row << " at " << w << "x" << hgt;
        }
        // The card holds its rows and ends above the buttons.
        const engine::Rect card = h.ReferenceRect(Path("Card"));
        const engine::Rect last = h.ReferenceRect(Path("Card/Haptic"));
        EXPECT_GT(card.y + card.height, last.y + last.height);
        EXPECT_LT(card.y + card.height, h.ReferenceRect(Path("Buttons")).y);
    }
}

// Every corner of the chosen row's highlight lies on the opaque body of the list's sliced
// sprite, never on its transparent margin or outside its rounded corners.
TEST_F(SettingsUITest, TheDropDownHighlightStaysInsideTheListsVisibleBody) {
    // The list object is looked up only after this tap has expanded the dropdown.
    ASSERT_TRUE(h.Tap(Path("Card/Quality/QualityDropdown")));
    ASSERT_TRUE(screen->qualityDropdown->IsExpanded());
    const auto sprite = screen->qualityDropdown->listSprite;
    ASSERT_NE(sprite, nullptr);
    const engine::Rect list = h.ReferenceRect("SettingsCanvas/Dropdown List");
    const engine::Rect item = h.ReferenceRect("SettingsCanvas/Dropdown List/Item 1: Среднее");
    ASSERT_GT(item.width, 0);
    // Sprite pixels per reference pixel: 200 pixels per unit gives 2, so a border of 40 sprite
    // pixels covers 20 reference pixels.
    const float scale = sprite->pixelsPerUnit / 100.0f;
    const auto& b = sprite->border;
    // A point of the list (reference pixels from its top-left) to the sprite pixel a sliced draw
    // puts there: the corners keep their size, the middle stretches.
    auto alphaAt = [&](float px, float py) {
        // Maps one axis in three zones. With borders of 20, a 64-pixel texture, scale 1 and a list
        // 200 long, 10 maps to 10, 195 to 64 - 5 = 59, and 100 to 20 + 80 / 160 * 24 = 32.
        auto map = [](float d, float size, float lo, float hi, float texSize, float s) {
            if (d < lo / s) return d * s;
            if (d > size - hi / s) return texSize - (size - d) * s;
            return lo + (d - lo / s) / (size - (lo + hi) / s) * (texSize - lo - hi);
        };
        // Horizontal and vertical positions are mapped separately, each with its own pair of
        // borders, as a nine-slice stretches the axes independently.
        const float tx = map(px, list.width, b.left, b.right, sprite->rect.width, scale);
        const float ty = map(py, list.height, b.top, b.bottom, sprite->rect.height, scale);
        return sprite->texture->GetPixel(static_cast<int>(tx), static_cast<int>(ty)).a;
    };
    // Subtracting the list's origin makes the corners relative to the list, and the half pixel
    // moves each point just inside the item instead of onto its edge.
    const float x0 = item.x - list.x + 0.5f, x1 = item.x + item.width - list.x - 0.5f;
    const float y0 = item.y - list.y + 0.5f, y1 = item.y + item.height - list.y - 0.5f;
    for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}})
        EXPECT_GE(alphaAt(x, y), 0.5f) << "corner at " << x << ", " << y;
    // Also the first and last rows, which meet the rounded corners.
    for (const char* path : {"SettingsCanvas/Dropdown List/Item 0: Низкое",
                             "SettingsCanvas/Dropdown List/Item 2: Высокое"}) {
        // The top-left and bottom-right points are enough here: the first row's reaches the list's
        // upper-left rounding and the last row's reaches its lower-right one.
        const engine::Rect r = h.ReferenceRect(path);
        EXPECT_GE(alphaAt(r.x - list.x + 0.5f, r.y - list.y + 0.5f), 0.5f) << path;
        EXPECT_GE(alphaAt(r.x + r.width - list.x - 0.5f, r.y + r.height - list.y - 0.5f), 0.5f)
            << path;
    }
}

}  // namespace
}  // namespace Vyr::testing
