#include "scenes/core_content.h"
#include "scenes/scenes.h"

namespace Vyr::Scenes {

// The first scene: it brings up the services that outlive every scene change.
void BuildSplash() {
    CreateGameServices();
    BuildSplashContent();
}

}  // namespace Vyr::Scenes
