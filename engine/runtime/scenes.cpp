/*
 * Registers scene builders and replaces the active scene. LoadScene switches at once or leaves the
 * name in pendingLoad, while LoadSceneAsync queues an operation; ProcessSceneLoads then serves the
 * pending name first and advances the front operation by one step. Each path ends in
 * ActivateScene, which clears out the old objects, runs the builder and calls the loaded handlers.
 */
#include <exception>

#include "engine/runtime/engine_impl.h"
#include "engine/runtime/log.h"
#include "engine/runtime/scene_manager.h"

namespace engine {

namespace {

// Progress of an asynchronous load after each frame of loading; held at 0.9 until activation.
double LoadProgress(int framesLoaded) {
    constexpr int kLoadFrames = 3;
    // Gives 0.3, 0.6, then 0.9. The literal matters: 0.3 * 3 rounds to just under 0.9, which
    // ProcessSceneLoads would take as still loading.
    return framesLoaded >= kLoadFrames ? 0.9 : 0.3 * framesLoaded;
}

bool Known(const detail::EngineImpl& e, std::string_view name) {
    if (e.registry.find(name) != e.registry.end()) return true;
    Log::Error("[Scenes] Scene '" + std::string(name) + "' is not registered");
    return false;
}

}  // namespace

void SceneLoader::RegisterScene(std::string name, Builder builder) {
    detail::CurrentImpl().registry[std::move(name)] = std::move(builder);
}

bool SceneLoader::HasScene(std::string_view name) {
    auto* e = detail::CurrentImplOrNull();
    return e && e->registry.find(name) != e->registry.end();
}

void SceneLoader::LoadScene(std::string_view name) {
    detail::EngineImpl& e = detail::CurrentImpl();
    if (!Known(e, name)) return;
    // Never inside a frame or a callback: the caller may be on an object that the load destroys.
    if (e.inFrame || e.callbackDepth > 0) {
        // A single slot: a later request made before the load is processed replaces the earlier
        // one.
        e.pendingLoad = std::string(name);
        return;
    }
    e.ActivateScene(std::string(name));
    e.ProcessDestroyQueue();
}

std::shared_ptr<AsyncOperation> SceneLoader::LoadSceneAsync(std::string_view name) {
    detail::EngineImpl& e = detail::CurrentImpl();
    if (!Known(e, name)) return nullptr;
    auto op = std::make_shared<AsyncOperation>(std::string(name));
    e.asyncLoads.push_back(op);
    return op;
}

std::string SceneLoader::ActiveSceneName() {
    auto* e = detail::CurrentImplOrNull();
    return e && e->activeScene ? e->activeScene->name : std::string();
}

Scene* SceneLoader::ActiveScene() {
    auto* e = detail::CurrentImplOrNull();
    return e ? e->activeScene : nullptr;
}

int SceneLoader::AddSceneLoadedHandler(LoadedHandler handler) {
    detail::EngineImpl& e = detail::CurrentImpl();
    int id = e.nextHandlerId++;
    e.loadedHandlers.emplace_back(id, std::move(handler));
    return id;
}

void SceneLoader::RemoveSceneLoadedHandler(int id) {
    auto* e = detail::CurrentImplOrNull();
    if (!e) return;
    std::erase_if(e->loadedHandlers, [id](auto& p) { return p.first == id; });
}

namespace detail {

Scene* EngineImpl::NewScene(std::string name, bool persistent) {
    auto scene = std::make_unique<Scene>();
    scene->name = std::move(name);
    scene->handle = nextSceneHandle++;
    scene->persistent = persistent;
    scenes.push_back(std::move(scene));
    return scenes.back().get();
}

void EngineImpl::ActivateScene(const std::string& name) {
    auto it = registry.find(name);
    if (it == registry.end()) return;
    // A copy, since the builder may register its own name again and replace the function being
    // run.
    SceneLoader::Builder builder = it->second;

    // OnDestroy may create objects in the old scene; those go too.
    for (int pass = 0; pass < 8; ++pass) {
        // Ids rather than pointers: destroying one root may destroy others in the list, and the
        // lookup in live skips those.
        std::vector<uint64_t> ids;
        for (GameObject* root : roots)
            if (!root->scene()->persistent) ids.push_back(root->instanceId());
        if (ids.empty()) break;
        for (uint64_t id : ids) {
            auto found = live.find(id);
            if (found != live.end()) DestroyObjectNow(static_cast<GameObject*>(found->second));
        }
    }
    CompactComponents();

    activeScene = NewScene(name, false);
    // Makes a LoadScene call from the builder or a handler wait in pendingLoad instead of
    // re-entering this method.
    ++callbackDepth;
    try {
        if (builder) builder();
    } catch (...) {
        // A failed build is only logged: the new scene stays active with what was built, and the
        // handlers still run.
        Log::Error("[Scenes] Building scene '" + name +
                   "' failed: " + detail::CurrentExceptionText());
    }
    // Copied so that handlers can add or remove handlers while the loop runs.
    auto handlers = loadedHandlers;
    for (auto& [id, handler] : handlers) {
        try {
            handler(name);
        } catch (...) {
            Log::Error("[Scenes] Scene-loaded handler failed: " + detail::CurrentExceptionText());
        }
    }
    --callbackDepth;
}

void EngineImpl::ProcessSceneLoads() {
    if (pendingLoad) {
        std::string name = std::move(*pendingLoad);
        // Emptied before activation, so a load requested by the builder is kept for the next call.
        pendingLoad.reset();
        ActivateScene(name);
    }
    if (asyncLoads.empty()) return;
    // One load at a time, in request order, as a non-activated load holds up the ones after it.
    std::shared_ptr<AsyncOperation> op = asyncLoads.front();
    if (op->progress_ < 0.9) {
        op->framesLoaded_++;
        op->progress_ = LoadProgress(op->framesLoaded_);
    } else if (op->allowSceneActivation) {
        // The local op keeps the operation alive once it leaves the queue. During the build it
        // still reads 0.9 and not done.
        asyncLoads.pop_front();
        ActivateScene(op->sceneName_);
        op->progress_ = 1;
        op->done_ = true;
    }
}

}  // namespace detail
}  // namespace engine
