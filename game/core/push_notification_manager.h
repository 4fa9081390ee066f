#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "game/core/registered_component.h"

namespace Vyr::Core {

// Stands in for push notifications: it only writes info lines to the log.
class PushNotificationManager : public RegisteredComponent<PushNotificationManager> {
public:
    static engine::Ref<PushNotificationManager> Instance;

    bool enabled = false;
    bool soundEnabled = true;      // not read
    bool vibrationEnabled = true;  // not read

    void RequestPermission();
    void SubscribeToEvents(const std::vector<std::string>& eventTypes);
    // Logged whether or not the component is enabled.
    void OnMessageReceived(std::string_view message);
};

}  // namespace Vyr::Core
