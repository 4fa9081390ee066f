#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/runtime/game_object.h"
#include "engine/runtime/math.h"
#include "engine/world/material.h"
#include "engine/world/mesh.h"

namespace engine {

// Named values that a template gives a component (numbers, flags, texts, vectors, colours).
class PropertyBag {
public:
    using Value = std::variant<double, bool, std::string, std::vector<double>>;

    void Set(std::string key, Value v) { values_[std::move(key)] = std::move(v); }
    bool Has(std::string_view key) const { return values_.find(key) != values_.end(); }
    const std::map<std::string, Value, std::less<>>& values() const { return values_; }

    // The stored value when it has the asked-for shape, else the fallback.
    double Number(std::string_view key, double fallback) const;
    bool Flag(std::string_view key, bool fallback) const;
    std::string Text(std::string_view key, std::string fallback = {}) const;
    Vector3 Vec3(std::string_view key, Vector3 fallback) const;
    Color Rgba(std::string_view key, Color fallback) const;

private:
    std::map<std::string, Value, std::less<>> values_;
};

// One component of a template node: a registered type name with its values, or code that adds
// the component itself (templates built in code).
struct ComponentSpec {
    std::string type;
    PropertyBag properties;
    std::function<void(GameObject&)> add;
};

struct TemplateNode {
    std::string name;
    bool active = true;
    Vector3 position;
    Quaternion rotation;
    Vector3 scale = Vector3::one();
    std::shared_ptr<Mesh> mesh;
    bool skinned = false;
    std::vector<std::shared_ptr<Material>> materials;
    std::vector<ComponentSpec> components;
    std::vector<TemplateNode> children;
};

// A reusable model outside any scene: a tree of nodes with meshes, shared materials and
// components. Instantiate copies it into the active scene; the meshes and materials stay shared
// until a renderer asks for its own material instances.
class ModelTemplate {
public:
    std::string name;
    TemplateNode root;

    // Adds the component that a spec names. Factories are registered by type name.
    using Factory = std::function<void(GameObject&, const PropertyBag&)>;
    static void RegisterComponent(std::string type, Factory factory);
    static bool HasComponentType(std::string_view type);
    // Every node's meshes' stored bounds, in the template root's space (zero box without any).
    Bounds LocalBounds() const;
    size_t NodeCount() const;
};

// The copy's root is named after the template and placed at the world position and rotation,
// under the parent when given. Components are added after the whole tree exists, depth first,
// so that their Awake sees every renderer. Unknown component types are skipped with a warning.
GameObject* Instantiate(const ModelTemplate& model, Vector3 position, Quaternion rotation,
                        Transform* parent = nullptr);
// Keeps the template root's placement as local values under the parent.
GameObject* Instantiate(const ModelTemplate& model, Transform* parent = nullptr);

}  // namespace engine
