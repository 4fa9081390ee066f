#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/runtime/scene.h"

namespace engine {
namespace detail {
struct EngineImpl;
}

// An asynchronous scene load. Progress rises over a few frames and holds at 0.9 until
// allowSceneActivation is true; activation then happens at the end of a frame, after which
// progress is 1 and isDone is true.
class AsyncOperation {
public:
    explicit AsyncOperation(std::string sceneName) : sceneName_(std::move(sceneName)) {}

    double progress() const { return progress_; }
    bool isDone() const { return done_; }
    const std::string& sceneName() const { return sceneName_; }

    bool allowSceneActivation = true;

private:
    friend struct detail::EngineImpl;
    std::string sceneName_;
    double progress_ = 0;
    int framesLoaded_ = 0;
    bool done_ = false;
};

// The registry of scenes of the current engine and their loading. A scene is a builder that
// creates its objects; while it runs they go into the new scene.
class SceneLoader {
public:
    using Builder = std::function<void()>;
    using LoadedHandler = std::function<void(const std::string& sceneName)>;

    static void RegisterScene(std::string name, Builder builder);
    static bool HasScene(std::string_view name);

    // Replaces every non-persistent object with the named scene. Called between frames it
    // happens at once; during a frame, at that frame's end. An unknown name logs an error and
    // loads nothing.
    static void LoadScene(std::string_view name);
    // Queues a load; loads run one after another. Unknown names log an error and give nullptr.
    static std::shared_ptr<AsyncOperation> LoadSceneAsync(std::string_view name);

    static std::string ActiveSceneName();
    static Scene* ActiveScene();

    // Called after a scene's objects have been built (before their Start).
    static int AddSceneLoadedHandler(LoadedHandler handler);
    static void RemoveSceneLoadedHandler(int id);
};

}  // namespace engine
