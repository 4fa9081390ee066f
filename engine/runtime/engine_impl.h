#pragma once

// Internal to engine/runtime: the engine's state shared by its translation units.

#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/game_object.h"
#include "engine/runtime/routine_scheduler.h"
#include "engine/runtime/scene.h"
#include "engine/runtime/scene_manager.h"

namespace engine {

// Calls into the protected hooks of components, each guarded so that an exception is logged
// and goes no further.
struct ComponentAccess {
    using Hook = void (Component::*)();
    static void Call(Component* c, Hook hook, const char* hookName);
    static void Awake(Component* c) { Call(c, &Component::Awake, "Awake"); }
    static void OnEnable(Component* c) { Call(c, &Component::OnEnable, "OnEnable"); }
    static void Start(Component* c) { Call(c, &Component::Start, "Start"); }
    static void Update(Component* c) { Call(c, &Component::Update, "Update"); }
    static void LateUpdate(Component* c) { Call(c, &Component::LateUpdate, "LateUpdate"); }
    static void OnDisable(Component* c) { Call(c, &Component::OnDisable, "OnDisable"); }
    static void OnDestroy(Component* c) { Call(c, &Component::OnDestroy, "OnDestroy"); }
    using FlagHook = void (Component::*)(bool);
    static void Call(Component* c, FlagHook hook, bool value, const char* hookName);
    static void ParentChanged(Component* c) {
        Call(c, &Component::OnTransformParentChanged, "OnTransformParentChanged");
    }
    static void ChildrenChanged(Component* c) {
        Call(c, &Component::OnTransformChildrenChanged, "OnTransformChildrenChanged");
    }
    static bool& enabledCalled(Component* c) { return c->enabledCalled_; }
    static bool& started(Component* c) { return c->started_; }
    static bool& awoken(Component* c) { return c->awoken_; }
    static int& routineCount(Component* c) { return c->routineCount_; }
    static size_t& engineIndex(Component* c) { return c->engineIndex_; }
    static void SetGameObject(Component* c, GameObject* go) { c->gameObject_ = go; }
    static void MarkDestroyed(Component* c);
};

// Readable name of a component's dynamic type, for log lines.
std::string TypeName(const Component* c);

namespace detail {

struct PhaseHook {
    int id;
    std::function<void()> fn;
    bool removed = false;
};

struct EngineImpl {
    explicit EngineImpl(std::shared_ptr<Clock> c);

    // Time.
    std::shared_ptr<Clock> clock;
    double startReal = 0;
    double deltaTime = 0;
    double unscaledDeltaTime = 0;
    double time = 0;
    double unscaledTime = 0;
    double timeScale = 1;
    uint64_t frameCount = 0;
    bool inFrame = false;
    bool afterRender = false;  // this frame's end-of-frame pass has begun
    bool shuttingDown = false;
    // Depth of component callbacks and routine resumptions on the stack.
    int callbackDepth = 0;

    // Objects. The map owns every GameObject, ordered by id (creation order).
    std::map<uint64_t, std::unique_ptr<GameObject>> objects;
    std::vector<GameObject*> roots;
    // Components in creation order; slots of deleted ones are null until compacted.
    std::vector<Component*> components;
    bool componentsDirty = false;
    // Every live object by id, so that queued ids of deleted objects are harmless.
    std::unordered_map<uint64_t, Object*> live;
    std::vector<std::pair<Component*, std::shared_ptr<Life>>> pendingStart;
    std::vector<uint64_t> destroyQueue;

    // Scenes.
    std::vector<std::unique_ptr<Scene>> scenes;
    Scene* activeScene = nullptr;
    Scene* persistentScene = nullptr;
    int nextSceneHandle = 1;
    std::map<std::string, SceneLoader::Builder, std::less<>> registry;
    std::deque<std::shared_ptr<AsyncOperation>> asyncLoads;
    std::optional<std::string> pendingLoad;
    std::vector<std::pair<int, SceneLoader::LoadedHandler>> loadedHandlers;
    int nextHandlerId = 1;

    // Hooks and services.
    std::map<FramePhase, std::vector<PhaseHook>> hooks;
    int nextHookId = 1;
    int hookDepth = 0;
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> services;

    RoutineScheduler routines;

    // Application pause and focus: reports waiting for the next frame, and the delivered state.
    std::vector<std::pair<Engine::ApplicationEvent, bool>> pendingAppEvents;
    bool appPaused = false;
    bool appFocused = true;
    std::vector<std::pair<int, std::function<void(Engine::ApplicationEvent, bool)>>> appHooks;
    int nextAppHookId = 1;
    void DeliverApplicationEvents();

    void RegisterComponent(Component* c);
    void RunHooks(FramePhase phase);
    void RunPendingStarts();
    void RunUpdate(bool late);
    void ProcessDestroyQueue();
    void ProcessSceneLoads();
    void CompactComponents();

    // Marks the subtree destroyed and ends its routines (idempotent).
    void MarkSubtreeDestroyed(GameObject* go);
    // Runs OnDisable/OnDestroy for the subtree and deletes it now.
    void DestroyObjectNow(GameObject* go);
    void DestroyComponentNow(Component* c);
    // Replaces every non-persistent object with the named (registered) scene.
    void ActivateScene(const std::string& name);
    Scene* NewScene(std::string name, bool persistent);

    // Brings OnEnable/OnDisable of the subtree's components in line with their current state,
    // and ends the routines of those on inactive objects.
    void SyncActive(GameObject* go);
    void SyncEnabled(Component* c);
    static void SetScene(GameObject* go, Scene* scene);
};

EngineImpl& CurrentImpl();  // the current engine's state; throws std::logic_error without one
EngineImpl* CurrentImplOrNull();

// The message of an exception for the log ("unknown exception" for one that is no
// std::exception); `error` must hold one.
std::string ExceptionText(const std::exception_ptr& error);
// The same for the exception being handled; call it only within a catch block.
inline std::string CurrentExceptionText() {
    return ExceptionText(std::current_exception());
}

}  // namespace detail
}  // namespace engine
