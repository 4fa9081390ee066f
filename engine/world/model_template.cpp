/*
 * Turns a ModelTemplate, a tree of nodes with meshes and component specs, into live GameObjects,
 * and answers questions about templates and their property values. Instantiation runs in passes:
 * Build creates the whole hierarchy with its renderers, then components are added node by node,
 * then inactive nodes are switched off. Component types given by name are looked up in one
 * process-wide, mutex-guarded table of factories, which read their settings from a PropertyBag.
 * Its typed getters return the caller's fallback when a key is missing or holds an unsuitable
 * type, so bad data yields defaults instead of errors.
 */
#include "engine/world/model_template.h"

#include <mutex>

#include "engine/runtime/log.h"
#include "engine/world/camera.h"
#include "engine/world/light.h"
#include "engine/world/particles.h"
#include "engine/world/physics.h"
#include "engine/world/renderers.h"
#include "engine/world/text_mesh.h"

namespace engine {

// Booleans convert here, so a stored true reads as 1. Flag does not convert the other way: a
// stored 1.0 gives its fallback.
double PropertyBag::Number(std::string_view key, double fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    if (auto* d = std::get_if<double>(&it->second)) return *d;
    if (auto* b = std::get_if<bool>(&it->second)) return *b ? 1 : 0;
    return fallback;
}

bool PropertyBag::Flag(std::string_view key, bool fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    if (auto* b = std::get_if<bool>(&it->second)) return *b;
    return fallback;
}

std::string PropertyBag::Text(std::string_view key, std::string fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    if (auto* s = std::get_if<std::string>(&it->second)) return *s;
    return fallback;
}

Vector3 PropertyBag::Vec3(std::string_view key, Vector3 fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    auto* v = std::get_if<std::vector<double>>(&it->second);
    if (!v || v->size() != 3) return fallback;
    return {static_cast<float>((*v)[0]), static_cast<float>((*v)[1]), static_cast<float>((*v)[2])};
}

// Accepts three or four numbers; with three, alpha becomes 1, so {1, 0.5, 0} reads as (1, 0.5, 0,
// 1). Any other length gives the whole fallback, never a partial colour.
Color PropertyBag::Rgba(std::string_view key, Color fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    auto* v = std::get_if<std::vector<double>>(&it->second);
    if (!v || (v->size() != 3 && v->size() != 4)) return fallback;
    return {static_cast<float>((*v)[0]), static_cast<float>((*v)[1]), static_cast<float>((*v)[2]),
            v->size() == 4 ? static_cast<float>((*v)[3]) : 1.0f};
}

namespace {

struct Factories {
    std::mutex lock;
    // The transparent comparator lets find take a string_view without building a std::string.
    std::map<std::string, ModelTemplate::Factory, std::less<>> map;
    bool builtIns = false;
};

// A function-local static is constructed on first use, so registration also works from static
// initializers in other translation units.
Factories& TheFactories() {
    static Factories f;
    return f;
}

void RegisterBuiltIns(Factories& f) {
    f.map["SphereCollider"] = [](GameObject& go, const PropertyBag& p) {
        auto* c = go.AddComponent<SphereCollider>();
        c->center = p.Vec3("center", {});
        c->radius = static_cast<float>(p.Number("radius", 0.5));
        c->isTrigger = p.Flag("isTrigger", false);
    };
    f.map["BoxCollider"] = [](GameObject& go, const PropertyBag& p) {
        auto* c = go.AddComponent<BoxCollider>();
        c->center = p.Vec3("center", {});
        c->size = p.Vec3("size", Vector3::one());
        c->isTrigger = p.Flag("isTrigger", false);
    };
    f.map["Light"] = [](GameObject& go, const PropertyBag& p) {
        auto* l = go.AddComponent<Light>();
        // The match is exact and case-sensitive: "point" or "Spot" gives a directional light.
        l->type = p.Text("type") == "Point" ? LightType::Point : LightType::Directional;
        l->color = p.Rgba("color", Color::white());
        l->intensity = static_cast<float>(p.Number("intensity", 1));
        l->range = static_cast<float>(p.Number("range", 10));
    };
    f.map["ParticleSystem"] = [](GameObject& go, const PropertyBag& p) {
        // Configure before Awake can start it.
        auto* ps = go.AddComponent<ParticleSystem>();
        ps->Stop(true);
        ps->duration = static_cast<float>(p.Number("duration", 5));
        ps->looping = p.Flag("looping", true);
        ps->startLifetime = static_cast<float>(p.Number("startLifetime", 5));
        ps->startSpeed = static_cast<float>(p.Number("startSpeed", 5));
        ps->startSize = static_cast<float>(p.Number("startSize", 1));
        ps->startColor = p.Rgba("startColor", Color::white());
        ps->rateOverTime = static_cast<float>(p.Number("rateOverTime", 10));
        ps->shapeRadius = static_cast<float>(p.Number("shapeRadius", 1));
        ps->maxParticles = static_cast<int>(p.Number("maxParticles", 1000));
        ps->playOnAwake = p.Flag("playOnAwake", true);
        // Play comes after every setting is assigned, so the system starts with the template's
        // values.
        if (ps->playOnAwake) ps->Play();
    };
}

// The caller must hold the lock, since both the flag and the map are changed here without taking
// it. Callers get the mutex through TheFactories first.
Factories& ReadyFactories() {
    Factories& f = TheFactories();
    if (!f.builtIns) {
        f.builtIns = true;
        RegisterBuiltIns(f);
    }
    return f;
}

void CountNodes(const TemplateNode& n, size_t& count) {
    ++count;
    for (auto& c : n.children) CountNodes(c, count);
}

// Accumulates transforms down the tree, so each mesh box is measured in the space of the initial
// parent matrix. The any flag makes the first box replace out; encapsulating it instead would mix
// in whatever box out started with. Nodes without a mesh add nothing but still pass their
// transform on.
void GrowBounds(const TemplateNode& n, const Matrix4x4& parent, Bounds& out, bool& any) {
    Matrix4x4 m = parent * Matrix4x4::TRS(n.position, n.rotation, n.scale);
    if (n.mesh) {
        Bounds b = n.mesh->bounds().Transformed(m);
        if (!any) {
            out = b;
            any = true;
        } else {
            out.Encapsulate(b);
        }
    }
    for (auto& c : n.children) GrowBounds(c, m, out, any);
}

// Records each object beside its source node, parents before children. The node pointers refer
// into the template, which must stay alive and unmodified while the list is in use.
GameObject* Build(const TemplateNode& node, GameObject* parent,
                  std::vector<std::pair<GameObject*, const TemplateNode*>>& built) {
    GameObject* go = GameObject::Create(node.name, parent);
    go->transform()->SetLocalPosition(node.position);
    go->transform()->SetLocalRotation(node.rotation);
    go->transform()->SetLocalScale(node.scale);
    if (node.mesh) {
        if (node.skinned) {
            // The skinned renderer holds the mesh itself, so this branch adds no MeshFilter.
            auto* r = go->AddComponent<SkinnedMeshRenderer>();
            r->sharedMesh = node.mesh;
            r->SetSharedMaterials(node.materials);
        } else {
            go->AddComponent<MeshFilter>()->sharedMesh = node.mesh;
            go->AddComponent<MeshRenderer>()->SetSharedMaterials(node.materials);
        }
    }
    built.emplace_back(go, &node);
    for (auto& child : node.children) Build(child, go, built);
    return go;
}

}  // namespace

void ModelTemplate::RegisterComponent(std::string type, Factory factory) {
    Factories& f = TheFactories();
    std::lock_guard<std::mutex> g(f.lock);
    // Built-ins are filled in before this assignment, so a custom factory under a name such as
    // "Light" replaces the built-in and is not overwritten later.
    ReadyFactories().map[std::move(type)] = std::move(factory);
}

bool ModelTemplate::HasComponentType(std::string_view type) {
    Factories& f = TheFactories();
    std::lock_guard<std::mutex> g(f.lock);
    auto& map = ReadyFactories().map;
    return map.find(type) != map.end();
}

// A template with no meshes returns a default-constructed Bounds.
Bounds ModelTemplate::LocalBounds() const {
    Bounds out;
    bool any = false;
    // The root's own placement is replaced at instantiation; measure below it.
    Matrix4x4 identity;
    // Works on a copy, children included, so the template keeps its root placement.
    TemplateNode rootOnly = root;
    rootOnly.position = {};
    rootOnly.rotation = {};
    rootOnly.scale = Vector3::one();
    GrowBounds(rootOnly, identity, out, any);
    return out;
}

size_t ModelTemplate::NodeCount() const {
    size_t n = 0;
    CountNodes(root, n);
    return n;
}

namespace {
GameObject* InstantiateImpl(const ModelTemplate& model, Transform* parent,
                            const std::optional<std::pair<Vector3, Quaternion>>& worldPose) {
    std::vector<std::pair<GameObject*, const TemplateNode*>> built;
    GameObject* root = Build(model.root, nullptr, built);
    root->SetName(model.name.empty() ? model.root.name : model.name);
    if (parent) root->SetParent(parent->gameObject(), false);
    // Applied after parenting and replaces only position and rotation; the root keeps the scale
    // Build gave it.
    if (worldPose) {
        root->transform()->SetPosition(worldPose->first);
        root->transform()->SetRotation(worldPose->second);
    }
    for (auto& [go, node] : built) {
        for (const ComponentSpec& spec : node->components) {
            // A spec with its own add callback bypasses the table, so its type and properties are
            // not consulted here.
            if (spec.add) {
                spec.add(*go);
                continue;
            }
            // The factory is copied out under the lock and called after release. A factory may
            // therefore register types or instantiate another template; with the non-recursive
            // mutex still held, that would deadlock.
            ModelTemplate::Factory factory;
            {
                Factories& f = TheFactories();
                std::lock_guard<std::mutex> g(f.lock);
                auto& map = ReadyFactories().map;
                auto it = map.find(spec.type);
                if (it != map.end()) factory = it->second;
            }
            // An unknown type costs only that component: the rest of the model is still built.
            if (!factory) {
                Log::Warning("[World] Unknown component type '" + spec.type + "' on " + go->name() +
                             ", skipped");
                continue;
            }
            factory(*go, spec.properties);
        }
    }
    // Deactivate last, so that every component saw the finished tree.
    for (auto& [go, node] : built)
        if (!node->active) go->SetActive(false);
    return root;
}
}  // namespace

GameObject* Instantiate(const ModelTemplate& model, Vector3 position, Quaternion rotation,
                        Transform* parent) {
    return InstantiateImpl(model, parent, std::make_pair(position, rotation));
}

GameObject* Instantiate(const ModelTemplate& model, Transform* parent) {
    return InstantiateImpl(model, parent, std::nullopt);
}

}  // namespace engine
