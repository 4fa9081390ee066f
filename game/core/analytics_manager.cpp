/*
 * Sends its tracking calls through TrackEvent, so the enabled flag, off by default, decides for
 * all of them whether a log line is written.
 */
#include "game/core/analytics_manager.h"

#include <string>

#include "engine/runtime/log.h"

namespace Vyr::Core {

engine::Ref<AnalyticsManager> AnalyticsManager::Instance;

void AnalyticsManager::TrackEvent(std::string_view eventName,
                                  std::optional<std::string_view> parameter) {
    if (!enabled) return;
    std::string line = "[Analytics] Event: " + std::string(eventName);
    if (parameter) line += " | " + std::string(*parameter);
    engine::Log::Info(line);
}

void AnalyticsManager::TrackScreen(std::string_view screenName) {
    TrackEvent("screen_view", screenName);
}

void AnalyticsManager::TrackError(std::string_view error, std::string_view) {
    TrackEvent("error", error);
}

void AnalyticsManager::SetUserId(std::string_view userId) {
    // The id is logged as an event parameter and not stored, so later events don't carry it.
    TrackEvent("set_user_id", userId);
}

}  // namespace Vyr::Core
