/*
 * Runs the life of game objects and components: creation, parenting, activation, lookup and
 * removal. The engine's objects table owns the game objects and each of those owns its components,
 * while parent links, child lists, roots and the live table hold raw pointers that must be updated
 * together. Enable callbacks go through SyncEnabled, which compares the wanted state with the last
 * one delivered. Destroy marks its target and queues the id; DestroyObjectNow and
 * DestroyComponentNow then run the final callbacks, unlink and free.
 */
#include <algorithm>
#include <atomic>

#include "engine/runtime/engine_impl.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/log.h"
#include "engine/runtime/transform.h"

namespace engine {

namespace {
// Atomic, so objects made on different threads still get distinct ids. Counting starts at 1, which
// leaves 0 unused.
std::atomic<uint64_t> g_nextId{1};
// Component::name returns a reference, so the fallback must outlive the call.
const std::string kEmpty;

void NotifyChildrenChanged(GameObject* parent) {
    if (!parent || parent->IsDestroyed()) return;
    // components() returns a fresh vector, so a callback that attaches a component does not
    // disturb this loop.
    for (Component* c : parent->components()) ComponentAccess::ChildrenChanged(c);
}

void NotifyParentChanged(GameObject* go) {
    for (Component* c : go->components()) ComponentAccess::ParentChanged(c);
}

void SetSceneOfTree(GameObject* go, Scene* scene);
}  // namespace

Object::Object() : life_(std::make_shared<detail::Life>()), id_(g_nextId++) {}
Object::~Object() {
    // Anyone still sharing the Life record sees the object as gone, even if Destroy was not called
    // first.
    life_->alive = false;
}

// Component

Component::Component() = default;
Component::~Component() = default;

// Null until Attach has set the owner, so a component's constructor cannot use it.
Transform* Component::transform() const {
    return gameObject_ ? gameObject_->transform() : nullptr;
}

const std::string& Component::name() const {
    return gameObject_ ? gameObject_->name() : kEmpty;
}

void Component::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    // The flag is stored even without a running engine or on an inactive object; SyncEnabled
    // decides whether a callback is due.
    enabled_ = enabled;
    if (auto* e = detail::CurrentImplOrNull()) e->SyncEnabled(this);
}

bool Component::isActiveAndEnabled() const {
    return enabled_ && !IsDestroyed() && gameObject_ && gameObject_->activeInHierarchy();
}

RoutineHandle Component::StartRoutine(Routine routine) {
    auto* e = detail::CurrentImplOrNull();
    // A missing engine or an empty routine gives an empty handle quietly; an inactive owner is
    // logged below as a caller's mistake.
    if (!e || !routine) return {};
    if (IsDestroyed() || !gameObject_ || !gameObject_->activeInHierarchy()) {
        Log::Error("[Routine] Not started: '" + name() + "' (" + TypeName(this) +
                   ") is inactive or destroyed");
        return {};
    }
    return e->routines.Start(std::move(routine), this);
}

void Component::StopRoutine(const RoutineHandle& handle) {
    if (auto* e = detail::CurrentImplOrNull()) e->routines.Stop(handle, this, false);
}

void Component::StopAllRoutines() {
    if (auto* e = detail::CurrentImplOrNull()) e->routines.StopAllOf(this);
}

// GameObject

GameObject::GameObject(std::string name, Scene* scene) : name_(std::move(name)), scene_(scene) {}

// Popping one by one fixes the order, which std::vector's own destructor does not promise.
GameObject::~GameObject() {
    // Last added first, so the transform outlives every other component.
    while (!components_.empty()) components_.pop_back();
}

GameObject* GameObject::Create(std::string name, GameObject* parent) {
    return CreateWith(std::move(name), parent, std::make_unique<Transform>());
}

