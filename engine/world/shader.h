#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/math.h"

namespace engine {

enum class ShaderPropertyType { Color, Float, Vector, Texture, Matrix };

// How the world pass mixes a material's pixels into the frame.
enum class BlendMode {
    Opaque,       // depth-tested and written
    Transparent,  // straight alpha over what is behind; depth-tested, not written
    Additive,     // light added to what is behind (particles, glows)
};

// What the world pass does with a shader's properties.
enum class ShaderProgram {
    Unlit,       // base colour x base map x vertex colour
    Lit,         // unlit plus one directional light, ambient and emission
    Spirit,      // lit, with rim light, waves, noise and dissolve; always blended
    Sprite,      // like Unlit with "_Color" and "_MainTex"
    Background,  // the camera image, through "_DisplayTransform"
    None,        // cannot be drawn
};

struct ShaderProperty {
    std::string name;
    ShaderPropertyType type = ShaderPropertyType::Float;
    Vector4 defaultValue{};  // colours as (r, g, b, a); floats in x
};

// A named shader: the properties its materials carry and how the world pass draws them.
// Shaders are registered once and shared; a material holds a shared pointer.
class Shader {
public:
    Shader(std::string name, ShaderProgram program, BlendMode blend,
           std::vector<ShaderProperty> properties, bool supported = true);

    const std::string& name() const { return name_; }
    ShaderProgram program() const { return program_; }
    BlendMode blendMode() const { return blend_; }
    // False for a shader that this device cannot draw (materials must be repaired first).
    bool isSupported() const { return supported_; }
    const std::vector<ShaderProperty>& properties() const { return properties_; }
    const ShaderProperty* FindProperty(int id) const;
    bool HasProperty(int id) const { return FindProperty(id) != nullptr; }

    // The registered shader of that name, or nullptr.
    static std::shared_ptr<Shader> Find(std::string_view name);
    // Adds or replaces a shader by name.
    static void Register(std::shared_ptr<Shader> shader);
    // A shader this device cannot draw, keeping the property names a model file gave it, so
    // that a repair can copy the values over.
    static std::shared_ptr<Shader> Unsupported(std::string name,
                                               std::vector<ShaderProperty> properties);

    // A process-wide id per property name, stable for the run.
    static int PropertyToID(std::string_view name);
    static const std::string& IdToName(int id);

    // Names of the built-in shaders.
    static constexpr const char* kSpirit = "Vyr/Spirit";
    static constexpr const char* kLit = "Vyr/Lit";
    // The render pipeline's unlit shader (other shaders name it as a substring).
    static constexpr const char* kPipelineUnlit = "Vyr/Unlit";
    static constexpr const char* kUnlitColor = "Unlit/Color";
    static constexpr const char* kSpriteDefault = "Sprites/Default";
    static constexpr const char* kParticle = "Vyr/Particle";
    static constexpr const char* kText = "Vyr/Text";
    static constexpr const char* kCameraBackground = "Vyr/CameraBackground";
    static constexpr const char* kError = "Hidden/InternalErrorShader";

private:
    std::string name_;
    ShaderProgram program_;
    BlendMode blend_;
    std::vector<ShaderProperty> properties_;
    std::vector<int> ids_;
    bool supported_;
};

}  // namespace engine
