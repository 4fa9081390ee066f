#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "game/core/registered_component.h"

namespace Vyr::Core {

class JsonObject;

// Loads the player's achievements from the backend for the achievements screen. The backend
// decides which exist, their progress and whether they are unlocked; the client only reads.
class AchievementManager : public Core::RegisteredComponent<AchievementManager> {
public:
    struct AchievementInfo {
        std::int64_t Id = 0;
        std::optional<std::string> Code;
        std::optional<std::string> Title;
        std::optional<std::string> Description;
        std::optional<std::string> Icon;
        std::optional<std::string> Type;
        std::int32_t Target = 0;
        std::int32_t Progress = 0;
        bool Unlocked = false;
        std::int64_t RewardVyriks = 0;
        std::int32_t SortOrder = 0;

        // Throws JsonConversionError when a value cannot be converted.
        static AchievementInfo FromJson(const JsonObject& obj);
    };

    static constexpr std::string_view kNoAuthError = "Нет авторизации";

    static constexpr const char* kObjectName = "AchievementManager";
    static engine::Ref<AchievementManager> Instance;

    // In the order of the last successful reply.
    std::vector<AchievementInfo> Achievements;
    // None after a successful load; otherwise the reason of the last failure.
    const std::optional<std::string>& LastError() const { return lastError_; }
    int UnlockedCount() const;

    // Step routine; onDone(true) when the load succeeded. A reply whose values cannot be read
    // fails the load and keeps the list as it was.
    engine::Routine Refresh(std::function<void(bool)> onDone = {});

protected:
private:
    std::optional<std::string> lastError_;
};

}  // namespace Vyr::Core