// Links the object into the engine tables and the hierarchy before attaching the transform,
// because Attach runs Awake and that callback may look at the parent, the scene or the transform.
GameObject* GameObject::CreateWith(std::string name, GameObject* parent,
                                   std::unique_ptr<Transform> transform) {
    detail::EngineImpl& e = detail::CurrentImpl();
    // A child joins its parent's scene; a root joins the active one.
    Scene* scene = parent ? parent->scene_ : e.activeScene;
    std::unique_ptr<GameObject> owned(new GameObject(std::move(name), scene));
    GameObject* go = owned.get();
    e.objects.emplace(go->instanceId(), std::move(owned));
    e.live[go->instanceId()] = go;
    if (parent) {
        go->parent_ = parent;
        parent->children_.push_back(go);
    } else {
        e.roots.push_back(go);
    }
    // Must come before Attach, which checks the mark and then skips Awake and OnEnable.
    if (parent && parent->IsDestroyed()) {
        // Created under a dying object: it goes with it.
        e.MarkSubtreeDestroyed(go);
    }
    // Set ahead of Attach so that transform() already works inside Awake.
    go->transform_ = transform.get();
    go->Attach(std::move(transform));
    // The parent hears about the child once its transform is in place.
    if (parent) NotifyChildrenChanged(parent);
    return go;
}

// Takes ownership and starts the component. The owner is set first so that name() and transform()
// work in Awake, which runs even when the object is inactive.
void GameObject::Attach(std::unique_ptr<Component> component) {
    detail::EngineImpl& e = detail::CurrentImpl();
    Component* c = component.get();
    ComponentAccess::SetGameObject(c, this);
    components_.push_back(std::move(component));
    e.RegisterComponent(c);
    // A component added to a dying object is kept but not awoken, so DestroyObjectNow will not
    // call its OnDestroy.
    if (IsDestroyed()) {
        ComponentAccess::MarkDestroyed(c);
        return;
    }
    ComponentAccess::awoken(c) = true;
    ComponentAccess::Awake(c);
    // Comes after Awake so that OnEnable follows it. If Awake destroyed or disabled the component,
    // this sends nothing.
    e.SyncEnabled(c);
}

// Returns a snapshot without components already marked destroyed, which can still sit in
// components_ until they are removed.
std::vector<Component*> GameObject::components() const {
    std::vector<Component*> out;
    out.reserve(components_.size());
    for (auto& c : components_)
        if (!c->IsDestroyed()) out.push_back(c.get());
    return out;
}

// Walks up to the root, so one inactive or destroyed ancestor is enough to make the answer false.
// Nothing is cached.
bool GameObject::activeInHierarchy() const {
    for (const GameObject* go = this; go; go = go->parent_)
        if (!go->activeSelf_ || go->IsDestroyed()) return false;
    return true;
}

void GameObject::SetActive(bool active) {
    if (activeSelf_ == active) return;
    activeSelf_ = active;
    // A dying object records the flag but gets no callbacks from it.
    if (IsDestroyed()) return;
    if (auto* e = detail::CurrentImplOrNull()) e->SyncActive(this);
}

GameObject* GameObject::root() const {
    const GameObject* go = this;
    while (go->parent_) go = go->parent_;
    return const_cast<GameObject*>(go);
}

GameObject* GameObject::GetChild(int index) const {
    if (index < 0 || index >= childCount()) return nullptr;
    // The index counts children marked destroyed but not yet unlinked.
    return children_[static_cast<size_t>(index)];
}

// An object counts as its own descendant, which is how SetParent also refuses to parent an object
// to itself.
bool GameObject::IsChildOf(const GameObject* ancestor) const {
    for (const GameObject* go = this; go; go = go->parent_)
        if (go == ancestor) return true;
    return false;
}

void GameObject::SetParent(GameObject* parent, bool worldPositionStays) {
    if (parent == parent_ || IsDestroyed()) return;
    if (parent && parent->IsChildOf(this)) {
        Log::Error("[Engine] Cannot parent '" + name_ + "' under its own descendant '" +
                   parent->name_ + "'");
        return;
    }
    detail::EngineImpl& e = detail::CurrentImpl();
    Vector3 worldPos;
    Quaternion worldRot;
    Vector3 worldScale;
    // World values depend on the parent, so they must be read before the links change and written
    // back afterwards.
    if (worldPositionStays && transform_) {
        worldPos = transform_->position();
        worldRot = transform_->rotation();
        worldScale = transform_->lossyScale();
    }
    GameObject* oldParent = parent_;
    if (oldParent)
        std::erase(oldParent->children_, this);
    else
        std::erase(e.roots, this);
    parent_ = parent;
    if (parent) {
        parent->children_.push_back(this);
        // The whole subtree follows the new parent's scene. Moving to the root level leaves the
        // scene as it was.
        SetSceneOfTree(this, parent->scene_);
    } else {
        e.roots.push_back(this);
    }
    if (worldPositionStays && transform_) {
        transform_->SetPosition(worldPos);
        transform_->SetRotation(worldRot);
        Vector3 parentScale =
            parent && parent->transform_ ? parent->transform_->lossyScale() : Vector3::one();
        // Local scale is world scale over parent scale: 6 under a parent of 2 becomes 3. A zero
        // parent scale cannot be divided out, so the world value is kept.
        auto div = [](float a, float b) { return b != 0 ? a / b : a; };
        transform_->SetLocalScale({div(worldScale.x, parentScale.x),
                                   div(worldScale.y, parentScale.y),
                                   div(worldScale.z, parentScale.z)});
    }
    // Callbacks start only now, when links, scene and transform are final. Earlier they would see
    // a half-moved object.
    NotifyChildrenChanged(oldParent);
    NotifyChildrenChanged(parent);
    NotifyParentChanged(this);
    if (parent && parent->IsDestroyed())
        Destroy(this);  // parented under a dying object: it goes with it
    else
        e.SyncActive(this);
}

