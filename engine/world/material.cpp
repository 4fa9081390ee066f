/*
 * Stores a material's values in maps keyed by the integer ids that Shader::PropertyToID gives for
 * names. Colours and floats share the vector map, so one lookup serves them: a set value first,
 * then the shader's declared default, then zero. Matrices and textures have no shader default and
 * fall back to identity and nullptr. Setting a value, matrix or texture raises the version.
 */
#include "engine/world/material.h"

namespace engine {
namespace {
Vector4 ToVec(const Color& c) {
    return {c.r, c.g, c.b, c.a};
}
Color ToColor(const Vector4& v) {
    return {v.x, v.y, v.z, v.w};
}
}  // namespace

Material::Material(std::shared_ptr<Shader> shader, std::string n)
    : name(std::move(n)), shader_(std::move(shader)) {}

bool Material::HasProperty(std::string_view property) const {
    return HasProperty(Shader::PropertyToID(property));
}

bool Material::HasProperty(int id) const {
    return shader_ && shader_->HasProperty(id);
}

Vector4 Material::GetVector(int id) const {
    auto it = vectors_.find(id);
    if (it != vectors_.end()) return it->second;
    if (shader_)
        if (const ShaderProperty* p = shader_->FindProperty(id)) return p->defaultValue;
    return {};
}

void Material::SetVector(int id, Vector4 v) {
    vectors_[id] = v;
    // Setting an equal value again counts as a change too.
    ++version_;
}

Color Material::GetColor(int id) const {
    return ToColor(GetVector(id));
}
void Material::SetColor(int id, const Color& c) {
    SetVector(id, ToVec(c));
}
float Material::GetFloat(int id) const {
    // A float lives in x, so reading a colour's id as a float gives its red part.
    return GetVector(id).x;
}
void Material::SetFloat(int id, float v) {
    SetVector(id, {v, 0, 0, 0});
}

Matrix4x4 Material::GetMatrix(int id) const {
    auto it = matrices_.find(id);
    return it == matrices_.end() ? Matrix4x4::identity() : it->second;
}

void Material::SetMatrix(int id, const Matrix4x4& m) {
    matrices_[id] = m;
    ++version_;
}

std::shared_ptr<render::Texture2D> Material::GetTexture(std::string_view property) const {
    auto it = textures_.find(Shader::PropertyToID(property));
    return it == textures_.end() ? nullptr : it->second;
}

void Material::SetTexture(std::string_view property, std::shared_ptr<render::Texture2D> texture) {
    textures_[Shader::PropertyToID(property)] = std::move(texture);
    ++version_;
}

Color Material::color() const {
    // The ids are looked up on the first call and kept for the life of the process.
    static const int base = Shader::PropertyToID("_BaseColor");
    static const int plain = Shader::PropertyToID("_Color");
    if (HasProperty(base)) return GetColor(base);
    if (HasProperty(plain)) return GetColor(plain);
    return Color::white();
}

void Material::SetMainColor(const Color& c) {
    static const int base = Shader::PropertyToID("_BaseColor");
    static const int plain = Shader::PropertyToID("_Color");
    // Without "_BaseColor" the value goes to "_Color" even if the shader does not declare it;
    // color() then still gives white.
    if (HasProperty(base))
        SetColor(base, c);
    else
        SetColor(plain, c);
}

void Material::DisableKeyword(std::string_view keyword) {
    // The set's transparent comparator lets a string_view be looked up without building a
    // std::string.
    auto it = keywords_.find(keyword);
    if (it != keywords_.end()) keywords_.erase(it);
}

bool Material::IsKeywordEnabled(std::string_view keyword) const {
    return keywords_.find(keyword) != keywords_.end();
}

}  // namespace engine
