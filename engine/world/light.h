#pragma once

#include "engine/runtime/component.h"
#include "engine/runtime/math.h"

namespace engine {

enum class LightType { Directional, Point };

// A light for the lit shaders: directional lights shine along their transform's forward, point
// lights fade out to their range. The world pass takes the brightest directional light and up
// to four point lights, plus the ambient colour.
class Light : public Component {
public:
    LightType type = LightType::Directional;
    Color color = Color::white();
    float intensity = 1;
    float range = 10;

    // Light that reaches every lit surface from all sides.
    static Color ambient();
    static void SetAmbient(const Color& c);
};

}  // namespace engine
