/*
 * Fills the settings widgets with fixed defaults and turns button clicks and value changes into
 * calls on the managers. Start wires the buttons and then loads the defaults, which the reset
 * button loads again. The change handlers look their manager up at the moment of the call and do
 * nothing when it is absent.
 */
#include "game/core/settings_ui.h"

#include <string>
#include <vector>

#include "engine/runtime/log.h"
#include "game/core/localization_manager.h"
#include "game/core/scene_manager.h"
#include "game/core/settings_manager.h"

namespace Vyr::UI {

void SettingsUI::Start() {
    // The listeners hold a Ref instead of a plain pointer, so a click that comes after the screen
    // was destroyed finds null and is ignored.
    engine::Ref<SettingsUI> self(this);
    auto wire = [&](engine::ui::Button* button, void (SettingsUI::*handler)()) {
        if (!button) return;
        button->onClick.AddListener([self, handler] {
            if (SettingsUI* ui = self.get()) (ui->*handler)();
        });
    };
    wire(saveButton.get(), &SettingsUI::OnSaveClicked);
    wire(resetButton.get(), &SettingsUI::OnResetClicked);
    wire(backButton.get(), &SettingsUI::OnBackClicked);
    LoadSettings();
}

void SettingsUI::LoadSettings() {
    if (masterVolumeSlider) masterVolumeSlider->SetValue(1);
    if (musicVolumeSlider) musicVolumeSlider->SetValue(0.7f);
    if (sfxVolumeSlider) sfxVolumeSlider->SetValue(1);
    if (qualityDropdown) {
        // LoadSettings runs again on reset; without clearing, the options would be added a second
        // time.
        qualityDropdown->ClearOptions();
        qualityDropdown->AddOptions(std::vector<std::string>{"Низкое", "Среднее", "Высокое"});
        // Indices start at 0, so 1 selects the middle of the three options.
        qualityDropdown->SetValue(1);
    }
    if (languageDropdown) {
        languageDropdown->ClearOptions();
        languageDropdown->AddOptions(std::vector<std::string>{"Русский", "English"});
        languageDropdown->SetValue(0);
    }
}

void SettingsUI::OnSaveClicked() {
    engine::Log::Info("[Settings] Settings saved");
}

void SettingsUI::OnResetClicked() {
    LoadSettings();
    engine::Log::Info("[Settings] Settings reset to defaults");
}

void SettingsUI::OnBackClicked() {
    engine::Log::Info("[Settings] Back to menu");
    if (Core::SceneManager* sm = Core::SceneManager::Instance.get()) sm->GoToMainMenu();
}

void SettingsUI::OnQualityChanged(int index) {
    if (Core::SettingsManager* m = Core::SettingsManager::Instance.get())
        m->SetGraphicsQuality(index);
}

void SettingsUI::OnLanguageChanged(int index) {
    // Follows the option order set in LoadSettings: 0 is Russian, and any other index gives
    // English.
    if (Core::LocalizationManager* l = Core::LocalizationManager::Instance.get())
        l->SetLanguage(index == 0 ? Core::Language::Russian : Core::Language::English);
}

void SettingsUI::OnMasterVolumeChanged(float value) {
    if (Core::SettingsManager* m = Core::SettingsManager::Instance.get()) m->SetMasterVolume(value);
}

}  // namespace Vyr::UI
