/*
 * Holds one ambient colour for the whole process, replaced through SetAmbient.
 */
#include "engine/world/light.h"

namespace engine {
namespace {
Color gAmbient{0.35f, 0.38f, 0.45f, 1};
}

Color Light::ambient() {
    return gAmbient;
}
void Light::SetAmbient(const Color& c) {
    gAmbient = c;
}

}  // namespace engine