// Parentless objects are ordered by the engine's root list. An object that is not found, or a
// missing engine, gives 0.
int GameObject::siblingIndex() const {
    const std::vector<GameObject*>* list = parent_ ? &parent_->children_ : nullptr;
    if (!list) {
        auto* e = detail::CurrentImplOrNull();
        if (!e) return 0;
        list = &e->roots;
    }
    auto it = std::find(list->begin(), list->end(), this);
    return it == list->end() ? 0 : static_cast<int>(it - list->begin());
}

void GameObject::SetSiblingIndex(int index) {
    std::vector<GameObject*>* list = parent_ ? &parent_->children_ : nullptr;
    if (!list) {
        auto* e = detail::CurrentImplOrNull();
        if (!e) return;
        list = &e->roots;
    }
    auto it = std::find(list->begin(), list->end(), this);
    if (it == list->end()) return;
    int current = static_cast<int>(it - list->begin());
    int last = static_cast<int>(list->size()) - 1;
    // Bounds refer to the list before removal, so last is also the highest valid insert position
    // once one entry is gone.
    index = std::clamp(index, 0, last);
    if (index == current) return;
    list->erase(it);
    // The index is the final position. Moving A to 2 in A, B, C leaves B, C after the erase, and
    // inserting at 2 gives B, C, A.
    list->insert(list->begin() + index, this);
    NotifyChildrenChanged(parent_);
}

void GameObject::SetAsLastSibling() {
    // The huge index is clamped to the last position.
    SetSiblingIndex(1 << 30);
}

// Goes down one level per path part, inactive children included. Empty parts are skipped, so
// "a//b" equals "a/b" and an empty path returns this object. The first child with a matching name
// wins; a later one of the same name is not tried if the rest of the path fails.
GameObject* GameObject::Find(std::string_view path) const {
    const GameObject* node = this;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (part.empty()) continue;
        const GameObject* next = nullptr;
        for (GameObject* child : node->children_) {
            if (!child->IsDestroyed() && child->name_ == part) {
                next = child;
                break;
            }
        }
        if (!next) return nullptr;
        node = next;
    }
    return const_cast<GameObject*>(node);
}

// Visits parents before children. False means the visitor asked to stop and ends the whole walk; a
// skipped subtree returns true so that its siblings are still visited. The visitor must not add,
// remove or reorder children, since children_ is iterated directly.
bool GameObject::Walk(bool includeInactive,
                      const std::function<bool(const GameObject*)>& visit) const {
    if (IsDestroyed()) return true;
    if (!includeInactive && !activeInHierarchy()) return true;
    if (!visit(this)) return false;
    for (GameObject* child : children_)
        if (!child->Walk(includeInactive, visit)) return false;
    return true;
}

// Free functions

void Destroy(GameObject* object) {
    if (!object || object->IsDestroyed()) return;
    detail::EngineImpl& e = detail::CurrentImpl();
    // The mark takes effect at once and covers the subtree, so a second Destroy on it does
    // nothing. Callbacks and freeing wait for the queue.
    e.MarkSubtreeDestroyed(object);
    // Queued by id, which cannot dangle if the object is freed earlier with its parent.
    e.destroyQueue.push_back(object->instanceId());
}

