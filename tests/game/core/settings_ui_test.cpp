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
    engine::testing::Harness h;
    engine::GameObject* root = nullptr;
    SettingsUI* screen = nullptr;
    Core::SettingsManager* settings = nullptr;
    Core::LocalizationManager* language = nullptr;

    void SetUp() override {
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
    screen->masterVolumeSlider->SetValue(0.2f);
    screen->musicVolumeSlider->SetValue(0.1f);
    screen->sfxVolumeSlider->SetValue(0.4f);
    EXPECT_FLOAT_EQ(settings->masterVolume, 0.2f);
    ASSERT_TRUE(h.Tap(Path("Buttons/ResetButton")));
    EXPECT_FLOAT_EQ(screen->masterVolumeSlider->value(), 1);
    EXPECT_FLOAT_EQ(screen->musicVolumeSlider->value(), 0.7f);
    EXPECT_FLOAT_EQ(screen->sfxVolumeSlider->value(), 1);
    EXPECT_FLOAT_EQ(settings->masterVolume, 1);
    EXPECT_TRUE(h.log().Contains("[Settings] Settings reset to defaults"));

    ASSERT_TRUE(h.Tap(Path("Buttons/SaveButton")));
    EXPECT_TRUE(h.log().Contains("[Settings] Settings saved"));
    EXPECT_TRUE(std::filesystem::is_empty(h.dataPath()) ||
                !std::filesystem::exists(h.dataPath() / "prefs.json"));
}

TEST_F(SettingsUITest, SecondLanguageSetsEnglishButTheScreenStaysRussian) {
    screen->languageDropdown->SetValue(1);
    EXPECT_EQ(language->CurrentLanguage, Core::Language::English);
    EXPECT_EQ(language->Get("settings"), "Settings");
    EXPECT_TRUE(h.log().Contains("[Localization] Set to: English"));
    EXPECT_EQ(h.Find<ui::Text>(Path("Header/Title"))->text(), "Настройки");
    screen->OnLanguageChanged(0);
    EXPECT_EQ(language->CurrentLanguage, Core::Language::Russian);
}

TEST_F(SettingsUITest, BackLeadsToTheMainMenuThroughTheSceneSwitcher) {
    ASSERT_TRUE(h.Tap(Path("Header/BackButton")));
    EXPECT_TRUE(h.log().Contains("[Settings] Back to menu"));
    EXPECT_FALSE(h.log().Contains("[SceneManager]"));  // no switcher: the log line only

    engine::SceneLoader::RegisterScene("MainMenu", [] { engine::GameObject::Create("Menu"); });
    auto* services = engine::GameObject::Create("GameServices");
    services->AddComponent<Core::SceneManager>();
    services->AddComponent<Core::GameManager>();
    h.Step();
    ASSERT_TRUE(h.Tap(Path("Header/BackButton")));
    EXPECT_TRUE(h.log().Contains("[SceneManager] Loading scene: MainMenu"));
    EXPECT_TRUE(h.StepUntil([] { return engine::FindGameObject("Menu") != nullptr; }, 30));
}

TEST_F(SettingsUITest, HandlersWithoutManagersDoNothing) {
    engine::Destroy(settings);
    engine::Destroy(language);
    h.Step();
    screen->OnQualityChanged(2);
    screen->OnLanguageChanged(1);
    screen->OnMasterVolumeChanged(0.5f);
    EXPECT_EQ(engine::DisplaySettings::qualityLevel(), 1);
}

TEST_F(SettingsUITest, RendersTheSettingsScreen) {
    h.SetScreenSize(540, 960);
    screen->musicVolumeSlider->SetValue(0.45f);
    h.Step();
    ASSERT_TRUE(h.RenderToPng(ShotPath("settings.png")));
}

}  // namespace
}  // namespace Vyr::testing
