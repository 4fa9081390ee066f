#pragma once

#include <string>

#include "engine/runtime/component.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/ref.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"

namespace Vyr::UI {

// A full loading panel laid out in a scene: a message, a progress bar and a gentle pulse.
class LoadingScreen : public engine::Component {
public:
    engine::Ref<engine::GameObject> loadingPanel;
    engine::Ref<engine::ui::Slider> loadingBar;
    engine::Ref<engine::ui::Text> loadingText;
    bool isLoading = false;

    void Show(const std::string& message);
    void Hide();
    // progress 0..1: the bar's value and "Загрузка... 50 %" in the device's culture.
    void UpdateProgress(float progress);

protected:
    void Update() override;
};

}  // namespace Vyr::UI
