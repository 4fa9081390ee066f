/*
 * Keeps the achievements screen as two groups of widget references: the list, filled by Build, and
 * the popup, filled by BuildDetail when it is first needed. Start begins the load and Update
 * handles the back key. The loaded list is not stored here; it passes from RefreshRoutine through
 * RebuildList to AddTile.
 */
#pragma once

#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/math.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"
#include "game/account/achievement_manager.h"
#include "game/core/registered_component.h"
#include "game/core/screen_palette.h"

namespace Vyr::UI {

// The content of the achievements scene: the unlocked count and a grid of badges, unlocked
// first; a badge opens a detail popup. Back, Escape or Backspace return to the main menu.
class AchievementsUI : public Core::RegisteredComponent<AchievementsUI>, public ScreenPalette {
public:
    using AchievementInfo = Core::AchievementManager::AchievementInfo;

    static constexpr engine::Color BgColor = UiTheme::ScreenBgColor;
    static constexpr engine::Color BadgeDimColor{0.16f, 0.19f, 0.28f, 1};
    static constexpr engine::Color BadgeGoldColor{0.46f, 0.38f, 0.20f, 1};

    static engine::Ref<AchievementsUI> Instance;

    // These four are set together by Build from the finished list screen.
    engine::Ref<engine::GameObject> panel;
    engine::Ref<engine::ui::Text> statusText;
    engine::Ref<engine::ui::Text> countText;
    engine::Ref<engine::GameObject> content;
    // This and the detail references below stay empty until the first ShowDetail.
    engine::Ref<engine::GameObject> detailPanel;
    engine::Ref<engine::ui::Image> detailIcon;
    engine::Ref<engine::ui::Text> detailTitle;
    engine::Ref<engine::ui::Text> detailStatus;
    engine::Ref<engine::ui::Text> detailProgress;
    engine::Ref<engine::ui::Text> detailReward;
    engine::Ref<engine::ui::Text> detailDesc;

    // Shown when the manager no longer exists after the wait, so there is no LastError to read.
    static constexpr std::string_view kBadAnswer = "Некорректный ответ сервера";

    static constexpr const char* kObjectName = "AchievementsUI";
    void OnBackClicked();
    void HideDetail();
    void ShowDetail(const AchievementInfo& a);
    bool IsDetailOpen() const;
    // Unlocked before locked, then by SortOrder.
    static std::vector<AchievementInfo> Sorted(std::vector<AchievementInfo> list);

protected:
    void Start() override;
    void Update() override;

private:
    void Build();
    void BuildDetail();
    engine::Routine RefreshRoutine();
    // Replaces all tiles; an empty list gives a message instead of a grid.
    void RebuildList(const std::vector<AchievementInfo>& list);
    void AddTile(engine::GameObject* grid, const AchievementInfo& a);
};

}  // namespace Vyr::UI
