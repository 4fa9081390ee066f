#include "scenes/scenes.h"

namespace Vyr::Scenes {

void BuildARScene() {
    CreateGameServices();
    CreateHttpClient();
    CreateLocationManager();
}

}  // namespace Vyr::Scenes
