#pragma once

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/selectable.h"

namespace Vyr::UI {

// The settings screen: its widgets are laid out in the scene; it shows the default values,
// forwards quality, language and master-volume changes, and leads back to the main menu.
class SettingsUI : public engine::Component {
public:
    engine::Ref<engine::ui::Slider> masterVolumeSlider;
    engine::Ref<engine::ui::Slider> musicVolumeSlider;
    engine::Ref<engine::ui::Slider> sfxVolumeSlider;
    engine::Ref<engine::ui::Dropdown> qualityDropdown;
    engine::Ref<engine::ui::Dropdown> languageDropdown;
    engine::Ref<engine::ui::Toggle> fullscreenToggle;
    engine::Ref<engine::ui::Toggle> hapticToggle;
    engine::Ref<engine::ui::Button> saveButton;
    engine::Ref<engine::ui::Button> resetButton;
    engine::Ref<engine::ui::Button> backButton;

    // Shows the defaults, not the manager's current values.
    void LoadSettings();
    void OnSaveClicked();
    void OnResetClicked();
    void OnBackClicked();
    void OnQualityChanged(int index);
    void OnLanguageChanged(int index);
    void OnMasterVolumeChanged(float value);

protected:
    void Start() override;
};

}  // namespace Vyr::UI
