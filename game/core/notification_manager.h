#pragma once

#include <string>

#include "engine/runtime/component.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/ref.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"
#include "game/core/registered_component.h"

namespace Vyr::UI {

// One short message at a time (a toast) in a dark bar at the top of the screen. A new toast
// replaces the one on screen and restarts the display time; there is no queue.
class NotificationManager : public Core::RegisteredComponent<NotificationManager> {
public:
    enum class NotificationType { Info = 0, Success = 1, Error = 2, Warning = 3 };

    static constexpr const char* kObjectName = "NotificationManager";
    static engine::Ref<NotificationManager> Instance;
    static constexpr int kSortingOrder = 300;

    // Built when the component is created unless the scene provides them.
    engine::Ref<engine::GameObject> notificationPanel;
    engine::Ref<engine::ui::Text> notificationText;
    // Only a scene-provided icon is tinted by the type; the built bar has none.
    engine::Ref<engine::ui::Image> notificationIcon;
    float displayDuration = 3;
    bool isShowing = false;
    float timer = 0;

    void Show(const std::string& message, NotificationType type = NotificationType::Info);
    void ShowSuccess(const std::string& message) { Show(message, NotificationType::Success); }
    void ShowError(const std::string& message) { Show(message, NotificationType::Error); }
    void ShowWarning(const std::string& message) { Show(message, NotificationType::Warning); }
    void Hide();

    static engine::Color IconTint(NotificationType type);

protected:
    void Awake() override;
    void Update() override;

private:
    void BuildPanel();
};

}  // namespace Vyr::UI