void Destroy(Component* component) {
    if (!component || component->IsDestroyed()) return;
    // The object keeps a raw transform_ pointer that would dangle if its transform went alone.
    if (component->gameObject() && component == component->gameObject()->transform()) {
        Log::Error("[Engine] A Transform cannot be destroyed alone; destroy '" + component->name() +
                   "' instead");
        return;
    }
    detail::EngineImpl& e = detail::CurrentImpl();
    // Routines stop right away, while OnDisable and OnDestroy come from DestroyComponentNow.
    ComponentAccess::MarkDestroyed(component);
    e.routines.StopAllOf(component);
    e.destroyQueue.push_back(component->instanceId());
}

void DontDestroyOnLoad(GameObject* object) {
    if (!object || object->IsDestroyed()) return;
    detail::EngineImpl& e = detail::CurrentImpl();
    // Starts at the root so that one tree is not split between two scenes.
    SetSceneOfTree(object->root(), e.persistentScene);
}

namespace detail {
void ForEachComponent(bool includeInactive, const std::function<bool(Component*)>& visit) {
    EngineImpl* e = CurrentImplOrNull();
    if (!e) return;
    // Uses an index and a fixed end because visit may add components: growth would invalidate
    // iterators, and entries past n are left out of this pass.
    for (size_t i = 0, n = e->components.size(); i < n; ++i) {
        Component* c = e->components[i];
        // Removal leaves null slots in the list.
        if (!c || c->IsDestroyed()) continue;
        if (!includeInactive && !c->gameObject()->activeInHierarchy()) continue;
        if (!visit(c)) return;
    }
}
}  // namespace detail

// The first path part names a root and the rest goes to Find: "/World/Player" looks for root
// "World", then child "Player". Roots sharing a name are tried in turn, and an inactive match is
// passed over unless includeInactive is set.
GameObject* FindGameObject(std::string_view path, bool includeInactive) {
    auto* e = detail::CurrentImplOrNull();
    if (!e) return nullptr;
    while (path.starts_with('/')) path.remove_prefix(1);
    size_t slash = path.find('/');
    std::string_view first = path.substr(0, slash);
    std::string_view rest =
        slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    for (GameObject* root : e->roots) {
        if (root->IsDestroyed() || root->name() != first) continue;
        GameObject* found = rest.empty() ? root : root->Find(rest);
        if (found && (includeInactive || found->activeInHierarchy())) return found;
    }
    return nullptr;
}

namespace {
// Uses its own stack instead of recursion, so a deep hierarchy does not use up the call stack.
void SetSceneOfTree(GameObject* go, Scene* scene) {
    std::vector<GameObject*> stack{go};
    while (!stack.empty()) {
        GameObject* n = stack.back();
        stack.pop_back();
        detail::EngineImpl::SetScene(n, scene);
        for (GameObject* c : n->children()) stack.push_back(c);
    }
}
}  // namespace

// Engine-side object management

