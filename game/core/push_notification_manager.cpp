/*
 * Writes log lines for push permission, subscriptions and incoming messages. Permission and
 * subscription lines appear when `enabled` is set, which it is not by default.
 */
#include "game/core/push_notification_manager.h"

#include "engine/runtime/log.h"

namespace Vyr::Core {

engine::Ref<PushNotificationManager> PushNotificationManager::Instance;

void PushNotificationManager::RequestPermission() {
    if (enabled) engine::Log::Info("[Push] Requesting notification permission...");
}

void PushNotificationManager::SubscribeToEvents(const std::vector<std::string>& eventTypes) {
    if (!enabled) return;
    std::string line = "[Push] Subscribing to events: ";
    for (size_t i = 0; i < eventTypes.size(); ++i) {
        // Puts the separator before every item but the first: "a" and "b" give "a, b". An empty
        // list logs the prefix alone.
        if (i) line += ", ";
        line += eventTypes[i];
    }
    engine::Log::Info(line);
}

void PushNotificationManager::OnMessageReceived(std::string_view message) {
    engine::Log::Info("[Push] Message received: " + std::string(message));
}

}  // namespace Vyr::Core
