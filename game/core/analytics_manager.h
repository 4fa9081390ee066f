#pragma once

#include <optional>
#include <string_view>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "game/core/registered_component.h"

namespace Vyr::Core {

// Stands in for an analytics service: while enabled, events become info lines of the log.
// Nothing leaves the device.
class AnalyticsManager : public RegisteredComponent<AnalyticsManager> {
public:
    static engine::Ref<AnalyticsManager> Instance;

    bool enabled = false;

    // "[Analytics] Event: name", then " | parameter" when a parameter is given (even empty).
    void TrackEvent(std::string_view eventName,
                    std::optional<std::string_view> parameter = std::nullopt);
    void TrackScreen(std::string_view screenName);
    // The stack trace is not used.
    void TrackError(std::string_view error, std::string_view stackTrace = {});
    void SetUserId(std::string_view userId);
};

}  // namespace Vyr::Core
