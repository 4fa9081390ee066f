/*
 * Keeps two process-wide tables: shaders by name, and integer ids for property names. Find and
 * Register first make sure the built-in shaders are in, then use the shader table under its lock.
 * Building a shader turns its property names into ids through PropertyToID, so later lookups
 * compare integers instead of strings.
 */
#include "engine/world/shader.h"

#include <deque>
#include <map>
#include <mutex>

namespace engine {
namespace {

struct Registry {
    // Separate from lock because adding the built-ins holds lock while the Shader constructor
    // takes idLock; a single std::mutex would be locked twice by one thread. Keep that order:
    // nothing may take lock while holding idLock.
    std::mutex idLock;
    std::map<std::string, int, std::less<>> ids;
    // IdToName's references are used after idLock is released; appending to a deque leaves them
    // valid, where a growing vector would move its strings.
    std::deque<std::string> names;  // stable references
    std::mutex lock;
    std::map<std::string, std::shared_ptr<Shader>, std::less<>> shaders;
    bool builtIns = false;
};

Registry& TheRegistry() {
    // Built on first use, so other sources can ask for shaders and ids during static
    // initialisation.
    static Registry r;
    return r;
}

ShaderProperty Col(std::string n, Vector4 v = {1, 1, 1, 1}) {
    return {std::move(n), ShaderPropertyType::Color, v};
}
ShaderProperty Flt(std::string n, float v) {
    return {std::move(n), ShaderPropertyType::Float, {v, 0, 0, 0}};
}
ShaderProperty Tex(std::string n) {
    return {std::move(n), ShaderPropertyType::Texture, {}};
}

void RegisterBuiltIns(Registry& r) {
    // std::move is just a cast, so s still holds the shader when name() is read; the map entry
    // takes it afterwards.
    auto add = [&](std::shared_ptr<Shader> s) { r.shaders[s->name()] = std::move(s); };
    add(std::make_shared<Shader>(
        Shader::kSpirit, ShaderProgram::Spirit, BlendMode::Transparent,
        std::vector<ShaderProperty>{
            Col("_BaseColor"), Tex("_BaseMap"), Col("_EmissionColor", {0, 0, 0, 1}),
            Flt("_Dissolve", 0), Flt("_WaveStrength", 0.05f), Flt("_WaveSpeed", 1.1f),
            Flt("_NoiseScale", 2.5f), Flt("_NoiseStrength", 0.07f), Flt("_RimStrength", 0.35f),
            Col("_RimColor", {0.7f, 0.85f, 1, 1})}));
    add(std::make_shared<Shader>(Shader::kLit, ShaderProgram::Lit, BlendMode::Opaque,
                                 std::vector<ShaderProperty>{Col("_BaseColor"), Tex("_BaseMap"),
                                                             Col("_EmissionColor", {0, 0, 0, 1})}));
    add(std::make_shared<Shader>(Shader::kPipelineUnlit, ShaderProgram::Unlit,
                                 BlendMode::Transparent,
                                 std::vector<ShaderProperty>{Col("_BaseColor"), Tex("_BaseMap")}));
    add(std::make_shared<Shader>(Shader::kUnlitColor, ShaderProgram::Unlit, BlendMode::Opaque,
                                 std::vector<ShaderProperty>{Col("_Color")}));
    add(std::make_shared<Shader>(Shader::kSpriteDefault, ShaderProgram::Sprite,
                                 BlendMode::Transparent,
                                 std::vector<ShaderProperty>{Col("_Color"), Tex("_MainTex")}));
    add(std::make_shared<Shader>(Shader::kParticle, ShaderProgram::Unlit, BlendMode::Additive,
                                 std::vector<ShaderProperty>{Col("_BaseColor"), Tex("_BaseMap")}));
    add(std::make_shared<Shader>(Shader::kText, ShaderProgram::Sprite, BlendMode::Transparent,
                                 std::vector<ShaderProperty>{Col("_Color"), Tex("_MainTex")}));
    add(std::make_shared<Shader>(
        Shader::kCameraBackground, ShaderProgram::Background, BlendMode::Opaque,
        std::vector<ShaderProperty>{Tex("_MainTex"),
                                    {"_DisplayTransform", ShaderPropertyType::Matrix, {}},
                                    {"_CameraImageTransform", ShaderPropertyType::Matrix, {}}}));
    // Find returns this one like the rest, yet isSupported() is false, so a non-null result does
    // not mean a drawable shader.
    add(std::make_shared<Shader>(Shader::kError, ShaderProgram::None, BlendMode::Opaque,
                                 std::vector<ShaderProperty>{}, false));
}

// Call with r.lock held: the flag and the map are not guarded here.
Registry& Ready() {
    Registry& r = TheRegistry();
    if (!r.builtIns) {
        r.builtIns = true;
        RegisterBuiltIns(r);
    }
    return r;
}

}  // namespace

Shader::Shader(std::string name, ShaderProgram program, BlendMode blend,
               std::vector<ShaderProperty> properties, bool supported)
    : name_(std::move(name)),
      program_(program),
      blend_(blend),
      properties_(std::move(properties)),
      supported_(supported && program != ShaderProgram::None) {
    // ids_ runs parallel to properties_, which lets FindProperty return the entry at the matching
    // index.
    for (auto& p : properties_) ids_.push_back(PropertyToID(p.name));
}

const ShaderProperty* Shader::FindProperty(int id) const {
    for (size_t i = 0; i < ids_.size(); ++i)
        if (ids_[i] == id) return &properties_[i];
    return nullptr;
}

std::shared_ptr<Shader> Shader::Find(std::string_view name) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    Ready();
    auto it = r.shaders.find(name);
    return it == r.shaders.end() ? nullptr : it->second;
}

void Shader::Register(std::shared_ptr<Shader> shader) {
    if (!shader) return;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    // Built-ins go in first; otherwise a replacement for one of them would be overwritten when
    // they are added later.
    Ready();
    // Materials that hold a replaced shader keep it alive; later Find calls return the new one.
    r.shaders[shader->name()] = std::move(shader);
}

std::shared_ptr<Shader> Shader::Unsupported(std::string name,
                                            std::vector<ShaderProperty> properties) {
    return std::make_shared<Shader>(std::move(name), ShaderProgram::None, BlendMode::Opaque,
                                    std::move(properties), false);
}

int Shader::PropertyToID(std::string_view name) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.idLock);
    auto it = r.ids.find(name);
    if (it != r.ids.end()) return it->second;
    // Ids are positions in names, in order of first request: the first name gets 0, the second 1,
    // and asking for the first again returns 0. The order can differ between runs, so persist
    // names, not ids.
    int id = static_cast<int>(r.names.size());
    r.names.emplace_back(name);
    r.ids.emplace(std::string(name), id);
    return id;
}

const std::string& Shader::IdToName(int id) {
    // Static, because the reference returned for an unknown id must outlive the call.
    static const std::string empty;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.idLock);
    if (id < 0 || id >= static_cast<int>(r.names.size())) return empty;
    return r.names[id];
}

}  // namespace engine
