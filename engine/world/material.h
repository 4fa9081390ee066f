#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/render/texture.h"
#include "engine/runtime/math.h"
#include "engine/world/shader.h"

namespace engine {

// Values for a shader's named properties. A property counts as present when the shader
// declares it (HasProperty); values set for undeclared names are kept but not drawn.
// Copying a material makes an independent instance (renderers do this on first write).
class Material {
public:
    explicit Material(std::shared_ptr<Shader> shader, std::string name = {});
    Material(const Material&) = default;
    Material& operator=(const Material&) = default;

    std::string name;

    const std::shared_ptr<Shader>& shader() const { return shader_; }
    // Keeps the values already set.
    void SetShader(std::shared_ptr<Shader> shader) { shader_ = std::move(shader); }

    bool HasProperty(std::string_view property) const;
    bool HasProperty(int id) const;

    // Getters give the shader's default (or zero) for a value never set.
    Color GetColor(std::string_view property) const {
        return GetColor(Shader::PropertyToID(property));
    }
    Color GetColor(int id) const;
    void SetColor(std::string_view property, const Color& c) {
        SetColor(Shader::PropertyToID(property), c);
    }
    void SetColor(int id, const Color& c);
    float GetFloat(std::string_view property) const {
        return GetFloat(Shader::PropertyToID(property));
    }
    float GetFloat(int id) const;
    void SetFloat(std::string_view property, float v) {
        SetFloat(Shader::PropertyToID(property), v);
    }
    void SetFloat(int id, float v);
    Vector4 GetVector(int id) const;
    void SetVector(int id, Vector4 v);
    Matrix4x4 GetMatrix(std::string_view property) const {
        return GetMatrix(Shader::PropertyToID(property));
    }
    Matrix4x4 GetMatrix(int id) const;
    void SetMatrix(std::string_view property, const Matrix4x4& m) {
        SetMatrix(Shader::PropertyToID(property), m);
    }
    void SetMatrix(int id, const Matrix4x4& m);
    std::shared_ptr<render::Texture2D> GetTexture(std::string_view property) const;
    void SetTexture(std::string_view property, std::shared_ptr<render::Texture2D> texture);

    // "_BaseColor" when the shader has it, else "_Color"; white without either.
    Color color() const;
    void SetMainColor(const Color& c);

    void EnableKeyword(std::string_view keyword) { keywords_.emplace(keyword); }
    void DisableKeyword(std::string_view keyword);
    bool IsKeywordEnabled(std::string_view keyword) const;

    // The shader's blend mode unless overridden.
    BlendMode blendMode() const {
        return blendOverride_ ? *blendOverride_
               : shader_      ? shader_->blendMode()
                              : BlendMode::Opaque;
    }
    void SetBlendMode(BlendMode mode) { blendOverride_ = mode; }

    // Counts changes, so that the world pass can skip unchanged uploads.
    uint64_t version() const { return version_; }

private:
    std::shared_ptr<Shader> shader_;
    std::map<int, Vector4> vectors_;
    std::map<int, Matrix4x4> matrices_;
    std::map<int, std::shared_ptr<render::Texture2D>> textures_;
    std::set<std::string, std::less<>> keywords_;
    std::optional<BlendMode> blendOverride_;
    uint64_t version_ = 1;
};

}  // namespace engine