namespace detail {

void EngineImpl::SetScene(GameObject* go, Scene* scene) {
    go->scene_ = scene;
}

// Sends OnEnable or OnDisable only when the wanted state differs from enabledCalled_, so repeated
// calls are harmless. The flag changes before the callback: if OnEnable disables its own
// component, the nested call sees true and sends the matching OnDisable.
void EngineImpl::SyncEnabled(Component* c) {
    if (c->IsDestroyed() || !c->gameObject_) return;
    bool want = c->enabled_ && c->gameObject_->activeInHierarchy();
    if (want && !c->enabledCalled_) {
        c->enabledCalled_ = true;
        ComponentAccess::OnEnable(c);
    } else if (!want && c->enabledCalled_) {
        c->enabledCalled_ = false;
        ComponentAccess::OnDisable(c);
    }
}

// Brings a subtree's callbacks in line with its active state, parents first.
void EngineImpl::SyncActive(GameObject* go) {
    if (go->IsDestroyed()) return;
    bool active = go->activeInHierarchy();
    for (Component* c : go->components()) {
        SyncEnabled(c);
        // Leaving the hierarchy ends the object's routines; they do not come back.
        if (!active) routines.StopAllOf(c);
    }
    // Copied because the callbacks can change children_. The parent_ test below skips a child that
    // was moved elsewhere meanwhile.
    auto children = go->children_;
    for (GameObject* child : children)
        if (!child->IsDestroyed() && child->parent_ == go) SyncActive(child);
}

// Sets marks and stops routines without running enable or destroy callbacks. Repeating it is
// harmless, and DestroyObjectNow relies on that to catch late additions.
void EngineImpl::MarkSubtreeDestroyed(GameObject* go) {
    std::vector<GameObject*> stack{go};
    while (!stack.empty()) {
        GameObject* n = stack.back();
        stack.pop_back();
        n->MarkDestroyed();
        for (auto& c : n->components_) {
            c->MarkDestroyed();
            routines.StopAllOf(c.get());
        }
        for (GameObject* child : n->children_) stack.push_back(child);
    }
}

namespace {
// Lists parents before children; the freeing loop in DestroyObjectNow depends on this order.
void CollectPreorder(GameObject* go, std::vector<GameObject*>& out) {
    out.push_back(go);
    for (GameObject* child : go->children()) CollectPreorder(child, out);
}
}  // namespace

void EngineImpl::DestroyObjectNow(GameObject* go) {
    // Callbacks may add children or components to the dying tree; repeat until quiet.
    std::vector<GameObject*> nodes;
    // The limit ends the loop even if callbacks keep adding to the tree.
    for (int pass = 0; pass < 8; ++pass) {
        nodes.clear();
        CollectPreorder(go, nodes);
        MarkSubtreeDestroyed(go);
        bool any = false;
        // OnDisable goes to the whole tree before the first OnDestroy, so those later callbacks
        // find their neighbours disabled but still allocated.
        for (GameObject* n : nodes) {
            std::vector<Component*> comps;
            // Callbacks may attach components and make components_ reallocate, so the loop runs
            // over copied pointers.
            for (auto& c : n->components_) comps.push_back(c.get());
            for (Component* c : comps) {
                if (c->enabledCalled_) {
                    any = true;
                    c->enabledCalled_ = false;
                    ComponentAccess::OnDisable(c);
                }
            }
        }
        for (GameObject* n : nodes) {
            std::vector<Component*> comps;
            for (auto& c : n->components_) comps.push_back(c.get());
            for (Component* c : comps) {
                if (!c->destroyCalled_) {
                    any = true;
                    // Set even for a component that was not awoken, so it is handled once and the
                    // passes can come to rest.
                    c->destroyCalled_ = true;
                    if (c->awoken_) ComponentAccess::OnDestroy(c);
                }
            }
        }
        if (!any) break;
    }
    // Collects again because the last pass may have added objects, which must be freed too.
    nodes.clear();
    CollectPreorder(go, nodes);
    MarkSubtreeDestroyed(go);

    GameObject* parent = go->parent_;
    if (parent)
        std::erase(parent->children_, go);
    else
        std::erase(roots, go);
    go->parent_ = nullptr;

    // Reverse order frees children before their parents.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        GameObject* n = *it;
        for (auto& c : n->components_) {
            size_t idx = c->engineIndex_;
            // The slot is cleared, not erased, so the indices held by other components stay right.
            // The pointer check guards against an index that no longer matches.
            if (idx < components.size() && components[idx] == c.get()) components[idx] = nullptr;
            live.erase(c->instanceId());
        }
        componentsDirty = true;
        n->children_.clear();
        live.erase(n->instanceId());
        // Frees n and its components, so it has to be the last use of either.
        objects.erase(n->instanceId());
    }
    // Sent after unlinking, so the parent sees its final child list. A null or dying parent is
    // skipped.
    NotifyChildrenChanged(parent);
}

// Removes one component while its object lives on. OnDisable comes before OnDestroy, and the flags
// prevent a second delivery.
void EngineImpl::DestroyComponentNow(Component* c) {
    GameObject* go = c->gameObject_;
    if (c->enabledCalled_) {
        c->enabledCalled_ = false;
        ComponentAccess::OnDisable(c);
    }
    if (!c->destroyCalled_) {
        c->destroyCalled_ = true;
        if (c->awoken_) ComponentAccess::OnDestroy(c);
    }
    routines.StopAllOf(c);
    size_t idx = c->engineIndex_;
    if (idx < components.size() && components[idx] == c) components[idx] = nullptr;
    componentsDirty = true;
    live.erase(c->instanceId());
    auto& list = go->components_;
    auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == c; });
    // Erasing the owning pointer frees c, so the table entries that need its id and index are
    // cleared first.
    if (it != list.end()) list.erase(it);
}

}  // namespace detail
}  // namespace engine
