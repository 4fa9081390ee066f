#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/routine.h"
#include "game/core/registered_component.h"

namespace Vyr::Core {

// The only way the game changes scenes. Persists across scene loads. A new switch stops the
// previous switch's routine (a load it already requested still completes), resets the game
// state, loads the scene asynchronously, lets it activate and sets the scene's frame rate. What
// happens is written to the debug log "vyr_debug.log".
class SceneManager : public RegisteredComponent<SceneManager> {
public:
    static engine::Ref<SceneManager> Instance;

    std::string mainMenuScene = "MainMenu";
    std::string arScene = "ARScene";
    std::string touristScene = "TouristScene";
    std::string achievementsScene = "AchievementsScene";
    std::string mapScene = "MapScene";
    std::int32_t lightSceneFrameRate = 30;
    std::int32_t arSceneFrameRate = 30;

    void GoToMainMenu() { SwitchScene(mainMenuScene); }
    void GoToAR() { SwitchScene(arScene); }
    void GoToMap() { SwitchScene(mapScene); }
    void GoToTourist() { SwitchScene(touristScene); }
    void GoToAchievements() { SwitchScene(achievementsScene); }

    void SwitchScene(const std::string& sceneName);
    // Appends one time-stamped line to "vyr_debug.log"; never fails.
    static void LogLine(std::string_view line);
    std::string GetCurrentSceneName() const;
    void ApplyFrameRateForScene(const std::string& sceneName);

protected:
    void Awake() override;

private:
    engine::Routine LoadSceneRoutine(std::string sceneName);

    engine::RoutineHandle switchRoutine_;
};

}  // namespace Vyr::Core
