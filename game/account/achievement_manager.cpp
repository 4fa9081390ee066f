/*
 * Fetches the achievement list over HTTP and keeps it in memory together with the reason of the
 * last failed load. A reply is converted into a separate vector and moved into Achievements only
 * when every element was read, so readers see the previous list or a complete new one. Callers
 * wait for Refresh, check LastError and then read the list.
 */
#include "game/account/achievement_manager.h"

#include <algorithm>
#include <memory>

#include "engine/runtime/format.h"
#include "engine/runtime/log.h"
#include "game/account/player_manager.h"
#include "game/core/http_client.h"
#include "game/core/json_utils.h"
#include "game/core/request_answer.h"

namespace Vyr::Core {

engine::Ref<AchievementManager> AchievementManager::Instance;

// Counted afresh on each call, so it follows whatever list the last Refresh left; an empty list
// gives 0.
int AchievementManager::UnlockedCount() const {
    return static_cast<int>(std::count_if(Achievements.begin(), Achievements.end(),
                                          [](const AchievementInfo& a) { return a.Unlocked; }));
}

AchievementManager::AchievementInfo AchievementManager::AchievementInfo::FromJson(
    const JsonObject& obj) {
    AchievementInfo a;
    a.Id = JsonUtils::GetLong(obj, "id");
    a.Code = JsonUtils::GetString(obj, "code");
    a.Title = JsonUtils::GetString(obj, "title");
    a.Description = JsonUtils::GetString(obj, "description");
    a.Icon = JsonUtils::GetString(obj, "icon");
    a.Type = JsonUtils::GetString(obj, "type");
    a.Target = JsonUtils::GetInt(obj, "target");
    a.Progress = JsonUtils::GetInt(obj, "progress");
    a.Unlocked = JsonUtils::GetBool(obj, "unlocked");
    a.RewardVyriks = JsonUtils::GetLong(obj, "rewardVyriks");
    a.SortOrder = JsonUtils::GetInt(obj, "sortOrder");
    return a;
}

engine::Routine AchievementManager::Refresh(std::function<void(bool)> onDone) {
    auto reply = RequestAnswer::Make();
    RequestAnswer::Wait wait =
        Ask(reply, AskRequest::Get("/achievements").NeedsToken(kNoAuthError), this);
    // This branch uses only onDone, which lives in the coroutine's own frame, and touches no
    // member.
    if (!co_await wait) {
        // The list went with its scene; the caller still hears the end.
        if (onDone) onDone(false);
        co_return;
    }

    if (reply->ok) {
        // Filled apart from Achievements: if the third of five objects throws, the two already
        // read are dropped and the old list stays.
        std::vector<AchievementInfo> loaded;
        bool readable = true;
        if (auto list = JsonUtils::ParseObjectArray(reply->text)) {
            try {
                for (const JsonObject& obj : *list)
                    loaded.push_back(AchievementInfo::FromJson(obj));
            } catch (const JsonConversionError&) {
                readable = false;
            }
        } else {
            // An answer that is not a list is no list of achievements: the screen says so
            // instead of showing an empty grid.
            readable = false;
        }
        if (readable) {
            Achievements = std::move(loaded);
            lastError_.reset();
            engine::Log::Info(engine::Format(engine::Culture::Invariant(),
                                             "[AchievementManager] Loaded {0} achievements",
                                             Achievements.size()));
        } else {
            lastError_ = std::string(PlayerManager::kUnreadableAnswer);
            engine::Log::Error("[AchievementManager] Refresh failed: " + *lastError_);
        }
    } else {
        // The reply's text becomes the reason, and Achievements keeps its earlier contents.
        lastError_ = reply->text;
        engine::Log::Error("[AchievementManager] Refresh failed: " + reply->text);
    }
    // Both failing branches set lastError_ and only a successful load clears it, so its absence is
    // the result.
    if (onDone) onDone(!lastError_.has_value());
}

}  // namespace Vyr::Core
