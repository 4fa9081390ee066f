#include "scenes/scenes.h"

namespace Vyr::Scenes {

void BuildAchievementsScene() {
    CreateGameServices();
    CreateHttpClient();
}

}  // namespace Vyr::Scenes
