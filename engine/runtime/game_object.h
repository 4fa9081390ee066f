#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/object.h"
#include "engine/runtime/ref.h"
#include "engine/runtime/transform.h"

namespace engine {

struct Scene;
namespace detail {
struct EngineImpl;
}

// A node of the scene: a name, an active flag, ordered children and ordered components, the
// first of which is its Transform (or a type derived from it, such as the UI's RectTransform).
// Objects are owned by the engine; keep Refs, not raw pointers, across frames.
class GameObject final : public Object {
public:
    // Creates an object in the active scene of Engine::Current() (under `parent` when given).
    // Needs an engine: throws std::logic_error without one.
    static GameObject* Create(std::string name, GameObject* parent = nullptr);
    // As Create, with a transform of the given type in place of the plain Transform.
    template <class TTransform>
    requires std::derived_from<TTransform, Transform>
    static GameObject* Create(std::string name, GameObject* parent = nullptr) {
        return CreateWith(std::move(name), parent, std::make_unique<TTransform>());
    }

    ~GameObject() override;

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    void SetActive(bool active);
    bool activeSelf() const { return activeSelf_; }
    // Active itself and every ancestor active; false once destroyed.
    bool activeInHierarchy() const;

    Transform* transform() const { return transform_; }
    GameObject* parent() const { return parent_; }
    GameObject* root() const;
    const std::vector<GameObject*>& children() const { return children_; }
    int childCount() const { return static_cast<int>(children_.size()); }
    GameObject* GetChild(int index) const;
    bool IsChildOf(const GameObject* ancestor) const;

    // Re-parents the object (nullptr makes it a root of its scene). With worldPositionStays the
    // world position, rotation and scale are kept; else the local ones are.
    void SetParent(GameObject* parent, bool worldPositionStays = false);
    int siblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();

    // The descendant at "A/B/C" below this object (first child of each name; inactive ones
    // included); nullptr when there is none.
    GameObject* Find(std::string_view path) const;

    // The scene the object belongs to (its root's); the persistent scene after DontDestroyOnLoad.
    Scene* scene() const { return scene_; }

    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        static_assert(std::derived_from<T, Component>, "AddComponent needs a Component type");
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = component.get();
        Attach(std::move(component));
        return raw;
    }
    template <class T>
    T* GetComponent() const {
        for (auto& c : components_)
            if (!c->IsDestroyed())
                if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto& c : components_)
            if (!c->IsDestroyed())
                if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        return out;
    }
    // Depth-first from this object, in child order.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        T* found = nullptr;
        Walk(includeInactive, [&](const GameObject* go) {
            found = go->GetComponent<T>();
            return found == nullptr;
        });
        return found;
    }
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        Walk(includeInactive, [&](const GameObject* go) {
            for (T* t : go->GetComponents<T>()) out.push_back(t);
            return true;
        });
        return out;
    }
    // This object first, then each ancestor.
    template <class T>
    T* GetComponentInParent(bool includeInactive = false) const {
        for (const GameObject* go = this; go; go = go->parent_) {
            if (!includeInactive && !go->activeInHierarchy()) continue;
            if (auto* t = go->GetComponent<T>()) return t;
        }
        return nullptr;
    }
    // Every live component in order (the transform first).
    std::vector<Component*> components() const;

private:
    friend class Engine;
    friend struct detail::EngineImpl;
    friend void Destroy(GameObject*);
    friend void DontDestroyOnLoad(GameObject*);

    GameObject(std::string name, Scene* scene);
    static GameObject* CreateWith(std::string name, GameObject* parent,
                                  std::unique_ptr<Transform> transform);
    void Attach(std::unique_ptr<Component> component);
    // Visits this object and its descendants depth-first until visit returns false; skips
    // inactive subtrees unless includeInactive. Returns false when stopped early.
    bool Walk(bool includeInactive, const std::function<bool(const GameObject*)>& visit) const;

    std::string name_;
    bool activeSelf_ = true;
    GameObject* parent_ = nullptr;
    std::vector<GameObject*> children_;
    std::vector<std::unique_ptr<Component>> components_;
    Transform* transform_ = nullptr;
    Scene* scene_ = nullptr;
};

// Destruction takes effect at the end of the frame (OnDisable and OnDestroy run then), but the
// object, its descendants and their components read as destroyed at once: Refs read null,
// searches and updates skip them, and their routines end. Null and already destroyed are ignored.
void Destroy(GameObject* object);
// As above for one component; a Transform cannot be destroyed alone (logged as an error).
void Destroy(Component* component);
template <class T>
void Destroy(const Ref<T>& ref) {
    if (T* t = ref.get()) Destroy(t);
}

// Moves the object's whole tree (from its root) to the persistent scene, which scene loads keep.
void DontDestroyOnLoad(GameObject* object);

namespace detail {
// Visits live components of the current engine in creation order until visit returns false.
void ForEachComponent(bool includeInactive, const std::function<bool(Component*)>& visit);
}  // namespace detail

// The earliest created live component of type T (on an active object unless includeInactive).
template <class T>
T* FindFirstObjectByType(bool includeInactive = false) {
    T* found = nullptr;
    detail::ForEachComponent(includeInactive, [&](Component* c) {
        found = dynamic_cast<T*>(c);
        return found == nullptr;
    });
    return found;
}
// Every such component, in creation order.
template <class T>
std::vector<T*> FindObjectsByType(bool includeInactive = false) {
    std::vector<T*> out;
    detail::ForEachComponent(includeInactive, [&](Component* c) {
        if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
        return true;
    });
    return out;
}

// The object at "Root/Child/..": the first root of that name (in any loaded scene, including the
// persistent one), then Find below it. Inactive objects are found only with includeInactive.
GameObject* FindGameObject(std::string_view path, bool includeInactive = false);

template <class T>
T* Component::GetComponent() const {
    return gameObject_ ? gameObject_->GetComponent<T>() : nullptr;
}
template <class T>
T* Component::GetComponentInChildren(bool includeInactive) const {
    return gameObject_ ? gameObject_->GetComponentInChildren<T>(includeInactive) : nullptr;
}
template <class T>
T* Component::GetComponentInParent(bool includeInactive) const {
    return gameObject_ ? gameObject_->GetComponentInParent<T>(includeInactive) : nullptr;
}

}  // namespace engine
