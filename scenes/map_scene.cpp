#include "scenes/scenes.h"

namespace Vyr::Scenes {

void BuildMapScene() {
    CreateGameServices();
    CreateHttpClient();
    CreateLocationManager();
}

}  // namespace Vyr::Scenes
