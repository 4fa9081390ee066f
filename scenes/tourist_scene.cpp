#include "scenes/scenes.h"

namespace Vyr::Scenes {

void BuildTouristScene() {
    CreateGameServices();
    CreateHttpClient();
    CreateLocationManager();
}

}  // namespace Vyr::Scenes
